#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "search/core/CalendarModel.h"

using oku::search::CalendarModel;
using oku::search::DaysInMonth;

namespace {

SYSTEMTIME Month(uint16_t year, uint16_t month) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = 1;
    return t;
}

// A search window over recorded days given per month.
class FakeWindow : public oku::search::CalendarOwner {
public:
    bool remote = false;
    SYSTEMTIME first = Month(2024, 1), last = Month(2024, 5);
    std::vector<std::tuple<int, int, std::vector<int>>> recorded;
    std::vector<std::tuple<int, int, int, int>> selected;
    std::vector<std::tuple<int, int, int, int>> requests;
    int stops = 0;

    bool IsRemote() const override { return remote; }
    void GetRecordedDay(uint16_t year, uint16_t month, uint8_t* days) override {
        std::memset(days, 0, 32);
        for (auto& [y, m, list] : recorded)
            if (y == year && m == month)
                for (int d : list) days[d] = 1;
    }
    SYSTEMTIME FirstRecorded() const override { return first; }
    SYSTEMTIME LastRecorded() const override { return last; }
    void StopAll() override { ++stops; }
    void OnDaySelected(uint16_t y, uint16_t m, uint16_t d, uint8_t load) override {
        selected.emplace_back(y, m, d, load);
    }
    void SendRequest(uint16_t code, uint16_t y, uint16_t m, uint16_t d) override {
        requests.emplace_back(code, y, m, d);
    }
};

std::vector<int> Offered(const CalendarModel& c) {
    std::vector<int> days;
    for (int d = 1; d <= 31; ++d)
        if (c.IsRecorded(d)) days.push_back(d);
    return days;
}

struct CalendarTest : ::testing::Test {
    FakeWindow window;
    CalendarModel cal;
    void SetUp() override {
        cal.SetOwner(&window);
        ASSERT_TRUE(cal.SetSize(140, 120));
    }
    // Centre of the cell of a day of the shown month.
    std::pair<int, int> At(int day) const {
        for (int r = 0; r < CalendarModel::kRows; ++r)
            for (int c = 0; c < CalendarModel::kColumns; ++c)
                if (cal.Day(r, c) == day) return {c * 20 + 10, (r + 2) * 15 + 7};
        return {-1, -1};
    }
};

}  // namespace

TEST(Calendar, DaysInMonth) {
    const int cases[][3] = {{1900, 2, 28},  {2000, 2, 29}, {2024, 2, 29}, {2023, 2, 28}, {2100, 2, 28},
                            {2024, 1, 31},  {2024, 4, 30}, {2024, 6, 30}, {2024, 9, 30}, {2024, 11, 30},
                            {2024, 12, 31}, {2024, 7, 31}, {2024, 8, 31}};
    for (auto& c : cases) EXPECT_EQ(DaysInMonth(c[0], c[1]), c[2]) << c[0] << "-" << c[1];
}

TEST_F(CalendarTest, GridStartsOnTheWeekdayOfTheFirstAndFillsRowByRow) {
    EXPECT_FALSE(cal.SetSize(6, 120));
    EXPECT_FALSE(cal.SetSize(140, 7));
    EXPECT_EQ(cal.CellWidth(), 20);
    EXPECT_EQ(cal.CellHeight(), 15);

    // October 2022 begins on a Saturday and needs all six rows.
    ASSERT_EQ(cal.SetMonth(2022, 10, nullptr), 1);
    EXPECT_EQ(cal.Day(0, 6), 1);
    EXPECT_EQ(cal.Day(0, 5), 0);
    EXPECT_EQ(cal.Day(1, 0), 2);
    EXPECT_EQ(cal.Day(5, 1), 31);
    EXPECT_EQ(cal.Day(5, 2), 0);
    EXPECT_EQ(cal.Caption(), "2022-10");

    // February 2015 begins on a Sunday: four rows, the last two empty; February 1900 on a Thursday.
    ASSERT_EQ(cal.SetMonth(2015, 2, nullptr), 1);
    EXPECT_EQ(cal.Day(0, 0), 1);
    EXPECT_EQ(cal.Day(3, 6), 28);
    for (int c = 0; c < 7; ++c) EXPECT_EQ(cal.Day(4, c) + cal.Day(5, c), 0);
    ASSERT_EQ(cal.SetMonth(1900, 2, nullptr), 1);
    EXPECT_EQ(cal.Day(0, 4), 1);
    EXPECT_EQ(cal.Day(4, 3), 28);
    const RECT cell = cal.CellRect(4, 3);
    EXPECT_EQ(cell, (RECT{60, 90, 80, 105}));

    // Nothing changes for year or month 0, or a month the calendar does not have.
    EXPECT_EQ(cal.SetMonth(0, 5, nullptr), 0);
    EXPECT_EQ(cal.SetMonth(2024, 0, nullptr), 0);
    EXPECT_EQ(cal.SetMonth(2024, 13, nullptr), 0);
    EXPECT_EQ(cal.ShownYear(), 1900);
    EXPECT_EQ(cal.ShownMonth(), 2);
}

