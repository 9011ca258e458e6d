// The main window's smaller tools end to end on the offscreen platform: scheduled connections against
// the test recorder, the version dialog, the point-of-sale window, and Ctrl+R with the server-address
// window and the remote library (pictures under build/client/).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <cstring>

#include "ClientWindowFixture.h"
#include "client/CPosDlg.h"
#include "client/CServerAddressDlg.h"
#include "client/CVersionDlg.h"
#include "client/core/ScheduleWatch.h"
#include "common/CStripButton.h"
#include "common/core/RecorderConfigLayout.h"
#include "outside/KvRemote/KvRemote.h"

using namespace oku::client;
using clienttest::saveShot;
using oku::testing::pumpUntil;

namespace {

// Days from the date-time values' day 0 (1899-12-30) to 1970-01-01.
constexpr double kUnixEpochDay = 25569.0;

void SetTime(uint8_t (&field)[12], int64_t localSeconds) {
    const auto v = ScheduleDateTime(kUnixEpochDay + double(localSeconds) / kSecondsPerDay);
    std::memcpy(field, v.data(), v.size());
}

class ClientTools : public clienttest::ClientWindowFixture {
protected:
    // The local wall clock the schedule reads, stepped by the tests.
    std::atomic<int64_t> wallClock{LocalClockSeconds()};
    void UseTestClock(CClientMainDlg& w) { w.SetScheduleClock([this] { return wallClock.load(); }); }

    // Entry `e`: a Lan recorder at 127.0.0.1 with the test recorder's account, starting `start` and
    // ending `end` seconds from the test's clock.
    void Schedule(int e, int start, int end) {
        oku::ScheduleEntry& entry = dlg->Model().Blocks().schedule.entries[e];
        entry = oku::ScheduleEntry{};
        entry.kind = oku::kSiteLan;
        entry.record = 1;
        std::strcpy(entry.address, "127.0.0.1");
        std::strcpy(entry.lanId, "admin");
        std::strcpy(entry.lanPassword, "admin");
        const int64_t now = wallClock.load();
        SetTime(entry.startTime, now + start);
        SetTime(entry.endTime, now + end);
        dlg->Model().Blocks().schedule.use = 1;
    }
    std::vector<std::pair<uint32_t, std::string>> opened;
    void ObserveRemote() {
        oku::kvremote::setOpenObserver(
            [this](uint32_t w, const std::string& a) { opened.emplace_back(w, a); });
    }
    void TearDown() override {
        oku::kvremote::setOpenObserver({});
        ClientWindowFixture::TearDown();
    }
};

}  // namespace

