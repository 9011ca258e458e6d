// Size estimates over a store made and filled by oku-store, each against the sum of payload + 56 over
// the frames found by walking the store's index files directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

#include "backup/core/SelectionSize.h"
#include "backup/core/tests/MadeStore.h"
#include "libs/store/Search.h"
#include "libs/store/StoreRecords.h"
#include "platform/LocalTime.h"
#include "platform/testing/TempRoot.h"

namespace fs = std::filesystem;
using namespace oku::backup;
using namespace oku::backup::testing;

namespace {

// Shares one made store among the tests: the suite set-up fills it once and walks its index files
// into `frames`, the expected side, while a new `reader` per test feeds the code under test. Tests
// only read both, so their order does not matter.
class MadeStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = new oku::testing::TempRoot;
        // Gives camera-seconds as start, length and camera count. The second fill runs from
        // 23:58:00 to 00:00:59, so 17 May gets 120 of its seconds and 18 May the last 60.
        const fs::path disk = root->makeDrive('D');
        // Two days joined at midnight, and a third day with four cameras.
        ASSERT_TRUE(MakeStore(disk, {{"2024-05-17 10:02:30", 420, 3},
                                     {"2024-05-17 23:58:00", 180, 2},
                                     {"2024-05-20 08:03:00", 120, 4}}));
        frames = new std::vector<tagFrameInfo>(WalkStore(disk / "OkuDat"));
    }
    static void TearDownTestSuite() {
        delete frames;
        delete root;
    }
    // A fatal failure here keeps the test body from running, so no estimate is compared through a
    // reader that did not load.
    void SetUp() override {
        reader.SetBaseInfo(0xffffffff, nullptr, "OkuDat", -1, 0, 0);
        ASSERT_EQ(reader.LoadOkuInformation(), SEARCH_OK);
    }

    static oku::testing::TempRoot* root;
    static std::vector<tagFrameInfo>* frames;
    CSearch reader;
};
oku::testing::TempRoot* MadeStore::root = nullptr;
std::vector<tagFrameInfo>* MadeStore::frames = nullptr;

TEST_F(MadeStore, TheWalkSeesEveryFilledFrame) {
    // One frame a second for each camera: 1260 + 360 + 480 = 2100. The other tests take their
    // expected sums from this walk, so a frame missing from it would falsify them too.
    EXPECT_EQ(frames->size(), size_t(420 * 3 + 180 * 2 + 120 * 4));
}

TEST_F(MadeStore, DayTablesSumTheDaysFramesBySlot) {
    struct Date {
        int y, m, d;
    };
    for (const Date date : {Date{2024, 5, 17}, Date{2024, 5, 18}, Date{2024, 5, 20}}) {
        const int y = date.y, m = date.m, d = date.d;
        auto sizes = SizeDaySlots(reader, PackedDay::Pack(y, m, d), {});
        ASSERT_TRUE(sizes);
        DaySelectionMap all;
        std::fill(all.begin(), all.end(), 1);
        // The whole-day sum alone would not notice bytes booked to the wrong slot or camera, hence
        // the walk through the slots below.
        EXPECT_EQ(SumSelected(*sizes, all), SumOf(*frames, [&](auto& f) { return OnDay(f, y, m, d); }))
            << y << "-" << m << "-" << d;
        // Slot by slot as well.
        for (int c = 0; c < 16; ++c)
            for (int h = 0; h < 24; ++h)
                for (int s = 0; s < 12; ++s)
                    ASSERT_EQ((*sizes)[SelectionIndex(c, h, s)], SumOf(*frames,
                                                                       [&](const tagFrameInfo& f) {
                                                                           return OnDay(f, y, m, d) &&
                                                                                  f.nCamera == c &&
                                                                                  f.time.wHour == h &&
                                                                                  f.time.wMinute / 5 == s;
                                                                       }))
                        << c << " " << h << " " << s;
    }
    // A day without recordings is all zero.
    auto empty = SizeDaySlots(reader, PackedDay::Pack(2024, 5, 19), {});
    // An empty day must still return a table; an empty optional is kept for a stopped computation.
    ASSERT_TRUE(empty);
    // 16 cameras × 24 hours × 12 slots = 4608 entries.
    EXPECT_EQ(std::count(empty->begin(), empty->end(), 0u), 4608);
}

