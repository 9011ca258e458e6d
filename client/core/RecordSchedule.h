// A camera's weekly record schedule without widgets: 7 days (Sunday first) by 24 hours of record
// modes, as a CameraRecord keeps them (byte day * 24 + hour of the schedule field), the look of each
// mode (letter and colour, as the grid cells and the mode buttons show them), and the cell range an
// operator selects by dragging over the grid.
//
// Grid coordinates count the heading row and column: row 0 holds the hours and column 0 the days, so
// hour cell (day d, hour h) is row d + 1, column h + 1. A selection may start or end on a heading; only
// the hour cells inside it are ever set.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace oku::client::schedule {

inline constexpr int kDays = 7;
inline constexpr int kHours = 24;
inline constexpr int kCells = kDays * kHours;
inline constexpr int kRows = kDays + 1;      // with the hour heading
inline constexpr int kColumns = kHours + 1;  // with the day heading

enum RecordMode : uint8_t {
    kWatch = 0,
    kContinuous = 1,
    kSensor = 2,
    kMotion = 3,
    kMotionSensor = 4,
    kEvent = 5,     // "Event" while the recorder's UVV use is off
    kPos = 6,       // point-of-sale ("CPL"), offered by no visible button
    kEventUvv = 7,  // "Event" while UVV use is on
    kModes
};

struct Colour {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Colour&) const = default;
};

// How a mode looks: its cell letter (a skin string; 0 when `letter` is fixed) and colour.
struct ModeLook {
    int stringId = 0;
    const char* letter = "";
    Colour colour;
};

// The look of a stored mode; false for a value that is no mode (such a cell shows no letter).
bool LookOf(uint8_t mode, ModeLook& out);
inline bool IsMode(uint8_t v) {
    return v < kModes;
}
// The mode the "Event" button stores, by the recorder's UVV use.
inline uint8_t EventMode(bool uvvUse) {
    return uvvUse ? kEventUvv : kEvent;
}

// Grey of the mode buttons before a camera is chosen, and of their disabled text.
inline constexpr Colour kNeutralFace{176, 177, 179};
inline constexpr Colour kDisabledText{128, 128, 128};

// An inclusive block of grid cells, corners in any order; empty when `valid` is false.
struct CellRange {
    int row0 = 0, column0 = 0, row1 = 0, column1 = 0;
    bool valid = false;

    // Top-left and bottom-right corners.
    CellRange Normalised() const;
    // The hour cells of the block (headings dropped); invalid when it holds none.
    CellRange HourCells() const;
    bool Contains(int row, int column) const;
};

// The selection an operator makes with the mouse (or the arrow keys): pressing a cell starts a block
// there, dragging stretches it to the cell under the pointer, releasing ends the drag and keeps it.
class CellSelection {
public:
    void Press(int row, int column);
    void DragTo(int row, int column);
    void Release() { m_bDragging = false; }
    void Clear();
    bool Dragging() const { return m_bDragging; }
    const CellRange& Range() const { return m_Range; }

private:
    CellRange m_Range;
    bool m_bDragging = false;
};

// One camera's week: the 168 schedule bytes of its record, edited in place.
class WeekSchedule {
public:
    explicit WeekSchedule(std::span<uint8_t, kCells> bytes) : m_Bytes(bytes) {}

    uint8_t Mode(int day, int hour) const;
    // Rewrites the stored "Event" modes (5 or 7) to the one the recorder's UVV use calls for.
    // True when a byte changed.
    bool NormaliseEvents(bool uvvUse);
    // Stores `mode` in every hour cell of `range`; the number of cells set.
    int Set(const CellRange& range, uint8_t mode);

private:
    std::span<uint8_t, kCells> m_Bytes;
};

}  // namespace oku::client::schedule
