/*
 * Exercises packet copying, the blocking socket wrapper and the message pump, using real loopback
 * connections and threads instead of mocks. Socket tests that need both ends build a Pair, which
 * listens, connects and accepts on one thread. Timed tests use a lower bound to show that a call
 * really waited and a loose upper bound to show that it gave up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "libs/link/Client.h"
#include "libs/link/Packet.h"
#include "libs/link/Socket.h"

using Clock = std::chrono::steady_clock;

namespace {

long Ms(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A connected pair over loopback: `client` connected, `server` accepted.
struct Pair {
    Socket listener, client;
    Socket* server = nullptr;
    Pair() {
        // Port 0 lets the system choose a free port, which LocalPort then gives to the client.
        // Listening must come before Connect: the kernel completes the connection from the
        // backlog, so Accept can follow on the same thread without a deadlock.
        EXPECT_TRUE(listener.Create() && listener.Bind(0, 1) && listener.Listen());
        EXPECT_TRUE(client.Create() && client.Bind(0, 0));
        EXPECT_TRUE(client.Connect("127.0.0.1", listener.LocalPort()));
        server = listener.Accept();
        EXPECT_NE(server, nullptr);
    }
    // The pair owns the accepted socket; deleting a null left by a failed accept does nothing.
    ~Pair() { delete server; }
};

constexpr long kLoopback = 0x0100007F;

}  // namespace

TEST(Packet, OwnsItsCopy) {
    const unsigned char bytes[] = {1, 2, 3, 4, 5};
    CPacket a(bytes, sizeof bytes, 7, 0x1234);
    CPacket b(a);
    EXPECT_NE(a.m_Data, b.m_Data);
    EXPECT_EQ(std::memcmp(b.m_Data, bytes, 5), 0);
    EXPECT_EQ(b.m_Type, 7);
    EXPECT_EQ(b.m_Key, 0x1234);
    CPacket c(nullptr, 0, 0, 0);
    EXPECT_EQ(c.m_Size, 0u);
    EXPECT_EQ(c.m_Data, nullptr);
    c = a;
    EXPECT_EQ(c.m_Size, 5u);
    EXPECT_NE(c.m_Data, a.m_Data);
    // Self-assignment must keep the bytes; releasing the old buffer before copying would lose
    // them.
    CPacket& same = c;
    c = same;
    EXPECT_EQ(std::memcmp(c.m_Data, bytes, 5), 0);
    a = CPacket(nullptr, 0, 1, 2);
    EXPECT_EQ(a.m_Size, 0u);
    EXPECT_EQ(a.m_Key, 2);
}

// The word copy takes every byte asked for, the tail past the last whole word included, and never
// writes past `length`.
TEST(Packet, WordCopyTakesEveryByteAndNoMore) {
    const unsigned char source[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // With four-byte words, 3 is all tail, 4 and 8 have none, 7 is one word plus three bytes, and
    // a negative length must copy nothing.
    for (int length : {0, 3, 4, 7, 8, -1}) {
        SCOPED_TRACE(length);
        unsigned char destination[9];
        std::memset(destination, 0xEE, sizeof destination);
        CPacket p(nullptr, 0, 0, 0);
        p.memc(destination, source, length);
        const int copied = length > 0 ? length : 0;
        for (int i = 0; i < 9; ++i) EXPECT_EQ(destination[i], i < copied ? source[i] : 0xEE) << i;
    }
}

TEST(Socket, AddressesAndLookups) {
    // A dotted address gives 0 here, the same as an unknown name; LookupHost below is the call
    // that accepts dotted text.
    EXPECT_EQ(Socket::ResolveHost("127.0.0.1"), 0);
    EXPECT_EQ(Socket::ResolveHost("localhost"), kLoopback);
    EXPECT_EQ(Socket::ResolveHost("no-such-host.invalid"), 0);
    long a = 0;
    EXPECT_TRUE(Socket::LookupHost("192.168.0.10", &a));
    // The octets C0 A8 00 0A are stored lowest byte first, hence 0x0A00A8C0.
    EXPECT_EQ(a, 0x0A00A8C0);
    char text[20];
    oku::link::AddressText(a, text, sizeof text);
    EXPECT_STREQ(text, "192.168.0.10");

    Pair p;
    EXPECT_EQ(p.client.PeerAddress(), kLoopback);
    EXPECT_EQ(p.client.LocalAddress(), kLoopback);  // from the connected socket, not the host name
    EXPECT_EQ(p.server->PeerAddress(), kLoopback);
    Socket none;
    EXPECT_EQ(none.PeerAddress(), 0);
    EXPECT_EQ(none.SendAll("x", 1), -1);
    EXPECT_EQ(none.Close(), 1);
    EXPECT_EQ(none.Close(), 1);
}

TEST(Socket, ReceiveTimeOutIsAFailureAndZeroLengthSucceedsAtOnce) {
    Pair p;
    char buf[8];
    EXPECT_EQ(p.client.ReceiveAll(buf, 0), 1);
    ASSERT_EQ(p.client.SetTimeouts(150), 1);
    auto t0 = Clock::now();
    // A time-out returns 0, the same result as the closed peer at the end of this test.
    EXPECT_EQ(p.client.ReceiveAll(buf, 4), 0);
    EXPECT_GE(Ms(t0), 140);
    EXPECT_LT(Ms(t0), 3000);
    // Without a limit again, bytes that arrive are read.
    ASSERT_EQ(p.client.SetTimeouts(0), 1);
    ASSERT_EQ(p.server->SendAll("abcd", 4), 1);
    EXPECT_EQ(p.client.ReceiveAll(buf, 4), 1);
    EXPECT_EQ(std::memcmp(buf, "abcd", 4), 0);
    // A peer that closes ends the receive.
    p.server->Close();
    EXPECT_EQ(p.client.ReceiveAll(buf, 1), 0);
}

TEST(Socket, SendToAPeerThatStopsReadingGivesUpAfterTheWait) {
    Pair p;
    p.client.SetSendWait(100);
    std::vector<char> chunk(256 * 1024, 'x');
    // The buffers fill (a send that fits only in part gives 0); then nothing more can go out.
    int r = 1;
    // Overwritten on each pass, so after the loop it holds only the duration of the call that
    // returned -1.
    long took = 0;
    for (int i = 0; i < 2000 && r != -1; ++i) {
        auto t0 = Clock::now();
        r = p.client.SendAll(chunk.data(), chunk.size());
        took = Ms(t0);
    }
    EXPECT_EQ(r, -1);
    EXPECT_GE(took, 90);
    EXPECT_LT(took, 3000);
}

TEST(Socket, ConnectFailsFastWhenNobodyListens) {
    Socket probe;
    ASSERT_TRUE(probe.Create() && probe.Bind(0, 1));
    // The port has to be read before Close; nothing listens on it afterwards, so the connect is
    // refused.
    int port = probe.LocalPort();
    probe.Close();
    Socket s;
    ASSERT_TRUE(s.Create());
    s.SetConnectTimeout(500);
    auto t0 = Clock::now();
    EXPECT_EQ(s.Connect("127.0.0.1", port), 0);
    EXPECT_LT(Ms(t0), 2000);
    EXPECT_EQ(s.Connect("no-such-host.invalid", 80), 0);
}

TEST(Socket, ShutdownWakesABlockedAccept) {
    Socket l;
    ASSERT_TRUE(l.Create() && l.Bind(0, 1) && l.Listen());
    // A non-null marker, so the final null can only have come from Accept returning.
    Socket* got = reinterpret_cast<Socket*>(1);
    std::thread t([&] { got = l.Accept(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    l.Shutdown();
    t.join();
    EXPECT_EQ(got, nullptr);
}

namespace {
std::atomic<int> g_pumped{0};
void CountPump() {
    ++g_pumped;
}
}  // namespace

TEST(MessagePump, StepRunsTheCallingThreadsPumpOnly) {
    CClient::SetMessagePump(CountPump);
    CClient::MSGPROCESSOR();
    EXPECT_EQ(g_pumped, 1);
    // The new thread has set no pump of its own, so the step does nothing there and the count
    // stays at 1.
    std::thread([] { CClient::MSGPROCESSOR(); }).join();
    EXPECT_EQ(g_pumped, 1);
    CClient::SetMessagePump(nullptr);
    CClient::MSGPROCESSOR();
    EXPECT_EQ(g_pumped, 1);
}
