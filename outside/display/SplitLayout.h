// The split layouts of the live view: which grid cells each pane of each split mode covers, the pane
// rectangles in the normal (720 x 576) and full-screen (1024 x 768) views, and which cameras a page of
// a split shows. Plain C++, shared by the overlay window and the programs that keep pane tables.
#pragma once

#include <cstdint>

#include "platform/Win32Types.h"

namespace oku::display {

inline constexpr int kSplitModes = 8;
inline constexpr int kViewCameras = 16;
// Panes of split modes 0-7.
inline constexpr int kSplitPanes[kSplitModes] = {1, 4, 6, 8, 9, 10, 13, 16};

enum ViewLayout : int { kLayoutNormal = 0, kLayoutFull = 1 };

// Grid cells covered by a pane: columns c0-c1 and rows r0-r1, inclusive.
struct PaneCells {
    uint8_t c0, c1, r0, r1;
};

// Side of the grid a split mode is drawn on: 3 for modes 2 (6 panes) and 4 (9), else 4.
constexpr int splitGrid(int mode) {
    return mode == 2 || mode == 4 ? 3 : 4;
}

constexpr int splitPanes(int mode) {
    return mode >= 0 && mode < kSplitModes ? kSplitPanes[mode] : 0;
}

// The cells of pane `pane` of split mode `mode` (1 to 7; mode 0 has rectangles of its own).
constexpr PaneCells paneCells(int mode, int pane) {
    auto cell = [](int c, int r) { return PaneCells{uint8_t(c), uint8_t(c), uint8_t(r), uint8_t(r)}; };
    switch (mode) {
        case 1:  // 4: quarters
            return PaneCells{uint8_t(pane % 2 * 2), uint8_t(pane % 2 * 2 + 1), uint8_t(pane / 2 * 2),
                             uint8_t(pane / 2 * 2 + 1)};
        case 2:  // 6: one large, five small on the 3 x 3 grid
            if (pane == 0) return PaneCells{0, 1, 0, 1};
            if (pane <= 2) return cell(2, pane - 1);
            return cell(pane - 3, 2);
        case 3:  // 8: one 3 x 3 block, seven small around it
            if (pane == 0) return PaneCells{0, 2, 0, 2};
            if (pane <= 3) return cell(3, pane - 1);
            return cell(pane - 4, 3);
        case 4:  // 9
            return cell(pane % 3, pane / 3);
        case 5:  // 10: two large over two rows of four
            if (pane < 2) return PaneCells{uint8_t(pane * 2), uint8_t(pane * 2 + 1), 0, 1};
            return cell((pane - 2) % 4, 2 + (pane - 2) / 4);
        case 6:  // 13: one large in the middle
            if (pane == 0) return PaneCells{1, 2, 1, 2};
            if (pane <= 4) return cell(pane - 1, 0);
            if (pane <= 8) return cell((pane - 5) % 2 * 3, 1 + (pane - 5) / 2);
            return cell(pane - 9, 3);
        default:  // 16
            return cell(pane % 4, pane / 4);
    }
}

// The rectangle (left, top, right, bottom) of pane `pane` of `mode` in `layout`; mode 0 has three
// (whole view, centred half, centred larger), every other mode one per pane. An empty rectangle for
// anything outside the tables.
constexpr RECT paneRect(int layout, int mode, int pane) {
    if (layout != kLayoutNormal && layout != kLayoutFull) return RECT{};
    const bool full = layout == kLayoutFull;
    if (mode == 0) {
        constexpr RECT normal[3] = {{2, 2, 718, 574}, {182, 146, 538, 430}, {88, 70, 648, 502}};
        constexpr RECT whole = {3, 3, 1021, 765};
        if (pane < 0 || pane > 2) return RECT{};
        return full ? whole : normal[pane];
    }
    if (mode < 1 || mode >= kSplitModes || pane < 0 || pane >= kSplitPanes[mode]) return RECT{};
    constexpr int normal4x[5] = {0, 180, 360, 540, 720}, normal4y[5] = {0, 144, 288, 432, 576};
    constexpr int normal3x[4] = {0, 240, 480, 720}, normal3y[4] = {0, 192, 384, 576};
    constexpr int full4x[5] = {0, 256, 512, 768, 1024}, full4y[5] = {0, 192, 384, 576, 768};
    constexpr int full3x[4] = {0, 341, 683, 1024}, full3y[4] = {0, 256, 512, 768};
    const bool three = splitGrid(mode) == 3;
    const int* xs = full ? (three ? full3x : full4x) : (three ? normal3x : normal4x);
    const int* ys = full ? (three ? full3y : full4y) : (three ? normal3y : normal4y);
    const int inset = full ? 3 : 2;
    const PaneCells c = paneCells(mode, pane);
    return RECT{xs[c.c0] + inset, ys[c.r0] + inset, xs[c.c1 + 1] - inset, ys[c.r1 + 1] - inset};
}

// Pages: camera n is on page n / panes, in pane n % panes.
constexpr int pageCount(int mode) {
    const int panes = splitPanes(mode);
    return panes ? (kViewCameras + panes - 1) / panes : 0;
}
constexpr int pageOf(int mode, int camera) {
    const int panes = splitPanes(mode);
    return panes && camera >= 0 && camera < kViewCameras ? camera / panes : -1;
}
constexpr int paneOf(int mode, int camera) {
    const int panes = splitPanes(mode);
    return panes && camera >= 0 && camera < kViewCameras ? camera % panes : -1;
}
// The camera a pane of a page shows, or -1 when the page has fewer cameras than panes.
constexpr int cameraAt(int mode, int page, int pane) {
    const int panes = splitPanes(mode);
    if (!panes || page < 0 || pane < 0 || pane >= panes) return -1;
    const int camera = page * panes + pane;
    return camera < kViewCameras ? camera : -1;
}

}  // namespace oku::display
