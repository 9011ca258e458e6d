// The selection tree of days, cameras, hours and slots: how days are listed and loaded, and what a
// selection takes of each checked day.
#include <gtest/gtest.h>

#include "backup/core/DaySelection.h"
#include "backup/core/SelectionTree.h"

using namespace oku::backup;

namespace {

// Passed to FillDays oldest first below, so the newest-first listing shows that it sorts.
constexpr uint32_t kDay1 = PackedDay::Pack(2024, 5, 3);
constexpr uint32_t kDay2 = PackedDay::Pack(2024, 5, 17);
constexpr uint32_t kDay3 = PackedDay::Pack(2024, 6, 1);

// Camera 2 (index 1) recorded 10:05-10:07 and 10:31; camera 16 at 23:59.
uint8_t Reason(int camera, int hour, int minute) {
    // Cameras count from 0 here. The results differ in value, yet each non-zero one makes its
    // minute count as recorded.
    if (camera == 1 && hour == 10 && (minute >= 5 && minute <= 7)) return 4;
    if (camera == 1 && hour == 10 && minute == 31) return 1;
    if (camera == 15 && hour == 23 && minute == 59) return 0x80;
    return 0;
}

TEST(SelectionTree, DaysNewestFirstEachWithAPlaceholderUntilLoaded) {
    SelectionTree s;
    s.FillDays({kDay1, kDay2, kDay3});
    const auto days = s.Days();
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(s.Tree().Text(days[0]), "2024-06-01");
    EXPECT_EQ(s.Tree().Text(days[2]), "2024-05-03");
    for (auto d : days) {
        EXPECT_FALSE(s.IsLoaded(d));
        ASSERT_EQ(s.Tree().Children(d).size(), 1u);
        // The placeholder is a single child without text; after loading, the day's children are
        // the two cameras alone.
        EXPECT_EQ(s.Tree().Text(s.Tree().FirstChild(d)), "");
    }

    // A checked day never loaded takes the whole day.
    s.Tree().Click(days[1]);
    auto checked = s.CheckedDays();
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_FALSE(checked[0].loaded);
    EXPECT_EQ(checked[0].day, kDay2);
    // The whole day is 16 cameras * 24 hours * 12 five-minute slots = 4608 cells, set without
    // asking which minutes were recorded.
    EXPECT_EQ(std::count(checked[0].map.begin(), checked[0].map.end(), 1), 4608);

    // Loading it makes camera, hour and slot items, checked as the day is.
    s.LoadDayChildren(days[1], Reason);
    EXPECT_TRUE(s.IsLoaded(days[1]));
    const auto& cameras = s.Tree().Children(days[1]);
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(s.Tree().Text(cameras[0]), "Cam  2");
    EXPECT_EQ(s.Tree().Text(cameras[1]), "Cam 16");
    const auto& hours = s.Tree().Children(cameras[0]);
    ASSERT_EQ(hours.size(), 1u);
    EXPECT_EQ(s.Tree().Text(hours[0]), "10Hour");
    const auto& slots = s.Tree().Children(hours[0]);
    // Minutes 5, 6 and 7 share slot 1 (5-9) and minute 31 falls in slot 6 (30-34), so four
    // recorded minutes make two items.
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(s.Tree().Text(slots[0]), " 5- 9Minute");
    EXPECT_EQ(s.Tree().Text(slots[1]), "30-34Minute");
    EXPECT_EQ(s.Tree().Text(s.Tree().Children(s.Tree().Children(cameras[1])[0])[0]), "55-59Minute");
    for (auto item : s.Tree().AllItems()) {
        // The tree also holds the two days that weren't clicked, and their items are not expected
        // to be checked.
        if (s.DayOf(item) != kDay2) continue;
        EXPECT_TRUE(s.Tree().GetCheck(item)) << s.Tree().Text(item);
    }
    EXPECT_EQ(s.LevelOf(slots[1]), SelectionTree::kSlot);
    EXPECT_EQ(s.CameraOf(slots[1]), 1);
    EXPECT_EQ(s.HourOf(slots[1]), 10);
    EXPECT_EQ(s.SlotOf(slots[1]), 6);

    // Unchecking one slot leaves the other two in the map.
    s.Tree().Click(slots[0]);
    checked = s.CheckedDays();
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_TRUE(checked[0].loaded);
    // Once the day is loaded the map holds only its checked slots: camera 2 at 10:31 is (1, 10, 31
    // / 5 = 6), and camera 16 at 23:59 is (15, 23, 59 / 5 = 11).
    DaySelectionMap want{};
    want[SelectionIndex(1, 10, 6)] = 1;
    want[SelectionIndex(15, 23, 11)] = 1;
    EXPECT_EQ(checked[0].map, want);

    // A second load changes nothing.
    s.LoadDayChildren(days[1], Reason);
    EXPECT_EQ(s.Tree().Children(days[1]).size(), 2u);
}

TEST(SelectionTree, CheckedDaysComeOldestFirstWhateverTheirPlace) {
    SelectionTree s;
    // The days are neither in ascending nor in descending order, so the ascending result below
    // can't come from the listing.
    s.FillDaysInOrder({kDay2, kDay3, kDay1});
    for (auto d : s.Days()) s.Tree().Click(d);
    auto checked = s.CheckedDays();
    ASSERT_EQ(checked.size(), 3u);
    EXPECT_EQ(checked[0].day, kDay1);
    EXPECT_EQ(checked[1].day, kDay2);
    EXPECT_EQ(checked[2].day, kDay3);

    // A day whose last checked slot is cleared drops out.
    const auto d = s.Days()[0];
    s.LoadDayChildren(d, Reason);
    s.Tree().Click(d);
    EXPECT_EQ(s.CheckedDays().size(), 2u);
}

TEST(SelectionTree, WordsComeFromTheSkin) {
    SelectionTree s;
    s.SetWords({"Kam", "Std", "Min"});
    // The index counts from 0 and the text from 1. Numbers are padded to two places, as in "
    // 7Std".
    EXPECT_EQ(s.CameraText(9), "Kam 10");
    EXPECT_EQ(s.HourText(7), " 7Std");
    EXPECT_EQ(s.SlotText(11), "55-59Min");
}

TEST(DaySelection, DateTextsAndTimeKeys) {
    EXPECT_EQ(FormatDate(PackedDay::Pack(2003, 1, 5)), "2003-01-05");
    EXPECT_EQ(ParseDate("2003-01-05"), PackedDay::Pack(2003, 1, 5));
    // The first two have the right form but name no real date; the others break the form by
    // separator, length or letters.
    for (const char* bad : {"2003-02-30", "2003-13-01", "2003/01/05", "2003-01-5", "", "abcd-ef-gh"})
        EXPECT_FALSE(ParseDate(bad).has_value()) << bad;

    // The third field is the weekday, left at 0 although the date is a Friday; the last check
    // shows that PackDay gives the same day either way.
    SYSTEMTIME a{2024, 5, 0, 17, 10, 7, 12, 0}, b = a;
    // 10:07 and 10:09 share the slot 5-9, while 10:10 opens the next one within the same hour.
    b.wMinute = 9;
    EXPECT_EQ(TimeKey(a, kSlotLevel), TimeKey(b, kSlotLevel));
    b.wMinute = 10;
    EXPECT_NE(TimeKey(a, kSlotLevel), TimeKey(b, kSlotLevel));
    EXPECT_EQ(TimeKey(a, kHourLevel), TimeKey(b, kHourLevel));
    b.wHour = 11;
    EXPECT_NE(TimeKey(a, kHourLevel), TimeKey(b, kHourLevel));
    EXPECT_EQ(TimeKey(a, kDayLevel), TimeKey(b, kDayLevel));
    EXPECT_EQ(TimeKey(a, kDayLevel), PackedDay::Pack(2024, 5, 17));
    EXPECT_EQ(PackDay(UnpackDay(PackedDay::Pack(2024, 5, 17))), PackDay(a));
}

}  // namespace
