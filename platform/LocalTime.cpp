#include "platform/LocalTime.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdio>

namespace oku {

static SYSTEMTIME fromTm(const std::tm& tm, int ms) {
    SYSTEMTIME st{};
    st.wYear = static_cast<uint16_t>(tm.tm_year + 1900);
    st.wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
    st.wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    st.wDay = static_cast<uint16_t>(tm.tm_mday);
    st.wHour = static_cast<uint16_t>(tm.tm_hour);
    st.wMinute = static_cast<uint16_t>(tm.tm_min);
    st.wSecond = static_cast<uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    st.wMilliseconds = static_cast<uint16_t>(ms);
    return st;
}

SYSTEMTIME localTime() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    std::time_t t = tv.tv_sec;
    localtime_r(&t, &tm);
    return fromTm(tm, static_cast<int>(tv.tv_usec / 1000));
}

SYSTEMTIME toSystemTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return fromTm(tm, 0);
}

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

int dayOfWeek(int year, int month, int day) {
    // Sakamoto's method.
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) year -= 1;
    return (year + year / 4 - year / 100 + year / 400 + t[month - 1] + day) % 7;
}

bool isValidSystemTime(const SYSTEMTIME& st) {
    return st.wYear >= 1970 && st.wYear <= 2100 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= daysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60;
}

namespace {

// Seconds of a civil date and time counted as if it were UTC (proleptic Gregorian calendar).
int64_t civilSeconds(int year, int month, int day, int hour, int minute, int second) {
    const int64_t y = year - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

// Offset from UTC in force at `t`. localtime_r reads the zone once (glibc checks /etc/localtime only in
// tzset and mktime), so no conversion here touches the file system after the first.
bool offsetAt(std::time_t t, long& offset) {
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return false;
    offset = tm.tm_gmtoff;
    return true;
}

bool showsAs(std::time_t t, const SYSTEMTIME& st) {
    std::tm tm{};
    return localtime_r(&t, &tm) && tm.tm_year + 1900 == st.wYear && tm.tm_mon + 1 == st.wMonth &&
           tm.tm_mday == st.wDay && tm.tm_hour == st.wHour && tm.tm_min == st.wMinute &&
           tm.tm_sec == st.wSecond;
}

}  // namespace

// In place of mktime, which checks /etc/localtime on every call when TZ is unset. The offsets a day
// before and after cover any one daylight-saving change: a time shown twice (clocks going back) is
// taken at its first instant, a time skipped (clocks going forward) moves on as mktime moves it, by
// the offset in force before the change.
std::time_t fromSystemTime(const SYSTEMTIME& st) {
    if (!isValidSystemTime(st)) return -1;
    const int64_t wall = civilSeconds(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    long before = 0, after = 0;
    if (!offsetAt(static_cast<std::time_t>(wall - 86400), before) ||
        !offsetAt(static_cast<std::time_t>(wall + 86400), after))
        return -1;
    const auto first = static_cast<std::time_t>(wall - std::max(before, after));
    const auto second = static_cast<std::time_t>(wall - std::min(before, after));
    if (showsAs(first, st)) return first;
    if (second != first && showsAs(second, st)) return second;
    return static_cast<std::time_t>(wall - before);
}

int compareTime(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    const uint16_t fa[] = {a.wYear, a.wMonth, a.wDay, a.wHour, a.wMinute, a.wSecond};
    const uint16_t fb[] = {b.wYear, b.wMonth, b.wDay, b.wHour, b.wMinute, b.wSecond};
    for (int i = 0; i < 6; ++i)
        if (fa[i] != fb[i]) return fa[i] < fb[i] ? -1 : 1;
    return 0;
}

bool sameDay(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

std::string dateText(const SYSTEMTIME& st) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", st.wYear, st.wMonth, st.wDay);
    return buf;
}

std::string dateTimeText(const SYSTEMTIME& st) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond);
    return buf;
}

bool parseDateTime(const std::string& text, SYSTEMTIME& out) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail);
    if (n != 3 && n != 6) return false;
    SYSTEMTIME st{};
    st.wYear = static_cast<uint16_t>(y);
    st.wMonth = static_cast<uint16_t>(mo);
    st.wDay = static_cast<uint16_t>(d);
    st.wHour = static_cast<uint16_t>(h);
    st.wMinute = static_cast<uint16_t>(mi);
    st.wSecond = static_cast<uint16_t>(s);
    if (y < 1970 || y > 2100 || h < 0 || mi < 0 || s < 0 || !isValidSystemTime(st)) return false;
    st.wDayOfWeek = static_cast<uint16_t>(dayOfWeek(y, mo, d));
    out = st;
    return true;
}

}  // namespace oku
