/*
 * The first matching bit in a fixed order picks a pen, then three exact reason values override it.
 */
#include "search/core/ReasonColours.h"

namespace oku::search {

int ReasonPen(uint8_t reason, bool thirdTab, int last) {
    int pen = last;
    if (reason & 0x80)
        pen = 0;
    else if (reason & 0x01)
        pen = 1;
    else if (reason & 0x08)
        pen = 2;
    else if (reason & 0x10)
        pen = 3;
    else if (reason & 0x02)
        pen = reason & 0x04 ? 3 : 4;
    else if (reason & 0x04)
        pen = 5;
    // Without the third tab 0x30 gives 4, although its bit 0x10 chose 3 above; 0x20 would
    // otherwise keep `last`.
    switch (reason) {
        case 0x20:
            return thirdTab ? 6 : 1;
        case 0x30:
            return thirdTab ? 7 : 4;
        case 0x40:
            return thirdTab ? 8 : 4;
        default:
            return pen;
    }
}

}  // namespace oku::search