TEST_F(CalendarTest, RecordedDaysComeFromTheFlagsOrTheReaderAndOnlyDaysOfTheMonthCount) {
    window.recorded = {{2024, 4, {2, 9}}};
    ASSERT_EQ(cal.SetMonth(2024, 4, nullptr), 1);
    EXPECT_EQ(Offered(cal), (std::vector<int>{2, 9}));

    uint8_t flags[32] = {};
    flags[0] = flags[5] = flags[30] = flags[31] = 1;
    ASSERT_EQ(cal.SetMonth(2024, 4, flags), 1);
    EXPECT_EQ(Offered(cal), (std::vector<int>{5, 30}));
}

TEST_F(CalendarTest, ButtonsStopAtTheOldestAndNewestRecordedMonths) {
    cal.SetMonth(2024, 5, nullptr);
    EXPECT_TRUE(cal.PreviousEnabled());
    EXPECT_FALSE(cal.NextEnabled());
    cal.SetMonth(2024, 3, nullptr);
    EXPECT_TRUE(cal.PreviousEnabled());
    EXPECT_TRUE(cal.NextEnabled());
    cal.PreviousMonth();
    cal.PreviousMonth();
    EXPECT_EQ(cal.ShownMonth(), 1);
    EXPECT_FALSE(cal.PreviousEnabled());
    cal.PreviousMonth();  // the year turns back
    EXPECT_EQ(cal.ShownYear(), 2023);
    EXPECT_EQ(cal.ShownMonth(), 12);
    cal.NextMonth();
    EXPECT_EQ(cal.ShownYear(), 2024);
    EXPECT_EQ(cal.ShownMonth(), 1);
    // Locally the month requests send nothing, but they are made.
    EXPECT_EQ(window.requests.back(), std::make_tuple(1011, 2024, 1, 0));
}

TEST_F(CalendarTest, DayLimitOffersOnlyTheMostRecentRecordedDays) {
    cal.SetDayLimit(3);
    // All three days of the newest month are offered, and nothing older may be.
    window.recorded = {{2024, 5, {5, 10, 20}}};
    cal.SetMonth(2024, 5, nullptr);
    EXPECT_EQ(Offered(cal), (std::vector<int>{5, 10, 20}));
    EXPECT_FALSE(cal.PreviousEnabled());

    // Two days in the newest month leave room for the newest one of the month before.
    window.recorded = {{2024, 5, {10, 20}}, {2024, 4, {25, 28}}, {2024, 3, {1, 2}}};
    cal.SetMonth(2024, 5, nullptr);
    EXPECT_EQ(Offered(cal), (std::vector<int>{10, 20}));
    EXPECT_TRUE(cal.PreviousEnabled());
    cal.PreviousMonth();
    EXPECT_EQ(cal.MonthDepth(), 1);
    EXPECT_EQ(Offered(cal), (std::vector<int>{28}));
    EXPECT_EQ(cal.DaysCounted(), 3);
    EXPECT_FALSE(cal.PreviousEnabled());

    // Back and forth again: the same days.
    cal.NextMonth();
    EXPECT_EQ(Offered(cal), (std::vector<int>{10, 20}));
    cal.PreviousMonth();
    EXPECT_EQ(Offered(cal), (std::vector<int>{28}));

    // A month beyond the limit offers nothing, even when stepped to past the disabled button.
    cal.PreviousMonth();
    EXPECT_EQ(cal.ShownMonth(), 3);
    EXPECT_TRUE(Offered(cal).empty());
    EXPECT_FALSE(cal.PreviousEnabled());

    // Without a limit every recorded day is offered.
    cal.SetDayLimit(0);
    cal.SetMonth(2024, 4, nullptr);
    EXPECT_EQ(Offered(cal), (std::vector<int>{25, 28}));
}