TEST_F(ClientTools, AScheduleConnectsTheCurrentSlotAtItsStartAndDisconnectsItAtItsEnd) {
    StartSim(sim, {"--cameras", "2", "--site", "oku-recsim"});
    CClientMainDlg& w = Open();
    EXPECT_FALSE(w.ScheduleRunning());
    // The recorder listens on a port of its own: the site table knows it.
    SetRow(7, oku::kSiteLan, "oku-recsim", "127.0.0.1", sim.Port());
    Schedule(0, 2, 16);
    oku::testing::LoopWatch watch;
    UseTestClock(w);
    w.StartSchedule();
    EXPECT_TRUE(w.ScheduleRunning());
    wallClock += 2;
    ASSERT_TRUE(pumpUntil([&] { return w.Model().Connected(0) == 1; }, 30000));
    EXPECT_EQ(w.ScheduledSlotOf(0), 0);
    EXPECT_EQ(w.Model().SlotKind(0), kLinkTcp);
    EXPECT_EQ(w.Model().RecordFlag(0), 1);
    EXPECT_EQ(w.Faces(CClientMainDlg::IDC_RECORD), (ButtonFaces{3135, 3134}));
    EXPECT_EQ(w.Faces(clienttest::kConnectButton), (ButtonFaces{3028, 3029}));
    EXPECT_EQ(w.Model().SiteAddress(0), "127.0.0.1");
    EXPECT_TRUE(sim.WaitForLog("rx 17 10 41 id=admin"));
    EXPECT_TRUE(sim.WaitForLog("rx 16 50"));

    wallClock += 14;
    ASSERT_TRUE(pumpUntil([&] { return w.Model().Connected(0) == 0; }, 30000));
    EXPECT_EQ(w.ScheduledSlotOf(0), -1);
    EXPECT_EQ(w.Model().SlotKind(0), kLinkFree);
    EXPECT_EQ(w.Model().RecordFlag(0), 0);
    EXPECT_EQ(w.Faces(CClientMainDlg::IDC_RECORD), (ButtonFaces{3134, 3134}));
    EXPECT_TRUE(sim.WaitForLog("logout 127.0.0.1/17 id=admin"));
    // The end stops nothing else: the watcher runs on for the other entries and the next day.
    EXPECT_TRUE(w.ScheduleRunning());
    EXPECT_EQ(watch.deepestLoop(), 0);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ClientTools, AScheduledStartLeavesTheOperatorsSessionAndTakesAFreeSlot) {
    StartSim(sim, {"--cameras", "1", "--site", "oku-recsim"});
    CClientMainDlg& w = Open();
    SetRow(0, oku::kSiteLan, "oku-recsim", "127.0.0.1", sim.Port());
    Schedule(3, 3600, 7200);
    // The operator's session on the current slot (standing in without links).
    w.Model().ConnectUp(0);
    w.OnScheduleEvent(3, 0);
    ASSERT_TRUE(pumpUntil([&] { return !w.Connecting(); }, 60000));
    EXPECT_EQ(w.Model().Connected(1), 1);
    EXPECT_EQ(w.ScheduledSlotOf(3), 1);
    EXPECT_EQ(w.Model().CurrentSlot(), 0);
    EXPECT_EQ(w.Faces(clienttest::kServerButton + 1), (ButtonFaces{3103, 3102}));
    w.OnScheduleEvent(3, 0);  // a second start of a connected entry changes nothing
    EXPECT_FALSE(w.Connecting());

    w.OnScheduleEvent(3, 1);
    EXPECT_EQ(w.Model().Connected(1), 0);
    EXPECT_EQ(w.Model().Connected(0), 1);  // still the operator's
    EXPECT_TRUE(sim.WaitForLog("logout 127.0.0.1/17 id=admin"));
    w.OnScheduleEvent(3, 1);  // an end with nothing connected by the entry does nothing
    EXPECT_EQ(w.Model().Connected(0), 1);

    // Every slot in use: the start is skipped.
    for (int s = 0; s < kSlots; ++s) w.Model().ConnectUp(s);
    w.OnScheduleEvent(3, 0);
    EXPECT_FALSE(w.Connecting());
    for (int s = 0; s < kSlots; ++s) {
        oku::RecursiveLock g(w.Model().DispatchSection());
        w.Model().ResetSlot(s);
    }

    // A recorder that cannot be reached shows the connect button's message and leaves the slot free.
    std::strcpy(w.Model().Blocks().schedule.entries[3].address, "127.0.0.2");
    w.OnScheduleEvent(3, 0);
    ASSERT_TRUE(pumpUntil([&] { return !w.Connecting(); }, 60000));
    EXPECT_EQ(w.Model().Connected(0), 0);
    EXPECT_EQ(w.Model().SlotKind(0), kLinkFree);
    EXPECT_TRUE(pumpUntil([&] { return BoxShown("Not Found Address. Connect Fail"); }));
}

TEST_F(ClientTools, TheVersionDialogShowsTheSkinsVersionTheSystemAndTheAddress) {
    CClientMainDlg& w = Open();
    oku::testing::LoopWatch watch;
    Click(w.Control(CClientMainDlg::IDC_VERSION));
    CVersionDlg* v = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (v = w.VersionDialog()) && v->isVisible(); }));
    EXPECT_EQ(v->Field(CVersionDlg::IDC_VERSION)->text(), "5.6.3");
    EXPECT_EQ(v->Field(CVersionDlg::IDC_BUILD)->text(), "2005.10.12");
    EXPECT_FALSE(v->Field(CVersionDlg::IDC_OSTYPE)->text().isEmpty());
    in_addr ip{};
    EXPECT_EQ(::inet_pton(AF_INET, v->Field(CVersionDlg::IDC_IP)->text().toLatin1().constData(), &ip), 1);
    auto* ok = v->findChild<QPushButton*>("1");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    saveShot(*v, "OkuClient-version.png");
    Click(ok);
    EXPECT_TRUE(pumpUntil([&] { return w.VersionDialog() == nullptr; }));
    EXPECT_EQ(watch.deepestLoop(), 0);
}

