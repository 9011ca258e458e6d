// CClient against Server in one process over loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "LinkFixture.h"

using namespace linktest;
using Clock = std::chrono::steady_clock;

namespace {

// Starts a fresh server for each test on a port the system chooses, and reads the port back so
// that clients can be pointed at it.
class ClientServer : public ::testing::Test {
protected:
    void SetUp() override {
        server.Start(0);
        port = server.GetPort();
        ASSERT_NE(port, 0);
    }
    // Bytes as the server sends them on every connection of a type.
    bool Push(short type, const std::vector<uint8_t>& bytes) {
        // The null client matters: TestServer::Send passes such bytes on unchanged, while with a
        // client it would send its own answer instead.
        return server.Send(bytes.data(), bytes.size(), type, nullptr, 0) == 1;
    }

    // Outlives the clients, which are locals of the test bodies and so are destroyed before the
    // fixture.
    TestServer server;
    int port = 0;
};

}  // namespace

TEST_F(ClientServer, MainSessionIsOneGroupThatClosesWithItsCommandConnection) {
    TestClient client;
    ASSERT_TRUE(client.OpenMain(port, 4));
    // One command connection, sixteen cameras and one main data connection, opened in that order,
    // make 18.
    EXPECT_EQ(client.Count(), 18);
    ASSERT_TRUE(waitFor([&] { return server.Count() == 18; }));
    EXPECT_EQ(client.GetConnectedIP(), kLoopback);

    // Each first message reached the recorder with its type at payload offset 3.
    auto first = server.Requests();
    ASSERT_EQ(first.size(), 18u);
    EXPECT_EQ(first[0].type, 17);
    EXPECT_EQ(first[0].payload.size(), 41u);
    // The login's last four bytes, 37 to 40 of 41, carry the client's own address as
    // TestClient::Send read it from GetLocalIP.
    EXPECT_EQ(oku::link::GetU32(first[0].payload.data() + 37), static_cast<uint32_t>(kLoopback));
    EXPECT_EQ(first[17].type, 16);

    const auto& ips = server.GetConnectedIP();
    // Eighteen connections from one address give a single entry, keyed by the address and the
    // command type.
    ASSERT_EQ(ips.size(), 1u);
    EXPECT_EQ(ips[0].m_Key, kLoopback);
    EXPECT_EQ(ips[0].m_Type, 17);
    ASSERT_EQ(ips[0].m_Size, 4u);
    EXPECT_EQ(ips[0].m_Data[0], 127);
    EXPECT_EQ(ips[0].m_Data[3], 1);

    // Deleting the command connection takes the whole group with it before the call returns, so
    // the server's counts are checked without waiting.
    server.Delete(kLoopback, 17);
    EXPECT_EQ(server.Count(), 0);
    EXPECT_EQ(server.Closes(), 1);
    ASSERT_TRUE(waitFor([&] { return client.Count() == 0 && client.Disconnects().size() == 1; }));
    // Leaves time for a second, unwanted report to turn up before the list is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(client.Disconnects(), std::vector<short>{4});  // the main data connection's value, once
    EXPECT_EQ(server.Disconnects(), (std::vector<std::pair<long, short>>{{kLoopback, 17}}));
}

TEST_F(ClientServer, SearchAndMainSessionsFromOneAddressAreSeparateGroups) {
    TestClient live, search;
    ASSERT_TRUE(live.Open(port, {17, 3, 16}, 1));
    ASSERT_TRUE(search.Open(port, {19, 18}, 2));
    ASSERT_TRUE(waitFor([&] { return server.Count() == 5; }));
    // The address is the same for both, so the two entries are told apart by their command types,
    // 17 and 19.
    EXPECT_EQ(server.GetConnectedIP().size(), 2u);

    // Only the 19 and 18 connections go, which leaves three of five. The push on type 16 below
    // then shows that the live session still receives.
    server.Delete(kLoopback, 19);
    ASSERT_TRUE(waitFor([&] { return search.Count() == 0 && search.Disconnects().size() == 1; }));
    EXPECT_EQ(search.Disconnects()[0], 2);
    EXPECT_EQ(server.Count(), 3);
    EXPECT_EQ(live.Count(), 3);
    ASSERT_TRUE(Push(16, oku::link::KeepAliveRequest()));
    ASSERT_TRUE(waitFor([&] { return live.Messages().size() == 1; }));
    EXPECT_TRUE(live.Disconnects().empty());
}

