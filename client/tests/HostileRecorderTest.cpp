// The window against recorders that answer wrongly: a login reply without the configuration, an
// accepted login for a user the recorder does not have, a call-back request on a TCP link. What the
// recorders received is read from their logs.
#include <gtest/gtest.h>

#include <QPushButton>

#include "ClientWindowFixture.h"
#include "client/CSetupSheet.h"
#include "client/core/ControlLock.h"
#include "client/core/RecorderConfig.h"
#include "platform/Executor.h"

using namespace oku::client;
using clienttest::saveShot;
using oku::testing::pumpUntil;

namespace {

class HostileRecorder : public clienttest::ClientWindowFixture {
protected:
    // Everything the window sent before this reached the recorder once it answers a camera status
    // with its keep-alive (the command connection keeps the order).
    void Flush(clienttest::RecsimProcess& s) {
        const size_t before = s.LogLines("rx 17 70").size();
        ASSERT_TRUE(s.Command("status 1"));
        ASSERT_TRUE(pumpUntil([&] { return s.LogLines("rx 17 70").size() > before; }, 15000));
    }
    // The control locks' clock when a test gives it to the window (it outlives the window).
    oku::ManualClock lockClock;
    // The set-up sheet, its lock left unanswered by the recorder: once the request is in, `lockClock`
    // steps past the deadline.
    CSetupSheet* OpenSheetUnanswered() {
        Click(dlg->Control(CClientMainDlg::IDC_SETUP));
        bool stepped = false;
        CSetupSheet* sheet = nullptr;
        EXPECT_TRUE(pumpUntil([&] {
            if (!stepped && !sim.LogLines("lock tool=0 unanswered").empty()) {
                lockClock.Advance(std::chrono::milliseconds(kControlLockDeadlineMs));
                stepped = true;
            }
            return (sheet = dlg->SetupSheet()) && sheet->isVisible();
        }));
        return sheet;
    }
    bool Disconnected(int slot) {
        return pumpUntil([&] { return !dlg->Connecting() && dlg->Model().Connected(slot) == 0; });
    }
};

TEST_F(HostileRecorder, ARecorderThatSendsNoConfigurationNeverGetsAnothersBack) {
    StartSim(sim, {"--cameras", "4", "--site", "alpha"});
    StartSim(sim2, {"--cameras", "4", "--site", "bravo"});
    ASSERT_TRUE(sim2.Command("login-reply short"));
    Open();
    // Alpha's configuration is held for slot 0, then the slot goes over to bravo.
    ChooseSite("alpha");
    Login("admin", "admin");
    ASSERT_TRUE(Settled());
    ASSERT_EQ(dlg->Model().Connected(0), 1);
    Click(dlg->Control(clienttest::kConnectButton));
    ASSERT_TRUE(Disconnected(0));
    ChooseSite("bravo");
    Login("admin", "admin");
    ASSERT_TRUE(Settled());
    ASSERT_EQ(dlg->Model().Connected(0), 1);
    {
        oku::RecursiveLock g(dlg->Model().DispatchSection());
        EXPECT_TRUE(dlg->Model().Config(0) == oku::RecorderConfig{});
    }

    // The set-up button shows the client's pages alone and says why; OK sends bravo nothing.
    ClearBoxes();
    CSetupSheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->PageCount(), 2);
    EXPECT_TRUE(pumpUntil([&] { return BoxShown("has not sent its configuration"); }));
    saveShot(*sheet, "OkuClient-setup-no-configuration.png");
    Click(sheet->OkButton());
    EXPECT_TRUE(pumpUntil([&] { return dlg->SetupSheet() == nullptr && !dlg->Model().SetupOpen(); }));
    ASSERT_NO_FATAL_FAILURE(Flush(sim2));
    EXPECT_EQ(sim2.LogLines("rx 17 170").size(), 0u);
    EXPECT_EQ(sim.LogLines("rx 17 170").size(), 0u);

    // A fresh slot on the same recorder fares the same.
    Click(dlg->Control(clienttest::kConnectButton));
    ASSERT_TRUE(Disconnected(0));
    ClickServer(1);
    ChooseSite("bravo");
    Login("admin", "admin");
    ASSERT_TRUE(Settled());
    ASSERT_EQ(dlg->Model().Connected(1), 1);
    sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->PageCount(), 2);
    Click(sheet->OkButton());
    EXPECT_TRUE(pumpUntil([&] { return dlg->SetupSheet() == nullptr && !dlg->Model().SetupOpen(); }));
    ASSERT_NO_FATAL_FAILURE(Flush(sim2));
    EXPECT_EQ(sim2.LogLines("rx 17 170").size(), 0u);
}

