// Sessions started and stopped over and over while frames flow, with session ends from both sides;
// run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <thread>

#include "LinkFixture.h"

using namespace linktest;

TEST(StopStart, ClientSessionsComeAndGoWhileFramesFlow) {
    TestServer server;
    server.Start(0);
    const int port = server.GetPort();
    ASSERT_NE(port, 0);
    std::jthread frames([&](std::stop_token stop) {
        auto m = oku::link::MakeLinkMessage(std::vector<uint8_t>(2000, 1));
        while (!stop.stop_requested()) {
            for (short t : {0, 1, 16}) server.Send(m.data(), m.size(), t, nullptr, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    TestClient client;
    for (int round = 0; round < 12; ++round) {
        client.Forget();
        ASSERT_TRUE(client.Open(port, {17, 0, 1, 16}, static_cast<short>(round))) << round;
        waitFor([&] { return client.Messages().size() >= 3; }, 1000);
        if (round % 3 == 1) {
            // The recorder ends the session while the program stops it.
            std::thread drop([&] { server.Delete(kLoopback, 17); });
            client.Stop();
            drop.join();
        } else if (round % 3 == 2) {
            // The session ends on the recorder's side; the program then stops what is left.
            server.Delete(kLoopback, 16);
            waitFor([&] { return !client.Disconnects().empty(); }, 2000);
            client.Stop();
        } else {
            client.Stop();
        }
        EXPECT_EQ(client.Count(), 0);
        // After Stop returns nothing of the session calls the client any more.
        auto seen = client.Messages().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(client.Messages().size(), seen);
        ASSERT_TRUE(waitFor([&] { return server.Count() == 0; })) << round;
    }
}

TEST(StopStart, ServerRestartsUnderConnectingClients) {
    TestServer server;
    for (int round = 0; round < 6; ++round) {
        server.Start(0);
        const int port = server.GetPort();
        ASSERT_NE(port, 0);
        TestClient a, b;
        std::thread other([&] { b.Open(port, {19, 18}, 2); });
        a.Open(port, {17, 3, 16}, 1);
        server.CheckConnectState();
        other.join();
        server.Stop();
        EXPECT_EQ(server.Count(), 0);
        a.Stop();
        b.Stop();
    }
}

TEST(StopStart, DestroyingAStoppedClientIsSafe) {
    TestServer server;
    server.Start(0);
    for (int i = 0; i < 5; ++i) {
        auto* c = new TestClient;
        ASSERT_TRUE(c->Open(server.GetPort(), {17, 0, 16}, 0));
        c->AlarmStart(0);
        c->AlarmStop();
        c->Stop();
        delete c;
        // The recorder refuses a new session from this address until it has dropped the old one.
        ASSERT_TRUE(waitFor([&] { return server.Count() == 0; }));
    }
}

// A recorder that takes the connection but never answers: the Start waiting for its answer on one
// thread gives up as soon as another thread stops the client, long before its answer time-out.
TEST(StopStart, StopCutsShortAStartWaitingForItsAnswer) {
    Socket mute;
    ASSERT_TRUE(mute.Create() && mute.Bind(0, 1) && mute.Listen());
    oku::link::LinkSettings slow = FastSettings();
    slow.answerTimeoutMs = 60000;
    TestClient client(slow);
    for (int round = 0; round < 3; ++round) {
        std::atomic<bool> done{false};
        std::atomic<int> result{-1};
        const auto began = std::chrono::steady_clock::now();
        std::thread opening([&] {
            result = client.Start("127.0.0.1", mute.LocalPort(), 17, 1, -1);
            done = true;
        });
        // A Stop that comes before the Start begins only ends the old session: stop until it ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 100));
        while (!done) {
            client.Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        opening.join();
        EXPECT_EQ(result.load(), 0) << round;
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30)) << round;
        EXPECT_EQ(client.Count(), 0);
    }
}
