// What a backup takes of one day: a byte per camera, hour and five-minute slot; the day and time keys
// the selection and the copy compare frames by; and day texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Win32Types.h"

namespace oku::backup {

inline constexpr int kBackupCameras = 16;
inline constexpr int kHours = 24;
inline constexpr int kSlots = 12;  // five-minute slots of an hour
inline constexpr size_t kDaySelectionSize = size_t(kBackupCameras) * kHours * kSlots;  // 4,608

// The byte of a camera, hour and slot in the map's flat order.
constexpr size_t SelectionIndex(int camera, int hour, int slot) {
    return (size_t(camera) * kHours + size_t(hour)) * kSlots + size_t(slot);
}

// DaySelectionMap: [camera][hour][slot], 1 = selected; as bytes, 4,608 in that order (the wire form).
struct DaySelectionMap {
    uint8_t at[kBackupCameras][kHours][kSlots] = {};

    uint8_t* data() { return &at[0][0][0]; }
    const uint8_t* data() const { return &at[0][0][0]; }
    static constexpr size_t size() { return kDaySelectionSize; }
    uint8_t& operator[](size_t i) { return data()[i]; }
    const uint8_t& operator[](size_t i) const { return data()[i]; }
    uint8_t* begin() { return data(); }
    uint8_t* end() { return data() + size(); }
    const uint8_t* begin() const { return data(); }
    const uint8_t* end() const { return data() + size(); }
    bool operator==(const DaySelectionMap&) const = default;

    void Clear() { *this = DaySelectionMap{}; }
    // Every slot of the cameras set in `cameras`, no slot of the others.
    void SelectAll(const uint8_t (&cameras)[kBackupCameras]);
    // The cameras with the slot selected; false when none is.
    bool SlotCameras(int hour, int slot, uint8_t (&cameras)[kBackupCameras]) const;
};
static_assert(sizeof(DaySelectionMap) == kDaySelectionSize);

// One checked day of a tree selection and the slots it takes.
struct DaySelection {
    SYSTEMTIME day{};  // year, month and day
    DaySelectionMap map;
};

// What a click in the selection tree changes, taken before the click (a recorder computes the new size
// from it): the level of the item (1 day, 2 camera, 3 hour, 4 slot; 1 also for a day never loaded),
// whether every slot below it is checked, its check before the click, its date (and hour and first
// minute of an hour or slot) and its camera (0-15).
struct CheckContext {
    uint32_t level = 0;
    bool allChecked = true;
    bool oldState = false;
    SYSTEMTIME time{};
    uint8_t camera = 0;
};

// A day as the store reader and the recorder list it: year << 12 | month << 8 | day.
struct PackedDay {
    static constexpr uint32_t Pack(int year, int month, int day) {
        return uint32_t(year) << 12 | uint32_t(month) << 8 | uint32_t(day);
    }
    static constexpr int Year(uint32_t d) { return int(d >> 12); }
    static constexpr int Month(uint32_t d) { return int((d >> 8) & 0xf); }
    static constexpr int Day(uint32_t d) { return int(d & 0xff); }
};
uint32_t PackDay(const SYSTEMTIME& day);
// The date of a packed day, its time 00:00:00.
SYSTEMTIME UnpackDay(uint32_t packed);

// "%04d-%02d-%02d".
std::string FormatDate(uint32_t packedDay);
// The day of a text made by FormatDate, read by position (year 1-4, month 6-7, day 9-10); nothing
// when the text is not such a date of the calendar.
std::optional<uint32_t> ParseDate(const std::string& text);

// Level of a time key: 1 day, 2 hour, 3 five-minute slot.
enum KeyLevel : int { kDayLevel = 1, kHourLevel = 2, kSlotLevel = 3 };
// TimeKey: two times lie in the same day, hour or slot when their keys at that level are equal.
uint32_t TimeKey(const SYSTEMTIME& t, int level);

}  // namespace oku::backup
