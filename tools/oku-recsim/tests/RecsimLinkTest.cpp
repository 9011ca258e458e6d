// The oku-recsim program as an outside peer meets its link and control ports: a duplicate connection,
// control connections that come and go, a stop while its descriptor table is full.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/core/RecorderRequests.h"
#include "libs/link/LinkMessage.h"
#include "libs/link/LinkReassembler.h"
#include "libs/link/Socket.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitFor.h"
#include "tools/oku-recsim/testing/RecsimProcess.h"

using oku::recsim::testing::RecsimProcess;
using oku::testing::waitFor;
using Clock = std::chrono::steady_clock;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the address and undefined-behaviour sanitizers' build
#else
constexpr bool kSanitized = false;
#endif

// One connection to the recorder, as any program could make it.
struct Peer {
    explicit Peer(int port) { connected = socket.Create() && socket.Connect("127.0.0.1", port); }
    bool Send(const std::vector<uint8_t>& bytes) { return socket.SendAll(bytes.data(), bytes.size()) == 1; }
    bool SendText(const std::string& text) { return socket.SendAll(text.data(), text.size()) == 1; }
    // The payload of the next message; false when none came within 15 s.
    bool Read(std::vector<uint8_t>* payload) {
        const uint8_t* p = nullptr;
        uint32_t n = 0;
        if (!oku::link::ReceiveMessage(socket, reader, 15000, &p, &n)) return false;
        payload->assign(p, p + n);
        return true;
    }
    // True when the recorder closed the connection within 15 s (whatever it said before).
    bool SeesClose() {
        char b[4096];
        for (auto end = Clock::now() + std::chrono::seconds(15); Clock::now() < end;) {
            long n = socket.ReceiveSome(b, sizeof b, 500);
            if (n == 0) return true;
            if (n < 0 && errno != ETIMEDOUT) return true;
        }
        return false;
    }
    Socket socket;
    oku::link::LinkReassembler reader;
    bool connected = false;
};

size_t Entries(const std::filesystem::path& folder) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// The process's open descriptor numbers.
std::vector<int> Descriptors(const std::filesystem::path& proc) {
    std::vector<int> open;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(proc / "fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        open.push_back(std::atoi(it->path().filename().c_str()));
    return open;
}

// Free descriptor numbers below `limit`.
int FreeBelow(const std::filesystem::path& proc, int limit) {
    int used = 0;
    for (int fd : Descriptors(proc))
        if (fd < limit) ++used;
    return limit - used;
}

class RecsimLink : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(root.path() / "users") << "admin apw 0\n";
        std::string error;
        ASSERT_TRUE(sim.Start({"--users", (root.path() / "users").string()}, &error)) << error;
        proc = "/proc/" + std::to_string(sim.Pid());
    }
    void TearDown() override {
        if (sim.Running()) {
            EXPECT_EQ(sim.Stop(), 0);
        }
    }

    oku::testing::TempRoot root;
    RecsimProcess sim;
    std::filesystem::path proc;
};

}  // namespace

TEST_F(RecsimLink, ADuplicateConnectionsFirstMessageChangesNothing) {
    Peer session(sim.Port());
    ASSERT_TRUE(session.connected);
    ASSERT_TRUE(session.Send(oku::link::LoginRequest("admin", "apw", 0)));
    std::vector<uint8_t> reply;
    ASSERT_TRUE(session.Read(&reply));
    ASSERT_TRUE(sim.WaitForLog("login 17 id=admin result=2"));

    // A camera request whose address field puts 17 where a first message's type is read, sent as the
    // first message of a second connection from the same address.
    const auto request = oku::client::CameraRequestTcp(oku::link::kTypeMainCommand, 0x0004);
    Peer duplicate(sim.Port());
    ASSERT_TRUE(duplicate.connected);
    ASSERT_TRUE(duplicate.Send(request));
    EXPECT_TRUE(duplicate.SeesClose());
    // The same request on the session is carried out; the duplicate's was not.
    ASSERT_TRUE(session.Send(request));
    ASSERT_TRUE(sim.WaitForLog("rx 17 110 11 mask=0x00000004"));
    EXPECT_EQ(sim.LogLines("rx 17 110").size(), 1u);
}

// An answer held back by a stall does not hold up the recorder's stop.
TEST_F(RecsimLink, AStalledAnswerEndsWhenTheRecorderStops) {
    ASSERT_TRUE(sim.Command("stall 60000"));
    Peer session(sim.Port());
    ASSERT_TRUE(session.connected);
    ASSERT_TRUE(session.Send(oku::link::LoginRequest("admin", "apw", 0)));
    ASSERT_TRUE(sim.WaitForLog("login 17 id=admin result=2"));
    const auto stop = Clock::now();
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_LT(Clock::now() - stop, std::chrono::seconds(20));
}

TEST_F(RecsimLink, FinishedControlConnectionsLeaveNoDescriptorOrThread) {
    ASSERT_TRUE(sim.Command("sessions"));  // the test's own control connection stays open
    const size_t descriptors = Entries(proc / "fd"), threads = Entries(proc / "task");
    ASSERT_GT(descriptors, 0u);
    for (int i = 0; i < 200; ++i) {
        Peer control(sim.ControlPort());
        ASSERT_TRUE(control.connected) << i;
        ASSERT_TRUE(control.SendText("sessions\n")) << i;
        std::string answer;
        char b[256];
        while (answer.find("ok\n") == std::string::npos) {
            long n = control.socket.ReceiveSome(b, sizeof b, 15000);
            ASSERT_GT(n, 0) << i;
            answer.append(b, static_cast<size_t>(n));
        }
    }
    EXPECT_TRUE(waitFor([&] { return Entries(proc / "fd") == descriptors; }))
        << Entries(proc / "fd") << " descriptors, " << descriptors << " before";
    EXPECT_TRUE(waitFor([&] { return Entries(proc / "task") == threads; }))
        << Entries(proc / "task") << " threads, " << threads << " before";
}

TEST_F(RecsimLink, StopsWhileItsDescriptorTableIsFull) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's vtable checks need free descriptors";
    ASSERT_TRUE(sim.Command("sessions"));
    // Room for three more descriptors, then connections on both ports that want more.
    int limit = 0;
    while (FreeBelow(proc, limit) < 3) ++limit;
    rlimit tight{};
    ASSERT_EQ(::prlimit(sim.Pid(), RLIMIT_NOFILE, nullptr, &tight), 0);
    tight.rlim_cur = static_cast<rlim_t>(limit);
    ASSERT_EQ(::prlimit(sim.Pid(), RLIMIT_NOFILE, &tight, nullptr), 0);
    std::vector<std::unique_ptr<Peer>> peers;
    // Four on each: more than the free descriptors, no more than the listen backlogs hold.
    for (int i = 0; i < 4; ++i) {
        peers.push_back(std::make_unique<Peer>(sim.ControlPort()));
        peers.push_back(std::make_unique<Peer>(sim.Port()));
    }
    ASSERT_TRUE(waitFor([&] { return FreeBelow(proc, limit) == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // its accept loops meet the full table

    auto t0 = Clock::now();
    EXPECT_EQ(sim.Stop(), 0);
    // Sanitized builds take their time to exit; a stop that waits for a free descriptor never ends.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 5000);
}
