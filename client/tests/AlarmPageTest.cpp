// The recorder alarm page end to end: the real main window connected to a test recorder, the set-up
// sheet opened with the set-up button and the alarm page driven through its widgets and its notify
// dialog. Each change of one control group, confirmed with OK, reaches the recorder in one
// configuration change (code 170) carrying sections 1 and 2 whose bytes differ from the recorder's
// own only where that group edits, with the alarm page's flag. Pictures under build/client/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>

#include "ClientWindowFixture.h"
#include "client/CAlarmNotifyDlg.h"
#include "client/CDvrAlarmPage.h"
#include "client/CSetupSheet.h"
#include "client/core/AlarmPage.h"
#include "widgets/keyboard/CKeyBoardWnd.h"
#include "platform/qt/testing/EventLoop.h"

using namespace oku::client;
using namespace oku::client::setup;
using clienttest::saveShot;
using oku::testing::pumpUntil;

namespace {

constexpr size_t kCam2 = oku::kCameraRecordSize;  // camera 2's record in section 2
constexpr int kMonday = 1, kTuesday = 2;

class AlarmPageEndToEnd : public clienttest::ClientWindowFixture {
protected:
    void Connect() { ConnectFourCameras(); }
    void Poke(int tag, size_t offset, std::initializer_list<int> bytes) {
        std::string line = "poke " + std::to_string(tag) + " " + std::to_string(offset);
        for (int b : bytes) line += " " + std::to_string(b);
        ASSERT_TRUE(sim.Command(line)) << line;
    }
    // The recorder's configuration for these tests: camera 1 records on motion on Monday 09-11 and on
    // events all Tuesday, and the recorder notifies one LAN target.
    void PrepareRecorder() {
        for (int h = 9; h <= 11; ++h) Poke(2, oku::camera_record::kSchedule + 24 * kMonday + h, {3});
        for (int h = 0; h < 24; ++h) Poke(2, oku::camera_record::kSchedule + 24 * kTuesday + h, {7});
        Poke(2, camera_alarm::kDuration, {10});
        Poke(1, alarm_notify::kUse, {1});
        Poke(1, alarm_notify::kEntries, {alarm_notify::kLan, '1', '0', '.', '0', '.', '0', '.', '5'});
        Poke(1, alarm_notify::kEntries + alarm_notify::kPort, {0xC0, 0x16});  // 5824
        ASSERT_TRUE(sim.Command("refresh"));
        ASSERT_TRUE(pumpUntil([&] {
            oku::RecursiveLock g(dlg->Model().DispatchSection());
            return dlg->Model().Config(0).systemConfig().u8(alarm_notify::kUse) == 1;
        }));
    }
    CDvrAlarmPage* OpenAlarmPage() {
        Click(dlg->Control(CClientMainDlg::IDC_SETUP));
        EXPECT_TRUE(pumpUntil([&] { return (sheet = dlg->SetupSheet()) && sheet->isVisible(); }));
        if (!sheet) return nullptr;
        for (int i = 0; i < sheet->PageCount(); ++i)
            if (auto* page = qobject_cast<CDvrAlarmPage*>(sheet->Page(i))) {
                EXPECT_TRUE(sheet->SetActivePage(i));
                return page;
            }
        ADD_FAILURE() << "no alarm page";
        return nullptr;
    }
    // OK, then what the recorder logged for the 170 it received.
    struct Received170 {
        std::string section1, section2, flags;
    };
    Received170 Ok() {
        const size_t before = sim.LogLines("config flags=").size();
        Click(sheet->OkButton());
        EXPECT_TRUE(pumpUntil([&] { return dlg->SetupSheet() == nullptr && !dlg->Model().SetupOpen(); }));
        EXPECT_TRUE(pumpUntil([&] { return sim.LogLines("config flags=").size() > before; }, 15000));
        Received170 r;
        for (const std::string& l : sim.LogLines("config diff")) {
            const auto at = l.find("section=");
            if (l.compare(at, 10, "section=1 ") == 0) r.section1 = l.substr(l.find("bytes=") + 6);
            if (l.compare(at, 10, "section=2 ") == 0) r.section2 = l.substr(l.find("bytes=") + 6);
        }
        const auto flags = sim.LogLines("config flags=");
        if (!flags.empty()) r.flags = flags.back().substr(flags.back().find("flags=") + 6);
        EXPECT_EQ(sim.LogLines("rx 17 170 26189").size(), before + 1);  // sections 1 and 2
        EXPECT_TRUE(sim.Command("log clear"));
        return r;
    }
    void SelectCells(int firstDay, int firstHour, int lastDay, int lastHour) {
        QTableWidget* grid = page->Grid();
        grid->clearSelection();
        const QRect a = grid->visualItemRect(grid->item(firstDay, firstHour));
        const QRect b = grid->visualItemRect(grid->item(lastDay, lastHour));
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, a.center());
        QTest::mouseMove(grid->viewport(), b.center());
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, b.center());
    }
    CAlarmNotifyDlg* WaitNotify() {
        CAlarmNotifyDlg* d = nullptr;
        EXPECT_TRUE(pumpUntil([&] { return (d = page->NotifyDialog()) && d->isVisible(); }));
        return d;
    }
    void ClickTargetRow(int row) {
        QTableWidget* list = page->TargetList();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row, 1)).center());
    }

    CSetupSheet* sheet = nullptr;
    CDvrAlarmPage* page = nullptr;
};

