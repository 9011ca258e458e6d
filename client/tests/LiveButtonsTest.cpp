// The live view's buttons end to end: the real main window on the offscreen platform, connected
// through its dialogs to a test recorder, driven through its split, camera, auto, full-screen and speed
// buttons; what the recorder received is read from its log. The control lock is asked for granted,
// refused and unanswered while a timer of the window's thread keeps firing. Pictures of 1, 9 and 16
// panes and of the full-screen view go to build/client/.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "ClientWindowFixture.h"
#include "client/core/RecorderRequests.h"
#include "client/core/SiteValue.h"
#include "common/SkinButton.h"
#include "platform/qt/testing/EventLoop.h"

using namespace oku::client;
using clienttest::saveShot;
using oku::testing::pumpUntil;

namespace {

constexpr int kSplit = CClientMainDlg::IDC_SPLIT_FIRST;
constexpr int kCamera = CClientMainDlg::IDC_CAMERA_FIRST;

class LiveButtons : public clienttest::ClientWindowFixture {
protected:
    // The window logged in to a recorder of `cameras` cameras in the one-pane view.
    CClientMainDlg& Connected(std::vector<std::string> simArgs = {}) {
        simArgs.insert(simArgs.end(), {"--fps", "5", "--site", "oku-recsim"});
        StartSim(sim, simArgs);
        CClientMainDlg& w = Open([](CClientMainDlg& d) { d.Model().Blocks().system.displayMode = 0; });
        ChooseSite("oku-recsim");
        Login("admin", "admin");
        EXPECT_TRUE(Settled());
        EXPECT_EQ(w.Model().Connected(0), 1);
        return w;
    }
    // The camera request the recorder received; the window runs on meanwhile (its timers ask too).
    bool Asked(uint16_t mask) {
        char line[48];
        std::snprintf(line, sizeof line, "rx 17 110 11 mask=0x%08x", mask);
        return pumpUntil([&] { return !sim.LogLines(line).empty(); }, 30000);
    }
    bool PanesDrawn(int panes) {
        return pumpUntil(
            [&] {
                for (int pane = 0; pane < panes; ++pane)
                    if (dlg->Overlay()->PanePicture(pane).isNull()) return false;
                return true;
            },
            60000);
    }
};

}  // namespace

