#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "search/core/AdvancedSearch.h"

using namespace oku::search;

namespace {

std::vector<uint8_t> EmptyMap() {
    return std::vector<uint8_t>(size_t(kMapCameras) * kDayMinutesOfMap, 0);
}
void Mark(std::vector<uint8_t>& map, int camera, int hour, int minute, uint8_t reason) {
    map[size_t(camera) * kDayMinutesOfMap + size_t(hour * 60 + minute)] = reason;
}
int At(int h, int m, int s) {
    return h * 3600 + m * 60 + s;
}

std::vector<std::string> Texts(const FoundItemList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.At(i)->text);
    return out;
}

}  // namespace

TEST(AdvancedSearch, SensitivityListAndThresholds) {
    const struct {
        int index, sensitivity;
        uint32_t threshold;
    } cases[] = {{0, 1, 390},   {1, 8, 670},    {2, 20, 1150}, {3, 38, 1870},
                 {4, 60, 2750}, {-1, 20, 1150}, {9, 20, 1150}};
    for (const auto& c : cases) {
        EXPECT_EQ(SensitivityOfIndex(c.index), c.sensitivity) << c.index;
        EXPECT_EQ(MotionSumThreshold(SensitivityOfIndex(c.index)), c.threshold) << c.index;
    }
    EXPECT_EQ(WantedReason(AdvSearchKind::kEvent, 0), 4);
    EXPECT_EQ(WantedReason(AdvSearchKind::kEvent, 1), 2);
    EXPECT_EQ(WantedReason(AdvSearchKind::kThird, 0), 0x30);
    EXPECT_EQ(WantedReason(AdvSearchKind::kThird, 1), 0x40);
}

// Periodic: gaps of 2 and 3 seconds continue a period, 4 ends it; the open period is listed at the end
// as a single row. Rows carry their times, whatever the camera word is.
TEST(AdvancedSearch, PeriodicGroupingClosesAPeriodAtAGapOfFourSeconds) {
    FoundItemList list;
    EventGrouper grouper(list, "Kamera", 0, true);
    for (int s : {0, 2, 5, 9}) EXPECT_EQ(grouper.Hit(At(10, 0, s), {3, 1, uint32_t(s)}), EventGrouper::kGoOn);
    EXPECT_TRUE(grouper.Finish());
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"Kamera 01   10 : 00 : 00  -  10 : 00 : 05",
                                                     "Kamera 01   10 : 00 : 09"}));
    EXPECT_EQ(list.At(0)->span, (FoundSpan{At(10, 0, 0), At(10, 0, 5), 0}));
    EXPECT_EQ(list.At(0)->position.entry, 0u);  // the period's first frame
    EXPECT_EQ(list.At(1)->span, (FoundSpan{At(10, 0, 9), At(10, 0, 9), 0}));
    EXPECT_EQ(list.At(1)->position.entry, 9u);
    EXPECT_EQ(FoundRowText("Cam", list.At(0)->span).size(), 38u);
}

TEST(AdvancedSearch, IndividualGroupingListsEachSecondOnce) {
    FoundItemList list;
    EventGrouper grouper(list, "Cam", 4, false);
    for (int s : {At(0, 0, 1), At(0, 0, 1), At(23, 59, 59)}) grouper.Hit(s, {});
    EXPECT_TRUE(grouper.Finish());
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"Cam 05   00 : 00 : 01", "Cam 05   23 : 59 : 59"}));
}

// At the limit a matching frame stops the search and adds nothing, nor does the open period.
TEST(AdvancedSearch, TheRowLimitStopsAnEventSearch) {
    for (bool periodic : {false, true}) {
        FoundItemList list;
        EventGrouper grouper(list, "Cam", 0, periodic);
        int second = 0;
        while (list.Count() < kMaxFoundRows) ASSERT_EQ(grouper.Hit(second += 10, {}), EventGrouper::kGoOn);
        EXPECT_EQ(grouper.Hit(second += 10, {}), EventGrouper::kFull) << periodic;
        EXPECT_EQ(grouper.Finish(), !periodic);
        EXPECT_EQ(list.Count(), kMaxFoundRows);
    }
}

TEST(AdvancedSearch, ReasonRangeHourMapAndTheMinutesAnEventSearchReads) {
    auto map = EmptyMap();
    Mark(map, 2, 0, 0, 4);
    Mark(map, 2, 10, 15, 4);
    Mark(map, 2, 10, 16, 4);
    Mark(map, 2, 10, 18, 2);
    Mark(map, 2, 11, 0, 4);
    Mark(map, 2, 22, 30, 0x20);
    EXPECT_EQ(FindReasonRange(map, 2, AdvSearchKind::kMotion, 0), (ReasonRange{0, 0, 22, 30}));
    EXPECT_EQ(FindReasonRange(map, 2, AdvSearchKind::kEvent, 2), (ReasonRange{10, 18, 10, 18}));
    EXPECT_EQ(FindReasonRange(map, 2, AdvSearchKind::kThird, 0x30), (ReasonRange{22, 30, 22, 30}));
    EXPECT_FALSE(FindReasonRange(map, 3, AdvSearchKind::kMotion, 0));
    EXPECT_FALSE(FindReasonRange(std::span<const uint8_t>(map.data(), 100), 2, AdvSearchKind::kMotion, 0));

    const HourMap hours = BuildHourMap(map, 4);
    EXPECT_EQ(hours[2][0] + hours[2][10] + hours[2][11], 3);
    EXPECT_EQ(hours[2][22], 0);
    // The run at 00:00 has no minute before it; the one at 10:15 is read from 10:14; 11:00 from 10:59.
    EXPECT_EQ(EventScanMinutes(map, hours, 2, 4, 0, 0, 23, 59),
              (std::vector<int>{0, 10 * 60 + 14, 10 * 60 + 15, 10 * 60 + 16, 10 * 60 + 59, 11 * 60}));
    // The window's bounds hold; a run at its first minute still starts one minute early.
    EXPECT_EQ(EventScanMinutes(map, hours, 2, 4, 10, 16, 10, 59),
              (std::vector<int>{10 * 60 + 15, 10 * 60 + 16}));
}