TEST_F(AlarmPageEndToEnd, EachControlGroupSendsOnlyItsBytes) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(PrepareRecorder());
    ASSERT_TRUE(sim.Command("log clear"));

    // The alarm hours: Monday 08-12 with Use; only the motion hours 09-11 take the alarm.
    page = OpenAlarmPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->Control(kIdcAlarmCameraFirst + 3)->isEnabled());
    EXPECT_FALSE(page->Control(kIdcAlarmCameraFirst + 4)->isEnabled());  // camera 5 not in use
    EXPECT_FALSE(page->Control(kIdcAlarmUse)->isEnabled());
    Click(page->Control(kIdcAlarmCameraFirst));
    ASSERT_TRUE(page->Control(kIdcAlarmUse)->isEnabled());
    EXPECT_EQ(page->DurationSlider()->value(), 10);
    SelectCells(kMonday, 8, kMonday, 12);
    Click(page->Control(kIdcAlarmUse));
    EXPECT_EQ(page->Grid()->item(kMonday, 9)->text(), "A");
    EXPECT_EQ(page->Grid()->item(kMonday, 9)->background().color(), QColor(255, 204, 0));
    EXPECT_EQ(page->Grid()->item(kMonday, 12)->text(), "C");
    SelectCells(kTuesday, 20, kTuesday, 23);
    Click(page->Control(kIdcAlarmUse));
    SelectCells(kTuesday, 22, kTuesday, 23);
    Click(page->Control(kIdcAlarmUnUse));  // Tuesday 20-21 stay
    EXPECT_EQ(page->Grid()->item(kTuesday, 22)->text(), "E");
    saveShot(*sheet, "OkuClient-setup-alarm.png");
    Received170 r = Ok();
    EXPECT_EQ(r.section1, "none");
    EXPECT_EQ(r.section2, "989-991,1024-1025");  // 956 + 24 + 9..11, 956 + 48 + 20..21
    EXPECT_EQ(r.flags, "0,0,0,0,0,1,0");

    // The duration of camera 2, moved with the keyboard on the slider.
    page = OpenAlarmPage();
    ASSERT_NE(page, nullptr);
    Click(page->Control(kIdcAlarmCameraFirst + 1));
    EXPECT_EQ(page->DurationSlider()->value(), 2);  // stored 0: shown at the low end and told
    EXPECT_FALSE(page->DurationSlider()->toolTip().isEmpty());
    page->DurationSlider()->setFocus();
    QTest::keyClick(page->DurationSlider(), Qt::Key_PageUp);
    EXPECT_EQ(page->findChild<QLabel*>(QString::number(kIdcAlarmDurationText))->text(), "7");
    r = Ok();
    EXPECT_EQ(r.section1, "none");
    EXPECT_EQ(r.section2, std::to_string(kCam2 + 825));
    EXPECT_EQ(r.flags, "0,0,0,0,0,1,0");

    // The sound of camera 1.
    page = OpenAlarmPage();
    ASSERT_NE(page, nullptr);
    Click(page->Control(kIdcAlarmCameraFirst));
    Click(page->Control(kIdcAlarmSound));
    r = Ok();
    EXPECT_EQ(r.section1, "none");
    EXPECT_EQ(r.section2, "826");

    // Connection off: only byte 147; the list is disabled and keeps its row.
    page = OpenAlarmPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->TargetList()->rowCount(), 1);
    Click(page->Control(kIdcAlarmConnection));
    EXPECT_FALSE(page->TargetList()->isEnabled());
    EXPECT_FALSE(page->Control(kIdcAlarmTargetAdd)->isEnabled());
    EXPECT_EQ(page->TargetList()->rowCount(), 1);
    r = Ok();
    EXPECT_EQ(r.section1, "147");
    EXPECT_EQ(r.section2, "none");
}

