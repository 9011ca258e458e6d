// Scheduled connections without a window: date-time fields, the watch over a fake clock (late
// readings, midnight, clock changes), the watcher thread, and the choice of slot and port.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <vector>

#include "client/core/ScheduleWatch.h"
#include "platform/Cp949.h"
#include "platform/ThreadSafety.h"
#include "platform/testing/WaitFor.h"

using namespace oku::client;

namespace {

constexpr int64_t kDay = kSecondsPerDay;
// Seconds count on without a break from one day to the next, so At(0, 0, 2, 20001) is exactly
// three seconds after At(23, 59, 59).
constexpr int64_t At(int h, int m, int s, int64_t day = 20000) {
    return day * kDay + h * 3600 + m * 60 + s;
}
// The time of day becomes the fraction of the day: 18:00 on day 45000 gives 45000.75. Because s is
// a double, the division keeps its fraction.
double Days(int day, int h, int m, double s) {
    return day + (h * 3600 + m * 60 + s) / kSecondsPerDay;
}

// The array reference accepts only a 12-byte field, which the encoded value must fit, since its
// whole size is copied.
void SetTime(uint8_t (&field)[12], double days, uint32_t status = 0) {
    const auto v = ScheduleDateTime(days, status);
    std::memcpy(field, v.data(), v.size());
}

// Encodes and decodes again. An empty result means the field holds no usable time, which differs
// from 0, midnight.
std::optional<int> Decode(double days, uint32_t status = 0) {
    uint8_t field[12];
    SetTime(field, days, status);
    return ScheduleSecondOfDay(field);
}

}  // namespace

TEST(ScheduleTime, OnlyTheTimeOfDayCountsRoundedToTheNearestSecond) {
    // For -1.25 the size of the fraction counts: 0.25 of a day is 21600 s, 06:00. Taking the floor
    // instead would leave 0.75, 18:00.
    const struct {
        double days;
        uint32_t status;
        std::optional<int> second;
    } cases[] = {
        {0.0, 0, 0},                            // the zero every entry starts with
        {Days(45000, 18, 0, 0), 0, 18 * 3600},  // the date never counts
        {Days(38000, 18, 0, 0), 0, 18 * 3600},
        {Days(45000, 9, 59, 59.999), 0, 10 * 3600},  // a value a hair below the second
        {Days(45000, 12, 34, 56.4), 0, 45296},       // rounds down
        {Days(45000, 12, 34, 56.6), 0, 45297},       // rounds up
        {Days(45000, 23, 59, 59.7), 0, 0},           // rounds into the next day's midnight
        {-1.25, 0, 6 * 3600},                        // before the day count's start: still 06:00
        {Days(45000, 8, 0, 0), 1, std::nullopt},     // status invalid
        {Days(45000, 8, 0, 0), 2, std::nullopt},     // status null
        {std::numeric_limits<double>::quiet_NaN(), 0, std::nullopt},
        {1e12, 0, std::nullopt},  // past the last date
    };
    for (const auto& c : cases) EXPECT_EQ(Decode(c.days, c.status), c.second) << c.days << " " << c.status;
}

TEST(ScheduleTime, TheEntriesInUseAreTakenWithTheirTimes) {
    // Zeroed, so every entry except the two given a kind below counts as unused.
    oku::ScheduleSettings block{};
    block.entries[3].kind = 1;
    SetTime(block.entries[3].startTime, Days(45000, 8, 0, 0));
    // An end with a bad status is dropped on its own; the entry and its start are still taken.
    SetTime(block.entries[3].endTime, Days(45000, 9, 0, 0), 1);
    block.entries[7].kind = 9;  // a kind that opens nothing still posts its events
    const ScheduleTimes t = TakeScheduleTimes(block);
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries[0].entry, 3);
    EXPECT_EQ(t.entries[0].start, 8 * 3600);
    EXPECT_EQ(t.entries[0].end, std::nullopt);
    EXPECT_EQ(t.entries[1].entry, 7);
    // Entry 7's start field was never set, and its zero bytes read as midnight, not as a missing
    // time.
    EXPECT_EQ(t.entries[1].start, 0);
}

TEST(ScheduleWatchTest, EventsFireWhenTheirSecondHasBeenPassed) {
    auto entry = [](int e, int start, std::optional<int> end) { return ScheduleTimes::Entry{e, start, end}; };
    const int s10 = 10 * 3600;
    // Entry 0 runs from 10:00:02 to 10:00:04, entry 1 crosses midnight, entry 2 starts and ends in
    // the same second, and entry 5 has no end. In the expected events true marks an end. They are
    // ordered by second, then by entry, with a start before its own end.
    const ScheduleTimes times{{entry(0, s10 + 2, s10 + 4), entry(1, 86399, 1), entry(2, s10 + 2, s10 + 2),
                               entry(5, s10 + 300, std::nullopt)}};
    using E = ScheduleEvent;
    const struct {
        const char* what;
        std::vector<int64_t> readings;
        std::vector<E> events;  // of the last reading
    } cases[] = {
        {"on the second", {At(10, 0, 1), At(10, 0, 2)}, {{0, false}, {2, false}, {2, true}}},
        {"the same second read twice", {At(10, 0, 2), At(10, 0, 2)}, {}},
        {"a late reading catches up, second by second",
         {At(10, 0, 1), At(10, 0, 5)},
         {{0, false}, {2, false}, {2, true}, {0, true}}},
        {"the first reading checks only its own second", {At(10, 0, 3)}, {}},
        {"the start before midnight", {At(23, 59, 58), At(23, 59, 59)}, {{1, false}}},
        {"the end after midnight across a missed reading", {At(23, 59, 59), At(0, 0, 2, 20001)}, {{1, true}}},
        {"both across midnight in one late reading",
         {At(23, 59, 57), At(0, 0, 1, 20001)},
         {{1, false}, {1, true}}},
        {"a clock set back checks only its second",
         {At(10, 0, 5), At(10, 0, 2)},
         {{0, false}, {2, false}, {2, true}}},
        {"a clock set back passes nothing", {At(10, 0, 5), At(10, 0, 1)}, {}},
        {"a jump far ahead is a clock change", {At(9, 50, 0), At(10, 0, 4)}, {{0, true}}},
        {"a jump just inside the catch-up",
         {At(10, 0, 4) - kCatchUpSeconds, At(10, 0, 4)},
         {{0, false}, {2, false}, {2, true}, {0, true}}},
    };
    for (const auto& c : cases) {
        // A watch remembers its previous reading, so each case needs a fresh one.
        ScheduleWatch watch(times);
        std::vector<E> last;
        // Each reading replaces the events of the one before. In "the same second read twice" the
        // first reading fires three events, and the empty list kept is the second's.
        for (int64_t r : c.readings) last = watch.Tick(r);
        EXPECT_EQ(last, c.events) << c.what;
    }
}

