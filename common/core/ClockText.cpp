/*
 * Formats a SYSTEMTIME into the clock's date or time string through a local 32-byte buffer,
 * returned as a string copy. The fields are not range-checked, but even five-digit 16-bit values
 * fit the buffer.
 */
#include "common/core/ClockText.h"

#include <cstdio>

namespace oku {

std::string clockDateText(const SYSTEMTIME& t, uint8_t dateOrder) {
    char text[32];
    switch (dateOrder) {
        case kMonthDayYear:
            std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.wMonth, t.wDay, t.wYear);
            break;
        case kDayMonthYear:
            std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.wDay, t.wMonth, t.wYear);
            break;
        default:
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.wYear, t.wMonth, t.wDay);
            break;
    }
    return text;
}

std::string clockTimeText(const SYSTEMTIME& t, uint8_t hourMode) {
    char text[32];
    if (hourMode != 0) {
        // Hours 0 and 12 both leave remainder 0 and are shown as 12: 0 gives 12 AM, 13 gives 01
        // PM.
        const int hour = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
        std::snprintf(text, sizeof text, "%02d:%02d:%02d %s", hour, t.wMinute, t.wSecond,
                      t.wHour % 24 < 12 ? "AM" : "PM");
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
    }
    return text;
}

}  // namespace oku
