// The Sensor and DO pages end to end: the real main window connected to a test recorder, the set-up
// sheet opened with the set-up button and each page's controls driven through their widgets, one
// control group per OK. Each OK sends one configuration change (code 170) whose sections differ from
// the recorder's own exactly at the bytes the control edits, under the Sensor page's flag; a change on
// the DO page also lays the relay buttons out again. Pictures of both pages under build/client/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTabWidget>
#include <QTimeEdit>
#include <functional>
#include <string>
#include <vector>

#include "ClientWindowFixture.h"
#include "client/CDvrSensorDOPage.h"
#include "client/CDvrSensorPage.h"
#include "client/CSetupSheet.h"
#include "client/core/SensorPages.h"
#include "widgets/keyboard/CKeyBoardWnd.h"

using namespace oku::client::setup;
using clienttest::saveShot;
using oku::testing::pumpUntil;

namespace {

// What the recorder logged for one configuration change.
struct Logged {
    std::vector<std::string> requests;  // "rx 17 170 <length>" lines
    std::vector<std::string> diffs;     // "section=N bytes=..." in section order
    std::string flags;
};

template <typename W = QAbstractButton>
W* Get(CSetupPage& page, int id) {
    auto* w = qobject_cast<W*>(page.Control(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}
void Press(CSetupPage& page, int id) {
    if (QWidget* w = Get<QWidget>(page, id)) QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}
void Key(QWidget* w, Qt::Key key, int times = 1) {
    for (int i = 0; i < times; ++i) QTest::keyClick(w, key);
}

class SensorPages : public clienttest::ClientWindowFixture {
protected:
    void Connect(std::vector<std::string> args) {
        args.insert(args.end(), {"--cameras", "4"});
        ConnectSim(args);
    }
    static int PageNamed(CSetupSheet* sheet, const QString& caption) {
        for (int i = 0; i < sheet->PageCount(); ++i)
            if (sheet->Tabs()->tabText(i) == caption) return i;
        return -1;
    }
    // Opens the sheet on the page, lets `act` change it, OK; what the recorder logged for it.
    Logged Change(const QString& caption, const std::function<void(CSetupPage&)>& act, const char* shot) {
        const size_t flagsBefore = sim.LogLines("config flags=").size();
        const size_t requestsBefore = sim.LogLines("rx 17 170").size();
        const size_t diffsBefore = sim.LogLines("config diff").size();
        CSetupSheet* sheet = OpenSheet();
        if (!sheet) return {};
        const int page = PageNamed(sheet, caption);
        EXPECT_GE(page, 0) << caption.toStdString();
        if (page < 0 || !sheet->SetActivePage(page)) return {};
        act(*sheet->Page(page));
        if (shot) saveShot(*sheet, shot);
        const uint32_t arrivals = dlg->Model().Link(0).configArrivals;  // the recorder's refresh counts one more
        Click(sheet->OkButton());
        EXPECT_TRUE(pumpUntil([&] { return dlg->SetupSheet() == nullptr && !dlg->Model().SetupOpen(); }));
        EXPECT_TRUE(pumpUntil([&] { return sim.LogLines("config flags=").size() > flagsBefore; }, 15000));
        Logged out;
        const auto requests = sim.LogLines("rx 17 170");
        out.requests.assign(requests.begin() + long(requestsBefore), requests.end());
        const auto diffs = sim.LogLines("config diff");
        for (size_t i = diffsBefore; i < diffs.size(); ++i)
            out.diffs.push_back(diffs[i].substr(diffs[i].find("section=")));
        const auto flags = sim.LogLines("config flags=");
        if (!flags.empty()) out.flags = flags.back().substr(flags.back().find("flags="));
        // The refresh is in before the next change starts from the slot's configuration.
        EXPECT_TRUE(pumpUntil([&] { return dlg->Model().Link(0).configArrivals > arrivals; }, 15000));
        return out;
    }
};

// Section 3 alone: 3 + 2 + 8480 + 9; sections 2 and 3: 3 + 2 + 23488 + 2 + 8480 + 9.
constexpr const char* kSensorsAlone = "rx 17 170 8494";
constexpr const char* kCamerasAndSensors = "rx 17 170 31984";
constexpr const char* kSensorFlag = "flags=0,0,0,1,0,0,0";

TEST_F(SensorPages, EachControlGroupSendsOnlyItsBytes) {
    ASSERT_NO_FATAL_FAILURE(Connect({}));
    // Outputs 1-4 of this model are switched by hand: four relay buttons.
    for (int n = 0; n < 4; ++n)
        EXPECT_TRUE(dlg->Control(CClientMainDlg::IDC_RELAY_FIRST + n)->isVisible()) << n;

    struct Row {
        const char* what;
        const char* page;
        std::function<void(CSetupPage&)> act;
        const char* request;
        std::vector<std::string> diffs;
        const char* shot = nullptr;
    };
    const Row rows[] = {
        // Sensor record n starts at 530 n; bytes 0 use, 1-128 location, 129 type, 130-131 cameras.
        {"sensor 2 out of use",
         "Sensor",
         [](CSetupPage& p) {
             Press(p, kIdcSensorFirst + 1);
             Press(p, kIdcSensorUse);
         },
         kSensorsAlone,
         {"section=3 bytes=530"}},
        {"sensor 3's location",
         "Sensor",
         [](CSetupPage& p) {
             Press(p, kIdcSensorFirst + 2);
             auto* edit = Get<QLineEdit>(p, kIdcSensorLocation);
             EXPECT_EQ(edit->text(), "Sensor 3");
             edit->setFocus();
             edit->end(false);
             QTest::keyClicks(edit, "XYYYYYYYYYY");
             EXPECT_EQ(edit->text(), "Sensor 3XYYYYYYY");  // 16 characters from the physical keyboard
         },
         kSensorsAlone,
         {"section=3 bytes=1069-1076"}},  // 1060 + 9 to 1060 + 16
        {"sensor 4's location from the on-screen keyboard",
         "Sensor",
         [](CSetupPage& p) {
             Press(p, kIdcSensorFirst + 3);
             Press(p, kIdcSensorKey);
             CKeyBoardWnd* kb = nullptr;
             ASSERT_TRUE(pumpUntil([&] {
                 for (QWidget* w : QApplication::topLevelWidgets())
                     if (auto* k = qobject_cast<CKeyBoardWnd*>(w); k && k->isVisible()) kb = k;
                 return kb != nullptr;
             }));
             // 19 characters: more than the edit takes from the physical keyboard, all stored.
             QTest::keyClicks(kb->activeEdit(), "Loading bay north 1");
             QTest::keyClick(kb->activeEdit(), Qt::Key_Return);
             auto* edit = Get<QLineEdit>(p, kIdcSensorLocation);
             EXPECT_TRUE(pumpUntil([&] { return edit->text() == "Loading bay north 1"; }));
         },
         kSensorsAlone,
         {"section=3 bytes=1591-1609"}},  // 1590 + 1 to 1590 + 19
        {"sensor 3's type",
         "Sensor",
         [](CSetupPage& p) {
             Press(p, kIdcSensorFirst + 2);
             Key(Get<QComboBox>(p, kIdcSensorType), Qt::Key_Down);
         },
         kSensorsAlone,
         {"section=3 bytes=1189"}},  // 1060 + 129
        {"camera 4 related to sensor 3",
         "Sensor",
         [](CSetupPage& p) {
             Press(p, kIdcSensorFirst + 2);
             EXPECT_TRUE(Get(p, kIdcSensorCameraFirst + 2)->isChecked());   // camera 3 already
             EXPECT_FALSE(Get(p, kIdcSensorCameraFirst + 4)->isEnabled());  // camera 5 not in use
             Press(p, kIdcSensorCameraFirst + 3);
         },
         kSensorsAlone,
         {"section=3 bytes=1190"},
         "OkuClient-setup-sensor.png"},  // 1060 + 130, bit 3

        // Output o's own bytes lie in sensor record o from 266; which inputs drive it, one bit per
        // output, in the inputs' records: sensors 132-133, camera motion 565-566, signal loss 1262-1263.
        {"output 1 driven by inputs (Gear)",
         "DO",
         [](CSetupPage& p) {
             Press(p, kIdcOutputFirst);
             EXPECT_FALSE(Get<QWidget>(p, kIdcOutputInputKind)->isEnabled());
             Press(p, kIdcOutputModeFirst + 2);
         },
         kCamerasAndSensors,
         {"section=2 bytes=none", "section=3 bytes=266"}},
        {"output 1's dwell time",
         "DO",
         [](CSetupPage& p) {
             Press(p, kIdcOutputFirst);
             auto* slider = Get<QSlider>(p, kIdcOutputDwell);
             EXPECT_EQ(slider->value(), 1);  // nothing stored: the slider's lowest
             Key(slider, Qt::Key_Right);     // one line: 10 s more
             EXPECT_EQ(Get<QLabel>(p, kIdcOutputDwellText)->text(), "00 : 11");
         },
         // 11 s in byte 273; 110 into camera 1's bytes 569 and 1264.
         kCamerasAndSensors,
         {"section=2 bytes=569,1264", "section=3 bytes=273"}},
        {"sensor 3 drives output 1",
         "DO",
         [](CSetupPage& p) {
             Press(p, kIdcOutputFirst);
             Press(p, kIdcOutputInputFirst + 2);
         },
         kCamerasAndSensors,
         {"section=2 bytes=none", "section=3 bytes=1192"}},  // 1060 + 132
        {"camera 2's motion drives output 1",
         "DO",
         [](CSetupPage& p) {
             Press(p, kIdcOutputFirst);
             Key(Get<QComboBox>(p, kIdcOutputInputKind), Qt::Key_Down);
             EXPECT_FALSE(Get(p, kIdcOutputInputFirst + 2)->isChecked());  // the cameras' bits now
             EXPECT_FALSE(Get(p, kIdcOutputInputFirst + 5)->isEnabled());  // camera 6 not in use
             Press(p, kIdcOutputInputFirst + 1);
         },
         kCamerasAndSensors,
         {"section=2 bytes=2033", "section=3 bytes=none"},
         "OkuClient-setup-do.png"},
        {"camera 3's signal loss drives output 1",
         "DO",
         [](CSetupPage& p) {
             Press(p, kIdcOutputFirst);
             Key(Get<QComboBox>(p, kIdcOutputInputKind), Qt::Key_Down, 2);
             Press(p, kIdcOutputInputFirst + 2);
         },
         kCamerasAndSensors,
         {"section=2 bytes=4198", "section=3 bytes=none"}},  // 2936 + 1262
        {"output 1 on a schedule",
         "DO",
         [](CSetupPage& p) {
             Press(p, kIdcOutputFirst);
             EXPECT_FALSE(Get<QWidget>(p, kIdcOutputStart)->isEnabled());
             Press(p, kIdcOutputModeFirst + 1);
             EXPECT_TRUE(Get<QWidget>(p, kIdcOutputStart)->isEnabled());
         },
         kCamerasAndSensors,
         {"section=2 bytes=none", "section=3 bytes=266"}},
        {"output 1's start time",
         "DO",
         [](CSetupPage& p) {
             Press(p, kIdcOutputFirst);
             auto* start = Get<QTimeEdit>(p, kIdcOutputStart);
             start->setFocus();
             start->setCurrentSection(QDateTimeEdit::HourSection);
             Key(start, Qt::Key_Up);
         },
         kCamerasAndSensors,
         {"section=2 bytes=none", "section=3 bytes=268"}},
        {"output 1's contact type",
         "DO",
         [](CSetupPage& p) {
             Press(p, kIdcOutputFirst);
             Key(Get<QComboBox>(p, kIdcOutputType), Qt::Key_Down);
         },
         kCamerasAndSensors,
         {"section=2 bytes=none", "section=3 bytes=277"}},
        {"output 2 no longer switched by hand",
         "DO",
         [](CSetupPage& p) {
             Press(p, kIdcOutputFirst + 1);
             EXPECT_TRUE(Get(p, kIdcOutputModeFirst)->isChecked());
             EXPECT_FALSE(Get(p, kIdcOutputFirst + 4)->isEnabled());  // this model has 4 outputs
             Press(p, kIdcOutputModeFirst);
         },
         kCamerasAndSensors,
         {"section=2 bytes=none", "section=3 bytes=796"}},  // 530 + 266
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Logged got = Change(QString::fromLatin1(r.page), r.act, r.shot);
        ASSERT_EQ(got.requests.size(), 1u);
        EXPECT_TRUE(got.requests[0].starts_with(r.request)) << got.requests[0];
        EXPECT_EQ(got.diffs, r.diffs);
        EXPECT_EQ(got.flags, kSensorFlag);
    }
    // The DO change re-laid the relay buttons: output 2's is gone, the others stay.
    EXPECT_FALSE(dlg->Control(CClientMainDlg::IDC_RELAY_FIRST + 1)->isVisible());
    for (int n : {0, 2, 3}) EXPECT_TRUE(dlg->Control(CClientMainDlg::IDC_RELAY_FIRST + n)->isVisible()) << n;

    // Cancel sends nothing.
    const size_t requests = sim.LogLines("rx 17 170").size();
    CSetupSheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->SetActivePage(PageNamed(sheet, "DO")));
    Press(*sheet->Page(PageNamed(sheet, "DO")), kIdcOutputFirst + 2);
    Press(*sheet->Page(PageNamed(sheet, "DO")), kIdcOutputModeFirst);
    Click(sheet->CancelButton());
    EXPECT_TRUE(pumpUntil([&] { return dlg->SetupSheet() == nullptr && !dlg->Model().SetupOpen(); }));
    EXPECT_TRUE(sim.WaitForLog("tool=0 state=0"));
    EXPECT_EQ(sim.LogLines("rx 17 170").size(), requests);

    // With UVV use the Sensor page also shows the sensor's alarm kind, read-only.
    {
        oku::RecursiveLock g(dlg->Model().DispatchSection());
        dlg->Model().Config(0).systemConfig().setU8(oku::dvr_system::kUvvUse, 1);
    }
    sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    const int sensors = PageNamed(sheet, "Sensor");
    ASSERT_TRUE(sheet->SetActivePage(sensors));
    CSetupPage& page = *sheet->Page(sensors);
    EXPECT_FALSE(page.Control(kIdcSensorUvvGroup)->isHidden());
    Press(page, kIdcSensorFirst);
    auto* alarm = Get(page, kIdcSensorAlarmKind);
    EXPECT_TRUE(alarm->isChecked());
    EXPECT_FALSE(alarm->isEnabled());
    saveShot(*sheet, "OkuClient-setup-sensor-uvv.png");
    Click(sheet->CancelButton());
    EXPECT_TRUE(pumpUntil([&] { return dlg->SetupSheet() == nullptr && !dlg->Model().SetupOpen(); }));
    EXPECT_EQ(sim.LogLines("rx 17 170").size(), requests);
}

TEST_F(SensorPages, ModelsWithoutSensorsGetNeitherPage) {
    ASSERT_NO_FATAL_FAILURE(Connect({"--model", std::to_string(0x20000000)}));
    CSetupSheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(PageNamed(sheet, "System"), 2);
    EXPECT_EQ(PageNamed(sheet, "Sensor"), -1);
    EXPECT_EQ(PageNamed(sheet, "DO"), -1);
    Click(sheet->CancelButton());
    EXPECT_TRUE(pumpUntil([&] { return dlg->SetupSheet() == nullptr && !dlg->Model().SetupOpen(); }));
}

}  // namespace
