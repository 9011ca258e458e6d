/*
 * Turns a drag over the schedule grid into writes to a camera's week. CellSelection keeps the
 * pressed cell as one corner and moves the other, so the corners may be in any order; HourCells
 * sorts them and cuts off the headings before Set writes. WeekSchedule holds only a span, so the
 * record's bytes must outlive it.
 */
#include "client/core/RecordSchedule.h"

#include <algorithm>

namespace oku::client::schedule {

bool LookOf(uint8_t mode, ModeLook& out) {
    // Letters are skin strings 108 + mode, but for the point-of-sale and UVV event modes.
    static constexpr ModeLook kLooks[kModes] = {
        {108, "W", {255, 255, 255}},  {109, "C", {104, 116, 198}}, {110, "S", {176, 107, 100}},
        {111, "M", {51, 138, 95}},    {112, "E", {142, 89, 159}},  {113, "V", {152, 56, 36}},
        {1160, "P", {129, 129, 129}}, {0, "E", {152, 56, 36}},
    };
    if (!IsMode(mode)) return false;
    // The table is indexed by the mode value, so its rows must stay in the order of RecordMode.
    out = kLooks[mode];
    return true;
}

CellRange CellRange::Normalised() const {
    CellRange r = *this;
    if (r.row0 > r.row1) std::swap(r.row0, r.row1);
    if (r.column0 > r.column1) std::swap(r.column0, r.column1);
    return r;
}

CellRange CellRange::HourCells() const {
    if (!valid) return {};
    CellRange r = Normalised();
    // A drag from row 0, column 5 to row 2, column 3 becomes rows 1 to 2, columns 3 to 5. One that
    // stays in row 0 ends with row0 = 1 above row1 = 0 and so comes out invalid.
    r.row0 = std::max(r.row0, 1);
    r.column0 = std::max(r.column0, 1);
    r.row1 = std::min(r.row1, kRows - 1);
    r.column1 = std::min(r.column1, kColumns - 1);
    r.valid = r.row0 <= r.row1 && r.column0 <= r.column1;
    return r.valid ? r : CellRange{};
}

bool CellRange::Contains(int row, int column) const {
    if (!valid) return false;
    const CellRange r = Normalised();
    return row >= r.row0 && row <= r.row1 && column >= r.column0 && column <= r.column1;
}

void CellSelection::Press(int row, int column) {
    m_Range = {row, column, row, column, true};
    m_bDragging = true;
}

void CellSelection::DragTo(int row, int column) {
    if (!m_bDragging || !m_Range.valid) return;
    m_Range.row1 = row;
    m_Range.column1 = column;
}

void CellSelection::Clear() {
    m_Range = {};
    m_bDragging = false;
}

uint8_t WeekSchedule::Mode(int day, int hour) const {
    if (day < 0 || day >= kDays || hour < 0 || hour >= kHours) return 0;
    return m_Bytes[size_t(day * kHours + hour)];
}

bool WeekSchedule::NormaliseEvents(bool uvvUse) {
    bool changed = false;
    const uint8_t event = EventMode(uvvUse);
    for (uint8_t& b : m_Bytes)
        if ((b == kEvent || b == kEventUvv) && b != event) {
            b = event;
            changed = true;
        }
    return changed;
}

// Row 3, column 10 is day 2, hour 9, which is byte 2 * 24 + 9 = 57.
int WeekSchedule::Set(const CellRange& range, uint8_t mode) {
    const CellRange r = range.HourCells();
    if (!r.valid) return 0;
    int n = 0;
    for (int row = r.row0; row <= r.row1; ++row)
        for (int column = r.column0; column <= r.column1; ++column, ++n)
            m_Bytes[size_t((row - 1) * kHours + column - 1)] = mode;
    return n;
}

}  // namespace oku::client::schedule