TEST_F(ClientServer, SilentOrRefusingRecorderMakesStartFail) {
    // Accepts the connection (the kernel does) and never answers.
    Socket silent;
    ASSERT_TRUE(silent.Create() && silent.Bind(0, 1) && silent.Listen());
    auto settings = FastSettings();
    settings.answerTimeoutMs = 300;
    TestClient client(settings);
    auto t0 = Clock::now();
    EXPECT_EQ(client.Start("127.0.0.1", silent.LocalPort(), 17, 0, 0), 0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    // The lower bound shows that Start really waited for an answer, with 50 ms of slack on the
    // 300. The upper one shows that it gave up on this timeout and not on the 5000 or 10000 ms of
    // FastSettings.
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 2000);
    EXPECT_EQ(client.Count(), 0);

    // With this set TestServer::Send returns 0 in place of an answer, which refuses the connection
    // although the server is running.
    server.refuseFirst = true;
    EXPECT_EQ(client.Start("127.0.0.1", port, 17, 0, 0), 0);
    EXPECT_EQ(client.Start("no-such-host.invalid", port, 17, 0, 0), 0);
    EXPECT_EQ(client.Count(), 0);
    EXPECT_EQ(server.Count(), 0);
}

TEST_F(ClientServer, DuplicateIsRefusedAndTheFirstKept) {
    TestClient a, b;
    ASSERT_TRUE(a.Open(port, {17}, 0));
    EXPECT_EQ(a.Start("127.0.0.1", port, 17, 0, 0), 0);  // refused by the client itself
    EXPECT_EQ(b.Start("127.0.0.1", port, 17, 0, 0), 0);  // refused by the recorder
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(b.Count(), 0);
    ASSERT_TRUE(waitFor([&] { return server.Count() == 1; }));

    auto keepAlive = oku::link::KeepAliveRequest();
    EXPECT_EQ(a.Send(keepAlive.data(), keepAlive.size(), 17, nullptr), 1);
    // Requests hold payloads without the four-byte length in front, so it is cut off here as well.
    const std::vector<uint8_t> expected(keepAlive.begin() + 4, keepAlive.end());
    ASSERT_TRUE(waitFor([&] { return server.Requests().size() == 2; }));
    // The recorder program heard the kept connection's login and its request, and nothing of the
    // refused duplicates, whose first messages went out too.
    auto heard = server.Requests();
    EXPECT_EQ(heard[0].payload.size(), 41u);
    EXPECT_EQ(heard[1].payload, expected);
    // A refused duplicate's first message could still arrive late, so the count is checked again
    // after a pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server.Requests().size(), 2u);
}

// A program whose receive paths share a lock of its own, which its receive threads hold while they
// send on the client (as the main client's dispatcher answers a camera status).
class SerialisingClient : public TestClient {
public:
    int Receive(unsigned char* data, unsigned long length, short value, short extra) override {
        std::lock_guard<std::mutex> g(program);
        // An extra of -1 marks the answer to a first message. The hook runs with the program's
        // lock held and before TestClient judges the answer.
        if (extra == -1 && duringAnswer) duringAnswer();
        return TestClient::Receive(data, length, value, extra);
    }
    std::mutex program;
    // Runs on every answer while it is set, so a test sets it only after opening the connections
    // it needs beforehand.
    std::function<void()> duringAnswer;
};

