// Colours of recording reasons, shared by the time bar and the time table: a reason byte chooses one of
// nine pens by its bits; a reason with none of those bits keeps the pen chosen before it.
#pragma once

#include <cstdint>

#include "platform/Win32Types.h"

namespace oku::search {

constexpr int kReasonPens = 9;
constexpr COLORREF kReasonColours[kReasonPens] = {
    RGB(253, 243, 119),  // 0: sound
    RGB(104, 116, 198),  // 1: the first pen of every drawing
    RGB(114, 143, 147),  // 2
    RGB(142, 89, 159),   // 3
    RGB(176, 107, 100),  // 4
    RGB(51, 138, 95),    // 5
    RGB(152, 56, 36),    // 6: 0x20 on recorders that announce the third tab
    RGB(250, 40, 90),    // 7: 0x30 on those recorders
    RGB(120, 230, 70),   // 8: 0x40 on those recorders
};
constexpr int kFirstPen = 1;

// The pen for `reason`; `last` is the pen chosen before. `thirdTab`: the recorder announced the third
// tab, which gives reasons 0x20, 0x30 and 0x40 colours of their own.
int ReasonPen(uint8_t reason, bool thirdTab, int last);

// Where the controls read recording reasons: the reader's map of the day (minutes) or of the 24-minute
// window (seconds), by camera, row and column; 0 outside the map.
class ReasonSource {
public:
    virtual ~ReasonSource() = default;
    virtual uint8_t RecordedReason(int camera, int row, int column) const = 0;
    // The recorder announced the third tab (remote mode).
    virtual bool ThirdTab() const = 0;
};

// One vertical line of a reason drawing: x, from y0 up to y1 (excluded), in a pen.
struct ReasonLine {
    int x;
    int y0;
    int y1;
    int pen;
    bool operator==(const ReasonLine&) const = default;
};

}  // namespace oku::search