TEST_F(MadeStore, ASelectionOfSlotsAcrossDays) {
    // Day 17: camera 1 in the slot 10:05-10:09 and all of hour 10 of camera 3; day 18: camera 2 at
    // 00:00-00:04; day 20: everything of camera 4.
    DaySelection d17{UnpackDay(PackedDay::Pack(2024, 5, 17)), {}},
        d18{UnpackDay(PackedDay::Pack(2024, 5, 18)), {}}, d20{UnpackDay(PackedDay::Pack(2024, 5, 20)), {}};
    // Camera 1 of the comment is index 0, and slot 1 covers minutes 5 to 9.
    d17.map[SelectionIndex(0, 10, 1)] = 1;
    for (int s = 0; s < 12; ++s) d17.map[SelectionIndex(2, 10, s)] = 1;
    d18.map[SelectionIndex(1, 0, 0)] = 1;
    for (int h = 0; h < 24; ++h)
        for (int s = 0; s < 12; ++s) d20.map[SelectionIndex(3, h, s)] = 1;

    const uint64_t want = SumOf(*frames, [](const tagFrameInfo& f) {
        return (OnDay(f, 2024, 5, 17) && f.nCamera == 0 && f.time.wHour == 10 && f.time.wMinute / 5 == 1) ||
               (OnDay(f, 2024, 5, 17) && f.nCamera == 2 && f.time.wHour == 10) ||
               (OnDay(f, 2024, 5, 18) && f.nCamera == 1 && f.time.wHour == 0 && f.time.wMinute < 5) ||
               (OnDay(f, 2024, 5, 20) && f.nCamera == 3);
    });
    // Guards against a comparison of 0 with 0, which would pass without testing anything.
    ASSERT_GT(want, 0u);
    SelectionEstimator estimator;
    EXPECT_EQ(estimator.Size(reader, {d17, d18, d20}, {}), want);
    // The tables are kept: the same answer without reading again, even from a reader of no store.
    CSearch none;
    // `none` was never given a store, so only tables kept from the call before can yield this sum.
    EXPECT_EQ(estimator.Size(none, {d17, d18, d20}, {}), want);
    estimator.Forget();
    // With the tables forgotten the same reader finds nothing, which shows that the match above
    // came from them.
    EXPECT_EQ(estimator.Size(none, {d17}, {}), 0u);

    // A computation asked to stop gives nothing, not a size.
    estimator.Forget();
    // The tables are forgotten first because a kept one could answer without any reading to stop.
    EXPECT_EQ(estimator.Size(reader, {d17}, [] { return true; }), std::nullopt);
}

TEST_F(MadeStore, ATimeRangeAcrossMidnight) {
    struct Case {
        const char *from, *to;
        std::array<uint8_t, 16> cameras;
    } cases[] = {
        {"2024-05-17 23:59:00", "2024-05-18 00:00:59", {1, 1}},
        {"2024-05-17 23:59:00", "2024-05-18 00:00:59", {0, 1}},
        {"2024-05-17 10:05:00", "2024-05-17 10:05:59", {1, 1, 1}},  // equal minutes: that one minute
        {"2024-05-17 00:00:00", "2024-05-20 23:59:59", {1, 0, 0, 1}},
        {"2024-05-19 00:00:00", "2024-05-19 23:59:59", {1, 1, 1, 1}},  // nothing recorded
    };
    for (const Case& c : cases) {
        SYSTEMTIME from{}, to{};
        ASSERT_TRUE(oku::parseDateTime(c.from, from) && oku::parseDateTime(c.to, to));
        const uint64_t want = SumOf(*frames, [&](const tagFrameInfo& f) {
            // Ranges count whole minutes, so the frame's time is cut to its minute before
            // comparing. A frame at 10:05:59.500 would otherwise fall after an end of 10:05:59.
            SYSTEMTIME minute = f.time;
            minute.wSecond = 0;
            minute.wMilliseconds = 0;
            return c.cameras[f.nCamera] && oku::compareTime(minute, from) >= 0 &&
                   oku::compareTime(minute, to) <= 0;
        });
        EXPECT_EQ(SizeOfTimeRange(reader, from, to, c.cameras, {}), want) << c.from << " " << c.to;
    }
    SYSTEMTIME from{}, to{};
    oku::parseDateTime("2024-05-17 00:00:00", from);
    oku::parseDateTime("2024-05-20 23:59:59", to);
    std::array<uint8_t, 16> all{};
    all.fill(1);
    // The range covers recorded days, so a stopped run must be told apart from a real size, and
    // also from the valid 0 of an empty range.
    EXPECT_EQ(SizeOfTimeRange(reader, from, to, all, [] { return true; }), std::nullopt);
}

}  // namespace
