// The connect worker against the test recorder and the test lookup server: the connections in the
// recorder's order, the failures within their deadlines, a cancel that cuts a wait short, a Dynamic
// site found or not found; and the pane numbering of a multi-connection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "LinkTestHost.h"
#include "client/core/CLiveClient.h"
#include "client/core/SlotConnect.h"
#include "libs/link/testing/QuietPeers.h"
#include "tools/oku-lookupd/LookupDaemon.h"
#include "tools/oku-recsim/testing/RecsimProcess.h"

using namespace linktest;
using oku::client::ConnectFailure;
using oku::client::ConnectJob;
using oku::client::ConnectPlan;
using oku::recsim::testing::RecsimProcess;

namespace {

using Clock = std::chrono::steady_clock;

class ConnectJobTest : public ::testing::Test {
protected:
    // Runs the plan to its end on the worker; the callback comes from there.
    oku::client::ConnectResult Run(ConnectPlan plan, std::chrono::milliseconds* took = nullptr) {
        std::atomic<bool> called{false};
        const auto began = Clock::now();
        ConnectJob job(std::move(plan), host.model, [&] { called = true; });
        job.Start();
        EXPECT_TRUE(waitFor([&] { return called.load(); }, 60000));
        auto r = job.TakeResult();
        if (took) *took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
        return r;
    }
    ConnectPlan Plan(CLiveClient& link, int port, uint8_t kind = oku::client::kLinkTcp) {
        ConnectPlan p;
        p.slot = 2;
        p.kind = kind;
        p.link = &link;
        p.host = "127.0.0.1";
        p.port = port;
        return p;
    }
    static std::vector<std::string> Received(RecsimProcess& sim) {
        std::vector<std::string> out;
        for (auto& l : sim.Log())
            if (l.rfind("rx ", 0) == 0) out.push_back(l);
        return out;
    }

    oku::testing::TempRoot root;
    TestHost host{root};
};

oku::link::LinkSettings Quick(int answerMs) {
    oku::link::LinkSettings s;
    s.connectTimeoutMs = 3000;
    s.answerTimeoutMs = answerMs;
    return s;
}

}  // namespace

TEST_F(ConnectJobTest, OpensTheLoginTheCamerasAndTheMainDataConnectionInOrder) {
    RecsimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.Start({"--cameras", "2"}, &error)) << error;
    host.model.ConnectTargetChosen(2, oku::client::kLinkTcp, 0);
    CLiveClient link(host, Quick(15000));
    link.SetAccount("admin", "admin");
    const auto r = Run(Plan(link, sim.Port()));
    EXPECT_EQ(r.failure, ConnectFailure::None);
    EXPECT_EQ(r.host, "127.0.0.1");
    const auto rx = Received(sim);
    ASSERT_GE(rx.size(), 18u);
    EXPECT_EQ(rx[0], "rx 17 10 41 id=admin");
    for (int t = 0; t < 16; ++t) EXPECT_EQ(rx[size_t(1 + t)], "rx " + std::to_string(t) + " 30 5");
    EXPECT_EQ(rx[17].rfind("rx 16 50 12 mode=1 ", 0), 0u) << rx[17];
    EXPECT_EQ(link.m_LoginResult.load(), 2);
    link.Stop();
    EXPECT_EQ(sim.Stop(), 0);
}

