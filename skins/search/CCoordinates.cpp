/*
 * Fills the search skin's coordinate table from three constant lists of rectangles and one of
 * colours, and hands it out as a flat run of ints. The constructor copies each rectangle to the
 * slot its index names and leaves the other slots 0. Value() then treats the four member arrays as
 * one sequence, and the exported C function copies that sequence into a caller's buffer. The
 * layout is therefore fixed by member order and rectangle index, not by the order of rows in the
 * lists: moving a row changes nothing, while changing its index moves its position.
 */
#include "skins/search/CCoordinates.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

// The index is written out because the lists have gaps: kAreas jumps from 11 to 100 and kDialogs
// from 69 to 80.
struct RectValue {
    int index;  // rectangle number inside its array
    int x, y, w, h;
};

// The search window's buttons and controls.
constexpr RectValue kControls[] = {
    {0, 825, 278, 42, 26},
    {1, 870, 278, 42, 26},
    {2, 122, 660, 30, 30},
    {3, 52, 696, 30, 30},
    {4, 87, 696, 30, 30},
    {5, 122, 696, 30, 30},
    {6, 87, 619, 56, 12},
    {7, 915, 278, 42, 26},
    {8, 825, 495, 42, 26},
    {9, 870, 465, 42, 26},
    {10, 870, 525, 42, 26},
    {11, 915, 495, 42, 26},
    {12, 825, 525, 42, 26},
    {13, 825, 465, 42, 26},
    {14, 915, 465, 42, 26},
    {15, 915, 525, 42, 26},
    {16, 70, 655, 72, 17},
    {17, 70, 684, 72, 17},
    {18, 70, 702, 72, 17},
    {19, 70, 720, 72, 17},
    {20, 70, 738, 72, 17},
    {21, 825, 436, 42, 19},
    {22, 870, 436, 42, 19},
    {23, 870, 495, 42, 24},
    {24, 915, 436, 42, 19},
    {25, 825, 321, 42, 26},
    {26, 870, 321, 42, 26},
    {27, 641, 618, 58, 15},
    {28, 698, 618, 59, 15},
    {29, 825, 364, 42, 26},
    {30, 870, 364, 42, 26},
    {31, 915, 321, 42, 26},
    {32, 147, 618, 58, 15},
    {33, 998, 699, 17, 60},
    {34, 148, 640, 600, 20},
    {35, 40, 684, 20, 71},
    {36, 829, 590, 124, 22},
    {37, 840, 60, 96, 33},
    {38, 817, 635, 140, 120},
    {39, 148, 671, 600, 84},
};

// Window areas and pop-up placements. 5 is the time bar's geometry (label height, row height, bar
// offset, bar height), 8 the camera buttons' text rectangle, 9 the lamp row (x, y, gap).
constexpr RectValue kAreas[] = {
    {0, 0, 0, 1024, 768},
    {1, 0, 0, 35, 611},
    {2, 35, 0, 989, 35},
    {3, 755, 35, 269, 576},
    {4, 0, 611, 1024, 157},
    {5, 14, 18, 19, 8},
    {6, 840, 197, 96, 33},
    {7, 348, 619, 102, 12},
    {8, 47, 0, 25, 17},
    {9, 840, 100, 4, 0},
    {10, 848, 128, 86, 66},
    {11, 35, 35, 720, 576},
    {100, 768, 545, 212, 182},
    {101, 780, 443, 244, 324},
    {102, 500, 500, 232, 162},
    {103, 777, 520, 214, 135},
    {104, 0, 0, 820, 715},
    {105, 0, 0, 380, 70},
};

