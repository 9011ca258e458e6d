// The recorder side's own rules: first-message checks, handshakes that do not wait for each other,
// short writes to all of a type, the command connection list and Stop.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "LinkFixture.h"

using namespace linktest;
using Clock = std::chrono::steady_clock;

namespace {

class ServerSide : public ::testing::Test {
protected:
    void SetUp() override {
        server.Start(0);
        port = server.GetPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        for (int fd : fds) ::close(fd);
    }
    int Raw(const char* from = "127.0.0.1") {
        int fd = RawConnect(port, from);
        if (fd >= 0) fds.push_back(fd);
        return fd;
    }

    TestServer server;
    int port = 0;
    std::vector<int> fds;
};

}  // namespace

TEST_F(ServerSide, BadFirstMessagesAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"payload shorter than its type", {4, 0, 0, 0, 1, 10, 0, 17}},
        {"length above the limit", {0xff, 0xff, 0xff, 0x7f, 1, 10, 0, 17, 0}},
        {"length promised, bytes missing", {41, 0, 0, 0, 1, 10, 0, 17, 0}},
    };
    for (auto& c : cases) {
        int fd = Raw();
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(RawSend(fd, c.bytes));
        if (c.bytes[0] == 41) ::shutdown(fd, SHUT_WR);  // the sender gives up half way
        EXPECT_TRUE(RawSeesClose(fd)) << c.what;
    }
    EXPECT_EQ(server.Count(), 0);
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ServerSide, ASlowFirstMessageIsRefusedAndHoldsUpNobody) {
    auto settings = FastSettings();
    settings.answerTimeoutMs = 6000;
    TestServer slowServer(0, settings);
    slowServer.Start(0);
    int slow = RawConnect(slowServer.GetPort());
    ASSERT_GE(slow, 0);
    fds.push_back(slow);

    TestClient client;
    auto t0 = Clock::now();
    ASSERT_EQ(client.Start("127.0.0.1", slowServer.GetPort(), 17, 0, 0), 1);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 4000);
    EXPECT_TRUE(RawSeesClose(slow, 15000));
    client.Stop();
}

TEST_F(ServerSide, AShortWriteToAllClosesThatClientsGroupOnly) {
    server.Stop();
    auto settings = FastSettings();
    settings.sendWaitMs = 200;
    TestServer recorder(0, settings);
    recorder.Start(0);
    port = recorder.GetPort();
    TestClient good;
    ASSERT_TRUE(good.Open(port, {17, 16}, 1));
    // A second client from another address that connects its main data connection and never reads.
    int cmd = Raw("127.0.0.2");
    ASSERT_GE(cmd, 0);
    ASSERT_TRUE(RawSend(cmd, oku::link::LoginRequest("a", "b", 0)));
    std::vector<uint8_t> answer;
    ASSERT_TRUE(RawReadMessage(cmd, &answer));
    int data = Raw("127.0.0.2");
    ASSERT_GE(data, 0);
    ASSERT_TRUE(RawSend(data, oku::link::MainDataConnectRequest(1, 0, 1)));
    ASSERT_TRUE(RawReadMessage(data, &answer));
    ASSERT_TRUE(waitFor([&] { return recorder.Count() == 4; }));

    // Frames to every main data connection until the stalled one takes only part of one.
    std::vector<uint8_t> frame = oku::link::MakeLinkMessage(std::vector<uint8_t>(256 * 1024, 1));
    for (int i = 0; i < 60 && recorder.Count() == 4; ++i)
        recorder.Send(frame.data(), frame.size(), 16, nullptr, 0);
    ASSERT_TRUE(waitFor([&] { return recorder.Count() == 2; }, 5000));
    EXPECT_TRUE(RawSeesClose(data, 3000));
    EXPECT_TRUE(RawSeesClose(cmd, 3000));
    ASSERT_TRUE(waitFor([&] { return recorder.Disconnects().size() == 2; }));
    auto d = recorder.Disconnects();
    std::sort(d.begin(), d.end());
    EXPECT_EQ(d, (std::vector<std::pair<long, short>>{{kLoopback2, 16}, {kLoopback2, 17}}));
    // The good client kept its session.
    EXPECT_EQ(good.Count(), 2);
    EXPECT_TRUE(good.Disconnects().empty());
    EXPECT_EQ(recorder.GetConnectedIP().size(), 1u);
}

TEST_F(ServerSide, ConnectedListHoldsOnePacketPerCommandConnection) {
    TestClient live, search;
    ASSERT_TRUE(live.Open(port, {17, 0, 16}, 0));
    ASSERT_TRUE(search.Open(port, {19, 18}, 0));
    ASSERT_TRUE(waitFor([&] { return server.Count() == 5; }));
    const auto& first = server.GetConnectedIP();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].m_Type, 17);
    EXPECT_EQ(first[1].m_Type, 19);
    search.Stop();
    ASSERT_TRUE(waitFor([&] { return server.Count() == 3; }));
    EXPECT_EQ(server.GetConnectedIP().size(), 1u);
}

TEST_F(ServerSide, StopClosesEverythingAndReportsEachCommandConnection) {
    TestClient live, search;
    ASSERT_TRUE(live.Open(port, {17, 0, 16}, 3));
    ASSERT_TRUE(search.Open(port, {19, 18}, 7));
    ASSERT_TRUE(waitFor([&] { return server.Count() == 5; }));
    server.Stop();
    EXPECT_EQ(server.Count(), 0);
    EXPECT_EQ(server.Closes(), 1);
    EXPECT_EQ(server.Disconnects().size(), 2u);
    EXPECT_EQ(server.GetPort(), 0);
    ASSERT_TRUE(waitFor([&] { return live.Disconnects().size() == 1 && search.Disconnects().size() == 1; }));
    EXPECT_EQ(live.Count() + search.Count(), 0);
    EXPECT_EQ(live.Disconnects(), std::vector<short>{3});
    EXPECT_EQ(search.Disconnects(), std::vector<short>{7});

    // Started again, it serves a new session.
    server.Start(0);
    ASSERT_NE(server.GetPort(), 0);
    EXPECT_TRUE(live.Open(server.GetPort(), {17, 0}, 3));
}
