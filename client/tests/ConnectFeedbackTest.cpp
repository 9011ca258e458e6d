// What the operator sees of a slot's connection end to end, against the test recorder: the transfer
// speed popup and the lit split button once the slot is connected, whichever of the login reply and
// the connect job's end comes first; a lost recorder's notice on the logo and its warning in the log;
// panes whose pictures stopped, and the LINK lamp with them; the alarm road's login; a fresh
// recorder's settings in the set-up lists (pictures under build/client/).
#include <gtest/gtest.h>

#include <QLabel>
#include <QRegularExpression>
#include <chrono>
#include <mutex>

#include "ClientWindowFixture.h"
#include "client/CAdvancedSheet.h"
#include "client/CDvrCameraPage.h"
#include "client/CSpeedDlg.h"
#include "client/core/CAlarmClient.h"
#include "client/core/CLiveClient.h"
#include "client/core/SiteValue.h"
#include "common/core/RecorderConfigLayout.h"
#include "platform/Executor.h"
#include "platform/Log.h"

using namespace oku::client;
using clienttest::saveShot;
using oku::testing::pumpUntil;

namespace {

constexpr int kSplit = CClientMainDlg::IDC_SPLIT_FIRST;
constexpr int kLinkLamp = 0;  // the lamp at rectangle 206
constexpr int kLampOn = 3, kLampOff = 2;

class ConnectFeedback : public clienttest::ClientWindowFixture {
protected:
    // The recorder started; `display` is the split a connect opens with.
    CClientMainDlg& Start(std::vector<std::string> args, int display) {
        args.insert(args.end(), {"--site", "oku-recsim"});
        StartSim(sim, args);
        CClientMainDlg& w = Open();
        w.Model().Blocks().system.displayMode = uint8_t(display);  // the stored settings are read at start
        return w;
    }
    void Connect() {
        ChooseSite("oku-recsim");
        Login("admin", "admin");
        ASSERT_TRUE(Settled());
        ASSERT_EQ(dlg->Model().Connected(0), 1);
    }
    int LoginResult() { return dlg->Model().m_Links.live[size_t(LinkTable::slotEntry(0))]->m_LoginResult; }
    // The button draws the skin picture `face` at its top left.
    bool ShowsFace(int id, int face) {
        QWidget* b = dlg->Control(id);
        if (!b) return false;
        const QImage want = dlg->Skin().bitmap(face).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage shown = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return !want.isNull() && shown.copy(0, 0, want.width(), want.height()) == want;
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
    // The window's alarm listener on a free port, the recorder pushing to it.
    void ListenForAlarms(CClientMainDlg& w) {
        w.Model().m_pAlarmClient = new CAlarmClient(w.LinkHost(), oku::link::LinkSettings{.answerTimeoutMs = 15000});
        ASSERT_EQ(w.Model().m_pAlarmClient->AlarmStart(0), 1);
        ASSERT_TRUE(sim.Command("alarm-to 127.0.0.1:" + std::to_string(w.Model().m_pAlarmClient->AlarmPort())));
    }
    // The overlay's clock when a test gives it one (it outlives the window).
    oku::ManualClock pictureClock;
    bool Stale(int cameras, bool stale) {
        for (int n = 0; n < cameras; ++n)
            if (dlg->Overlay()->StaleShown(n) != stale) return false;
        return true;
    }
    // A wavelet recorder with the speed popup in use: the popup applies once the slot is connected.
    CClientMainDlg& SpeedPopupCase() {
        CClientMainDlg& w = Start({"--cameras", "4"}, 1);
        w.Model().Blocks().system.speedUse = 1;
        EXPECT_TRUE(sim.Command("poke 1 " + std::to_string(oku::dvr_system::kCompression) + " 1"));
        return w;
    }
};

}  // namespace

TEST_F(ConnectFeedback, SpeedPopupOpensOnConnectAfterTheLoginReply) {
    CClientMainDlg& w = SpeedPopupCase();
    Connect();
    // The order this case is about: the login was answered while the connections were being opened.
    ASSERT_EQ(LoginResult(), 2);
    ASSERT_TRUE(pumpUntil([&] { return w.SpeedPopup() && w.SpeedPopup()->isVisible(); }, 10000));
    saveShot(w, "OkuClient-speed-on-connect.png");
}

TEST_F(ConnectFeedback, SelectedSplitButtonShowsTheSlotsSplitAfterConnect) {
    // Display mode, its button's selected face and the released face of the 4-pane button.
    const struct {
        int mode, selectedFace;
    } cases[] = {{4, 3012}, {7, 3002}, {1, 3008}};
    CClientMainDlg& w = Start({"--cameras", "16", "--fps", "5"}, cases[0].mode);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        w.Model().Blocks().system.displayMode = uint8_t(c.mode);
        Connect();
        ASSERT_TRUE(pumpUntil([&] { return w.Model().SplitMode(0) == c.mode; }));
        EXPECT_TRUE(pumpUntil([&] { return ShowsFace(kSplit + c.mode, c.selectedFace); }, 5000));
        // Every other split button shows its released face.
        for (const auto& other : cases) {
            if (other.mode != c.mode) {
                EXPECT_TRUE(ShowsFace(kSplit + other.mode, other.selectedFace + 1)) << other.mode;
            }
        }
        if (c.mode == 4) {
            ASSERT_TRUE(PanesDrawn(9));
            saveShot(w, "OkuClient-split-lit-after-connect.png");
        }
        Click(w.Control(clienttest::kConnectButton));
        ASSERT_TRUE(pumpUntil([&] { return w.Model().Connected(0) == 0; }));
    }
}

