// The recorder side's own rules: first-message checks, handshakes that do not wait for each other,
// short writes to all of a type, the command connection list and Stop; and what an outside peer can do
// to it: idle connections, large unfinished first messages, a full descriptor table.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "LinkFixture.h"
#include "platform/Log.h"

using namespace linktest;
using Clock = std::chrono::steady_clock;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the address and undefined-behaviour sanitizers' build
#else
constexpr bool kSanitized = false;
#endif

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

// "127.0.0.N" for one of several peer addresses on the loopback.
std::string LoopbackAddress(int n) {
    return "127.0.0." + std::to_string(n);
}

// Between the connects of a burst: the listen backlog holds 5, and a connect the kernel drops for a
// full backlog is only tried again a second later.
void Breathe() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Log lines of the link while it lives.
struct LinkLog {
    LinkLog() {
        oku::log::configure("link:info");
        previous = oku::log::setSink([this](oku::log::Level, std::string_view tag, std::string_view message) {
            std::lock_guard<std::mutex> g(mutex);
            if (tag == "link") lines.emplace_back(message);
        });
    }
    ~LinkLog() {
        oku::log::setSink(previous);
        oku::log::configure("");
    }
    bool Has(const std::string& text) {
        std::lock_guard<std::mutex> g(mutex);
        for (auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
    oku::log::Sink previous;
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
        {"first message over its limit", oku::link::MakeConnectRequest(10, 17, std::vector<uint8_t>(124))},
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
    settings.answerTimeoutMs = 2500;  // the silent connection's deadline
    TestServer slowServer(0, settings);
    slowServer.Start(0);
    int slow = RawConnect(slowServer.GetPort());
    ASSERT_GE(slow, 0);
    fds.push_back(slow);

    TestClient client;
    auto t0 = Clock::now();
    ASSERT_EQ(client.Start("127.0.0.1", slowServer.GetPort(), 17, 0, 0), 1);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 2000);
    // The client got in while the silent connection still waited for its deadline.
    EXPECT_FALSE(RawSeesClose(slow, 1));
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

TEST_F(ServerSide, StopEndsAtOnceWhileAcceptFindsTheDescriptorTableFull) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's vtable checks need free descriptors";
    LinkLog log;
    // A connection waits in the backlog while no descriptor is left to accept it with.
    int waiting = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(waiting, 0);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = std::min<rlim_t>(old.rlim_cur, static_cast<rlim_t>(waiting) + 64);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::dup(waiting)) >= 0;) filler.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(waiting, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    EXPECT_TRUE(waitFor([&] { return log.Has("Too many open files"); }));

    auto t0 = Clock::now();
    auto stopped = std::async(std::launch::async, [&] { server.Stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    for (int fd : filler) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    stopped.get();
    ::close(waiting);
    EXPECT_LT(took, 1000);
    EXPECT_EQ(server.GetPort(), 0);
}

TEST_F(ServerSide, IdleConnectionsDoNotShutOutAClientThatLogsIn) {
    // 200 connections from 25 addresses that never send a first message, and more arriving all along
    // from the address the client logs in from.
    constexpr int kIdle = 200, kAddresses = 25;
    for (int i = 0; i < kIdle; ++i) {
        ASSERT_GE(Raw(LoopbackAddress(1 + i % kAddresses).c_str()), 0) << i;
        Breathe();
    }
    std::atomic<bool> storming{true};
    std::vector<int> storm;
    std::thread stormer([&] {
        while (storming.load()) {
            int fd = RawConnect(port);
            if (fd >= 0) storm.push_back(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    TestClient client;
    auto t0 = Clock::now();
    EXPECT_TRUE(client.Open(port, {17, 0}, 1));
    const auto frame = oku::link::MakeLinkMessage(std::vector<uint8_t>(1000, 3));
    EXPECT_TRUE(waitFor(
        [&] {
            server.Send(frame.data(), frame.size(), 0, nullptr, 0);
            return !client.Messages().empty();
        },
        2000, 20));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    storming.store(false);
    stormer.join();
    EXPECT_LT(took, 2000);
    // The oldest idle connection gave its place up.
    EXPECT_TRUE(RawSeesClose(fds.front()));
    for (int fd : storm) ::close(fd);
    client.Stop();
}

TEST_F(ServerSide, UnfinishedLargeFirstMessagesTakeNoMemory) {
    // 64 connections from 8 addresses each announce a 15 MiB first message and send what they can.
    constexpr int kConnections = 64;
    constexpr uint32_t kAnnounced = 15u << 20;
    const long before = ResidentBytes();
    std::vector<uint8_t> chunk(1 << 20, 0x41);
    for (int i = 0; i < kConnections; ++i) {
        int fd = Raw(LoopbackAddress(1 + i % 8).c_str());
        ASSERT_GE(fd, 0);
        Breathe();
        std::vector<uint8_t> head(4 + 5);
        oku::link::PutU32(head.data(), kAnnounced);
        head[4] = 1;
        head[5] = 10;
        head[7] = 17;
        RawSend(fd, head);
    }
    // Round after round, each connection is offered another chunk until the recorder has closed it
    // or taken the whole message.
    std::vector<uint32_t> sent(kConnections, 5);
    auto end = Clock::now() + std::chrono::seconds(20);
    for (bool more = true; more && Clock::now() < end;) {
        more = false;
        for (int i = 0; i < kConnections; ++i) {
            if (sent[i] >= kAnnounced) continue;
            size_t n = std::min<size_t>(chunk.size(), kAnnounced - sent[i]);
            ssize_t r = ::send(fds[i], chunk.data(), n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r > 0) sent[i] += static_cast<uint32_t>(r);
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) sent[i] = kAnnounced;  // closed
            more = more || sent[i] < kAnnounced;
        }
    }
    for (int fd : fds) EXPECT_TRUE(RawSeesClose(fd));
    EXPECT_LT(ResidentBytes() - before, 100L << 20);
    EXPECT_EQ(server.Count(), 0);
    EXPECT_TRUE(server.Requests().empty());
}
