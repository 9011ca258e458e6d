// Local time in the SYSTEMTIME form the records use.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/Win32Types.h"

namespace oku {

SYSTEMTIME localTime();                         // now, milliseconds included
SYSTEMTIME toSystemTime(std::time_t t);         // local time of a Unix time
std::time_t fromSystemTime(const SYSTEMTIME& st);  // -1 when the fields are not a valid time
bool isValidSystemTime(const SYSTEMTIME& st);   // date exists, hour/minute/second in range

// Field by field, year down to second (milliseconds and weekday ignored): <0, 0, >0.
int compareTime(const SYSTEMTIME& a, const SYSTEMTIME& b);
bool sameDay(const SYSTEMTIME& a, const SYSTEMTIME& b);

int daysInMonth(int year, int month);
int dayOfWeek(int year, int month, int day);  // 0 = Sunday

std::string dateText(const SYSTEMTIME& st);      // "%04d-%02d-%02d"
std::string dateTimeText(const SYSTEMTIME& st);  // "%04d-%02d-%02d %02d:%02d:%02d"
// Parses "YYYY-MM-DD HH:MM:SS" (or just the date); false when malformed or not a valid time.
bool parseDateTime(const std::string& text, SYSTEMTIME& out);

}  // namespace oku
