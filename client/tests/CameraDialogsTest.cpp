// The camera advanced sheet and the pan/tilt protocol dialog through their widgets, each opened over
// a plain window with its open function and ended with OK or Cancel: what the callback gets back, the
// holiday list across a daylight-saving change, Esc/Enter/close ignored by the sheet, and values out
// of a list shown clamped. Pictures under build/client/.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

#include "ClientWindowFixture.h"
#include "SetupTesting.h"
#include "client/CAdvancedSheet.h"
#include "client/CPtzSettingDlg.h"

using namespace oku::client::setup;
using clienttest::ClickDay;
using clienttest::saveShot;
using oku::testing::pumpUntil;

namespace {

// Each test opens one dialog with `host` as its parent, drives it through its widgets and reads
// the outcome from the callback. Tests that depend on clock changes call SummerTimeZone before
// opening anything.
class CameraDialogs : public clienttest::ClientWindowFixture {
protected:
    void SetUp() override {
        ClientWindowFixture::SetUp();
        host = std::make_unique<QWidget>();
        host->resize(800, 600);
        host->show();
    }
    // A time zone whose summer time starts on 30 March and ends on 26 October 2025.
    void SummerTimeZone() {
        // The text is copied into a string because the setenv below may overwrite what getenv
        // points to. An empty optional records that TZ was not set at all, which differs from set
        // but empty.
        const char* tz = std::getenv("TZ");
        oldTz = tz ? std::optional<std::string>(tz) : std::nullopt;
        // In this notation CET-1 means one hour ahead of UTC, and M3.5.0 is the last Sunday of
        // March, 30 March in 2025. M10.5.0/3 is the last Sunday of October at 03:00, 26 October.
        // The tzset call then makes the C library take up the new value.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override {
        // The host goes first, so a dialog that a failed test left open is destroyed with its
        // parent while the base fixture still stands.
        host.reset();
        if (oldTz)
            setenv("TZ", oldTz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        ClientWindowFixture::TearDown();
    }
    // Searches the host again on each pass of the event loop, until a child of type D exists and
    // is visible. A timeout only records a failure and may return null, so callers assert on the
    // pointer before using it.
    template <typename D>
    D* Shown() {
        D* d = nullptr;
        EXPECT_TRUE(pumpUntil([&] { return (d = host->findChild<D*>()) && d->isVisible(); }));
        return d;
    }
    // Row r must already be filled, because item() returns null for an empty cell. The tests
    // therefore check rowCount first.
    static std::vector<QString> Row(QTableWidget* list, int r) {
        return {list->item(r, 0)->text(), list->item(r, 1)->text(), list->item(r, 2)->text()};
    }

    std::unique_ptr<QWidget> host;
    std::optional<std::string> oldTz;
};

TEST_F(CameraDialogs, AdvancedSheetAddsHolidayRangesAndEditsFrames) {
    SummerTimeZone();
    AdvancedSheetData data;
    HolidayList given;
    given.Add({2025, 1, 1}, {2025, 1, 1});
    data.holidays = given.bytes();
    // Camera index 2 is the one not in use, so its button must be disabled on the frames page.
    // Indexes 1 and 3 are the ones edited and viewed below.
    data.cameraUse = {1, 1, 0, 1};
    // The three bytes are the use flag, the pre value and the post value, as the edits below and
    // the returned {1, 10, 4} show.
    data.prePost[1] = {0, 3, 4};
    data.prePost[3] = {1, 0, 90};  // outside 1-60
    data.dateOrder = 2;            // d-m-y
    // Stays empty until the callback runs, so it also tells whether the sheet has ended, whichever
    // button did it.
    std::optional<std::pair<bool, AdvancedSheetData>> got;
    oku::testing::LoopWatch loops;
    OpenAdvancedSheet(host.get(), &clienttest::clientSkin(), data,
                      [&](bool ok, const AdvancedSheetData& r) { got.emplace(ok, r); });
    CAdvancedSheet* sheet = Shown<CAdvancedSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "Advance");
    EXPECT_EQ(sheet->Tabs()->tabText(0), "Holiday");
    EXPECT_EQ(sheet->Tabs()->tabText(1), "Prepost_Frame");

