// The recorder camera page end to end: the real main window connected to a test recorder, the set-up
// sheet's Camera page driven through its widgets. Each control group, changed on its own and sent
// with OK, reaches the recorder in a change (code 170) carrying the camera section alone whose bytes
// differ from the recorder's only where that control keeps its value. Picture under build/client/.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "ClientWindowFixture.h"
#include "SetupTesting.h"
#include "client/CAdvancedSheet.h"
#include "client/CColorButton.h"
#include "client/CDvrCameraPage.h"
#include "client/CPtzSettingDlg.h"
#include "client/CScheduleGrid.h"
#include "client/CSetupSheet.h"
#include "platform/qt/testing/EventLoop.h"

using namespace oku::client;
using clienttest::saveShot;
using oku::testing::pumpUntil;
using Core = setup::DvrCameraPageCore;

namespace {

constexpr int kCameraPageIndex = 3;  // after Client, Multi Connect and System
constexpr size_t kRec = oku::kCameraRecordSize;

class CameraPageWindow : public clienttest::ClientWindowFixture {
protected:
    void Connect() { ConnectFourCameras(); }
    // The sheet opened on the Camera page; camera 2 chosen unless `camera` is -1.
    CDvrCameraPage* OpenPage(int camera = 1) {
        Click(dlg->Control(CClientMainDlg::IDC_SETUP));
        CSetupSheet* sheet = nullptr;
        EXPECT_TRUE(pumpUntil([&] { return (sheet = dlg->SetupSheet()) && sheet->isVisible(); }));
        if (!sheet || sheet->PageCount() <= kCameraPageIndex) return nullptr;
        EXPECT_EQ(sheet->Tabs()->tabText(kCameraPageIndex), "Camera");
        EXPECT_TRUE(sheet->SetActivePage(kCameraPageIndex));
        auto* page = static_cast<CDvrCameraPage*>(sheet->Page(kCameraPageIndex));
        if (camera >= 0) Click(page->Control(Core::kIdcCameraFirst + camera));
        return page;
    }
    // OK, then the recorder's account of the change: the bytes of section 2 that differ.
    std::string SendAndDiff() {
        const size_t sent = sim.LogLines("config flags=").size();
        Click(dlg->SetupSheet()->OkButton());
        EXPECT_TRUE(pumpUntil([&] { return dlg->SetupSheet() == nullptr && !dlg->Model().SetupOpen(); }));
        EXPECT_TRUE(pumpUntil([&] { return sim.LogLines("config flags=").size() > sent; }, 15000));
        const auto flags = sim.LogLines("config flags=");
        if (flags.size() <= sent) return "nothing sent";
        EXPECT_TRUE(flags.back().ends_with("flags=0,1,0,0,0,0,0")) << flags.back();
        const auto diffs = sim.LogLines("config diff");
        EXPECT_EQ(diffs.size(), flags.size());  // one section each time
        const std::string& d = diffs.back();
        EXPECT_NE(d.find("section=2 "), std::string::npos) << d;
        return d.substr(d.find("bytes=") + 6);
    }
    // Items chosen with the arrow keys, each one stored as it is reached.
    static void Pick(QComboBox* combo, int index) {
        combo->setFocus();
        // The item already shown is picked too: down and back.
        if (combo->currentIndex() == index) QTest::keyClick(combo, index > 0 ? Qt::Key_Up : Qt::Key_Down);
        while (combo->currentIndex() < index) QTest::keyClick(combo, Qt::Key_Down);
        while (combo->currentIndex() > index) QTest::keyClick(combo, Qt::Key_Up);
    }
    // A drag over the schedule grid from one hour cell to another (rows and columns of the grid).
    static void Drag(CScheduleGrid* grid, int row0, int column0, int row1, int column1) {
        const QPoint from = grid->CellRect(row0, column0).center(),
                     to = grid->CellRect(row1, column1).center();
        QTest::mousePress(grid, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), grid->mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid, &move);
        QTest::mouseRelease(grid, Qt::LeftButton, {}, to);
    }
    static std::string Bytes(size_t first, size_t last = 0) {
        return std::to_string(kRec + first) + (last ? "-" + std::to_string(kRec + last) : "");
    }
    static std::string SameSettingBytes() {
        std::string out = "0";  // camera 1's record: the switch itself
        const std::pair<size_t, size_t> runs[] = {{134, 136}, {139, 139}, {163, 163}, {170, 179},
                                                  {208, 209}, {232, 233}, {256, 257}};
        for (size_t c = 0; c < oku::kCameraCount; ++c)
            if (c != 1)
                for (auto [a, b] : runs)
                    out += "," + std::to_string(c * kRec + a) +
                           (b > a ? "-" + std::to_string(c * kRec + b) : "");
        return out;
    }
};