// Controls of the search program's dialogs.
constexpr RectValue kDialogs[] = {
    {0, 10, 10, 795, 620},
    {1, 10, 640, 630, 33},
    {2, 650, 640, 60, 33},
    {3, 715, 640, 60, 33},
    {4, 0, 0, 802, 680},
    {5, 12, 112, 424, 77},
    {6, 37, 140, 67, 33},
    {7, 117, 140, 67, 33},
    {8, 197, 140, 67, 33},
    {9, 345, 142, 80, 120},
    {10, 275, 147, 70, 17},
    {11, 456, 198, 328, 385},
    {12, 44, 230, 355, 242},
    {13, 56, 480, 170, 17},
    {14, 236, 480, 140, 17},
    {15, 42, 37, 71, 17},
    {16, 46, 69, 65, 17},
    {17, 134, 30, 44, 124},
    {18, 134, 64, 44, 124},
    {19, 243, 30, 44, 126},
    {20, 243, 64, 44, 124},
    {21, 356, 64, 47, 27},
    {22, 356, 30, 47, 27},
    {23, 190, 37, 45, 17},
    {24, 297, 37, 45, 17},
    {25, 190, 69, 70, 17},
    {26, 297, 69, 70, 17},
    {27, 12, 8, 424, 95},
    {28, 12, 496, 424, 85},
    {29, 50, 536, 53, 36},
    {30, 125, 536, 53, 36},
    {31, 275, 536, 53, 36},
    {32, 350, 536, 53, 36},
    {33, 200, 536, 53, 36},
    {34, 456, 7, 195, 182},
    {35, 475, 107, 40, 17},
    {36, 475, 133, 40, 17},
    {37, 475, 159, 40, 17},
    {38, 478, 32, 67, 33},
    {39, 560, 32, 80, 33},
    {40, 495, 75, 81, 21},
    {41, 525, 104, 108, 22},
    {42, 525, 130, 108, 22},
    {43, 525, 156, 108, 22},
    {44, 656, 12, 128, 177},
    {45, 180, 510, 220, 18},
    {46, 35, 33, 80, 24},
    {47, 35, 57, 80, 24},
    {48, 35, 127, 80, 25},
    {49, 35, 151, 80, 25},
    {50, 12, 8, 120, 87},
    {51, 12, 102, 120, 87},
    {52, 140, 8, 298, 181},
    {53, 456, 12, 328, 177},
    {54, 153, 100, 70, 17},
    {55, 157, 139, 70, 17},
    {56, 235, 94, 44, 124},
    {57, 235, 133, 44, 124},
    {58, 330, 94, 44, 124},
    {59, 330, 133, 44, 124},
    {60, 285, 100, 30, 17},
    {61, 380, 100, 40, 17},
    {62, 285, 139, 30, 17},
    {63, 380, 139, 40, 17},
    {64, 315, 45, 66, 32},
    {65, 235, 45, 66, 32},
    {66, 165, 50, 70, 30},
    {67, 149, 18, 20, 8},
    {68, 376, 480, 50, 17},
    {69, 100, 510, 80, 17},
    {80, 10, 10, 50, 50},
    {81, 70, 10, 300, 50},
};

// COLORREF values, 0x00BBGGRR.
constexpr int kColours[] = {
    0xFFFFFF,  // 0
    0x000000,  // 1
    0x9DA5B1,  // 2
    0xC8D0D4,  // 3
    0xABABAB,  // 4
    0x93989B,  // 5
    0xFFFFFF,  // 6
    0xABABAB,  // 7
    0x94999C,  // 8
    0x000000,  // 9
    0x000000,  // 10
    0xFFFFFF,  // 11
};

// Rectangle i fills ints 4i to 4i + 3. Area 9, {840, 100, 4, 0}, goes to m_Areas[36] to [39],
// which Value() gives at positions 636 to 639. An index must stay below N / 4, that is 150 for
// controls and areas and 300 for dialogs. If two rows share an index, the later one wins.
template <size_t N, size_t M>
void store(int (&array)[N], const RectValue (&values)[M]) {
    for (const auto& r : values) {
        int* p = array + 4 * r.index;
        p[0] = r.x;
        p[1] = r.y;
        p[2] = r.w;
        p[3] = r.h;
    }
}

}  // namespace

// The empty braces zero the arrays first. The gaps between indexes rely on this, as store()
// touches only the slots it has rows for.
CCoordinates::CCoordinates() : m_Controls{}, m_Areas{}, m_Dialogs{}, m_Colours{} {
    store(m_Controls, kControls);
    store(m_Areas, kAreas);
    store(m_Dialogs, kDialogs);
    // Copies 12 colours into 50 slots, and the rest stay 0. kColours must not grow beyond 50
    // entries.
    std::copy(std::begin(kColours), std::end(kColours), m_Colours);
}

// Memberwise copying is enough, since the members are plain int arrays and own nothing.
CCoordinates::CCoordinates(const CCoordinates&) = default;
CCoordinates& CCoordinates::operator=(const CCoordinates&) = default;
// Being virtual, it gives each object the one hidden pointer that the header's static_assert
// counts besides the 2450 ints.
CCoordinates::~CCoordinates() = default;

// Walks the arrays in member order, taking off the size of each one passed. Position 2403 becomes
// 1803, then 1203, then 3, and so gives m_Colours[3], 0xC8D0D4.
int CCoordinates::Value(int position) const {
    if (position < 0 || position >= kCount) return 0;
    const int* arrays[] = {m_Controls, m_Areas, m_Dialogs, m_Colours};
    // Must match the array sizes in the header and add up to kCount (600 + 600 + 1200 + 50 =
    // 2450).
    const int sizes[] = {600, 600, 1200, 50};
    for (int a = 0; a < 4; ++a) {
        if (position < sizes[a]) return arrays[a][position];
        position -= sizes[a];
    }
    return 0;
}

// Returns the full count whatever was copied, so a caller can pass null to learn the size first. A
// capacity of 10 fills ten ints and still returns 2450; a zero or negative capacity writes
// nothing.
extern "C" int32_t oku_SearchSkin_coordinates(int32_t* out, int32_t capacity) {
    CCoordinates c;
    if (out)
        for (int32_t i = 0; i < capacity && i < CCoordinates::kCount; ++i) out[i] = c.Value(i);
    return CCoordinates::kCount;
}