// A closed port fails at once; a recorder that takes the connection and never answers fails once the
// answer's deadline has passed; either way nothing stays open and the outcome names the command
// connection. A cancel ends a long wait at once.
TEST_F(ConnectJobTest, AnAddressThatNeverAnswersFailsWithinItsDeadlineAndACancelEndsTheWait) {
    oku::link::testing::MuteListener mute;
    ASSERT_TRUE(mute.Listening());
    const int closedPort = oku::link::testing::ClosedPort();
    ASSERT_NE(closedPort, 0);

    CLiveClient link(host, Quick(1500));
    std::chrono::milliseconds took{};
    auto r = Run(Plan(link, closedPort), &took);
    EXPECT_EQ(r.failure, ConnectFailure::CommandConnection);
    EXPECT_LT(took, std::chrono::seconds(10));
    r = Run(Plan(link, mute.Port()), &took);
    EXPECT_EQ(r.failure, ConnectFailure::CommandConnection);
    EXPECT_GE(took, std::chrono::milliseconds(1400));
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(link.GetConnectedIP(), 0);

    CLiveClient patient(host, Quick(120000));
    std::atomic<bool> called{false};
    const auto began = Clock::now();
    ConnectJob job(Plan(patient, mute.Port()), host.model, [&] { called = true; });
    job.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    job.Cancel();
    ASSERT_TRUE(waitFor([&] { return called.load(); }, 60000));
    EXPECT_EQ(job.TakeResult().failure, ConnectFailure::Cancelled);
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(60));
}

// A Dynamic site's ID is looked up first; the recorder is then reached at the found address on the
// row's port. An ID the server does not know fails as an address that is not found.
TEST_F(ConnectJobTest, ADynamicSiteIsConnectedAtTheAddressTheLookupFinds) {
    RecsimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.Start({"--cameras", "1"}, &error)) << error;
    oku::lookupd::LookupDirectory table;
    ASSERT_TRUE(table.Parse("recsim01 127.0.0.1\n", error)) << error;
    oku::lookupd::DaemonOptions options;
    options.port = 0;
    oku::lookupd::LookupDaemon daemon(std::move(table), options);
    ASSERT_TRUE(daemon.Open(error)) << error;
    const oku::lookup::LookupServer server{"127.0.0.1", static_cast<uint16_t>(daemon.Port())};
    auto resolve = [&](std::string_view id, uint16_t port, std::stop_token stop) {
        return oku::lookup::resolveDynamicSite(id, port, server, oku::lookup::kQuickTimeouts, stop);
    };

    CLiveClient link(host, Quick(15000));
    link.SetAccount("admin", "admin");
    ConnectPlan plan = Plan(link, sim.Port(), oku::client::kLinkDynamic);
    plan.host = "recsim01";
    plan.resolve = resolve;
    auto r = Run(plan);
    EXPECT_EQ(r.failure, ConnectFailure::None);
    EXPECT_EQ(r.host, "127.0.0.1");
    EXPECT_TRUE(sim.WaitForLog("rx 17 10 41 id=admin"));
    link.Stop();

    plan.host = "nobody99";
    r = Run(plan);
    EXPECT_EQ(r.failure, ConnectFailure::CommandConnection);
    EXPECT_EQ(r.lookup, oku::lookup::LookupStatus::Refused);
    EXPECT_EQ(link.GetConnectedIP(), 0);
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(MultiPanes, WantedCamerasAreNumberedEntryByEntryAndOnlySixteenGetAPane) {
    oku::MultiConnectBlock block{};
    block.entries[1].type = 1;
    block.entries[1].cameras[0] = block.entries[1].cameras[5] = 1;
    block.entries[2].cameras[3] = 1;  // a free entry's flags count for nothing
    block.entries[4].type = 3;        // a Dynamic entry is numbered too
    block.entries[4].cameras[2] = 1;
    block.entries[6].type = 1;
    for (auto& c : block.entries[6].cameras) c = 1;
    const auto panes = oku::client::NumberMultiPanes(block);
    EXPECT_EQ(panes[1][0], 0);
    EXPECT_EQ(panes[1][5], 1);
    EXPECT_EQ(panes[1][1], -1);
    EXPECT_EQ(panes[2][3], -1);
    EXPECT_EQ(panes[4][2], 2);
    EXPECT_EQ(panes[6][0], 3);
    EXPECT_EQ(panes[6][12], 15);
    EXPECT_EQ(panes[6][13], -1);  // the nineteenth camera has no pane
    EXPECT_EQ(panes[6][15], -1);
}
