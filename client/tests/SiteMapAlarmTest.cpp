// The site map in the client's hands: a recorder pushes an alarm to the client's alarm port and the item
// it names blinks on the map shown. The host stands in for the client's main window with the real
// pieces: the pushed-alarm listener and the window's state, the window's message queue, the site map
// dialog and the rules for which items an alarm lights. Picture under build/client/.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "WindowTesting.h"
#include "client/core/CAlarmClient.h"
#include "client/core/ClientMessages.h"
#include "client/core/LinkHost.h"
#include "client/core/MainWindowModel.h"
#include "widgets/sitemap/CEMapDlg.h"
#include "widgets/sitemap/CItemButton.h"
#include "libs/sitemap/EMapFile.h"
#include "libs/sitemap/SiteMapMessages.h"
#include "widgets/sitemap/tests/FloorPlan.h"
#include "libs/sitemap/tests/MapFixtures.h"
#include "platform/KeyStore.h"
#include "platform/qt/MessageWindow.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/testing/TempRoot.h"
#include "tools/oku-recsim/testing/RecsimProcess.h"

namespace sm = oku::sitemap;
namespace fs = std::filesystem;
using oku::recsim::testing::RecsimProcess;
using oku::testing::pumpUntil;

namespace {

constexpr int64_t kLoopback = 0x0100007F;

struct Report {
    int64_t port, peer;
    bool operator==(const Report&) const = default;
};

// The main window's side: link posts arrive on the GUI thread through its message queue; an alarm
// report lights the items of the notice the listener left in the window's state.
class AlarmHost : public oku::client::LinkHost {
public:
    explicit AlarmHost(const fs::path& db) : store(db), model(data, store) {
        model.ResetState();
        messages.setHandler([this](uint32_t msg, int64_t wParam, int64_t lParam) -> int64_t {
            if (msg != WM_ALARM_REPORT) return 0;
            const AlarmReportParam notice = AlarmReportParam::unpack(wParam);
            reports.push_back({notice.port, lParam});
            if (map)
                for (const sm::Activation& a :
                     sm::ActivationsForAlarm(notice.camera, notice.kind, notice.sensor))
                    map->PostMessage(sm::WM_EMAP_ACTIVEITEM, a.kind, a.lParam);
            return 0;
        });
    }

    int DispatchPacket(CLiveClient*, CDialLink*, CAnswerLink*, unsigned char*, unsigned long, int,
                       short) override {
        return 1;
    }
    void PostToWindow(uint32_t msg, int64_t wParam, int64_t lParam) override {
        messages.post(msg, wParam, lParam);
    }
    oku::client::MainWindowModel& LinkWindow() override { return model; }

    oku::KeyStore store;
    oku::client::ClientProgramData data;
    oku::client::MainWindowModel model;
    oku::qt::MessageWindow messages;
    CEMapDlg* map = nullptr;
    std::vector<Report> reports;  // GUI thread
};

class SiteMapAlarmTest : public ::testing::Test {
protected:
    void SetUp() override {
        clienttest::clientSkin();
        const fs::path folder = sm::LocalMapFolder();
        sm::testing::DrawFloorPlan(folder / "Lobby.bmp");
        sm::EMapItemSetting s = sm::testing::SettingWithMaps({"Lobby"});
        sm::testing::PlaceThreeItems(s, 1);
        ASSERT_TRUE(sm::WriteSettingRange(folder / sm::kSettingFileName, s, 0, sm::kSettingSize));

        // The client's main window: 1024 x 768 without a frame; the map opens over its corner.
        window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        window->resize(1024, 768);
        window->show();
        dialog = std::make_unique<CEMapDlg>(0, window.get(), [](uint32_t, int64_t, int64_t) {});
        dialog->Create();
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        host.map = dialog.get();

        ASSERT_EQ(alarm.AlarmStart(0), 1);
        ASSERT_GT(alarm.AlarmPort(), 0);
        std::string error;
        ASSERT_TRUE(sim.Start({"--alarm-to", "127.0.0.1:" + std::to_string(alarm.AlarmPort())}, &error))
            << error;
    }
    void TearDown() override {
        alarm.AlarmStop();
        if (sim.Running()) {
            EXPECT_EQ(sim.Stop(), 0);
        }
        host.map = nullptr;
    }

    oku::testing::TempRoot root;
    RecsimProcess sim;
    AlarmHost host{root.path() / "client.db"};
    // A loaded sanitized recorder still pushes within the read deadline.
    CAlarmClient alarm{host, oku::link::LinkSettings{.answerTimeoutMs = 15000}};
    std::unique_ptr<QWidget> window;
    std::unique_ptr<CEMapDlg> dialog;
};

}  // namespace

TEST_F(SiteMapAlarmTest, ASensorAlarmFromTheRecorderBlinksItsSensorAlone) {
    // The operator picks the map: camera 1, sensor 2 and relay 3 on it, none lit.
    auto* combo = dialog->findChild<QComboBox*>(QString::number(sm::kIdMapCombo));
    ASSERT_TRUE(combo);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_TRUE(dialog->MapShown());
    CItemButton* camera = dialog->ItemButton(sm::kCamera, 0);
    CItemButton* sensor = dialog->ItemButton(sm::kSensor, 1);
    CItemButton* relay = dialog->ItemButton(sm::kRelay, 2);
    ASSERT_TRUE(camera && sensor && relay);
    ASSERT_FALSE(camera->Blinking() || sensor->Blinking() || relay->Blinking());

    // A sensor alarm: camera 4 (on no map) with sensor 2. Only sensor 2's item has a button here.
    oku::testing::LoopWatch watch;
    ASSERT_TRUE(sim.Command("alarm 3 0 1"));
    ASSERT_TRUE(pumpUntil([&] { return sensor->Lit(); }, 20000));
    EXPECT_EQ(host.reports, (std::vector<Report>{{sim.Port(), kLoopback}}));
    EXPECT_EQ(dialog->findChild<QLabel*>(QString::number(sm::kIdStatus))->text(), "Sensor 2 is active");
    clienttest::saveShot(*dialog, "SiteMap-alarm.png");

    // It goes dark and lights again, at most three times, then rests unlit; the others never change.
    bool othersSteady = true;
    int lightings = 1;
    bool wasLit = true;
    auto watchItems = [&] {
        othersSteady = othersSteady && !camera->Blinking() && !relay->Blinking();
        if (sensor->Lit() && !wasLit) ++lightings;
        wasLit = sensor->Lit();
    };
    ASSERT_TRUE(pumpUntil(
        [&] {
            watchItems();
            return dialog->BlinkCount(sm::kSensor, 1) == 0;
        },
        20000));
    EXPECT_FALSE(sensor->Lit());
    EXPECT_GE(lightings, 2);
    EXPECT_LE(lightings, 3);
    EXPECT_TRUE(othersSteady);
    EXPECT_TRUE(watch.keepsTicking());
    EXPECT_EQ(watch.deepestLoop(), 0);
    EXPECT_TRUE(sim.WaitForLog("alarm camera=3 to 127.0.0.1:" + std::to_string(alarm.AlarmPort())));
}