TEST_F(CameraPageWindow, EachControlGroupSendsOnlyItsBytes) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Camera 2's pre- and post-event times outside their lists (0).
    const size_t preAt = kRec + oku::camera_record::kRecording + 3;
    ASSERT_TRUE(sim.Command("poke 2 " + std::to_string(preAt) + " 0 0"));
    ASSERT_TRUE(sim.Command("refresh"));
    ASSERT_TRUE(pumpUntil([&] {
        oku::RecursiveLock g(dlg->Model().DispatchSection());
        return dlg->Model().Config(0).section(oku::kTagCameras)[preAt] == 0;
    }));
    ASSERT_TRUE(sim.Command("lock rights"));

    // Before a camera is chosen nothing can be edited; cameras out of use cannot be chosen.
    CDvrCameraPage* page = OpenPage(-1);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->Control(Core::kIdcTitle)->isEnabled());
    EXPECT_FALSE(page->Control(Core::kIdcModeMotion)->isEnabled());
    EXPECT_FALSE(page->Grid()->isEnabled());
    EXPECT_EQ(static_cast<CColorButton*>(page->Control(Core::kIdcModeWatch))->FaceColour(),
              QColor(176, 177, 179));
    EXPECT_TRUE(page->Control(Core::kIdcCameraFirst + 3)->isEnabled());
    EXPECT_FALSE(page->Control(Core::kIdcCameraFirst + 4)->isEnabled());
    saveShot(*dlg->SetupSheet(), "OkuClient-setup-camera-none.png");
    Click(page->Control(Core::kIdcCameraFirst + 1));
    auto* title = page->findChild<QLineEdit*>(QString::number(Core::kIdcTitle));
    EXPECT_EQ(title->text(), "CAM 02");
    EXPECT_TRUE(page->Control(Core::kIdcModeMotion)->isEnabled());
    EXPECT_EQ(static_cast<CColorButton*>(page->Control(Core::kIdcModeMotion))->FaceColour(),
              QColor(51, 138, 95));
    // The recorder keeps 0 pre and post frames: shown as the nearest item and flagged.
    auto* pre = page->findChild<QComboBox*>(QString::number(Core::kIdcPreFrames));
    EXPECT_EQ(pre->currentText(), "1");
    EXPECT_TRUE(pre->property("outOfRange").toBool());
    EXPECT_FALSE(page->Control(Core::kIdcSpeed)->property("outOfRange").toBool());
    // Looking at a camera changes nothing: Cancel and OK alike send nothing.
    Click(dlg->SetupSheet()->CancelButton());
    ASSERT_TRUE(pumpUntil([&] { return dlg->SetupSheet() == nullptr && !dlg->Model().SetupOpen(); }));
    ASSERT_NE(OpenPage(), nullptr);
    Click(dlg->SetupSheet()->OkButton());
    ASSERT_TRUE(pumpUntil([&] { return dlg->SetupSheet() == nullptr && !dlg->Model().SetupOpen(); }));

    struct Case {
        const char* what;
        std::function<void(CDvrCameraPage*)> change;
        std::string bytes;  // in the camera section
    };
    auto check = [](int id) {
        return [id](CDvrCameraPage* p) {
            QWidget* w = p->Control(id);
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        };
    };
    auto combo = [](int id, int index) {
        return [id, index](CDvrCameraPage* p) { Pick(p->findChild<QComboBox*>(QString::number(id)), index); };
    };
    const Case cases[] = {
        {"title",
         [](CDvrCameraPage* p) {
             auto* e = p->findChild<QLineEdit*>(QString::number(Core::kIdcTitle));
             e->selectAll();
             QTest::keyClick(e, Qt::Key_Backspace);
             QTest::keyClicks(e, "Gate");
         },
         Bytes(2, 7)},  // "CAM 02" -> "Gate"
        {"hide screen", check(Core::kIdcHideScreen), Bytes(132)},
        {"resolution", combo(Core::kIdcResolution, 2), Bytes(133)},
        {"quality", combo(Core::kIdcQuality, 0), Bytes(134)},
        {"speed", combo(Core::kIdcSpeed, 9), Bytes(135)},
        {"pre frames", combo(Core::kIdcPreFrames, 2), Bytes(136)},
        {"post frames", combo(Core::kIdcPostFrames, 0), Bytes(137)},
        {"pan/tilt use", check(Core::kIdcPtzUse), Bytes(458)},
        {"schedule: Monday 08-17 Motion",
         [this](CDvrCameraPage* p) {
             Drag(p->Grid(), 2, 9, 2, 18);
             Click(p->Control(Core::kIdcModeMotion));
             EXPECT_EQ(p->Grid()->CellText(1, 8), "M");
             EXPECT_EQ(p->Grid()->CellColour(1, 17), QColor(51, 138, 95));
             EXPECT_EQ(p->Grid()->CellText(1, 18), "C");
             saveShot(*dlg->SetupSheet(), "OkuClient-setup-camera.png");
         },
         Bytes(138 + 24 + 8, 138 + 24 + 17)},
        {"schedule: Tuesday-Thursday 22-23 Watch, dragged backwards",
         [this](CDvrCameraPage* p) {
             Drag(p->Grid(), 5, 24, 3, 23);
             Click(p->Control(Core::kIdcModeWatch));
         },
         Bytes(138 + 48 + 22, 138 + 48 + 23) + "," + Bytes(138 + 72 + 22, 138 + 72 + 23) + "," +
             Bytes(138 + 96 + 22, 138 + 96 + 23)},
        {"schedule by keys: Sunday-Monday 01 Sensor",
         [](CDvrCameraPage* p) {
             p->Grid()->setFocus();
             QTest::keyClick(p->Grid(), Qt::Key_Right);  // from the first cell to Sunday 01
             QTest::keyClick(p->Grid(), Qt::Key_Down, Qt::ShiftModifier);
             QTest::mouseClick(p->Control(Core::kIdcModeSensor), Qt::LeftButton);
         },
         Bytes(138 + 1) + "," + Bytes(138 + 24 + 1)},
        // Camera 2's bytes 134-305 go to the others where they differ: quality, speed, pre frames (its
        // post frames, 1, are every camera's) and the schedule cells set above; titles, resolution,
        // hide screen and pan/tilt stay.
        {"same setting for all cameras", check(Core::kIdcSameSetting), SameSettingBytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDvrCameraPage* p = OpenPage();
        ASSERT_NE(p, nullptr);
        c.change(p);
        EXPECT_EQ(SendAndDiff(), c.bytes);
    }
    EXPECT_EQ(sim.LogLines("config flags=").size(), std::size(cases));  // nothing for the looks alone
    EXPECT_EQ(sim.LogLines("rx 17 170 23502").size(),
              sim.LogLines("config flags=").size());  // section 2 alone
    EXPECT_EQ(dlg->Model().Config(0).camera(1).text(oku::camera_record::kTitle, 16), "Gate");
    // Camera 2's screen is hidden now: the live view leaves it out.
    oku::RecursiveLock g(dlg->Model().DispatchSection());
    EXPECT_EQ(dlg->Model().ShownCameras(0)[1], 0);
    EXPECT_EQ(dlg->Model().ShownCameras(0)[0], 1);
}

