/*
 * Checks the pane tables for both layouts, then drives one SplitView through mode changes,
 * selections and sequence steps. The second test is a single chain: its expectations rest on the
 * mode, page and selected camera left by the calls before them, so its steps cannot be reordered.
 */
#include <gtest/gtest.h>

#include "outside/display/SplitView.h"

using oku::display::SplitView;

namespace {
std::vector<int> shown(const SplitView& v) {
    uint8_t s[16];
    v.status(s);
    std::vector<int> cams;
    for (int n = 0; n < 16; ++n)
        if (s[n]) cams.push_back(n);
    return cams;
}
}  // namespace

TEST(SplitLayout, EveryPaneOfEveryModeLiesInsideTheViewAndPanesDoNotOverlap) {
    using namespace oku::display;
    for (int layout : {kLayoutNormal, kLayoutFull}) {
        const int w = layout == kLayoutFull ? 1024 : 720, h = layout == kLayoutFull ? 768 : 576;
        for (int mode = 1; mode < kSplitModes; ++mode) {
            int area = 0;
            for (int a = 0; a < kSplitPanes[mode]; ++a) {
                RECT r = paneRect(layout, mode, a);
                ASSERT_GT(r.right, r.left) << mode << "/" << a;
                ASSERT_TRUE(r.left > 0 && r.top > 0 && r.right < w && r.bottom < h) << mode << "/" << a;
                for (int b = 0; b < a; ++b) {
                    RECT q = paneRect(layout, mode, b);
                    // Two rectangles are apart when one ends at or before the start of the other
                    // on either axis, so panes that only touch would pass.
                    EXPECT_TRUE(r.right <= q.left || q.right <= r.left || r.bottom <= q.top ||
                                q.bottom <= r.top)
                        << "mode " << mode << " panes " << a << " and " << b;
                }
                PaneCells c = paneCells(mode, a);
                area += (c.c1 - c.c0 + 1) * (c.r1 - c.r0 + 1);
            }
            // With no overlap, a cell count equal to the whole grid means no gap either: mode 2
            // gives 4 + 5 = 9 cells on its 3 x 3 grid.
            EXPECT_EQ(area, splitGrid(mode) * splitGrid(mode)) << "mode " << mode << " covers its grid";
        }
    }
    EXPECT_EQ(paneRect(kLayoutNormal, 1, 4).right, 0);  // beyond the mode's panes
    EXPECT_EQ(paneRect(2, 7, 0).right, 0);
}

TEST(SplitView, PagesFollowTheSelectedCameraAndTheSequence) {
    SplitView v;
    v.setMode(1);
    EXPECT_EQ(shown(v), (std::vector<int>{0, 1, 2, 3}));
    v.select(9);  // page 2 of the 4-pane split
    EXPECT_EQ(v.page(), 2);
    EXPECT_EQ(shown(v), (std::vector<int>{8, 9, 10, 11}));
    EXPECT_EQ(v.paneOfCamera(9), 1);
    EXPECT_EQ(v.paneOfCamera(0), -1);

    v.setMode(2);  // six panes: pages 0-5, 6-11, 12-15
    EXPECT_EQ(v.page(), 1);
    v.step();
    EXPECT_EQ(shown(v), (std::vector<int>{12, 13, 14, 15}));
    // Pane 4 of page 2 would be camera 2 * 6 + 4 = 16, one past the last.
    EXPECT_EQ(v.cameraInPane(4), -1);
    v.step();
    EXPECT_EQ(v.page(), 0);

    v.setMode(7);
    EXPECT_EQ(shown(v).size(), 16u);
    v.step();
    EXPECT_EQ(v.page(), 0);

    // One pane: the sequence walks the cameras in use.
    uint8_t use[16] = {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    v.setInUse(use);
    v.setMode(0);
    v.select(3);
    v.step();
    // Cameras 4 to 13 are not in use, so the step from 3 goes to 14; the next one passes 15 and
    // wraps to 0.
    EXPECT_EQ(v.selected(), 14);
    v.step();
    EXPECT_EQ(v.selected(), 0);
    EXPECT_EQ(shown(v), std::vector<int>{0});

    v.setMode(8);
    v.select(16);
    EXPECT_EQ(v.mode(), 0);
    EXPECT_EQ(v.selected(), 0);
}