TEST_F(ConnectFeedback, LostRecorderLeavesANoticeOnTheLogoAndAWarningWithItsAddress) {
    std::mutex logLock;
    std::vector<std::string> warnings;
    const auto previous = oku::log::setSink([&](oku::log::Level level, std::string_view, std::string_view m) {
        std::lock_guard<std::mutex> g(logLock);
        if (level >= oku::log::Level::Warning) warnings.emplace_back(m);
    });
    auto warned = [&](const std::string& text) {
        std::lock_guard<std::mutex> g(logLock);
        for (const auto& l : warnings)
            if (l.find(text) != std::string::npos) return true;
        return false;
    };
    CClientMainDlg& w = Start({"--cameras", "4"}, 1);
    // The operator's own disconnect is no loss.
    Connect();
    Click(w.Control(clienttest::kConnectButton));
    ASSERT_TRUE(pumpUntil([&] { return w.Model().Connected(0) == 0; }));
    EXPECT_TRUE(w.Overlay()->LogoShown());
    EXPECT_TRUE(w.Overlay()->LogoNotice().isEmpty());
    EXPECT_FALSE(warned("lost"));

    // Killed: the logo comes back with the time of the loss, and the log names the recorder.
    Connect();
    ASSERT_TRUE(PanesDrawn(4));
    EXPECT_TRUE(w.Overlay()->LogoNotice().isEmpty());
    ASSERT_EQ(sim.Stop(), 0);
    ASSERT_TRUE(pumpUntil([&] { return w.Model().Connected(0) == 0; }, 10000));
    EXPECT_TRUE(w.Overlay()->LogoShown());
    const QRegularExpression notice(QStringLiteral("^Connection lost \\d\\d:\\d\\d:\\d\\d$"));
    EXPECT_TRUE(notice.match(w.Overlay()->LogoNotice()).hasMatch()) << w.Overlay()->LogoNotice().toStdString();
    EXPECT_TRUE(warned("connection to 127.0.0.1 lost"));
    EXPECT_TRUE(Boxes().empty());  // no box for a loss
    saveShot(w, "OkuClient-connection-lost.png");
    oku::log::setSink(previous);

    // Connected again, the notice goes.
    StartSim(sim, {"--cameras", "4"});
    for (int r = 0; r < oku::SiteTable::kRows; ++r)
        if (oku::SiteValue(w.Model().Blocks().sites, r, 0, oku::kSiteColumnName).text == "oku-recsim")
            SetRow(r, oku::kSiteLan, "oku-recsim", "127.0.0.1", sim.Port());
    Connect();
    EXPECT_TRUE(w.Overlay()->LogoNotice().isEmpty());
}