TEST_F(CalendarTest, LocalClicksSelectRecordedDaysOnly) {
    window.recorded = {{2024, 5, {10, 17}}};
    cal.SetMonth(2024, 5, nullptr);
    // Caption and weekday rows, a blank cell and a day without recordings select nothing.
    cal.Click(30, 5);
    cal.Click(30, 20);
    cal.Click(10, 2 * 15 + 7);  // 2024-05 begins on a Wednesday: row 0, column 0 is blank
    auto [x9, y9] = At(9);
    cal.Click(x9, y9);
    cal.Click(200, 40);
    EXPECT_TRUE(window.selected.empty());
    EXPECT_EQ(cal.SelectedDay(), 0);
    EXPECT_EQ(cal.Busy(), 0);

    auto [x, y] = At(17);
    cal.Click(x, y);
    ASSERT_EQ(window.selected.size(), 1u);
    EXPECT_EQ(window.selected[0], std::make_tuple(2024, 5, 17, 1));
    EXPECT_EQ(cal.Busy(), 0);
    EXPECT_TRUE(cal.ShowsSelection());
    EXPECT_EQ(cal.SelectionBox(), cal.CellRect(2, 5));

    // Another month hides the box; going to a day there shows that month.
    cal.NextMonth();
    EXPECT_FALSE(cal.ShowsSelection());
    window.recorded.push_back({2024, 3, {4}});
    EXPECT_EQ(cal.SelectDay(2024, 3, 5, 0), 0);
    EXPECT_EQ(cal.ShownMonth(), 3);
    EXPECT_EQ(cal.SelectDay(2024, 3, 4, 0), 1);
    EXPECT_EQ(window.selected.back(), std::make_tuple(2024, 3, 4, 0));
    EXPECT_EQ(cal.SelectDay(2024, 3, 0, 0), 0);
    EXPECT_EQ(cal.SelectDay(2024, 13, 4, 0), 0);
    EXPECT_EQ(cal.ShownMonth(), 3);
}

TEST_F(CalendarTest, RemoteClicksAskTheRecorderAndWaitForItsAnswer) {
    window.remote = true;
    uint8_t flags[32] = {};
    flags[10] = 1;
    cal.SetMonth(2024, 5, flags);
    auto [x, y] = At(10);
    cal.Click(x, y);
    EXPECT_TRUE(window.selected.empty());
    ASSERT_EQ(window.requests.size(), 1u);
    EXPECT_EQ(window.requests[0], std::make_tuple(1015, 2024, 5, 10));
    EXPECT_EQ(window.stops, 1);
    EXPECT_EQ(cal.Busy(), 1);
    cal.Click(x, y);  // ignored until the answer
    EXPECT_EQ(window.requests.size(), 1u);
    cal.SetBusy(0);
    auto [x2, y2] = At(11);
    cal.Click(x2, y2);  // no recordings: nothing asked, not busy
    EXPECT_EQ(window.requests.size(), 1u);
    EXPECT_EQ(cal.Busy(), 0);

    // Month steps only ask: the month is shown when its days arrive.
    cal.PreviousMonth();
    EXPECT_EQ(cal.ShownMonth(), 5);
    EXPECT_EQ(window.requests.back(), std::make_tuple(1011, 2024, 4, 0));
    EXPECT_EQ(cal.MonthDepth(), 1);
}