TEST_F(LiveButtons, SplitsCamerasAutoSequenceAndFullScreen) {
    CClientMainDlg& w = Connected({"--cameras", "16"});
    ASSERT_TRUE(PanesDrawn(1));
    oku::testing::LoopWatch watch;

    // Each split button asks for the cameras of its panes.
    const struct {
        int mode;
        uint16_t mask;
        const char* shot;
    } splits[] = {{4, 0x01FF, "OkuClient-split-9.png"},
                  {7, 0xFFFF, "OkuClient-split-16.png"},
                  {1, 0x000F, nullptr},
                  {0, 0x0001, nullptr}};
    for (const auto& s : splits) {
        ASSERT_TRUE(sim.Command("log clear"));
        Click(w.Control(kSplit + s.mode));
        EXPECT_TRUE(Asked(s.mask)) << "mode " << s.mode;
        EXPECT_EQ(w.Model().SplitMode(0), s.mode);
        EXPECT_EQ(w.Overlay()->View().mode(), s.mode);
        if (s.shot) {
            ASSERT_TRUE(PanesDrawn(oku::display::splitPanes(s.mode)));
            saveShot(w, s.shot);
        }
    }
    // The 8-pane mode has no button face to change; its button stays hidden.
    EXPECT_FALSE(w.Control(kSplit + 3)->isVisible());

    // A camera button in the one-pane view: that camera alone.
    ASSERT_TRUE(sim.Command("log clear"));
    Click(w.Control(kCamera + 5));
    EXPECT_TRUE(Asked(0x0020));
    EXPECT_EQ(w.Overlay()->View().cameraInPane(0), 5);
    EXPECT_TRUE(pumpUntil([&] { return !w.Overlay()->CameraPicture(5).isNull(); }, 60000));
    saveShot(w, "OkuClient-split-1.png");

    // The overlay's own clicks: a double click goes back to the split it came from, a click in a pane
    // selects its camera; both end in the camera request of the new view.
    ASSERT_TRUE(sim.Command("log clear"));
    QTest::mouseDClick(w.Overlay(), Qt::LeftButton, {}, w.Overlay()->PaneRect(0).center());
    ASSERT_TRUE(pumpUntil([&] { return w.Model().SplitMode(0) == 1; }));
    EXPECT_EQ(w.Faces(kSplit + 1), (ButtonFaces{3008, 3009}));
    EXPECT_TRUE(Asked(0x00F0));
    ASSERT_TRUE(sim.Command("log clear"));
    QTest::mouseClick(w.Overlay(), Qt::LeftButton, {}, w.Overlay()->PaneRect(3).center());
    ASSERT_TRUE(pumpUntil([&] { return w.Model().SelectedCamera(0) == 7; }));
    EXPECT_TRUE(Asked(0x00F0));
    Click(w.Control(kSplit));

    // The auto sequence on a short interval steps the four-pane view from page to page, asking for
    // each page's cameras; split buttons do nothing meanwhile.
    Click(w.Control(kSplit + 1));
    EXPECT_TRUE(Asked(0x00F0));  // the page of the selected camera
    w.Model().SetAutoPeriod(300);
    ASSERT_TRUE(sim.Command("log clear"));
    Click(w.Control(CClientMainDlg::IDC_AUTO));
    EXPECT_EQ(w.m_AutoSequence[0], 1);
    EXPECT_EQ(w.Faces(CClientMainDlg::IDC_AUTO), (ButtonFaces{3017, 3018}));
    EXPECT_TRUE(Asked(0x0F00));
    EXPECT_TRUE(Asked(0xF000));
    EXPECT_TRUE(Asked(0x000F));
    Click(w.Control(kSplit + 7));
    EXPECT_EQ(w.Model().SplitMode(0), 1);
    Click(w.Control(CClientMainDlg::IDC_AUTO));
    EXPECT_EQ(w.m_AutoSequence[0], 0);
    EXPECT_EQ(w.Model().AutoTimer(), -1);
    // No auto sequence in sixteen panes.
    Click(w.Control(kSplit + 7));
    Click(w.Control(CClientMainDlg::IDC_AUTO));
    EXPECT_EQ(w.m_AutoSequence[0], 0);

    // Full screen: the live view over the whole window; Escape, or a click in it, brings the window
    // back and selects nothing.
    Click(w.Control(CClientMainDlg::IDC_FULL));
    EXPECT_TRUE(w.Overlay()->FullView());
    EXPECT_EQ(w.Overlay()->geometry(), w.rect());
    EXPECT_EQ(w.m_FullScreen[0], 1);
    QTest::qWait(300);  // a few more pictures at the new size
    ASSERT_TRUE(PanesDrawn(16));
    saveShot(w, "OkuClient-full.png");
    QTest::keyClick(w.Overlay(), Qt::Key_Escape);
    EXPECT_FALSE(w.Overlay()->FullView());
    EXPECT_EQ(w.m_FullScreen[0], 0);
    Click(w.Control(CClientMainDlg::IDC_FULL));
    ASSERT_TRUE(w.Overlay()->FullView());
    const int selected = w.Model().SelectedCamera(0);
    Click(w.Overlay());
    EXPECT_FALSE(w.Overlay()->FullView());
    EXPECT_EQ(w.Model().SelectedCamera(0), selected);

    // The record flag: one slot at a time.
    ASSERT_TRUE(sim.Command("log clear"));
    w.OnRecord();
    EXPECT_EQ(w.Model().RecordFlag(0), 1);
    EXPECT_TRUE(Asked(0xFFFF));
    w.OnRecord();
    EXPECT_EQ(w.Model().RecordFlag(0), 0);

    EXPECT_TRUE(watch.keepsTicking());
    EXPECT_EQ(watch.deepestLoop(), 0);
}

TEST_F(LiveButtons, ControlLockGrantedRefusedAndUnansweredWithoutStoppingTheWindow) {
    CClientMainDlg& w = Connected({"--cameras", "4"});
    // A timer of the window's thread: it keeps firing while locks are awaited.
    int ticks = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { ++ticks; });
    beat.start(50);
    oku::testing::LoopWatch watch;

    struct Answer {
        std::optional<LockOutcome> outcome;
        qint64 afterMs = 0;
    };
    auto ask = [&](LockCaller caller, Answer& a) {
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        w.AskControlLock(caller, [&a, since](LockOutcome o) {
            a.outcome = o;
            a.afterMs = since->elapsed();
        });
    };

    // Granted: the tool opens and its open state goes to the recorder.
    Answer setup;
    ask(LockCaller::SetupSheet, setup);
    ASSERT_TRUE(pumpUntil([&] { return setup.outcome.has_value(); }, 10000));
    EXPECT_EQ(*setup.outcome, LockOutcome::Open);
    EXPECT_TRUE(sim.WaitForLog("lock tool=0 granted"));
    EXPECT_TRUE(sim.WaitForLog("rx 17 156 5 tool=0 state=1"));

    // Refused: closed at once, with the refusal shown.
    ASSERT_TRUE(sim.Command("lock refuse"));
    ClearBoxes();
    Answer colour;
    ask(LockCaller::ColorDialog, colour);
    ASSERT_TRUE(pumpUntil([&] { return colour.outcome.has_value(); }, 10000));
    EXPECT_EQ(*colour.outcome, LockOutcome::Refused);
    EXPECT_LT(colour.afterMs, 2500);
    EXPECT_TRUE(BoxShown("On Setting by Admin(Main)"));

    // Unanswered: after 3 s the colour dialog stays closed and the set-up sheet opens; the window's
    // timer fired throughout.
    ASSERT_TRUE(sim.Command("lock ignore"));
    ASSERT_TRUE(sim.Command("log clear"));
    ClearBoxes();
    Answer colour2, setup2;
    ask(LockCaller::ColorDialog, colour2);
    ask(LockCaller::SetupSheet, setup2);
    // The same tool's lock asked for again while awaited is not asked twice.
    Answer again;
    ask(LockCaller::AdvancedDialog, again);
    EXPECT_EQ(again.outcome, LockOutcome::Abandoned);
    const int ticksBefore = ticks;
    ASSERT_TRUE(pumpUntil([&] { return colour2.outcome && setup2.outcome; }, 20000));
    EXPECT_EQ(*colour2.outcome, LockOutcome::Refused);
    EXPECT_EQ(*setup2.outcome, LockOutcome::Open);
    // The 3 s are a coarse timer's, which may fire a few milliseconds early.
    EXPECT_GE(colour2.afterMs, 2900);
    EXPECT_GE(setup2.afterMs, 2900);
    EXPECT_GE(ticks - ticksBefore, 20);
    EXPECT_TRUE(BoxShown("On Setting by Admin(Main)"));
    EXPECT_TRUE(sim.WaitForLog("lock tool=1 unanswered"));
    EXPECT_TRUE(sim.WaitForLog("rx 17 156 5 tool=0 state=1"));
    EXPECT_EQ(w.Model().LockReply(kToolColor), kLockWaiting);  // until the next answer
    EXPECT_EQ(watch.deepestLoop(), 0);

    // With the pan/tilt tool open, choosing a camera it cannot steer closes it and tells the recorder.
    w.m_PtzOpen[0] = 1;
    {
        oku::RecursiveLock g(w.Model().DispatchSection());
        w.Model().Config(0).camera(1).setU8(oku::camera_record::kPtz, 0);
    }
    Click(w.Control(kCamera + 1));
    EXPECT_EQ(w.m_PtzOpen[0], 0);
    EXPECT_TRUE(sim.WaitForLog("rx 17 156 5 tool=2 state=0"));
    // The site-map request goes out for a user with the right.
    w.OnSiteMapButton();
    EXPECT_TRUE(sim.WaitForLog("rx 17 370 3"));
}

