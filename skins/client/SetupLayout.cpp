// The set-up pages' control rectangles, kept in code as one table with a region per page.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "skins/client/ClientLayout.h"

namespace {

constexpr int kRectsPerPage = 150;
constexpr int kPageInts = kRectsPerPage * 4;
constexpr int kBaseInts = 24;  // the base frame: six rectangles

enum Region : int {
    kRegionSystem,
    kRegionCamera,
    kRegionMotion,
    kRegionSensor,
    kRegionUser,
    kRegionAlarm,
    kRegionOutput,
    kRegionSchedule,
    kRegions
};

struct Rect {
    int x, y, w, h;
};

class CSetupLayout {
public:
    CSetupLayout() { std::memset(m_Table, 0, sizeof m_Table); }
    virtual ~CSetupLayout() = default;

    int* Base() { return m_Table; }
    int* Page(int region) { return m_Table + kBaseInts + region * kPageInts; }

private:
    int m_Table[kBaseInts + kRegions * kPageInts];
};

CSetupLayout g_Layout;

class Filler {
public:
    explicit Filler(int* page) : m_Page(page) {}

    void Set(int k, Rect r) const {
        if (k < 0 || k >= kRectsPerPage) return;
        int* p = m_Page + 4 * k;
        p[0] = r.x, p[1] = r.y, p[2] = r.w, p[3] = r.h;
    }
    void Zero() const { std::memset(m_Page, 0, sizeof(int) * kPageInts); }

