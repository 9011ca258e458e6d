// What a backup takes of one day: a byte per camera, hour and five-minute slot; and the day and time
// keys the selection and the copy compare frames by.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Win32Types.h"

namespace oku::backup {

inline constexpr int kCameras = 16;
inline constexpr int kHours = 24;
inline constexpr int kSlots = 12;  // five-minute slots of an hour
inline constexpr size_t kDaySelectionSize = size_t(kCameras) * kHours * kSlots;  // 4,608

// [camera][hour][slot], 1 = selected.
using DaySelectionMap = std::array<uint8_t, kDaySelectionSize>;

constexpr size_t SelectionIndex(int camera, int hour, int slot) {
    return (size_t(camera) * kHours + size_t(hour)) * kSlots + size_t(slot);
}

// A day as the store reader lists it: year << 12 | month << 8 | day.
struct PackedDay {
    static constexpr uint32_t Pack(int year, int month, int day) {
        return uint32_t(year) << 12 | uint32_t(month) << 8 | uint32_t(day);
    }
    static constexpr int Year(uint32_t d) { return int(d >> 12); }
    static constexpr int Month(uint32_t d) { return int((d >> 8) & 0xf); }
    static constexpr int Day(uint32_t d) { return int(d & 0xff); }
};

// "%04d-%02d-%02d".
std::string FormatDate(uint32_t packedDay);
// The day of a text made by FormatDate, read by position (year 1-4, month 6-7, day 9-10); nothing
// when the text is not such a date of the calendar.
std::optional<uint32_t> ParseDate(const std::string& text);

// Level of a time key: 1 day, 2 hour, 3 five-minute slot.
enum KeyLevel : int { kDayLevel = 1, kHourLevel = 2, kSlotLevel = 3 };
// Two times lie in the same day, hour or slot when their keys at that level are equal.
uint32_t TimeKey(const SYSTEMTIME& t, int level);

}  // namespace oku::backup
