/*
 * Keeps a camera's motion areas in pixels and turns mouse events into new or deleted ones. A press
 * in add mode fixes the start point, moves stretch m_rcDrag from it, and the release appends it to
 * m_Areas; in delete mode the press itself removes an area. Cells become pixels in CellsToPixels
 * before SetAreas, and GetAreas turns them back.
 */
#include "client/core/MotionAreas.h"

#include <algorithm>

namespace oku::client::motion {

void MotionAreaSet::SetArea(int i, const AreaRect& r) {
    if (i < 0 || i >= kMaxAreas) return;
    const auto k = size_t(i);
    left[k] = r.left, top[k] = r.top, right[k] = r.right, bottom[k] = r.bottom;
}

void MotionAreaSet::ZeroUnused() {
    for (int i = Used(); i < kMaxAreas; ++i) SetArea(i, {});
}

// 58 cells give 232 pixels, widened to 240, and 70 give 280, widened to 288. GetAreas does not
// undo this: 240 comes back as 60 cells.
int32_t FullHeight(int32_t pixels) {
    return pixels == 232 ? 240 : pixels == 280 ? 288 : pixels;
}

MotionAreaSet CellsToPixels(const MotionAreaSet& cells) {
    MotionAreaSet out;
    out.count = cells.count;
    for (int i = 0; i < kMaxAreas; ++i) {
        const AreaRect c = cells.Area(i);
        out.SetArea(i, {c.left * kCellPixels, c.top * kCellPixels, c.right * kCellPixels,
                        FullHeight(c.bottom * kCellPixels)});
    }
    return out;
}

namespace {
bool Contains(const AreaRect& r, int x, int y) {
    // Edges count as inside, while an area without width or height is never hit.
    return r.right - r.left >= 1 && r.bottom - r.top >= 1 && r.left <= x && x <= r.right && r.top <= y &&
           y <= r.bottom;
}
}  // namespace

void MotionAreaModel::SetBounds(int width, int height) {
    // Not below zero, as std::clamp needs its upper bound not under the lower one.
    m_Width = std::max(0, width);
    m_Height = std::max(0, height);
}

void MotionAreaModel::SetAreas(const MotionAreaSet& pixels) {
    m_Areas = pixels;
    m_Areas.count = pixels.Used();
    m_Areas.ZeroUnused();
}

void MotionAreaModel::GetAreas(MotionAreaSet& cells) const {
    cells = MotionAreaSet{};
    cells.count = m_Areas.count;
    for (int i = 0; i < m_Areas.Used(); ++i) {
        const AreaRect p = m_Areas.Area(i);
        // An arithmetic shift: -3 pixels is cell -1.
        cells.SetArea(i, {p.left >> 2, p.top >> 2, p.right >> 2, p.bottom >> 2});
    }
}

void MotionAreaModel::Clamp(int& x, int& y) const {
    // The width itself is allowed, since right and bottom are edges: 352 pixels give cell edge 88.
    x = std::clamp(x, 0, m_Width);
    y = std::clamp(y, 0, m_Height);
}

AreaRect MotionAreaModel::Ordered(int x, int y) const {
    return {std::min(m_StartX, x), std::min(m_StartY, y), std::max(m_StartX, x), std::max(m_StartY, y)};
}

bool MotionAreaModel::LButtonDown(int x, int y) {
    Clamp(x, y);
    m_bPressValid = 1;
    m_bButtonDown = 1;
    m_bDragged = 0;  // a drag ended elsewhere is never appended by a later click
    const int used = m_Areas.Used();
    if (m_bEditEnabled && m_nMode == kModeAdd && used <= kMaxAreas - 1) {
        for (int i = 0; i < used; ++i)
            if (Contains(m_Areas.Area(i), x, y)) m_bPressValid = 0;
        if (m_bPressValid) {
            m_StartX = x, m_StartY = y;
            m_rcDrag = {x, y, x, y};
        }
    }
    // Deleting looks at the mode alone, not at m_bEditEnabled.
    if (m_nMode != kModeDelete) return false;
    for (int i = 0; i < used; ++i) {
        if (!Contains(m_Areas.Area(i), x, y)) continue;
        m_bPressValid = 0;
        m_nDeleted = i;
        // The gap closes: deleting entry 1 of 4 moves 2 and 3 down, zeroes 3 and leaves a count of
        // 3.
        for (int j = i; j < used - 1; ++j) m_Areas.SetArea(j, m_Areas.Area(j + 1));
        m_Areas.SetArea(used - 1, {});
        m_Areas.count = used - 1;
        return true;
    }
    return false;
}

bool MotionAreaModel::MouseMove(int x, int y, bool onlyLeft) {
    if (!m_bEditEnabled || m_nMode != kModeAdd || m_Areas.Used() > kMaxAreas - 1 || !m_bPressValid ||
        !m_bButtonDown || !onlyLeft)
        return false;
    Clamp(x, y);
    m_rcDrag = Ordered(x, y);
    m_bDragged = 1;
    return true;
}

bool MotionAreaModel::LButtonUp() {
    m_bButtonDown = 0;
    // Decided before m_bDragged is cleared; a click without a move appends nothing.
    const bool append =
        m_bEditEnabled && m_nMode == kModeAdd && m_Areas.Used() < kMaxAreas && m_bPressValid && m_bDragged;
    m_bDragged = 0;
    if (!append) return false;
    const int n = m_Areas.Used();
    m_Areas.SetArea(n, m_rcDrag);
    m_Areas.count = n + 1;
    return true;
}

std::optional<AreaRect> MotionAreaModel::DragFrame() const {
    if (m_bButtonDown && m_bPressValid && m_bDragged) return m_rcDrag;
    return std::nullopt;
}

void MotionAreaModel::CancelDrag() {
    m_bButtonDown = 0;
    m_bPressValid = 0;
    m_bDragged = 0;
}

}  // namespace oku::client::motion