TEST_F(AlarmPageEndToEnd, TargetsAreEditedInTheNotifyDialog) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(PrepareRecorder());
    ASSERT_TRUE(sim.Command("log clear"));

    // A second target: LAN with a port outside 1000-9999 is told and the dialog stays; then stored.
    page = OpenAlarmPage();
    ASSERT_NE(page, nullptr);
    Click(page->Control(kIdcAlarmTargetAdd));
    CAlarmNotifyDlg* notify = WaitNotify();
    ASSERT_NE(notify, nullptr);
    EXPECT_TRUE(notify->Control(CAlarmNotifyDlg::IDC_DIAL_NUMBER)->isEnabled());
    EXPECT_FALSE(notify->Control(CAlarmNotifyDlg::IDC_ADSL)->isVisible());
    Click(notify->Control(CAlarmNotifyDlg::IDC_LAN));
    EXPECT_FALSE(notify->Control(CAlarmNotifyDlg::IDC_DIAL_NUMBER)->isEnabled());
    EXPECT_EQ(static_cast<QLineEdit*>(notify->Control(CAlarmNotifyDlg::IDC_LAN_PORT))->text(), "5824");
    // The address typed on the on-screen keyboard, while the window's loop runs on.
    oku::testing::LoopWatch watch;
    Click(notify->Control(CAlarmNotifyDlg::IDC_KEY_LAN_IP));
    CKeyBoardWnd* keyboard = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* k = qobject_cast<CKeyBoardWnd*>(w); k && k->isVisible()) keyboard = k;
        return keyboard != nullptr;
    }));
    EXPECT_NE(keyboard->activeEdit()->echoMode(), QLineEdit::Password);
    QTest::keyClicks(keyboard->activeEdit(), "10.0.0.5");
    QTest::keyClick(keyboard->activeEdit(), Qt::Key_Return);
    EXPECT_EQ(static_cast<QLineEdit*>(notify->Control(CAlarmNotifyDlg::IDC_LAN_IP))->text(), "10.0.0.5");
    EXPECT_EQ(watch.deepestLoop(), 0) << "a nested event loop ran";
    Click(notify->Control(CAlarmNotifyDlg::IDC_OK));
    EXPECT_TRUE(pumpUntil([&] { return BoxShown("Id existed"); }));
    Type(notify, CAlarmNotifyDlg::IDC_LAN_IP, "10.0.0.66");
    Type(notify, CAlarmNotifyDlg::IDC_LAN_PORT, "999");
    saveShot(*notify, "OkuClient-setup-alarm-notify.png");
    Click(notify->Control(CAlarmNotifyDlg::IDC_OK));
    EXPECT_TRUE(pumpUntil([&] { return BoxShown("Insert the Port between 1000 to 9999"); }));
    EXPECT_TRUE(notify->isVisible());
    Type(notify, CAlarmNotifyDlg::IDC_LAN_PORT, "6000");
    Click(notify->Control(CAlarmNotifyDlg::IDC_OK));
    ASSERT_TRUE(pumpUntil([&] { return page->NotifyDialog() == nullptr; }));
    ASSERT_EQ(page->TargetList()->rowCount(), 2);
    EXPECT_EQ(page->TargetList()->item(1, 0)->text(), "Lan");
    EXPECT_EQ(page->TargetList()->item(1, 1)->text(), "10.0.0.66");
    EXPECT_EQ(page->TargetList()->item(1, 2)->text(), "6000");
    saveShot(*sheet, "OkuClient-setup-alarm-targets.png");
    Received170 r = Ok();
    // Entry 1 at 648: kind, "10.0.0.66" at 649-657, port 6000 (0x1770) at 777-778.
    EXPECT_EQ(r.section1, "648-657,777-778");
    EXPECT_EQ(r.section2, "none");
    EXPECT_EQ(r.flags, "0,0,0,0,0,1,0");

    // A dial target modified from the first row: kind, number and port of entry 0.
    page = OpenAlarmPage();
    ASSERT_NE(page, nullptr);
    ClickTargetRow(0);
    Click(page->Control(kIdcAlarmTargetMod));
    notify = WaitNotify();
    ASSERT_NE(notify, nullptr);
    EXPECT_EQ(static_cast<QLineEdit*>(notify->Control(CAlarmNotifyDlg::IDC_LAN_IP))->text(), "10.0.0.5");
    Click(notify->Control(CAlarmNotifyDlg::IDC_DIAL));
    Type(notify, CAlarmNotifyDlg::IDC_DIAL_NUMBER, "5551234");
    Click(notify->Control(CAlarmNotifyDlg::IDC_OK));
    ASSERT_TRUE(pumpUntil([&] { return page->NotifyDialog() == nullptr; }));
    EXPECT_EQ(page->TargetList()->item(0, 0)->text(), "Dial");
    r = Ok();
    // kind 1 -> 2 at 148; "10.0.0.5" -> "5551234" at 149-156 (the '.'s differ, the NUL ends it at
    // 156); port 5824 -> 0 at 277-278.
    EXPECT_EQ(r.section1, "148-156,277-278");

    // Deleting the first: the LAN target moves up, entry 1 empties.
    page = OpenAlarmPage();
    ASSERT_NE(page, nullptr);
    ClickTargetRow(0);
    Click(page->Control(kIdcAlarmTargetDel));
    ASSERT_EQ(page->TargetList()->rowCount(), 1);
    EXPECT_EQ(page->TargetList()->item(0, 1)->text(), "10.0.0.66");
    r = Ok();
    // Entry 0 takes the LAN target's kind, text and port; entry 1's are cleared.
    EXPECT_EQ(r.section1, "148-157,277-278,648-657,777-778");
    EXPECT_EQ(r.section2, "none");
    oku::RecursiveLock g(dlg->Model().DispatchSection());
    const auto system = dlg->Model().Config(0).systemConfig();
    EXPECT_EQ(system.text(alarm_notify::kEntries + alarm_notify::kText, 128), "10.0.0.66");
    EXPECT_EQ(system.u16(alarm_notify::kEntries + alarm_notify::kPort), 6000);
    EXPECT_EQ(system.u8(alarm_notify::kEntries + alarm_notify::kEntrySize), 0);
    EXPECT_EQ(system.text(alarm_notify::kEntries + alarm_notify::kEntrySize + alarm_notify::kText, 128), "");
}

}  // namespace