// The recorder's user table holds 128 users: an accepted login for one past it is refused with a
// message, and no data connection opens; the last user of the table logs in.
TEST_F(HostileRecorder, AnAcceptedLoginForNoUserIsRefused) {
    StartSim(sim, {"--cameras", "4", "--site", "oku-recsim"});
    Open();
    for (const char* user : {"128", "0xffffffff", "127"}) {
        SCOPED_TRACE(user);
        const bool valid = std::string(user) == "127";
        ASSERT_TRUE(sim.Command(std::string("login-user ") + user));
        ASSERT_TRUE(sim.Command("log clear"));
        ClearBoxes();
        ChooseSite("oku-recsim");
        Login("admin", "admin");
        ASSERT_TRUE(Settled());
        if (valid) {
            EXPECT_EQ(dlg->Model().Connected(0), 1);
            EXPECT_TRUE(sim.WaitForLog("rx 16 50"));
            break;
        }
        EXPECT_EQ(dlg->Model().Connected(0), 0);
        EXPECT_TRUE(pumpUntil([&] { return BoxShown("Access Denied"); })) << ::testing::PrintToString(Boxes());
        EXPECT_EQ(sim.LogLines("rx 16 50").size(), 0u);  // no data connection
        EXPECT_EQ(sim.LogLines("rx 0 30").size(), 0u);
    }
}

TEST_F(HostileRecorder, ACallBackRequestOnATcpLinkIsIgnored) {
    ASSERT_NO_FATAL_FAILURE(ConnectSim({"--cameras", "4"}));
    ASSERT_TRUE(sim.Command("log clear"));
    ASSERT_TRUE(sim.Command("callback 2"));
    ASSERT_NO_FATAL_FAILURE(Flush(sim));
    // Still the TCP slot it was, its connections open.
    EXPECT_EQ(dlg->Model().Connected(0), 1);
    EXPECT_EQ(dlg->Model().SlotKind(0), kLinkTcp);
    EXPECT_EQ(sim.LogLines("logout").size(), 0u);
    std::vector<std::string> sessions;
    ASSERT_TRUE(sim.Command("sessions", &sessions));
    EXPECT_EQ(sessions.size(), 1u);
}

// Damaged configurations from the recorder through the real set-up sheet: every page opens and shows
// them, and neither Cancel nor OK without an edit sends the recorder anything.
TEST_F(HostileRecorder, DamagedConfigurationsOpenEveryPageAndSendNothingUnasked) {
    ASSERT_NO_FATAL_FAILURE(ConnectSim({"--cameras", "4"}));
    dlg->SetLockClock(lockClock.Fn());
    const struct {
        const char* damage;  // control commands, one per section damaged
        std::vector<std::string> commands;
    } cases[] = {
        {"system 0xff", {"damage 1 255"}},
        {"cameras 0xff", {"damage 2 255"}},
        {"sensors 0xff", {"damage 3 255"}},
        {"system and cameras 0x80", {"damage 1 128", "damage 2 128"}},
        {"three sections random", {"damage 1 random 7", "damage 2 random 8", "damage 3 random 9"}},
        {"three sections random again", {"damage 1 random 21", "damage 2 random 22", "damage 3 random 23"}},
        {"users random", {"damage 4 random 5"}},
    };
    int shot = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        for (const auto& command : c.commands) ASSERT_TRUE(sim.Command(command));
        // The users' rights are part of the damage: lock requests go unanswered, which counts as granted.
        ASSERT_TRUE(sim.Command("lock ignore"));
        ASSERT_TRUE(sim.Command("refresh"));
        ASSERT_NO_FATAL_FAILURE(Flush(sim));
        for (bool ok : {false, true}) {
            ASSERT_TRUE(sim.Command("log clear"));
            CSetupSheet* sheet = OpenSheetUnanswered();
            ASSERT_NE(sheet, nullptr);
            ASSERT_GT(sheet->PageCount(), 2);
            for (int i = 0; i < sheet->PageCount(); ++i) {
                ASSERT_TRUE(sheet->SetActivePage(i)) << i;
                QTest::qWait(0);
            }
            if (shot++ == 8) saveShot(*sheet, "OkuClient-setup-damaged.png");
            Click(ok ? sheet->OkButton() : sheet->CancelButton());
            // A page that cannot take a damaged value keeps the sheet and says so; that is Cancel then.
            if (!pumpUntil([&] { return dlg->SetupSheet() == nullptr && !dlg->Model().SetupOpen(); }, 3000)) {
                ASSERT_NE(dlg->SetupSheet(), nullptr);
                Click(dlg->SetupSheet()->CancelButton());
                ASSERT_TRUE(pumpUntil([&] { return dlg->SetupSheet() == nullptr && !dlg->Model().SetupOpen(); }));
            }
            ASSERT_NO_FATAL_FAILURE(Flush(sim));
            EXPECT_EQ(sim.LogLines("rx 17 170").size(), 0u) << (ok ? "OK" : "Cancel");
        }
        EXPECT_EQ(dlg->Model().Connected(0), 1);
    }
}

}  // namespace