TEST_F(ConnectFeedback, PanesAndLinkLampShowThatPicturesStopped) {
    CClientMainDlg& w = Start({"--cameras", "4", "--fps", "5"}, 1);
    // The pictures' ages are measured on a clock the test moves.
    w.Overlay()->SetClock(pictureClock.Fn());
    Connect();
    ASSERT_TRUE(PanesDrawn(4));
    ASSERT_TRUE(pumpUntil([&] { return w.StatusShown(kLinkLamp) == kLampOn; }));
    EXPECT_TRUE(Stale(4, false));

    // The recorder goes silent: within seconds each pane says since when it has no picture. The clock
    // runs ten times as fast as the real one meanwhile (pictures every 200 ms stay 2 s apart).
    ASSERT_TRUE(sim.Command("silent on"));
    auto last = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            pictureClock.Advance((now - last) * 10);
            last = now;
            return Stale(4, true);
        },
        15000));
    EXPECT_TRUE(pumpUntil([&] { return w.StatusShown(kLinkLamp) == kLampOff; }, 2000));
    EXPECT_EQ(w.Model().Connected(0), 1);
    saveShot(w, "OkuClient-no-picture-since.png");

    // Pictures again: the marks go and LINK is lit.
    ASSERT_TRUE(sim.Command("silent off"));
    EXPECT_TRUE(pumpUntil([&] { return Stale(4, false); }, 15000));
    EXPECT_TRUE(pumpUntil([&] { return w.StatusShown(kLinkLamp) == kLampOn; }, 2000));
}

TEST_F(ConnectFeedback, AlarmStartedLoginUsesTheCallbackAccountOfAFreshRecorder) {
    // A recorder as it starts, without a users file, takes the client's call-back account.
    CClientMainDlg& w = Start({"--cameras", "4", "--fps", "5"}, 1);
    ListenForAlarms(w);
    ASSERT_TRUE(sim.Command("alarm 1 1 0"));
    ASSERT_TRUE(pumpUntil([&] { return w.Model().Connected(0) && w.m_AlarmConnected[0]; }, 60000));
    EXPECT_TRUE(sim.WaitForLog("login 17 id=korvo result=2"));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ConnectFeedback, AlarmStartedLoginRefusedNamesTheRecorderAndWhy) {
    CClientMainDlg& w = Start({"--cameras", "4", "--fps", "5"}, 1);
    ListenForAlarms(w);
    ASSERT_TRUE(sim.Command("refuse 1"));
    ASSERT_TRUE(sim.Command("alarm 2 1 0"));
    ASSERT_TRUE(pumpUntil([&] { return BoxShown("refused"); }, 60000));
    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "Alarm connection refused\tThe recorder oku-recsim (127.0.0.1) refused the login of the alarm "
              "connection:\\nPassword is wrong");
    EXPECT_TRUE(pumpUntil([&] { return !w.Connecting(); }, 30000));
    EXPECT_EQ(w.Model().Connected(0), 0);
}

namespace {

// The controls under `w` that show a recorder value clamped into their list.
std::vector<std::string> Flagged(QWidget* w) {
    std::vector<std::string> out;
    for (QWidget* c : w->findChildren<QWidget*>())
        if (c->property("outOfList").toBool() || c->property("outOfRange").toBool())
            out.push_back(c->objectName().toStdString());
    return out;
}

}  // namespace

