// The motion-detection areas of a camera and the mouse editing of them, without widgets: the area set
// the motion page and its area control keep (in 4 x 4-pixel cells and in pixels), and the area
// control's rules for drawing an area with a drag, refusing a press inside an existing one and
// deleting the one clicked. The widget forwards its mouse events here and paints what this holds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace oku::client::motion {

inline constexpr int kMaxAreas = 16;
inline constexpr int kCellPixels = 4;
// The cell mask the area control shows: 60 rows of 90 cells, row 0 at the top.
inline constexpr int kMaskColumns = 90;
inline constexpr int kMaskRows = 60;
inline constexpr int kMaskSize = kMaskColumns * kMaskRows;

struct AreaRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const AreaRect&) const = default;
};

// A count, then left[16], top[16], right[16], bottom[16] (signed 32-bit).
struct MotionAreaSet {
    int32_t count = 0;
    std::array<int32_t, kMaxAreas> left{}, top{}, right{}, bottom{};

    AreaRect Area(int i) const {
        return {left[size_t(i)], top[size_t(i)], right[size_t(i)], bottom[size_t(i)]};
    }
    void SetArea(int i, const AreaRect& r);
    // The count limited to 0-16.
    int Used() const { return count < 0 ? 0 : count > kMaxAreas ? kMaxAreas : count; }
    // Entries from the count on zeroed.
    void ZeroUnused();
    bool operator==(const MotionAreaSet&) const = default;
};
static_assert(sizeof(MotionAreaSet) == 260);

// Cells to the control's pixels: every edge times 4; a bottom of 232 pixels becomes 240 and one of 280
// becomes 288 (the last cell rows of a 240- or 288-line picture).
MotionAreaSet CellsToPixels(const MotionAreaSet& cells);
int32_t FullHeight(int32_t pixels);

enum AreaMode : int { kModeNone = 0, kModeAdd = 1, kModeDelete = 2 };

// The area control's state and mouse rules (CMotionAreaCtrl's members keep their names). Editing looks
// at the areas in use only: entries past the count never block a new area nor get deleted.
class MotionAreaModel {
public:
    // The control's client size: presses and drags are held inside it.
    void SetBounds(int width, int height);
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }

    // The 260 bytes in pixels; entries past the count are zeroed.
    void SetAreas(const MotionAreaSet& pixels);
    // Pixels to cells: each edge of the areas in use shifted right by 2, the sign kept; the rest 0.
    void GetAreas(MotionAreaSet& cells) const;
    const MotionAreaSet& Areas() const { return m_Areas; }

    // Mouse events at client (x, y). True when the areas changed (a delete, or a new area appended).
    bool LButtonDown(int x, int y);
    // `onlyLeft`: the left button is held and no other button or modifier key. True when the frame moved.
    bool MouseMove(int x, int y, bool onlyLeft);
    bool LButtonUp();
    // The frame of a drag in progress, to be shown.
    std::optional<AreaRect> DragFrame() const;
    // Button, press and drag state back to rest (a camera switch).
    void CancelDrag();

    int m_nCamera = -1;
    int m_nMode = kModeNone;
    int m_bEditEnabled = 0;
    uint8_t m_bButtonDown = 0;
    int m_bPressValid = 0;
    int m_bDragged = 0;
    int m_nDeleted = -1;

private:
    AreaRect Ordered(int x, int y) const;
    void Clamp(int& x, int& y) const;

    MotionAreaSet m_Areas;
    int m_StartX = 0, m_StartY = 0;
    AreaRect m_rcDrag;
    int m_Width = 352, m_Height = 240;
};

}  // namespace oku::client::motion
