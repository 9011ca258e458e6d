// The windowless question the client's connect path asks for a Dynamic site, against the test lookup
// server in-process.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "libs/lookup/LookupSettings.h"
#include "libs/lookup/ResolveAddress.h"
#include "libs/lookup/tests/LookupTestSupport.h"
#include "platform/KeyStore.h"
#include "platform/Thread.h"
#include "platform/testing/TempRoot.h"
#include "tools/oku-lookupd/LookupDaemon.h"

namespace lk = oku::lookup;
using lk::LookupStatus;
using Clock = std::chrono::steady_clock;

namespace {

// Starts a lookup daemon on loopback with three known IDs. Port 0 lets the system choose, so
// callers must take the real port from Port() after Open has succeeded. With silent set, it is the
// server that never answers.
std::unique_ptr<oku::lookupd::LookupDaemon> StartDaemon(bool silent) {
    oku::lookupd::LookupDirectory table;
    std::string error;
    EXPECT_TRUE(table.Parse("recsim01 127.0.0.1\ngone0001 0.0.0.0\nzero0001 0.1.2.3\n", error)) << error;
    auto daemon = std::make_unique<oku::lookupd::LookupDaemon>(
        std::move(table), oku::lookupd::DaemonOptions{"127.0.0.1", 0, silent});
    EXPECT_TRUE(daemon->Open(error)) << error;
    return daemon;
}

}  // namespace

TEST(ResolveDynamicSite, AnswersByIdAndKeepsTheRowsPort) {
    auto daemon = StartDaemon(false);
    const lk::LookupServer server{"127.0.0.1", static_cast<uint16_t>(daemon->Port())};
    const struct {
        std::string id;
        LookupStatus status;
        std::string host;
    } cases[] = {
        {"recsim01", LookupStatus::Found, "127.0.0.1"}, {"gone0001", LookupStatus::NoAddress, ""},
        {"zero0001", LookupStatus::NoAddress, ""},  // an address starting with 0 is none
        {"nobody99", LookupStatus::Refused, ""},        {"abc", LookupStatus::BadId, ""},
        {"ABCDEFGHIJKLM", LookupStatus::BadId, ""},
    };
    for (const auto& c : cases) {
        // 5823 is the site's own port, not the lookup server's, and must come back unchanged even
        // when the lookup fails.
        const lk::SiteTarget t = lk::resolveDynamicSite(c.id, 5823, server, lk::kQuickTimeouts);
        EXPECT_EQ(t.status, c.status) << c.id << ": " << lk::statusName(t.status);
        EXPECT_EQ(t.host, c.host) << c.id;
        EXPECT_EQ(t.port, 5823) << c.id;
    }
    // Six cases but four questions: "abc" and the 13-character ID are refused before anything is
    // sent.
    EXPECT_EQ(daemon->Questions().size(), 4u);

    // Without a server of its own it asks the machine's lookup setting.
    oku::testing::TempRoot root;
    ASSERT_TRUE(lk::setLookupServer(oku::KeyStore::machine(), "127.0.0.1:" + std::to_string(daemon->Port())));
    // The port passed here differs from the earlier one, so a value left over from those calls
    // would show.
    const lk::SiteTarget viaSetting = lk::resolveDynamicSite("recsim01", 6000);
    EXPECT_EQ(viaSetting.status, LookupStatus::Found);
    EXPECT_EQ(viaSetting.host, "127.0.0.1");
    EXPECT_EQ(viaSetting.port, 6000);
}

TEST(ResolveDynamicSite, SilentAbsentAndStoppedServers) {
    auto silent = StartDaemon(true);
    const lk::LookupServer server{"127.0.0.1", static_cast<uint16_t>(silent->Port())};

    // A silent server: no answer, by the deadline (bounds generous for loaded sanitized runs).
    auto start = Clock::now();
    EXPECT_EQ(lk::askAddress(server, "recsim01", false, {4000, 400}).status, LookupStatus::NoAnswer);
    // The floor is a little under the 400 ms given above, so giving up at once fails the test.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(350));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));

    // Nothing listening: unreachable.
    const lk::LookupServer absent{"127.0.0.1", static_cast<uint16_t>(lk::testing::ClosedPort())};
    EXPECT_EQ(lk::askAddress(absent, "recsim01", false, lk::kQuickTimeouts).status,
              LookupStatus::Unreachable);

    // A stop request cuts a long wait short.
    std::stop_source stop;
    start = Clock::now();
    // Asks for the stop after 200 ms, while the call below is allowed waits of 60 s.
    std::thread stopper = oku::startThread("stopper", [&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    const lk::SiteTarget t =
        lk::resolveDynamicSite("recsim01", 5823, server, {60000, 60000}, stop.get_token());
    // Joined before stop goes out of scope, because the thread holds a reference to it.
    stopper.join();
    EXPECT_EQ(t.status, LookupStatus::NoAnswer);
    // A stop gives the same NoAnswer as a timeout, so the elapsed time is what proves it worked:
    // 20 s is well short of 60 s.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
}