    CAV_Camera1Page* holidays = sheet->HolidayPage();
    QTableWidget* list = holidays->List();
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "Day");
    EXPECT_EQ(list->horizontalHeaderItem(2)->text(), "Year");
    // 29 March to 1 April: the night to the 30th is an hour short, yet every day is added once.
    holidays->Calendar()->setCurrentPage(2025, 3);
    ClickDay(holidays->Calendar(), QDate(2025, 3, 29));
    // The shift-click extends the range from the first day clicked. Between the two midnights lie
    // 71 hours, not 72, so counting whole 24-hour steps would give 2 instead of 3 and lose 1
    // April.
    ClickDay(holidays->Calendar(), QDate(2025, 4, 1), Qt::ShiftModifier);
    EXPECT_EQ(holidays->SelectionStart(), (CalendarDay{2025, 3, 29}));
    EXPECT_EQ(holidays->SelectionEnd(), (CalendarDay{2025, 4, 1}));
    Click(holidays->Control(CAV_Camera1Page::kIdcAdd));
    // The one day given at the start plus 29, 30 and 31 March and 1 April make five rows.
    ASSERT_EQ(list->rowCount(), 5);
    EXPECT_EQ(Row(list, 1), (std::vector<QString>{"   29", "3", "2025"}));
    EXPECT_EQ(Row(list, 2), (std::vector<QString>{"   30", "3", "2025"}));
    EXPECT_EQ(Row(list, 4), (std::vector<QString>{"    1", "4", "2025"}));
    EXPECT_EQ(static_cast<QLabel*>(holidays->Control(CAV_Camera1Page::kIdcCount))->text(), "5");
    // One listed day again: told, nothing added.
    holidays->Calendar()->setCurrentPage(2025, 3);
    ClickDay(holidays->Calendar(), QDate(2025, 3, 30));
    Click(holidays->Control(CAV_Camera1Page::kIdcAdd));
    EXPECT_TRUE(pumpUntil([&] { return BoxShown(" Existing Data !! "); }));
    EXPECT_EQ(list->rowCount(), 5);
    // New Year's Day out.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0, 1)).center());
    Click(holidays->Control(CAV_Camera1Page::kIdcDelete));
    ASSERT_EQ(list->rowCount(), 4);
    EXPECT_EQ(Row(list, 0)[0], "   29");
    saveShot(*sheet, "OkuClient-advanced-holiday.png");

    // Esc, Enter and the window's close leave it open.
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTest::keyClick(sheet, Qt::Key_Return);
    // Return is sent to the button as well as to the sheet, since a focused button could take the
    // key itself and end the sheet.
    QTest::keyClick(sheet->OkButton(), Qt::Key_Return);
    sheet->close();
    EXPECT_TRUE(loops.keepsTicking());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(got);

    QTabBar* tabs = sheet->Tabs()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    CAV_CameraPage* frames = sheet->FramesPage();
    ASSERT_TRUE(frames->isVisible());
    EXPECT_FALSE(frames->Control(CAV_CameraPage::kIdcCameraFirst + 2)->isEnabled());  // not in use
    EXPECT_FALSE(frames->Control(CAV_CameraPage::kIdcUse)->isEnabled());
    // This camera's stored post value is 90 while the list ends at 60, so the last entry, index
    // 59, is shown and the box is marked as out of list.
    Click(frames->Control(CAV_CameraPage::kIdcCameraFirst + 3));
    EXPECT_TRUE(frames->Control(CAV_CameraPage::kIdcPost)->property("outOfList").toBool());
    EXPECT_EQ(static_cast<QComboBox*>(frames->Control(CAV_CameraPage::kIdcPost))->currentIndex(), 59);
    Click(frames->Control(CAV_CameraPage::kIdcCameraFirst + 1));
    EXPECT_FALSE(frames->Control(CAV_CameraPage::kIdcPre)->isEnabled());
    clienttest::Tick(frames->Control(CAV_CameraPage::kIdcUse));
    ASSERT_TRUE(frames->Control(CAV_CameraPage::kIdcPre)->isEnabled());
    // The list starts at 1, so index 9 stands for the value 10, which is what comes back in
    // prePost[1].
    clienttest::Choose(frames->Control(CAV_CameraPage::kIdcPre), 9);
    saveShot(*sheet, "OkuClient-advanced-prepost.png");

    Click(sheet->OkButton());
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
    EXPECT_EQ(loops.deepestLoop(), 0);
    EXPECT_TRUE(got->first);
    const AdvancedSheetData& r = got->second;
    EXPECT_TRUE(r.holidaysChanged);
    HolidayList back(r.holidays);
    ASSERT_EQ(back.Count(), 4);
    EXPECT_EQ(back.Entry(0), (CalendarDay{2025, 3, 29}));
    EXPECT_EQ(back.Entry(3), (CalendarDay{2025, 4, 1}));
    EXPECT_TRUE(r.prePostChanged);
    EXPECT_EQ(r.prePost[1], (std::array<uint8_t, 3>{1, 10, 4}));
    EXPECT_EQ(r.prePost[3], (std::array<uint8_t, 3>{1, 0, 90}));  // shown, never picked: kept
}