TEST(ScheduleWatchTest, AnEndLeavesTheRestOfTheScheduleRunning) {
    const int s = 8 * 3600;
    ScheduleWatch watch(ScheduleTimes{{{0, s, s + 10}, {1, s + 20, s + 30}}});
    std::vector<ScheduleEvent> all;
    // Readings fall on odd seconds from 07:59:59 while all four events fall on even ones, so each
    // event is found only by the reading after it.
    for (int64_t t = At(8, 0, 0) - 1; t <= At(8, 0, 31); t += 2)
        for (auto e : watch.Tick(t)) all.push_back(e);
    EXPECT_EQ(all, (std::vector<ScheduleEvent>{{0, false}, {0, true}, {1, false}, {1, true}}));
    // The next day again.
    std::vector<ScheduleEvent> next;
    // The gap since the last reading, 08:00:31 the day before, is 86368 s. That is beyond the
    // catch-up, so nothing in between is replayed; from 07:59:59 on only the start at 08:00:00 is
    // passed.
    for (int64_t t = At(7, 59, 59, 20001); t <= At(8, 0, 1, 20001); ++t)
        for (auto e : watch.Tick(t)) next.push_back(e);
    EXPECT_EQ(next, (std::vector<ScheduleEvent>{{0, false}}));
}

TEST(ScheduleWatcherTest, TheThreadPostsFromItsClockAndStops) {
    // Atomic because the test moves the clock while the watcher's thread reads it.
    std::atomic<int64_t> clock{At(10, 0, 0)};
    std::atomic<int> reads{0};
    oku::Mutex m;
    std::vector<ScheduleEvent> posted;
    // Declared after the clock, counter, mutex and list, so it is destroyed before them, even when
    // a failed ASSERT returns early. The callbacks hold references to all four.
    ScheduleWatcher w;
    w.Start(
        ScheduleTimes{{{4, 10 * 3600 + 2, 10 * 3600 + 3}}},
        [&](ScheduleEvent e) {
            oku::MutexLock g(m);
            posted.push_back(e);
        },
        [&] {
            ++reads;
            return clock.load();
        },
        5);
    EXPECT_TRUE(w.Running());
    // The clock must not move before the thread has read 10:00:00. A first reading of 10:00:05
    // would check only its own second and post neither event.
    ASSERT_TRUE(oku::testing::waitFor([&] { return reads > 0; }, 20000));
    auto count = [&] {
        oku::MutexLock g(m);
        return posted.size();
    };
    clock = At(10, 0, 5);  // both seconds passed between two readings
    ASSERT_TRUE(oku::testing::waitFor([&] { return count() == 2; }, 20000));
    w.Stop();
    EXPECT_FALSE(w.Running());
    oku::MutexLock g(m);
    EXPECT_EQ(posted, (std::vector<ScheduleEvent>{{4, false}, {4, true}}));
}

TEST(ScheduledConnection, TakesAFreeSlotAndTheSitesOwnPort) {
    std::array<uint8_t, kSlots> connected{};
    EXPECT_EQ(ScheduledSlot(2, connected), 2);
    connected[2] = 1;
    connected[0] = 1;
    // The wanted slot is taken and so is 0, so the choice moves to 1. With every slot taken the
    // answer is -1.
    EXPECT_EQ(ScheduledSlot(2, connected), 1);  // the operator's session on slot 2 stays
    connected.fill(1);
    EXPECT_EQ(ScheduledSlot(2, connected), -1);

    oku::SiteTable sites;
    auto set = [&](int r, uint8_t type, const char* address, uint16_t port) {
        oku::SiteRecord* row = sites.row(r);
        row->type = type;
        oku::copyToField(row->address, sizeof row->address, address);
        row->port = port;
    };
    set(5, oku::kSiteDial, "10.0.0.5", 0);
    set(41, oku::kSiteLan, "10.0.0.5", 6100);
    set(42, oku::kSiteLan, "10.0.0.5", 6200);
    // Row 5 has the same address but is a dial site with port 0, and it is passed over. Of the two
    // LAN rows the lower one, 41, decides.
    EXPECT_EQ(ScheduledPort(sites, "10.0.0.5"), 6100);
    EXPECT_EQ(ScheduledPort(sites, "10.0.0.6"), kRecorderPort);
    // The address must match in full: the start of a stored one finds no site and gets the default
    // port.
    EXPECT_EQ(ScheduledPort(sites, "10.0.0"), kRecorderPort);
}
