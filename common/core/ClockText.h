// The two lines of the clock: the date in the operator's order and the time in 24- or 12-hour form.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Win32Types.h"

namespace oku {

enum ClockDateOrder : uint8_t { kYearMonthDay = 0, kMonthDayYear = 1, kDayMonthYear = 2 };
enum ClockHourMode : uint8_t { k24Hours = 0, k12Hours = 1 };

// "%04d-%02d-%02d" year-month-day, "%02d-%02d-%04d" month-day-year or day-month-year. An order outside
// 0-2 (a damaged settings block) is read as year-month-day.
std::string clockDateText(const SYSTEMTIME& t, uint8_t dateOrder);
// "%H:%M:%S", or with hourMode 1 "%I:%M:%S %p" (12:00:00 AM is midnight).
std::string clockTimeText(const SYSTEMTIME& t, uint8_t hourMode);

// The clock needs room for its two lines.
constexpr bool clockFits(int width, int height) {
    return width >= 20 && height >= 4;
}

}  // namespace oku
