/*
 * Tests the calendar, the time bar and the time table as live widgets: each test sets their state,
 * sends mouse events, and checks pixels of a grabbed image or the calls that came back. The
 * controls ask an owner window for days, minutes and scroll offset and report clicks to it, so one
 * fake window serves as both data source and recorder. The last test swaps its data for a reader
 * over a store filled on disk. Sizes and places come from the skin's coordinate table, so the
 * expected pixels hold for that skin only. An owner is declared before the controls that point to
 * it, and so outlives them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/SkinButton.h"
#include "libs/store/Search.h"
#include "platform/Process.h"
#include "platform/qt/testing/TestApp.h"
#include "platform/testing/TempRoot.h"
#include "search/CCalendarCtrl.h"
#include "search/CTimeBar.h"
#include "search/CTimeTable.h"
#include "skins/Skin.h"

namespace fs = std::filesystem;

namespace {

// The application call comes first because Qt needs an application object before any widget is
// built, and a test may reach the skin before anything else. A skin that does not load throws,
// which GoogleTest reports as a failure of the running test.
const oku::skin::Skin& searchSkin() {
    oku::testing::testApp();
    std::string error;
    const oku::skin::Skin* s = oku::skin::Skin::load("SearchSkin", &error);
    if (!s) throw std::runtime_error(error);
    return *s;
}

// A position outside the table gives 0, so a short table shows up as a wrong size or place in the
// checks and not as a read out of bounds.
int Layout(int position) {
    const auto table = searchSkin().coordinates();
    return position >= 0 && position < int(table.size()) ? table[position] : 0;
}

// COLORREF keeps red in its lowest byte and QRgb keeps it above green and blue, so the two cannot
// be compared directly: 0x0000FF becomes 0xFFFF0000. The opaque alpha that qRgb adds matches what
// QImage::pixel returns for an opaque picture.
QRgb Rgb(COLORREF c) {
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

// ASSERT_TRUE returns from this function only: without the build folder the test is marked failed,
// yet the caller goes on with its remaining checks.
void Save(QWidget& w, const char* name) {
    const char* build = std::getenv("OKU_BUILD_DIR");
    ASSERT_TRUE(build);
    const fs::path dir = fs::path(build) / "search";
    fs::create_directories(dir);
    EXPECT_TRUE(w.grab().save(QString::fromStdString((dir / name).string())));
}

// The search window as the three controls see it, over a minute map and recorded days of its own.
class FakeWindow : public oku::search::CalendarOwner,
                   public oku::search::TimeBarOwner,
                   public oku::search::TimeTableOwner {
public:
    // One byte a minute, camera after camera; 0 means nothing recorded. Camera 1 at 08:15 is 1 *
    // 1440 + 495 = 1935.
    std::array<uint8_t, 16 * 1440> map{};
    // Indexed by the day of the month itself, so 31 fits and entry 0 stays unused.
    std::array<uint8_t, 32> days{};
    // SYSTEMTIME runs year, month, weekday, day: these are 1 March and 1 May 2024, with the
    // weekday left at 0. They bound the months the calendar can page through.
    SYSTEMTIME first{2024, 3, 0, 1}, last{2024, 5, 0, 1};
    // The bar is 600 pixels wide at one pixel a minute, so the last useful offset is 1440 - 600 =
    // 840.
    int offset = 0, maximum = 840, page = 0;
    bool remote = false;
    std::vector<std::tuple<int, int, int, int>> daySelections;
    std::vector<std::pair<int, int>> barClicks, positions;

    // The single source of minutes, virtual so that a derived window can replace it while
    // RecordedReason stays as it is. The row is the hour and the column the minute; anything
    // outside the map reads as not recorded.
    virtual uint8_t Reason(int camera, int row, int column) const {
        if (camera < 0 || camera > 15 || row < 0 || row > 23 || column < 0 || column > 59) return 0;
        return map[camera * 1440 + row * 60 + column];
    }
    // calendar
    bool IsRemote() const override { return remote; }
    // The caller's buffer must hold 32 bytes. Only month 5 has recorded days, whatever the year;
    // other months are cleared after the copy.
    void GetRecordedDay(uint16_t, uint16_t month, uint8_t* out) override {
        std::memcpy(out, days.data(), 32);
        if (month != 5) std::memset(out, 0, 32);
    }
    SYSTEMTIME FirstRecorded() const override { return first; }
    SYSTEMTIME LastRecorded() const override { return last; }
    void StopAll() override {}
    void OnDaySelected(uint16_t y, uint16_t m, uint16_t d, uint8_t load) override {
        daySelections.emplace_back(y, m, d, load);
    }
    void SendRequest(uint16_t, uint16_t, uint16_t, uint16_t) override {}
    // time bar
    uint8_t RecordedReason(int camera, int row, int column) const override {
        return Reason(camera, row, column);
    }
    bool ThirdTab() const override { return false; }
    int ScrollOffset() const override { return offset; }
    int ScrollMinimum() const override { return 0; }
    int ScrollMaximum() const override { return maximum; }
    // The bar scrolls by writing here and reads the same value back through ScrollOffset, so a
    // test can follow a drag by watching the field.
    void SetScrollOffset(int o) override { offset = o; }
    int FirstCamera() const override { return page; }
    bool SecondsMode() const override { return false; }
    int MapBaseMinute() const override { return 0; }
    bool IsBusy() const override { return false; }
    void OnTimeBarClick(int x, int row) override { barClicks.emplace_back(x, row); }
    // time table
    int PageKind() const override { return 0; }
    bool PageBusy() const override { return false; }
    void SetPagePosition(uint16_t h, uint16_t m) override { positions.emplace_back(h, m); }
    void SetPlayMode(int) override {}
    void PlayStep(int) override {}
    void SendRequest(uint16_t, uint16_t, uint16_t) override {}
};

// The window over a store: recorded days, times and the minute map come from the reader.
class StoreWindow : public FakeWindow {
public:
    // Keeps a reference, so the reader must outlive this window. Clicks and scrolling still go
    // through the base class.
    explicit StoreWindow(CSearch& reader) : reader_(reader) {}
    uint8_t Reason(int camera, int row, int column) const override {
        return reader_.GetRecordedReason(camera, row, column);
    }
    void GetRecordedDay(uint16_t y, uint16_t m, uint8_t* out) override { reader_.GetRecordedDay(y, m, out); }
    SYSTEMTIME FirstRecorded() const override { return reader_.m_FirstRecorded; }
    SYSTEMTIME LastRecorded() const override { return reader_.m_LastRecorded; }

private:
    CSearch& reader_;
};

// The controls placed as the search window and the advanced search window place them.
struct Controls {
    // Member order matters. The skin is fetched first, which also brings up the application before
    // the first QWidget. The window precedes its child controls and so is destroyed after them;
    // the other way round it would delete children that are members here.
    const oku::skin::Skin& skin = searchSkin();
    QWidget window;
    CCalendarCtrl calendar{&skin};
    CTimeBar bar{&skin, &window};
    CTimeTable table{&skin, &window};

    explicit Controls(FakeWindow& owner) {
        window.resize(1024, 768);
        // A RECT holds right and bottom edges while the skin gives width and height, hence the
        // sums.
        const RECT r{Layout(152), Layout(153), Layout(152) + Layout(154), Layout(153) + Layout(155)};
        // EXPECT and not ASSERT, since the ASSERT macros return a value expression and cannot be
        // used in a constructor.
        EXPECT_EQ(calendar.CreateCalendar(r, &window, 1038, 179, 180, 0, 181, 182, 0), 1);
        calendar.SetOwner(&owner);
        calendar.SetBitmap(243);

        bar.setGeometry(Layout(156), Layout(157), Layout(158), Layout(159));
        bar.SetOwner(&owner);
        // Not the call two lines up: setGeometry is Qt's and places the widget in the window,
        // SetGeometry is the bar's own and takes a second set of skin positions.
        bar.SetGeometry(Layout(620), Layout(621), Layout(622), Layout(623));
        bar.LoadBackground(1);

        table.setGeometry(10, 0, Layout(1206), Layout(1207) - 3);
        table.SetOwner(&owner);
        table.Model().SetGrid(Layout(1469), Layout(1468), Layout(1470), Layout(1471));
        table.LoadBackground();
        // Shown last, because children present at this moment appear with their parent, while ones
        // added later would stay hidden until shown themselves.
        window.show();
    }
};

}  // namespace

TEST(SearchControls, CalendarShowsTheMonthAndTakesClicksAndButtons) {
    FakeWindow owner;
    owner.days[3] = owner.days[10] = owner.days[17] = 1;
    Controls c(owner);
    CCalendarCtrl small(&c.skin);
    // Six pixels cannot hold seven weekday columns: creation returns 0 and the calendar is left
    // without a parent.
    EXPECT_EQ(small.CreateCalendar(RECT{0, 0, 6, 100}, &c.window, 1, 179, 180, 0, 181, 182, 0), 0);
    EXPECT_EQ(small.parent(), nullptr);

    // Seven columns of 20 pixels and eight rows of 15. The weeks start two rows down, so week row
    // r begins at y = (r + 2) * 15.
    EXPECT_EQ(c.calendar.size(), QSize(140, 120));
    ASSERT_EQ(c.calendar.SetMonth(2024, 5), 1);
    EXPECT_FALSE(c.calendar.NextButton()->isEnabled());
    EXPECT_TRUE(c.calendar.PreviousButton()->isEnabled());
    EXPECT_EQ(c.calendar.PreviousButton()->geometry(), QRect(0, 0, 20, 15));
    EXPECT_EQ(c.calendar.NextButton()->geometry(), QRect(120, 0, 20, 15));

    // Day 17 (row 2, Friday) is recorded: a click chooses it and boxes it in blue.
    QTest::mouseClick(&c.calendar, Qt::LeftButton, {}, QPoint(5 * 20 + 10, 4 * 15 + 7));
    // 1 May 2024 is a Wednesday, column 3, so day 17 is cell 3 + 16 = 19: row 2, column 5. The
    // click at (110, 67) lies inside it.
    ASSERT_EQ(owner.daySelections.size(), 1u);
    EXPECT_EQ(owner.daySelections[0], std::make_tuple(2024, 5, 17, 1));
    QImage shot = c.calendar.grab().toImage();
    // The cell covers x 100 to 119 and y 60 to 74; these two pixels are its opposite corners.
    EXPECT_EQ(shot.pixel(100, 60), qRgb(0, 0, 255));
    EXPECT_EQ(shot.pixel(119, 74), qRgb(0, 0, 255));
    // The day number of a recorded day is red somewhere in its cell, another day's is not.
    auto hasRed = [&](int col, int row) {
        for (int y = (row + 2) * 15; y < (row + 3) * 15; ++y)
            for (int x = col * 20; x < (col + 1) * 20; ++x) {
                // The limits leave room for smoothed glyph edges, yet white, grey and the blue box
                // do not pass.
                const QColor p = shot.pixelColor(x, y);
                if (p.red() > 200 && p.green() < 80 && p.blue() < 80) return true;
            }
        return false;
    };
    EXPECT_TRUE(hasRed(5, 1));   // 10
    EXPECT_FALSE(hasRed(4, 1));  // 9
    Save(c.calendar, "calendar-fake.png");

    // The previous button goes back a month; at the oldest recorded month it is disabled.
    QTest::mouseClick(c.calendar.PreviousButton(), Qt::LeftButton);
    EXPECT_EQ(c.calendar.Model().ShownMonth(), 4);
    EXPECT_TRUE(c.calendar.NextButton()->isEnabled());
    QTest::mouseClick(c.calendar.PreviousButton(), Qt::LeftButton);
    EXPECT_EQ(c.calendar.Model().ShownMonth(), 3);
    EXPECT_FALSE(c.calendar.PreviousButton()->isEnabled());
    // A disabled button ignores the mouse, so this third click must leave the month at 3.
    QTest::mouseClick(c.calendar.PreviousButton(), Qt::LeftButton);
    EXPECT_EQ(c.calendar.Model().ShownMonth(), 3);
    EXPECT_EQ(c.calendar.PreviousButton()->accessibleName(), "Previous month");
}

TEST(SearchControls, TimeBarDrawsRowsAndPositionAndScrollsWhileDragged) {
    FakeWindow owner;
    // The left edge is now 07:00, and a minute m is drawn at x = m - 420.
    owner.offset = 420;
    // Camera 1 from 08:10 to 08:19. The value is not the colour's index: 0x04 is expected in
    // colour 5 below.
    for (int m = 10; m < 20; ++m) owner.map[1 * 1440 + 8 * 60 + m] = 0x04;
    Controls c(owner);
    c.bar.SetPosition(9 * 60 + 45);
    c.bar.Redraw();
    const QImage shot = c.bar.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(600, 84));
    // Camera 1 at 08:15 in the second row: x = 495 - 420, y = 18 + 19 .. 44.
    EXPECT_EQ(shot.pixel(75, 37), Rgb(oku::search::kReasonColours[5]));
    // The band in a row is 8 pixels high, here y 37 to 44. Pixel 45 is just below it, and 19 is
    // the same minute in camera 0's row, which is empty.
    EXPECT_EQ(shot.pixel(75, 44), Rgb(oku::search::kReasonColours[5]));
    EXPECT_NE(shot.pixel(75, 45), Rgb(oku::search::kReasonColours[5]));
    EXPECT_NE(shot.pixel(75, 19), Rgb(oku::search::kReasonColours[5]));
    // The position 09:45 is minute 585, so its red line stands at 585 - 420 = 165 and runs from
    // under the labels to the last pixel row.
    EXPECT_EQ(shot.pixel(165, 83), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(165, 14), qRgb(255, 0, 0));
    // White label text under the label row; none in the rows.
    bool white = false;
    // x = 60 is minute 480, where the 08:00 label is looked for.
    for (int x = 60; x < 90 && !white; ++x)
        for (int y = 0; y < 12 && !white; ++y) white = shot.pixel(x, y) == qRgb(255, 255, 255);
    EXPECT_TRUE(white);
    Save(c.bar, "timebar-fake.png");

    QTest::mouseClick(&c.bar, Qt::LeftButton, {}, QPoint(200, 14 + 2 * 18 + 3));
    // y = 53 falls in row 2. The x is reported as clicked, without the scroll offset added.
    EXPECT_EQ(owner.barClicks, (std::vector<std::pair<int, int>>{{200, 2}}));
    QTest::mouseClick(&c.bar, Qt::LeftButton, {}, QPoint(200, 5));
    // A click among the labels, at y = 5, reports nothing.
    EXPECT_EQ(owner.barClicks.size(), 1u);

    // Dragged past the right edge it scrolls to the slider's end by itself, then stops.
    owner.offset = 780;
    QTest::mousePress(&c.bar, Qt::LeftButton, {}, QPoint(300, 40));
    // The event is built by hand so that it carries the left button as held. Its own button is
    // NoButton, since a move is not caused by a press.
    QMouseEvent inside(QEvent::MouseMove, QPointF(310, 40), c.bar.mapToGlobal(QPointF(310, 40)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&c.bar, &inside);
    // A move during a drag reports row 255 in place of a camera row.
    EXPECT_EQ(owner.barClicks.back(), std::make_pair(310, 255));
    QMouseEvent beyond(QEvent::MouseMove, QPointF(650, 40), c.bar.mapToGlobal(QPointF(650, 40)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&c.bar, &beyond);
    EXPECT_TRUE(c.bar.ScrollTimerRunning());
    // Waiting runs the event loop, without which the scroll timer could not fire. The timer's end
    // is awaited separately, as it may come after the offset has reached 840.
    EXPECT_TRUE(QTest::qWaitFor([&] { return owner.offset == 840; }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !c.bar.ScrollTimerRunning(); }, 15000));
    QTest::mouseRelease(&c.bar, Qt::LeftButton, {}, QPoint(650, 40));
    EXPECT_FALSE(c.bar.Model().Dragging());
}

TEST(SearchControls, TimeTableDrawsColumnsAndACaptionAndTakesClicks) {
    FakeWindow owner;
    // The table puts three minutes in a pixel column: 10:03 is minute 603, so column 603 / 3 =
    // 201, counted from x = 149.
    owner.map[0 * 1440 + 10 * 60 + 3] = 0x01;  // only 10:03
    Controls c(owner);
    EXPECT_EQ(c.table.size(), QSize(630, 30));
    // Blank: only the background.
    const QImage blank = c.table.grab().toImage();
    c.table.Model().SetRange(0, 0, 0, 23, 59, 0);
    c.table.Model().SetDate(2024, 5, 17);
    c.table.Model().SetBlank(0);
    c.table.Redraw();
    const QImage shot = c.table.grab().toImage();
    EXPECT_EQ(shot.pixel(149 + 201, 20), Rgb(oku::search::kReasonColours[1]));
    EXPECT_EQ(shot.pixel(149 + 201, 27), Rgb(oku::search::kReasonColours[1]));
    // Compared with the earlier blank grab and not with a fixed colour, as the background is a
    // skin picture. The next column, 10:06 to 10:08, must show it untouched.
    EXPECT_EQ(shot.pixel(149 + 202, 24), blank.pixel(149 + 202, 24));
    int white = 0;
    for (int y = 8; y < 22; ++y)
        for (int x = 8; x < 140; ++x) white += shot.pixel(x, y) == qRgb(255, 255, 255);
    // White pixels are counted because the exact glyphs depend on the font.
    EXPECT_GT(white, 20);
    Save(c.table, "timetable-fake.png");

    QTest::mouseClick(&c.table, Qt::LeftButton, {}, QPoint(149 + 201, 25));
    // The way back from pixel to time: 201 * 3 = 603 minutes, which is 10:03. The click at y = 10
    // that follows lies above the marks and sets no position.
    EXPECT_EQ(owner.positions, (std::vector<std::pair<int, int>>{{10, 3}}));
    QTest::mouseClick(&c.table, Qt::LeftButton, {}, QPoint(149 + 201, 10));
    EXPECT_EQ(owner.positions.size(), 1u);
}

// A store made and filled by oku-store: the calendar shows its recorded days, the time bar and the
// time table its minutes.
TEST(SearchControls, ControlsOverAFilledStore) {
    // Declared before the reader, so the folder is removed only after the reader is gone.
    oku::testing::TempRoot root;
    const fs::path disk = root.makeDrive('D');
    const char* build = std::getenv("OKU_BUILD_DIR");
    ASSERT_TRUE(build);
    const fs::path tool = fs::path(build) / "bin" / "oku-store";
    auto run = [&](std::vector<std::string> args) {
        // The drive goes in right after the subcommand, giving "make <drive> --sets 3 --sparse";
        // the list must therefore hold at least the subcommand.
        args.insert(args.begin() + 1, disk.string());
        return oku::waitProcess(oku::startProcess(tool, args), 600000);
    };
    ASSERT_EQ(run({"make", "--sets", "3", "--sparse"}), 0);
    // Start, seconds and number of cameras, counted from camera 0. The fill in April gives the
    // calendar an earlier month to go back to; the three on 17 May give the bar rows that differ.
    const std::vector<std::tuple<const char*, int, int>> fills = {
        {"2024-04-28 18:00:00", 60, 1},  {"2024-05-03 10:00:00", 60, 1},  {"2024-05-10 14:00:00", 60, 2},
        {"2024-05-17 08:10:00", 600, 4}, {"2024-05-17 09:40:00", 300, 2}, {"2024-05-17 11:05:00", 900, 1},
    };
    for (auto& [start, seconds, cameras] : fills)
        ASSERT_EQ(run({"fill", "--start", start, "--seconds", std::to_string(seconds), "--cameras",
                       std::to_string(cameras), "--fps", "1"}),
                  0)
            << start;

    CSearch reader;
    reader.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE | SEARCH_SET_SOUND, nullptr, "OkuDat", 'D' - 'A',
                       2, 0);
    ASSERT_EQ(reader.LoadOkuInformation(), SEARCH_OK);
    // GetRecordedReason takes no date, so the day has to be loaded before a control asks for
    // minutes.
    ASSERT_EQ(reader.Read_MinuteInfo(2024, 5, 17), SEARCH_OK);
    StoreWindow owner(reader);
    owner.offset = 420;
    Controls c(owner);

    ASSERT_EQ(c.calendar.SelectDay(2024, 5, 17, 1), 1);
    std::vector<int> offered;
    for (int d = 1; d <= 31; ++d)
        if (c.calendar.Model().IsRecorded(d)) offered.push_back(d);
    // 28 April is recorded too but must not be offered while May is shown.
    EXPECT_EQ(offered, (std::vector<int>{3, 10, 17}));
    EXPECT_FALSE(c.calendar.NextButton()->isEnabled());
    EXPECT_TRUE(c.calendar.PreviousButton()->isEnabled());

    c.bar.SetPosition(9 * 60 + 45);
    c.bar.Redraw();
    const QImage bar = c.bar.grab().toImage();
    const QRgb blue = Rgb(oku::search::kReasonColours[1]);
    EXPECT_EQ(bar.pixel(8 * 60 + 15 - 420, 3 * 18 + 19), blue);   // camera 3 at 08:15
    EXPECT_EQ(bar.pixel(9 * 60 + 42 - 420, 1 * 18 + 19), blue);   // camera 1 at 09:42
    EXPECT_NE(bar.pixel(9 * 60 + 42 - 420, 2 * 18 + 19), blue);   // camera 2 was not recorded then
    EXPECT_EQ(bar.pixel(11 * 60 + 19 - 420, 0 * 18 + 19), blue);  // camera 0 at 11:19
    EXPECT_NE(bar.pixel(11 * 60 + 20 - 420, 0 * 18 + 19), blue);  // ended 11:19:59

    c.table.Model().SetRange(0, 0, 0, 23, 59, 0);
    c.table.Model().SetDate(2024, 5, 17);
    c.table.Model().SetBlank(0);
    c.table.Redraw();
    const QImage table = c.table.grab().toImage();
    // Integer division picks the column: minute 490 gives 163, covering 489 to 491, and minute 678
    // gives 226, covering 678 to 680. Both are coloured though one of their three minutes was not
    // recorded.
    EXPECT_EQ(table.pixel(149 + (8 * 60 + 10) / 3, 22), blue);
    EXPECT_EQ(table.pixel(149 + (11 * 60 + 18) / 3, 22), blue);

    Save(c.calendar, "calendar.png");
    Save(c.bar, "timebar.png");
    Save(c.table, "timetable.png");

    // The three together, on the search window's bottom panel and the advanced search window's strip.
    QImage panel = searchSkin().image(105).convertToFormat(QImage::Format_RGB32);
    // The extra 50 pixels hold the table's 30 with a margin of 10 above and below.
    QImage sheet(panel.width(), panel.height() + 50, QImage::Format_RGB32);
    sheet.fill(qRgb(32, 36, 42));
    {
        // The inner block ends the painter before the sheet is saved.
        QPainter p(&sheet);
        p.drawImage(0, 0, panel);
        // The skin's places are measured in the window; taking off 611 turns them into places on
        // the panel picture, which is drawn at the top.
        p.drawPixmap(Layout(152), Layout(153) - 611, c.calendar.grab());
        p.drawPixmap(Layout(156), Layout(157) - 611, c.bar.grab());
        p.drawPixmap(10, panel.height() + 10, c.table.grab());
    }
    // The folder exists by now because the Save calls above create it.
    const fs::path dir = fs::path(build) / "search";
    EXPECT_TRUE(sheet.save(QString::fromStdString((dir / "controls-over-store.png").string())));
}
