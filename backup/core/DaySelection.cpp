/*
 * Fills and queries the per-day slot map and turns dates into numbers and text and back. The
 * numbers put the year in the highest bits, so they sort by time as well as compare for equality,
 * provided both were made at the same level.
 */
#include "backup/core/DaySelection.h"

#include <cstdio>

#include "platform/LocalTime.h"

namespace oku::backup {

void DaySelectionMap::SelectAll(const uint8_t (&cameras)[kBackupCameras]) {
    for (int c = 0; c < kBackupCameras; ++c)
        for (int h = 0; h < kHours; ++h)
            for (int s = 0; s < kSlots; ++s) at[c][h][s] = cameras[c] ? 1 : 0;
}

bool DaySelectionMap::SlotCameras(int hour, int slot, uint8_t (&cameras)[kBackupCameras]) const {
    bool any = false;
    for (int c = 0; c < kBackupCameras; ++c) {
        // Only the value 1 counts as selected; any other byte reads as 0. The output is written
        // for all cameras even when the result is false.
        cameras[c] = at[c][hour][slot] == 1 ? 1 : 0;
        any |= cameras[c] != 0;
    }
    return any;
}

uint32_t PackDay(const SYSTEMTIME& day) {
    return PackedDay::Pack(day.wYear, day.wMonth, day.wDay);
}

SYSTEMTIME UnpackDay(uint32_t packed) {
    SYSTEMTIME t{};
    t.wYear = uint16_t(PackedDay::Year(packed));
    t.wMonth = uint16_t(PackedDay::Month(packed));
    t.wDay = uint16_t(PackedDay::Day(packed));
    return t;
}

std::string FormatDate(uint32_t packedDay) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", PackedDay::Year(packedDay),
                  PackedDay::Month(packedDay), PackedDay::Day(packedDay));
    return text;
}

std::optional<uint32_t> ParseDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto number = [&text](size_t from, size_t count) {
        int v = 0;
        for (size_t i = from; i < from + count; ++i) {
            // A character that is no digit gives -1, which the range checks below refuse.
            if (text[i] < '0' || text[i] > '9') return -1;
            v = v * 10 + (text[i] - '0');
        }
        return v;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    // The month is checked before daysInMonth is called with it.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > oku::daysInMonth(year, month))
        return std::nullopt;
    return PackedDay::Pack(year, month, day);
}

uint32_t TimeKey(const SYSTEMTIME& t, int level) {
    const uint32_t year = t.wYear, month = t.wMonth, day = t.wDay, hour = t.wHour;
    switch (level) {
        case kDayLevel:
            return year << 12 | month << 8 | day;
        case kHourLevel:
            return ((year << 4 | month) << 6 | day) << 5 | hour;
        default:
            // The slot takes 6 bits, the hour 5, the day 6 and the month 4, so the year starts at
            // bit 21 and fits up to 2047. 10:05 and 10:09 both give slot 1, 10:10 gives 2.
            return (((year << 4 | month) << 6 | day) << 5 | hour) << 6 | uint32_t(t.wMinute / 5);
    }
}

}  // namespace oku::backup
