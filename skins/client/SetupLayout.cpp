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
    f.Set(22, {15, 155, 100, 20});
    f.Set(23, {120, 153, 200, 22});
    f.Group(31, 34, {15, 180, 320, 65}, 20, 2);
    f.Group(41, 43, {345, 180, 330, 65}, 20, 2);
    if (variant == 8) {
        f.Set(61, {15, 480, 660, 20});
        for (int k = 66; k <= 71; ++k) f.Set(k, {15 + 110 * (k - 66), 480, 100, 20});
    } else {
        f.Set(61, {345, 150, 330, 25});
        for (int k = 62; k <= 71; ++k)
            f.Set(k, {350 + 65 * ((k - 62) % 5), 152 + 12 * ((k - 62) / 5), 60, 10});
    }
    f.Set(81, {10, 250, 670, 225});
    f.Grid(82, 7, 1, 20, 270, 120, 22, 0, 28);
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
    f.Group(31, 37, {15, 150 + shift, 420, 165}, 25);
    f.Set(51, {448, 190 + shift, 225, 190});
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
    f.Group(136, 145, {448, 385 + shift, 225, 105}, 20, 3);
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
    f.Group(21, 29, {5, 135, 338, 230}, 25);
    f.Group(41, 42, {5, 370, 338, 60}, 25);
    f.Group(51, 52, {5, 435, 338, 60}, 25);
    f.Group(61, 64, {348, 135, 338, 110}, 25);
    f.Group(71, 75, {348, 250, 338, 245}, 45);
}

void FillOutput() {
    const Filler f(g_Layout.Page(kRegionOutput));
    f.Zero();
    f.Set(0, {5, 10, 440, 120});
    for (int k = 0; k < 16; ++k) f.Set(1 + k, {18 + 52 * (k % 8), 32 + 42 * (k / 8), 50, 40});
    f.Set(21, {5, 135, 450, 360});
    f.Set(22, {475, 50, 187, 43});
    f.Grid(23, 8, 4, 15, 155, 100, 20, 108, 25);
    f.Grid(33, 6, 3, 15, 215, 140, 20, 145, 25);
    f.Set(43, {460, 180, 225, 190});
    f.Grid(44, 16, 4, 470, 200, 48, 38, 50, 43);
    f.Grid(63, 10, 2, 15, 270, 210, 22, 220, 28);
    f.Group(80, 82, {460, 380, 225, 115}, 30);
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