TEST_F(ClientTools, ThePosWindowOffersTheTillCamerasAndHandsOverToItsViewer) {
    CClientMainDlg& w = Open();
    QWidget* posButton = w.Control(CClientMainDlg::IDC_POS);
    posButton->setEnabled(true);
    Click(posButton);  // not connected: nothing opens
    EXPECT_EQ(w.PosDialog(), nullptr);
    namespace cam = oku::camera_record;
    for (int n : {2, 5, 6}) {
        data->configs[0].camera(n).setU8(cam::kInUse, 1);
        data->configs[0].camera(n).setU8(cam::kPosUse, n == 6 ? 0 : 1);
    }
    w.Model().ConnectTargetChosen(0, kLinkMulti, 0);
    w.Model().ConnectUp(0);
    Click(posButton);  // a multi-connection slot has none
    EXPECT_EQ(w.PosDialog(), nullptr);
    w.Model().ConnectTargetChosen(0, kLinkTcp, 0);

    Click(posButton);
    CPosDlg* pos = w.PosDialog();
    ASSERT_NE(pos, nullptr);
    EXPECT_TRUE(pos->isVisible());
    EXPECT_EQ(w.m_PosOpen[0], 1);
    EXPECT_EQ(pos->geometry(), QRect(760, 250, 265, 400));
    for (int n = 0; n < kCameras; ++n) EXPECT_EQ(pos->ChannelButton(n)->isEnabled(), n == 2 || n == 5) << n;
    EXPECT_EQ(pos->Channels().Chosen(), 2);
    Click(pos->ChannelButton(5));
    EXPECT_EQ(pos->Channels().Chosen(), 5);
    auto* list = qobject_cast<QTreeWidget*>(pos->Control(CPosDlg::IDC_LIST));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->headerItem()->text(3), "Amount");
    EXPECT_FALSE(pos->Control(CPosDlg::IDC_SETUP)->isEnabled());
    saveShot(*pos, "OkuClient-pos.png");
    pos->resize(400, 300);
    EXPECT_EQ(list->geometry(), QRect(7, 125, 387, 168));

    Click(posButton);  // closes it
    EXPECT_EQ(w.PosDialog(), nullptr);
    EXPECT_EQ(w.m_PosOpen[0], 0);

    // Viewer closes the window and starts the viewer program; here there is none to start.
    Click(posButton);
    ASSERT_NE(w.PosDialog(), nullptr);
    Click(w.PosDialog()->Control(CPosDlg::IDC_VIEWER));
    EXPECT_EQ(w.PosDialog(), nullptr);
    EXPECT_EQ(w.m_PosOpen[0], 0);
    EXPECT_TRUE(pumpUntil([&] { return BoxShown("The program could not be started."); }));

    // QUIT, and a disconnect, close it too.
    Click(posButton);
    Click(w.PosDialog()->Control(CPosDlg::IDC_QUIT));
    EXPECT_EQ(w.PosDialog(), nullptr);
    Click(posButton);
    ASSERT_NE(w.PosDialog(), nullptr);
    w.OnConnect();
    EXPECT_EQ(w.PosDialog(), nullptr);
    EXPECT_EQ(w.m_PosOpen[0], 0);
}

TEST_F(ClientTools, CtrlRHandsTheAddressToTheRemoteLibrary) {
    CClientMainDlg& w = Open();
    ObserveRemote();
    auto ctrlR = [&] { QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier); };
    ctrlR();
    CServerAddressDlg* first = w.ServerAddressDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    ctrlR();
    EXPECT_EQ(w.ServerAddressDialog(), first);  // one window only
    EXPECT_EQ(w.findChildren<CServerAddressDlg*>().size(), 1);
    QTest::keyClicks(first->AddressEdit(), "10.1.2.3");
    saveShot(*first, "OkuClient-server-address.png");
    Click(first->findChild<QPushButton*>("2031"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].second, "10.1.2.3");
    EXPECT_FALSE(first->isVisible());
    ctrlR();  // found again, and shown
    EXPECT_EQ(w.ServerAddressDialog(), first);
    EXPECT_TRUE(first->isVisible());
    first->AddressEdit()->setText("192.168");
    EXPECT_EQ(first->Address(), "192.168.0.0");
    first->close();
    EXPECT_TRUE(pumpUntil([&] { return w.ServerAddressDialog() == nullptr; }));
    ctrlR();
    ASSERT_NE(w.ServerAddressDialog(), nullptr);
    w.ServerAddressDialog()->close();
    ASSERT_TRUE(pumpUntil([&] { return w.ServerAddressDialog() == nullptr; }));

    // A connected slot's own address goes straight through; an alarm-connected one does nothing.
    w.Model().ConnectUp(0);
    w.Model().ConnectAddressChosen(0, "192.168.7.9");
    ctrlR();
    EXPECT_EQ(w.ServerAddressDialog(), nullptr);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], std::make_pair(w.Messages().handle(), std::string("192.168.7.9")));
    w.m_AlarmConnected[0] = 1;
    ctrlR();
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(w.ServerAddressDialog(), nullptr);
}
