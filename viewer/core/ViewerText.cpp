/*
 * Turns date parts and fixed-width byte fields into display strings; the SYSTEMTIME form goes
 * through the integer form, so both share one layout.
 */
#include "viewer/core/ViewerText.h"

#include <cstdio>
#include <cstring>

namespace oku::viewer {

std::string FormatViewerTime(int year, int month, int day, int hour, int minute, int second) {
    static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char monthText[12];
    // A month outside the table is printed as its number, so 13 gives "13" and never indexes past
    // kMonths.
    if (month >= 1 && month <= 12)
        std::snprintf(monthText, sizeof monthText, "%s", kMonths[month - 1]);
    else
        std::snprintf(monthText, sizeof monthText, "%d", month);
    // Six ints of at most 11 characters plus 11 separator characters need 77 bytes and a NUL, so
    // even full-range values fit.
    char out[96];
    std::snprintf(out, sizeof out, "%s %02d, %d  %02d : %02d : %02d", monthText, day, year, hour, minute,
                  second);
    return out;
}

std::string FormatViewerTime(SYSTEMTIME t) {
    return FormatViewerTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

std::string FieldString(const void* field, size_t size) {
    const char* p = static_cast<const char*>(field);
    return std::string(p, strnlen(p, size));
}

}  // namespace oku::viewer
