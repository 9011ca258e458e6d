// Local time conversions across daylight-saving changes and the turn of a year, in the zone the test
// runs in and in zones it sets itself.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "platform/LocalTime.h"
#include "platform/testing/ScopedZone.h"

namespace {

using oku::testing::ScopedZone;

SYSTEMTIME At(const char* text) {
    SYSTEMTIME t{};
    EXPECT_TRUE(oku::parseDateTime(text, t)) << text;
    return t;
}

std::string Text(std::time_t t) {
    return oku::dateTimeText(oku::toSystemTime(t));
}

}  // namespace

// Every wall time converts as mktime converts it, and back to the same wall time.
TEST(LocalTimeZones, ConversionsAgreeWithTheCLibraryAcrossAYear) {
    for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "UTC"}) {
        ScopedZone z(zone);
        SCOPED_TRACE(zone);
        std::time_t t = oku::fromSystemTime(At("2026-01-01 00:07:13"));
        for (int step = 0; step < 365 * 24 * 4; ++step, t += 900) {
            const SYSTEMTIME st = oku::toSystemTime(t);
            std::tm tm{};
            localtime_r(&t, &tm);
            tm.tm_isdst = -1;
            ASSERT_EQ(oku::fromSystemTime(st), std::mktime(&tm)) << Text(t);
            // A time shown twice converts to its first instant: the same wall time.
            ASSERT_EQ(Text(oku::fromSystemTime(st)), Text(t));
        }
    }
}

// Berlin, 2026: clocks go forward at 02:00 on 29 March and back at 03:00 on 25 October.
TEST(LocalTimeZones, DaylightSavingChangesInBerlin) {
    ScopedZone z("Europe/Berlin");
    // Forward: 01:59:59 is followed by 03:00:00; a skipped time moves on by the hour, as mktime does.
    const std::time_t before = oku::fromSystemTime(At("2026-03-29 01:59:59"));
    EXPECT_EQ(Text(before + 1), "2026-03-29 03:00:00");
    EXPECT_EQ(oku::fromSystemTime(At("2026-03-29 03:00:00")) - before, 1);
    EXPECT_EQ(Text(oku::fromSystemTime(At("2026-03-29 02:30:00"))), "2026-03-29 03:30:00");
    // Back: 02:00 to 02:59:59 come twice; the first of them is taken.
    const std::time_t twice = oku::fromSystemTime(At("2026-10-25 02:30:00"));
    EXPECT_EQ(Text(twice), "2026-10-25 02:30:00");
    EXPECT_EQ(Text(twice + 3600), "2026-10-25 02:30:00");
    EXPECT_EQ(oku::fromSystemTime(At("2026-10-25 03:00:00")) - oku::fromSystemTime(At("2026-10-25 01:59:59")),
              2 * 3600 + 1);
    // A day across a change is 23 or 25 hours long.
    EXPECT_EQ(oku::fromSystemTime(At("2026-03-30 00:00:00")) - oku::fromSystemTime(At("2026-03-29 00:00:00")),
              23 * 3600);
    EXPECT_EQ(oku::fromSystemTime(At("2026-10-26 00:00:00")) - oku::fromSystemTime(At("2026-10-25 00:00:00")),
              25 * 3600);
}

// In whatever zone the test runs (none set, Europe/Berlin, UTC): the turn of a year and a leap day.
TEST(LocalTimeZones, NewYearAndLeapDayInTheRunningZone) {
    const std::time_t eve = oku::fromSystemTime(At("2025-12-31 23:59:59"));
    ASSERT_NE(eve, -1);
    EXPECT_EQ(Text(eve + 1), "2026-01-01 00:00:00");
    EXPECT_EQ(oku::toSystemTime(eve + 1).wDayOfWeek, 4);  // a Thursday
    EXPECT_EQ(Text(oku::fromSystemTime(At("2024-02-28 23:59:59")) + 1), "2024-02-29 00:00:00");
    EXPECT_EQ(oku::fromSystemTime(At("2024-03-01 12:00:00")) - oku::fromSystemTime(At("2024-02-28 12:00:00")),
              2 * 86400);
    SYSTEMTIME bad = At("2026-01-01 00:00:00");
    bad.wDay = 32;
    EXPECT_EQ(oku::fromSystemTime(bad), -1);
}