TEST_F(CameraPageWindow, DialogsOpenedFromThePageReachTheRecorder) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_TRUE(sim.Command("lock rights"));
    CDvrCameraPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // "Advanced..": one holiday added on the calendar.
    Click(page->Control(Core::kIdcAdvanced));
    CAdvancedSheet* advanced = nullptr;
    ASSERT_TRUE(
        pumpUntil([&] { return (advanced = page->findChild<CAdvancedSheet*>()) && advanced->isVisible(); }));
    CAV_Camera1Page* holidays = advanced->HolidayPage();
    holidays->Calendar()->setCurrentPage(2025, 1);
    clienttest::ClickDay(holidays->Calendar(), QDate(2025, 1, 1));
    Click(holidays->Control(CAV_Camera1Page::kIdcAdd));
    Click(advanced->OkButton());
    ASSERT_TRUE(
        pumpUntil([&] { return page->findChild<CAdvancedSheet*>() == nullptr || !advanced->isVisible(); }));
    // "Setup": the pan/tilt protocol's baud rate.
    clienttest::Tick(page->Control(Core::kIdcPtzUse));
    ASSERT_TRUE(page->Control(Core::kIdcPtzSetup)->isEnabled());
    Click(page->Control(Core::kIdcPtzSetup));
    CPtzSettingDlg* ptz = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (ptz = page->findChild<CPtzSettingDlg*>()) && ptz->isVisible(); }));
    clienttest::Choose(ptz->Control(setup::kIdcPtzBaudRate), 3);
    Click(ptz->OkButton());
    ASSERT_TRUE(
        pumpUntil([&] { return page->findChild<CPtzSettingDlg*>() == nullptr || !ptz->isVisible(); }));

    Click(dlg->SetupSheet()->OkButton());
    // The system section goes along with the camera section, under the camera page's flag alone: the
    // refresh the recorder answers with then holds the list too.
    ASSERT_TRUE(pumpUntil([&] { return !sim.LogLines("config flags=").empty(); }, 15000));
    EXPECT_EQ(sim.LogLines("rx 17 170 26189").size(), 1u);  // sections 1 and 2
    EXPECT_TRUE(sim.LogLines("config flags=")[0].ends_with("flags=0,1,0,0,0,0,0"));
    const auto diffs = sim.LogLines("config diff");
    ASSERT_EQ(diffs.size(), 2u);
    EXPECT_TRUE(diffs[0].ends_with("section=1 bytes=1662-1665")) << diffs[0];
    // Camera 2: the pan/tilt use byte and the baud rate (block byte 2).
    EXPECT_TRUE(diffs[1].ends_with("section=2 bytes=" + Bytes(458) + "," + Bytes(461))) << diffs[1];
    EXPECT_TRUE(pumpUntil([&] {
        oku::RecursiveLock g(dlg->Model().DispatchSection());
        return dlg->Model().Config(0).system[oku::dvr_system::kHolidays] == 0xE9 && !dlg->Model().SetupOpen();
    }));
}

}  // namespace