    // The camera frame, the 16 camera buttons in two rows of eight and the title picture.
    void Shared(int titleRect = 17) const {
        Set(0, {5, 10, 440, 120});
        for (int k = 0; k < 16; ++k) Set(1 + k, {18 + 52 * (k % 8), 32 + 42 * (k / 8), 50, 40});
        Set(titleRect, {475, 50, 187, 43});
    }
    // A group: its frame, then its controls as rows of labelled fields inside it.
    void Group(int first, int last, Rect frame, int rowHeight = 25, int columns = 1) const {
        Set(first, frame);
        const int n = last - first;
        const int colWidth = (frame.w - 20) / columns;
        for (int i = 0; i < n; ++i) {
            const int col = i % columns, row = i / columns;
            Set(first + 1 + i,
                {frame.x + 10 + col * colWidth, frame.y + 20 + row * rowHeight, colWidth - 6, rowHeight - 5});
        }
    }
    // A grid of cells inside an already placed frame.
    void Grid(int first, int count, int perRow, int x, int y, int w, int h, int dx, int dy) const {
        for (int k = 0; k < count; ++k) Set(first + k, {x + dx * (k % perRow), y + dy * (k / perRow), w, h});
    }

private:
    int* m_Page;
};

bool In(int v, std::initializer_list<int> set) {
    for (int s : set)
        if (s == v) return true;
    return false;
}

void FillSystem(int variant) {
    const Filler f(g_Layout.Page(kRegionSystem));
    f.Shared();
    // Groups 21-62 sit lower on the full variant; groups 71-117 lower on the variants with a site group.
    const int dy = variant == 7 ? 10 : 0;
    const int dy2 = In(variant, {0, 1, 2, 5}) ? 5 : 0;
    const bool wide = In(variant, {0, 1, 3, 7});  // 21-33 and 51-56 rather than 21-24 and 31-32
    const bool site = variant <= 4 || variant == 6 || variant == 7;
    const bool display = variant <= 2 || variant >= 5;              // 74-76
    const bool spot = variant <= 2 || variant >= 5;                 // 101-117
    const bool etc = variant >= 3 && variant <= 7 && variant != 5;  // 121-126
    if (site) {
        if (wide) {
            f.Group(21, 33, {5, 135 + dy, 338, 110}, 20, 2);
            f.Group(51, 56, {5, 355 + dy, 338, 60}, 20, 2);
            f.Group(61, 63, {5, 420 + dy, 338, 50}, 20, 2);
        } else {
            f.Group(21, 24, {5, 135 + dy, 338, 110}, 25);
            f.Set(31, {5, 250 + dy, 338, 90});
            f.Set(32, {40, 290 + dy, 250, 20});
            f.Set(61, {5, 420 + dy, 338, 50});
            f.Set(62, {40, 440 + dy, 250, 20});
        }
        f.Group(41, 47, {5, 345 + dy, 338, 125}, 20, 2);
    }
    f.Group(71, display ? 76 : 73, {348, 135 + dy2, 338, 64}, 20, 3);
    f.Set(81, {348, 255 + dy2, 338, 125});
    f.Set(82, {365, 275 + dy2, 250, 20});
    f.Set(83, {365, 300 + dy2, 250, 20});
    f.Set(84, {355, 330 + dy2, 150, 20});
    f.Set(85, {520, 335 + dy2, 80, 160});
    f.Set(86, {610, 330 + dy2, 40, 20});
    f.Set(87, {355, 360 + dy2, 150, 20});
    f.Set(88, {520, 365 + dy2, 80, 160});
    f.Set(89, {610, 360 + dy2, 40, 20});
    if (spot) {
        f.Set(101, {348, 385 + dy2, 338, 90});
        f.Grid(102, 16, 8, 359, 405 + dy2, 38, 30, 40, 32);
    }
    if (etc) f.Group(121, 126, {348, 480, 338, 30}, 20, 5);
}

void FillCamera(int variant) {
    const Filler f(g_Layout.Page(kRegionCamera));
    f.Shared();
    f.Set(21, {5, 135, 680, 369});
    // The page shifts and widens some of these: the same-setting check (22), hide screen and
    // "Advanced.." (23), the title label and edit (32, 33), "Use" and "Setup" (42, 43), the record
    // row's labels and quality combo (65, 66, 68, 70) and four of the mode buttons (85-87).
    f.Set(22, {15, 152, 280, 2});
    f.Set(23, {370, 150, 90, 22});
    f.Set(31, {345, 178, 330, 66});
    f.Set(32, {340, 207, 50, 20});
    f.Set(33, {435, 209, 160, 20});
    f.Set(34, {612, 203, 42, 25});
    f.Set(41, {15, 178, 320, 66});
    f.Set(42, {50, 205, 60, 22});
    f.Set(43, {200, 203, 65, 26});
    // The record row under the schedule; the capability's variant writes its frame and the speed and
    // pre/post fields, the plain one the resolution and quality fields too.
    f.Set(61, {10, 474, 670, 26});
    if (variant != 8) {
        f.Set(62, {16, 478, 62, 20});
        f.Set(63, {80, 476, 80, 22});
        f.Set(64, {168, 478, 45, 20});
        f.Set(65, {225, 476, 90, 22});
    }
    f.Set(66, {328, 475, 35, 20});
    f.Set(67, {370, 476, 45, 22});
    f.Set(68, {421, 473, 65, 20});
    f.Set(69, {486, 476, 45, 22});
    f.Set(70, {538, 473, 72, 20});
    f.Set(71, {614, 476, 46, 22});
    f.Set(81, {10, 250, 670, 225});
    f.Grid(82, 3, 3, 40, 272, 90, 26, 100, 0);
    f.Set(85, {340, 272, 95, 26});
    f.Set(86, {447, 272, 95, 26});
    f.Set(87, {553, 272, 95, 26});
    f.Set(88, {40, 305, 620, 165});
    f.Grid(90, 8, 4, 160, 270, 120, 22, 130, 28);
}

void FillMotion() {
    const Filler f(g_Layout.Page(kRegionMotion));
    f.Shared();
    // The "Set" group: same-setting check, then the sensitivity and rate rows (the page moves these
    // entries down by 30 and widens or narrows them by 20).
    f.Set(21, {5, 135, 338, 185});
    f.Set(22, {20, 150, 300, 20});
    f.Set(31, {20, 165, 80, 20});
    f.Set(32, {100, 165, 200, 24});
    f.Set(33, {305, 167, 30, 20});
    f.Set(34, {93, 187, 20, 16});
    f.Set(35, {283, 187, 20, 16});
    f.Set(41, {20, 225, 80, 20});
    f.Set(42, {100, 225, 200, 24});
    f.Set(43, {305, 227, 30, 20});
    f.Set(44, {100, 250, 40, 16});
    f.Set(45, {265, 250, 40, 16});
    // The preview, right of the groups.
    f.Set(23, {350, 150, 352, 240});
    // "Add" and "Delete" groups with their buttons, the test button under the preview.
    f.Set(51, {20, 350, 140, 30});
    f.Set(52, {20, 390, 140, 30});
    f.Set(53, {190, 350, 140, 30});
    f.Set(54, {190, 390, 140, 30});
    f.Set(55, {350, 405, 140, 30});
    f.Set(56, {5, 325, 165, 110});
    f.Set(57, {175, 300, 168, 110});
    f.Set(82, {560, 405, 95, 30});
}

void FillSensor(int variant) {
    const Filler f(g_Layout.Page(kRegionSensor));
    f.Shared();
    f.Set(21, {5, 135, 680, 360});
    const int shift = variant == 11 ? 10 : 0;
    // Location and type (31-37; 136-145 with the UVV group under it): the use check, then the location
    // label, edit and key, then the type label and list. The page moves the labels 30 pixels left.
    const auto location = [&](int first, int y) {
        f.Set(first, {15, y, 420, 165});
        f.Set(first + 1, {35, y + 28, 70, 24});
        f.Set(first + 2, {65, y + 70, 100, 22});
        f.Set(first + 3, {170, y + 68, 170, 26});
        f.Set(first + 4, {350, y + 68, 42, 25});
        f.Set(first + 5, {65, y + 112, 100, 22});
        f.Set(first + 6, {170, y + 110, 170, 26});
    };
    location(31, 158 + shift);
    f.Set(51, {448, 185 + shift, 225, 210});
    f.Grid(52, 16, 4, 458, 210 + shift, 50, 40, 52, 45);
    if (variant == 10) {
        f.Group(71, 92, {15, 320, 420, 170}, 20, 3);
        return;
    }
    if (variant == 11) {
        f.Group(101, 107, {15, 320, 420, 80}, 20, 3);
        f.Grid(111, 16, 8, 25, 405, 48, 30, 50, 34);
    } else {
        f.Set(101, {15, 320, 420, 80});
        f.Set(102, {25, 340, 200, 20});
        f.Grid(111, 17, 8, 25, 365, 48, 24, 50, 28);
    }
    location(136, 158 + shift);
    f.Set(143, {15, 333 + shift, 420, 70});
    f.Set(144, {40, 360 + shift, 140, 24});
    f.Set(145, {190, 360 + shift, 140, 24});
}

void FillUser() {
    const Filler f(g_Layout.Page(kRegionUser));
    f.Set(0, {5, 100, 680, 320});
    f.Set(1, {20, 130, 650, 270});
    f.Set(2, {475, 50, 187, 43});
    f.Set(3, {5, 45, 440, 50});
    f.Set(11, {130, 440, 100, 30});
    f.Set(12, {270, 440, 100, 30});
    f.Set(13, {400, 440, 100, 30});
}

void FillAlarm() {
    const Filler f(g_Layout.Page(kRegionAlarm));
    f.Shared();
    // The schedule group: the hour grid (29) over the slider row (22-26) and the Use/UnUse buttons.
    f.Set(21, {5, 135, 690, 245});
    f.Set(29, {40, 157, 622, 167});
    f.Set(22, {40, 335, 260, 24});
    f.Set(23, {40, 358, 20, 16});
    f.Set(24, {282, 358, 20, 16});
    f.Set(25, {310, 337, 30, 20});
    f.Set(26, {342, 337, 30, 20});
    f.Set(27, {480, 335, 85, 28});
    f.Set(28, {577, 335, 85, 28});
    f.Set(41, {5, 385, 165, 50});
    f.Set(42, {20, 406, 60, 20});
    f.Set(51, {5, 440, 165, 50});
    f.Set(52, {20, 461, 60, 20});
    f.Group(61, 64, {348, 135, 338, 110}, 25);
    // The target list (75) with Add, Mod and Del beside it.
    f.Set(71, {175, 385, 520, 105});
    f.Set(72, {600, 402, 85, 26});
    f.Set(73, {600, 431, 85, 26});
    f.Set(74, {600, 460, 85, 26});
    f.Set(75, {185, 402, 405, 82});
}

void FillOutput() {
    const Filler f(g_Layout.Page(kRegionOutput));
    f.Zero();
    f.Set(0, {5, 10, 440, 120});
    for (int k = 0; k < 16; ++k) f.Set(1 + k, {18 + 52 * (k % 8), 32 + 42 * (k / 8), 50, 40});
    f.Set(21, {5, 135, 680, 360});
    f.Set(22, {475, 50, 187, 43});
    // Type: the three mode buttons (24, 25, 30), the schedule's labels and pickers (26-29; the page
    // moves them right and widens the labels), the contact type (81, 82).
    f.Set(23, {15, 158, 430, 132});
    f.Set(24, {30, 183, 125, 30});
    f.Set(25, {165, 183, 125, 30});
    f.Set(30, {300, 183, 125, 30});
    f.Set(26, {30, 228, 60, 22});
    f.Set(27, {95, 226, 80, 26});
    f.Set(28, {190, 228, 60, 22});
    f.Set(29, {250, 226, 80, 26});
    f.Set(81, {30, 258, 90, 22});
    f.Set(82, {125, 256, 110, 26});
    // Co-work input and dwell time: frame, slider, its end labels, "Time" and the value.
    f.Set(33, {15, 300, 430, 125});
    f.Set(34, {30, 355, 400, 30});
    f.Set(35, {30, 387, 60, 18});
    f.Set(36, {385, 387, 50, 18});
    f.Set(37, {30, 325, 50, 22});
    f.Set(38, {85, 325, 90, 22});
    // The inputs: the kind list above their frame (moved 20 right and widened 50 by the page).
    f.Set(80, {440, 155, 170, 24});
    f.Set(43, {460, 182, 225, 196});
    f.Grid(44, 16, 4, 470, 200, 48, 38, 50, 43);
    f.Grid(63, 10, 2, 460, 390, 105, 20, 115, 20);
}

void FillSchedule() {
    const Filler f(g_Layout.Page(kRegionSchedule));
    f.Zero();
    f.Set(0, {15, 30, 420, 80});
    f.Set(1, {475, 50, 187, 43});
    f.Set(2, {460, 100, 180, 20});
    f.Set(3, {15, 130, 670, 300});
    f.Set(4, {25, 150, 650, 270});
    f.Set(5, {225, 440, 80, 30});
    f.Set(6, {325, 440, 80, 30});
    f.Set(7, {425, 440, 80, 30});
}

void FillBase() {
    constexpr int base[kBaseInts] = {42, 51, 0, 0, 720, 576, 0, 0, 0, 5, 0, 0,
                                     0,  5,  0, 0, 0,   5,   0, 5, 0, 5, 0, 5};
    std::memcpy(g_Layout.Base(), base, sizeof base);
}

}  // namespace

extern "C" int* Get_SetupControl_Position(unsigned int selector, int variant) {
    const int v = variant & 0xFF;
    switch (selector & 0xFF) {
        case 0:
            FillSystem(v);
            return g_Layout.Page(kRegionSystem);
        case 1:
            FillCamera(v);
            return g_Layout.Page(kRegionCamera);
        case 2:
            FillMotion();
            return g_Layout.Page(kRegionMotion);
        case 3:
            FillSensor(v);
            return g_Layout.Page(kRegionSensor);
        case 4:
            FillUser();
            return g_Layout.Page(kRegionUser);
        case 5:
            FillAlarm();
            return g_Layout.Page(kRegionAlarm);
        case 6:
            FillBase();
            return g_Layout.Base();
        case 30:
            FillOutput();
            return g_Layout.Page(kRegionOutput);
        case 31:
            FillSchedule();
            return g_Layout.Page(kRegionSchedule);
        default:
            // No table: the caller gets its own value back, as the exported function always did.
            return reinterpret_cast<int*>(static_cast<intptr_t>(variant));
    }
}