TEST_F(ConnectFeedback, AFreshRecordersSettingsAreAllInTheSetUpLists) {
    CClientMainDlg& w = Start({"--cameras", "4"}, 1);
    Connect();
    CSetupSheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    for (int i = 0; i < sheet->PageCount(); ++i) {
        ASSERT_TRUE(sheet->SetActivePage(i));
        CSetupPage* page = sheet->Page(i);
        SCOPED_TRACE(page->windowTitle().toStdString());
        if (auto* camera = dynamic_cast<CDvrCameraPage*>(page)) {
            QWidget* first = camera->Control(CDvrCameraPage::Core::kIdcCameraFirst);
            Click(first);
            EXPECT_EQ(Flagged(page), std::vector<std::string>{});
            // The chosen camera shows in the accent colour.
            EXPECT_EQ(first->grab().toImage().pixelColor(4, first->height() / 2),
                      first->palette().color(QPalette::Highlight));
            // The advanced sheet's pre/post-event frames of camera 1.
            Click(camera->Control(CDvrCameraPage::Core::kIdcAdvanced));
            CAdvancedSheet* advanced = nullptr;
            ASSERT_TRUE(pumpUntil(
                [&] { return (advanced = camera->findChild<CAdvancedSheet*>()) && advanced->isVisible(); }));
            advanced->Tabs()->setCurrentIndex(1);
            Click(advanced->FramesPage()->Control(CAV_CameraPage::kIdcCameraFirst));
            EXPECT_EQ(Flagged(advanced), std::vector<std::string>{});
            saveShot(*advanced, "OkuClient-fresh-recorder-frames.png");
            advanced->reject();
            continue;
        }
        EXPECT_EQ(Flagged(page), std::vector<std::string>{});
        // The DO page's title names it, not the Sensor page.
        if (page->inherits("CDvrSensorDOPage")) {
            auto* title = page->findChild<QLabel*>("3587");
            ASSERT_NE(title, nullptr);
            EXPECT_NE(title->pixmap().toImage(), w.Skin().bitmap(3089).toImage());
            saveShot(*sheet, "OkuClient-setup-do.png");
        }
        // The alarm targets' list has its headings while the connection is off too.
        if (auto* list = page->findChild<QTableWidget*>("3555")) {
            ASSERT_NE(list->horizontalHeaderItem(0), nullptr);
            EXPECT_EQ(list->horizontalHeaderItem(1)->text(), w.Skin().string(123));
        }
    }
    sheet->SetActivePage(2);
    saveShot(*sheet, "OkuClient-fresh-recorder-system.png");
    Click(sheet->CancelButton());
    EXPECT_TRUE(pumpUntil([&] { return w.SetupSheet() == nullptr; }));
}

TEST_F(ConnectFeedback, ConnectButtonReadsConnectUntilTheConnectionsAreBeingOpened) {
    CClientMainDlg& w = Start({"--cameras", "4"}, 1);
    const ButtonFaces connect{3029, 3028}, disconnect{3028, 3029};
    Click(w.Control(clienttest::kConnectButton));
    CSiteConnectDlg* site = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (site = w.SiteDialog()) && site->isVisible(); }));
    EXPECT_EQ(w.Faces(clienttest::kConnectButton), connect);
    // "Find a Place" is titled as its button.
    Click(site->findChild<QPushButton*>("3093"));
    ASSERT_TRUE(pumpUntil([&] { return site->FindDialog() && site->FindDialog()->isVisible(); }));
    EXPECT_EQ(site->FindDialog()->windowTitle(), "Find a Place");
    saveShot(*site->FindDialog(), "OkuClient-find-a-place.png");
    site->FindDialog()->reject();
    Click(site->findChild<QPushButton*>("2"));
    ASSERT_TRUE(pumpUntil([&] { return !w.Connecting(); }));
    EXPECT_EQ(w.Faces(clienttest::kConnectButton), connect);

    ChooseSite("oku-recsim");
    ASSERT_NE(WaitLogin(), nullptr);
    EXPECT_EQ(w.Faces(clienttest::kConnectButton), connect);
    Login("admin", "admin");
    ASSERT_TRUE(Settled());
    EXPECT_EQ(w.Faces(clienttest::kConnectButton), disconnect);
}
