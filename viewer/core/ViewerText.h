// Texts the viewer shows: times in "%b %d, %Y  %H : %M : %S" form, and the eight information texts
// (code page 949 bytes, as the files carry them).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Win32Types.h"

namespace oku::viewer {

// "Mar 05, 2024  10 : 04 : 59": month abbreviated in English (a month out of 1-12 as its number).
std::string FormatViewerTime(int year, int month, int day, int hour, int minute, int second);
std::string FormatViewerTime(SYSTEMTIME t);  // by value: callers pass fields of packed records

// The text of a fixed field of outside bytes: up to its first NUL, never past its end.
std::string FieldString(const void* field, size_t size);

// The information texts by box, 1500 to 1507.
struct InfoTexts {
    enum Index { kCamera, kTitle, kFrameTime, kWrittenTime, kSite, kOrganisation, kOwner, kSerial, kCount };
    std::array<std::string, kCount> text;

    std::string& operator[](Index i) { return text[i]; }
    const std::string& operator[](Index i) const { return text[i]; }
    void Clear() {
        for (auto& t : text) t.clear();
    }
};

}  // namespace oku::viewer