TEST_F(CameraDialogs, AdvancedSheetLimitAndCancel) {
    AdvancedSheetData data;
    HolidayList full;
    // 31 days of January and 7 of February. The three June days would make 41, and the range is
    // refused as a whole: the list stays at 38 instead of taking the days that might still fit.
    full.Add({2025, 1, 1}, {2025, 2, 7});  // 38 days
    data.holidays = full.bytes();
    std::optional<std::pair<bool, AdvancedSheetData>> got;
    OpenAdvancedSheet(host.get(), &clienttest::clientSkin(), data,
                      [&](bool ok, const AdvancedSheetData& r) { got.emplace(ok, r); });
    CAdvancedSheet* sheet = Shown<CAdvancedSheet>();
    ASSERT_NE(sheet, nullptr);
    CAV_Camera1Page* holidays = sheet->HolidayPage();
    holidays->Calendar()->setCurrentPage(2025, 6);
    ClickDay(holidays->Calendar(), QDate(2025, 6, 2));
    ClickDay(holidays->Calendar(), QDate(2025, 6, 4), Qt::ShiftModifier);
    Click(holidays->Control(CAV_Camera1Page::kIdcAdd));
    EXPECT_TRUE(pumpUntil([&] { return BoxShown("Limited Error!"); }));
    EXPECT_EQ(holidays->List()->rowCount(), 38);
    // The list on screen empties at once, but Cancel must still hand back the original bytes with
    // the changed flag unset.
    Click(holidays->Control(CAV_Camera1Page::kIdcDeleteAll));
    EXPECT_EQ(holidays->List()->rowCount(), 0);
    Click(sheet->CancelButton());
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
    EXPECT_FALSE(got->first);
    EXPECT_FALSE(got->second.holidaysChanged);
    EXPECT_EQ(got->second.holidays, data.holidays);
}

TEST_F(CameraDialogs, PtzSettingStoresChoicesOnlyAfterOk) {
    PtzSettingData data;
    data.block.fill(0);
    data.block[0] = 20;   // KVDN_RX1
    data.block[11] = 70;  // an address outside 0-63
    data.block[12] = 1;
    // A marker in a byte that none of the controls used here edits. It must come back unchanged,
    // as must `carried`.
    data.block[20] = 0x5A;
    data.carried = 9;
    data.model = 0x30000100;  // no spot monitor output
    // Both passes start from the same data. Cancel must leave bytes 2 and 3 at 0, while OK stores
    // the chosen list positions there, 3 for the baud rate and 2 for the parity.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        std::optional<std::pair<bool, PtzSettingData>> got;
        OpenPtzSettingDlg(host.get(), &clienttest::clientSkin(), data,
                          [&](bool accepted, const PtzSettingData& r) { got.emplace(accepted, r); });
        CPtzSettingDlg* dlg = Shown<CPtzSettingDlg>();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), "PTZ Setting");
        auto* protocol = static_cast<QComboBox*>(dlg->Control(kIdcPtzProtocol));
        EXPECT_EQ(protocol->count(), 23);
        EXPECT_EQ(protocol->currentText(), "KVDN_RX1");
        auto* address = static_cast<QComboBox*>(dlg->Control(kIdcPtzAddress));
        EXPECT_EQ(address->count(), 64);
        // The stored 70 is shown as the last of the 64 entries, 63. Editing other boxes must not
        // write that shown value back, so block[11] is still 70 after OK.
        EXPECT_EQ(address->currentIndex(), 63);
        EXPECT_TRUE(address->property("outOfList").toBool());
        auto* spot = dlg->Control(kIdcPtzSpotView);
        EXPECT_TRUE(spot->isVisible());
        EXPECT_FALSE(spot->isEnabled());
        clienttest::Choose(dlg->Control(kIdcPtzBaudRate), 3);  // 19200
        clienttest::Choose(dlg->Control(kIdcPtzParity), 2);    // Odd
        clienttest::Choose(dlg->Control(kIdcPtzDataBit), 0);   // the address stays as stored
        EXPECT_EQ(address->currentIndex(), 63);
        EXPECT_EQ(static_cast<QComboBox*>(dlg->Control(kIdcPtzBaudRate))->currentText(), "19200");
        if (ok) saveShot(*dlg, "OkuClient-ptz-setting.png");
        Click(ok ? dlg->OkButton() : dlg->CancelButton());
        ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
        EXPECT_EQ(got->first, ok);
        const PtzSettingData& r = got->second;
        EXPECT_EQ(r.block[2], ok ? 3 : 0);
        EXPECT_EQ(r.block[3], ok ? 2 : 0);
        EXPECT_EQ(r.block[11], 70);
        EXPECT_EQ(r.block[12], 1);
        EXPECT_EQ(r.block[20], 0x5A);
        EXPECT_EQ(r.carried, 9);
        // The callback can run before the dialog is destroyed. Without this wait the next pass
        // could find the old dialog under the host instead of its own.
        pumpUntil([&] { return host->findChild<CPtzSettingDlg*>() == nullptr; });
    }
}

}  // namespace
