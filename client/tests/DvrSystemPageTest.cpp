// The recorder System page end to end: the real main window connected to a test recorder (four
// cameras), the set-up sheet opened with the set-up button and one change per control group made
// through the page's widgets. Each OK sends one configuration change whose sections differ from the
// recorder's own only at that group's bytes; camera use and spot out send the camera section too,
// flagged as a camera page change. Pictures of the page and of its bandwidth dialog under
// build/client/.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <functional>

#include "ClientWindowFixture.h"
#include "SetupTesting.h"
#include "client/CDvrSystemPage.h"
#include "client/CSetupSheet.h"
#include "widgets/keyboard/CKeyBoardWnd.h"
#include "platform/qt/testing/EventLoop.h"

using namespace oku::client::setup;
using clienttest::Choose;
using clienttest::saveShot;
using clienttest::Tick;
using oku::testing::pumpUntil;

namespace {

class SystemPageSetup : public clienttest::SetupSheetFixture {
protected:
    CDvrSystemPage* OpenPage() {
        CSetupSheet* sheet = OpenSheet();
        if (!sheet || sheet->PageCount() < 3 || !sheet->SetActivePage(2)) return nullptr;
        return static_cast<CDvrSystemPage*>(sheet->Page(2));
    }
};

TEST_F(SystemPageSetup, EachGroupSendsOnlyItsBytes) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // The recorder holds an auto switch time outside the list (0 s).
    ASSERT_TRUE(sim.Command("poke 1 1660 0"));
    ASSERT_TRUE(sim.Command("refresh"));
    ASSERT_TRUE(pumpUntil([&] {
        oku::RecursiveLock g(dlg->Model().DispatchSection());
        return dlg->Model().Config(0).systemConfig().u8(1660) == 0;
    }));
    struct Case {
        const char* group;
        std::function<void(CDvrSystemPage*)> change;
        std::vector<std::string> diffs;  // per section sent
        const char* flags;
    } cases[] = {
        {"site",
         [&](CDvrSystemPage* p) {
             clienttest::Retype(p->Control(kIdcAdminTelephone), "5551234");
             // The admin name through the on-screen keyboard; the event loop runs on meanwhile.
             oku::testing::LoopWatch loops;
             Click(p->Control(kIdcKeyAdminName));
             CKeyBoardWnd* kb = nullptr;
             ASSERT_TRUE(pumpUntil([&] {
                 for (QWidget* w : QApplication::topLevelWidgets())
                     if (auto* k = qobject_cast<CKeyBoardWnd*>(w); k && k->isVisible()) kb = k;
                 return kb != nullptr;
             }));
             EXPECT_TRUE(loops.keepsTicking());
             QTest::keyClicks(kb->activeEdit(), "Guard");
             QTest::keyClick(kb->activeEdit(), Qt::Key_Return);
             EXPECT_TRUE(pumpUntil(
                 [&] { return static_cast<QLineEdit*>(p->Control(kIdcAdminName))->text() == "Guard"; }));
             EXPECT_EQ(loops.deepestLoop(), 0);
         },
         {"section=1 bytes=20-29,116-122"},
         "1,0,0,0,0,0,0"},
        {"network bandwidth",
         [&](CDvrSystemPage* p) {
             Click(p->Control(kIdcBandwidthSet));
             QDialog* set = nullptr;
             ASSERT_TRUE(
                 pumpUntil([&] { return (set = p->findChild<QDialog*>("3148")) && set->isVisible(); }));
             Choose(set->findChild<QComboBox*>("3146"), 4);
             saveShot(*set, "OkuClient-setup-system-bandwidth.png");
             Click(set->findChild<QPushButton*>("1"));
         },
         {"section=1 bytes=1648"},
         "1,0,0,0,0,0,0"},
        {"system",
         [&](CDvrSystemPage* p) {
             Tick(p->Control(kIdcOverwrite));
             EXPECT_FALSE(p->Control(kIdcRebootDay)->isEnabled());
             Tick(p->Control(kIdcScheduleReboot));
             ASSERT_TRUE(p->Control(kIdcRebootDay)->isEnabled());
             Choose(p->Control(kIdcRebootDay), 3);
             static_cast<QTimeEdit*>(p->Control(kIdcRebootTime))->setTime(QTime(1, 2, 3));
         },
         {"section=1 bytes=1649-1653,1656"},
         "1,0,0,0,0,0,0"},
        {"display",
         [&](CDvrSystemPage* p) {
             Tick(p->Control(kIdcShowRecordStatus));
             Tick(p->Control(kIdcShowCameraLocation));
             Choose(p->Control(kIdcInitialDisplay), 2);
             // The recorder holds 0 s: shown as the first item, marked, and stored only when picked.
             EXPECT_TRUE(p->Control(kIdcRecorderAutoSwitch)->property("outOfList").toBool());
             Choose(p->Control(kIdcRecorderAutoSwitch), 0);
             EXPECT_FALSE(p->Control(kIdcRecorderAutoSwitch)->property("outOfList").toBool());
         },
         {"section=1 bytes=1657-1660"},
         "1,0,0,0,0,0,0"},
        {"etc",
         [&](CDvrSystemPage* p) {
             Tick(p->Control(kIdcIdPasswordUse));
             Tick(p->Control(kIdcWatchdog));
             Choose(p->Control(kIdcSoundCamera), 3);
         },
         {"section=1 bytes=136,1654,1661"},
         "1,0,0,0,0,0,0"},
        {"camera use",
         [&](CDvrSystemPage* p) {
             auto* spot = p->Control(kIdcSpotOutFirst + 1);
             EXPECT_TRUE(spot->isEnabled());
             Click(p->Control(kIdcCameraUseFirst + 1));
             EXPECT_FALSE(spot->isEnabled());  // its spot out follows at once
         },
         {"section=1 bytes=none", "section=2 bytes=1598"},
         "1,1,0,0,0,0,0"},
        {"spot out",
         [&](CDvrSystemPage* p) { Click(p->Control(kIdcSpotOutFirst + 0)); },
         {"section=1 bytes=none", "section=2 bytes=131"},
         "1,1,0,0,0,0,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        const size_t diffsBefore = sim.LogLines("config diff").size();
        const size_t flagsBefore = sim.LogLines("config flags=").size();
        CDvrSystemPage* page = OpenPage();
        ASSERT_NE(page, nullptr);
        ASSERT_NO_FATAL_FAILURE(c.change(page));
        Click(dlg->SetupSheet()->OkButton());
        ASSERT_TRUE(SheetClosed());
        ASSERT_TRUE(pumpUntil([&] { return sim.LogLines("config flags=").size() > flagsBefore; }, 15000));
        const auto diffs = sim.LogLines("config diff");
        ASSERT_EQ(diffs.size(), diffsBefore + c.diffs.size());
        for (size_t i = 0; i < c.diffs.size(); ++i)
            EXPECT_TRUE(diffs[diffsBefore + i].ends_with(c.diffs[i])) << diffs[diffsBefore + i];
        EXPECT_TRUE(sim.LogLines("config flags=").back().ends_with(c.flags))
            << sim.LogLines("config flags=").back();
    }
    EXPECT_EQ(dlg->Model().Config(0).camera(1).u8(oku::camera_record::kInUse), 0);
    EXPECT_EQ(dlg->Model().Config(0).camera(0).u8(oku::camera_record::kSpotMonitor), 1);

    // The completed page: four cameras, so buttons 5-16 are off.
    CDvrSystemPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->Control(kIdcCameraUseFirst + 3)->isEnabled());
    EXPECT_FALSE(page->Control(kIdcCameraUseFirst + 4)->isEnabled());
    EXPECT_FALSE(page->Control(kIdcSpotOutFirst + 4)->isEnabled());
    EXPECT_EQ(static_cast<QComboBox*>(page->Control(kIdcInitialDisplay))->count(), 6);
    saveShot(*dlg->SetupSheet(), "OkuClient-setup-system-page.png");
    const size_t sent = sim.LogLines("config flags=").size();
    Click(dlg->SetupSheet()->CancelButton());
    ASSERT_TRUE(SheetClosed());
    EXPECT_TRUE(sim.WaitForLog("tool=0 state=0"));
    EXPECT_EQ(sim.LogLines("config flags=").size(), sent);
}

}  // namespace