TEST_F(ClientServer, TheAnswerToAFirstMessageIsHandedOverWithoutTheClientsLock) {
    SerialisingClient client;
    // Opened before the hook is set; the send made from inside the hook needs the type 17
    // connection to exist already.
    ASSERT_TRUE(client.Open(port, {17, 16}, 1));
    // Another thread sends on the client while the program holds its lock over an answer: under the
    // client's lock that send would wait for Start, and a receive thread in its place for good.
    std::future<int> sent;
    client.duringAnswer = [&] {
        sent = std::async(std::launch::async, [&] {
            const auto keepAlive = oku::link::KeepAliveRequest();
            return client.Send(keepAlive.data(), keepAlive.size(), 17, nullptr);
        });
        // The bounded wait turns a send stuck behind the client's lock into a failed check instead
        // of a hang.
        EXPECT_EQ(sent.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    };
    ASSERT_TRUE(client.Open(port, {3}, 1));
    client.duringAnswer = nullptr;
    EXPECT_EQ(sent.get(), 1);
    EXPECT_EQ(client.Count(), 3);

    // A Stop from another thread while the answer is with the program refuses the connection.
    client.duringAnswer = [&] { std::async(std::launch::async, [&] { client.Stop(); }).wait(); };
    // TestClient::Receive still accepts the answer after the hook returns, so the 0 comes from the
    // Stop. It also ended the three connections opened before, hence the count of 0.
    EXPECT_EQ(client.Start("127.0.0.1", port, 4, 1, 4), 0);
    EXPECT_EQ(client.Count(), 0);
}

TEST_F(ClientServer, LosingTheMainDataConnectionEndsTheSessionOnceACameraDoesNot) {
    TestClient client;
    ASSERT_TRUE(client.OpenMain(port, 4));
    ASSERT_TRUE(waitFor([&] { return server.Count() == 18; }));

    // A lost camera costs just its own connection, 18 down to 17, and no disconnect is reported.
    server.Delete(kLoopback, 3);
    ASSERT_TRUE(waitFor([&] { return client.Count() == 17; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(client.Disconnects().empty());
    EXPECT_EQ(client.Count(), 17);

    // The server drops this one connection, yet the client ends its other sixteen too and reports
    // the session's value, 4, once.
    server.Delete(kLoopback, 16);
    ASSERT_TRUE(waitFor([&] { return client.Count() == 0 && !client.Disconnects().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(client.Disconnects(), std::vector<short>{4});

    // The next session of the same object starts clean; an explicit Stop reports -1 once.
    client.Forget();
    ASSERT_TRUE(client.Open(port, {17, 0}, 5));
    // The report carries -1 and not the session's value 5, which tells a Stop of one's own from a
    // lost connection.
    client.Stop();
    EXPECT_EQ(client.Count(), 0);
    EXPECT_EQ(client.Disconnects(), std::vector<short>{-1});
    client.Stop();  // on an empty client it still reports once
    EXPECT_EQ(client.Disconnects(), (std::vector<short>{-1, -1}));
}

TEST_F(ClientServer, AgeingClosesASilentCommandConnectionOnTheFourthTick) {
    TestClient client;
    ASSERT_TRUE(client.Open(port, {17, 0, 16}, 6));
    ASSERT_TRUE(waitFor([&] { return server.Count() == 3; }));
    // Three ticks are one short of closing the silent command connection.
    for (int i = 0; i < 3; ++i) server.CheckConnectState();
    // A request resets the count.
    auto keepAlive = oku::link::KeepAliveRequest();
    ASSERT_EQ(client.Send(keepAlive.data(), keepAlive.size(), 17, nullptr), 1);
    // Three first messages and the keep-alive make four. Waiting for it ensures the request has
    // been counted before the next ticks.
    ASSERT_TRUE(waitFor([&] { return server.Requests().size() == 4; }));
    // Without the reset these would be ticks four to six, and the session would be gone.
    for (int i = 0; i < 3; ++i) server.CheckConnectState();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server.Count(), 3);
    EXPECT_EQ(client.Count(), 3);

    // The fourth tick since the request; the whole group goes, though only the command connection
    // was due.
    server.CheckConnectState();
    ASSERT_TRUE(waitFor([&] { return server.Count() == 0 && server.Closes() == 1; }));
    EXPECT_EQ(server.Disconnects(), (std::vector<std::pair<long, short>>{{kLoopback, 17}}));
    ASSERT_TRUE(waitFor([&] { return client.Count() == 0 && !client.Disconnects().empty(); }));
    EXPECT_EQ(client.Disconnects(), std::vector<short>{6});
}

TEST_F(ClientServer, MessagesReassembleWhetherBackToBackOrSplit) {
    TestClient client;
    ASSERT_TRUE(client.Open(port, {17, 3}, 0));
    ASSERT_TRUE(waitFor([&] { return server.Count() == 2; }));

    // The payloads cover the empty message, a tiny one, and one whose length of 70000 does not fit
    // in 16 bits.
    std::vector<std::vector<uint8_t>> payloads = {{}, {1, 2, 3}, std::vector<uint8_t>(70000, 0x5A)};
    std::vector<uint8_t> together;
    for (auto& p : payloads) {
        auto m = oku::link::MakeLinkMessage(p);
        together.insert(together.end(), m.begin(), m.end());
    }
    // All three go out in one write of 4 + 7 + 70004 = 70015 bytes, so the receiver has to find
    // the boundaries by the length fields.
    ASSERT_TRUE(Push(3, together));
    ASSERT_TRUE(waitFor([&] { return client.Messages().size() == 3; }));
    auto got = client.Messages();
    for (size_t i = 0; i < payloads.size(); ++i) {
        EXPECT_EQ(got[i].payload, payloads[i]) << i;
        // TestClient::Open gives each connection its type as the extra, so 3 names the connection
        // the message came by.
        EXPECT_EQ(got[i].extra, 3);
    }

    // One message over several writes, its length field split too.
    client.Forget();
    auto m = oku::link::MakeLinkMessage(std::vector<uint8_t>(1000, 7));
    // The message is 1004 bytes, cut into pieces of 2, 7, 491 and 504; the first ends in the
    // middle of the four-byte length.
    size_t cuts[] = {0, 2, 9, 500, m.size()};
    for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
        std::vector<uint8_t> piece(m.begin() + cuts[i], m.begin() + cuts[i + 1]);
        ASSERT_TRUE(Push(3, piece));
        // The pause keeps the pieces from running together in the stream, so the receiver meets
        // them one by one.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Holds for the first three pieces, after which nothing may have been delivered; the last
        // one completes the message.
        if (i + 2 < std::size(cuts)) {
            EXPECT_TRUE(client.Messages().empty());
        }
    }
    ASSERT_TRUE(waitFor([&] { return client.Messages().size() == 1; }));
    EXPECT_EQ(client.Messages()[0].payload, std::vector<uint8_t>(1000, 7));
}

TEST_F(ClientServer, OversizedMessageEndsOnlyThatConnection) {
    auto settings = FastSettings();
    settings.maxMessage = 1024;
    TestClient client(settings);
    ASSERT_TRUE(client.Open(port, {17, 3, 4, 16}, 9));
    ASSERT_TRUE(waitFor([&] { return server.Count() == 4; }));
    // One byte over the limit ends connection 3 and leaves three of four. The 1024 bytes sent next
    // on type 4 are exactly at the limit and get through.
    ASSERT_TRUE(Push(3, oku::link::MakeLinkMessage(std::vector<uint8_t>(1025))));
    ASSERT_TRUE(waitFor([&] { return client.Count() == 3; }));
    ASSERT_TRUE(Push(4, oku::link::MakeLinkMessage(std::vector<uint8_t>(1024))));
    ASSERT_TRUE(waitFor([&] { return client.Messages().size() == 1; }));
    EXPECT_TRUE(client.Disconnects().empty());
}

TEST_F(ClientServer, SendingToATypeWithoutConnectionFails) {
    TestClient client;
    auto m = oku::link::KeepAliveRequest();
    EXPECT_EQ(client.Send(m.data(), m.size(), 17, nullptr), 0);
    EXPECT_EQ(server.Send(m.data(), m.size(), 5, nullptr, 0), 0);
    ASSERT_TRUE(client.Open(port, {17}, 0));
    // Having some connection is not enough: type 19 fails while 17 is open, and 17 itself failed
    // before it was opened.
    EXPECT_EQ(client.Send(m.data(), m.size(), 19, nullptr), 0);
    EXPECT_EQ(client.Send(m.data(), m.size(), 17, nullptr), 1);
}

TEST_F(ClientServer, LocalAddressComesFromTheConnectedSocket) {
    TestClient client;
    ASSERT_TRUE(client.Open(port, {17}, 0));
    EXPECT_EQ(client.GetLocalIP(), kLoopback);
}