TEST_F(LiveButtons, SpeedPopupSendsAndKeepsTheSpeedInTheSiteList) {
    CClientMainDlg& w = Connected({"--cameras", "4"});
    w.Model().Blocks().system.speedUse = 1;
    {
        oku::RecursiveLock g(w.Model().DispatchSection());
        w.Model().Config(0).systemConfig().setU8(oku::dvr_system::kCompression, 1);
    }
    w.ShowSpeedDlg(true);
    CSpeedDlg* popup = w.SpeedPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return popup->isVisible(); }));
    // A LAN site: Normal and Very Fast.
    EXPECT_TRUE(popup->Button(1)->isVisible());
    EXPECT_FALSE(popup->Button(2)->isVisible());
    EXPECT_TRUE(popup->Button(3)->isVisible());
    saveShot(*popup, "OkuClient-speed.png");

    ASSERT_TRUE(sim.Command("log clear"));
    Click(popup->Button(3));
    EXPECT_TRUE(sim.WaitForLog("rx 17 160 4 speed=3"));
    EXPECT_EQ(popup->SpeedShown(), 3);
    const int row = w.Model().SiteRow(0);
    // The speed is in the stored site list: read back over a changed copy in memory.
    oku::SiteValue(w.Model().Blocks().sites, row, 1, oku::kSiteColumnSpeed, "1");
    ASSERT_EQ(w.Model().Registry().ReadRegistrySection(oku::SiteTable::sectionOfRow(row)), 1);
    EXPECT_EQ(oku::SiteValue(w.Model().Blocks().sites, row, 0, oku::kSiteColumnSpeed).number, 3);

    // A speed chosen elsewhere goes out in the recorder's own code while the popup is open.
    ASSERT_TRUE(sim.Command("log clear"));
    w.SendTransferSpeed(1);
    EXPECT_TRUE(sim.WaitForLog("rx 17 160 4 speed=4"));
    // Full screen closes the popup; its end opens it again.
    Click(w.Control(CClientMainDlg::IDC_FULL));
    EXPECT_EQ(w.SpeedPopup(), nullptr);
    w.ExitFullScreen();
    EXPECT_NE(w.SpeedPopup(), nullptr);
    // Dropping the slot closes it.
    Click(w.Control(clienttest::kConnectButton));
    EXPECT_EQ(w.SpeedPopup(), nullptr);
}

TEST_F(LiveButtons, OnePaneModelOffersNoSplitsNorAutoSequence) {
    CClientMainDlg& w = Connected({"--cameras", "4", "--model", "0x10001200"});
    EXPECT_TRUE(w.Control(kSplit)->isVisible());
    EXPECT_TRUE(w.Control(kSplit)->isEnabled());
    for (int mode : {1, 2, 4, 5, 7}) EXPECT_FALSE(w.Control(kSplit + mode)->isVisible()) << mode;
    EXPECT_FALSE(w.Control(CClientMainDlg::IDC_AUTO)->isVisible());
    // Camera buttons follow the recorder's cameras.
    for (int n = 0; n < 16; ++n) EXPECT_EQ(w.Control(kCamera + n)->isEnabled(), n < 4) << n;
}