// 720 x 576 shown in a 353 x 240 picture: the whole frame is columns 0-44, rows 0-35; the motion test
// fires on a sum above the threshold or a count above 5, and for wavelet frames on any mark.
TEST(AdvancedSearch, AreasMapOntoBlocksAndTheMotionTestFiresByThreshold) {
    const RECT frame{10, 20, 10 + 353 + 2, 20 + 240 + 2};
    EXPECT_EQ(MapAreaToBlocks(frame, frame, 720, 576), (BlockRect{0, 0, 44, 35}));
    // A point (zero-size area) in the middle covers its block and the one its rounding adds.
    const RECT point{10 + 177, 20 + 120, 10 + 177, 20 + 120};
    const BlockRect b = MapAreaToBlocks(frame, point, 720, 576);
    EXPECT_EQ(b.right - b.left, 1);
    EXPECT_EQ(b.bottom - b.top, 1);

    // Rectangles a request may carry, to the ends of the int range: clamped to the grid.
    constexpr int32_t kLow = INT32_MIN, kHigh = INT32_MAX;
    const RECT huge{kLow, kLow, kHigh, kHigh};
    const struct {
        RECT frame, area;
        BlockRect blocks;
    } extremes[] = {{huge, huge, {0, 0, 44, 35}},
                    {frame, huge, {0, 0, 44, 35}},
                    {frame, RECT{kHigh, kHigh, kHigh, kHigh}, {44, 35, 44, 35}},
                    {RECT{kHigh - 1, 0, kHigh, 100}, frame, {}}};
    for (const auto& c : extremes)
        EXPECT_EQ(MapAreaToBlocks(c.frame, c.area, 720, 576), c.blocks) << c.frame.left << " " << c.area.left;

    const int width = 720, height = 576, perRow = BlocksPerRow(width);
    std::vector<uint8_t> counts(size_t(perRow) * 36, 0);
    std::vector<uint32_t> sums(counts.size(), 0);
    const RECT areas[] = {point, frame};
    MotionAreas motion(frame, areas);
    const size_t far = size_t(perRow) * 2 + 3;  // a block outside the point area
    const struct {
        uint32_t sum;
        uint8_t count;
        uint8_t hits;
    } cases[] = {{390, 0, 0}, {391, 0, 2}, {0, 5, 0}, {0, 6, 2}};
    for (const auto& c : cases) {
        sums[far] = c.sum;
        counts[far] = c.count;
        EXPECT_EQ(motion.Test(width, height, counts.data(), sums.data(), 1), c.hits)
            << c.sum << " " << int(c.count);
    }
    sums[far] = 0;
    counts[far] = 1;
    EXPECT_EQ(motion.Test(width, height, counts.data(), nullptr, 1), 2);
    counts[size_t(perRow) * size_t(b.top) + size_t(b.left)] = 1;
    EXPECT_EQ(motion.Test(width, height, counts.data(), nullptr, 1), 3);
}

TEST(AdvancedSearch, AreasAreDraggedInsideTheFrameUpToTheLimit) {
    AreaEditor view;
    view.SetFrame({0, 0, 355, 242});
    EXPECT_FALSE(view.Press(50, 50));  // nothing shown yet
    view.SetEditable(true);
    view.SetFrameValid(true);
    EXPECT_FALSE(view.Press(400, 50));  // outside the frame
    ASSERT_TRUE(view.Press(100, 80));
    view.Move(20, 500);  // kept inside, normalised
    EXPECT_TRUE(view.Release());
    EXPECT_EQ(view.Area(0), (RECT{20, 80, 100, 241}));
    EXPECT_FALSE(view.Press(200, 50));  // one area without multi area
    view.SetMaxAreas(3);
    EXPECT_FALSE(view.Press(101, 100));  // within an area grown by one
    for (int x : {200, 300}) {
        ASSERT_TRUE(view.Press(x, 10));
        view.Move(x + 20, 30);
        view.Release();
    }
    EXPECT_EQ(view.Count(), 3);
    EXPECT_FALSE(view.Press(150, 5));
    // The search's copy does not follow later edits.
    const MotionAreas copy = view.Snapshot();
    view.Clear();
    EXPECT_EQ(copy.Count(), 3);
    EXPECT_EQ(copy.Area(2), (RECT{300, 10, 320, 30}));
    view.CoverAll();
    EXPECT_EQ(view.Area(0), view.Frame());
}
