#include <gtest/gtest.h>

#include <set>

#include "common/core/SkinSliderDraw.h"

using namespace oku::slider;

TEST(SkinSliderDraw, ShadesOfTheFaceKeepAChannelThatWouldOverflow) {
    SliderColours c;
    c.SetFace(RGB(230, 230, 230));
    EXPECT_EQ(c.light1, RGB(230, 230, 230));  // 281 would pass 255: the value stays
    EXPECT_EQ(c.light2, RGB(230, 230, 230));
    EXPECT_EQ(c.dark1, RGB(179, 179, 179));
    EXPECT_EQ(c.dark2, RGB(128, 128, 128));
    c.SetFace(RGB(40, 200, 40));
    EXPECT_EQ(c.dark1, RGB(40, 149, 40));  // 40 is below 51: kept, not clamped to 0
    EXPECT_EQ(c.light1, RGB(91, 251, 91));
    EXPECT_EQ(c.light2, RGB(142, 251, 142));  // 302 would pass 255

    EXPECT_EQ(Midpoint(RGB(10, 0, 100), RGB(5, 3, 200)), RGB(7, 1, 150));  // rounded down both ways
    const SystemColours system{RGB(212, 208, 200), RGB(255, 255, 255), RGB(10, 36, 106), RGB(128, 128, 128),
                               RGB(64, 64, 64),    RGB(255, 255, 255), RGB(0, 0, 0)};
    const SliderColours s = SliderColours::FromSystem(system);
    EXPECT_EQ(s.channelOutline, RGB(96, 96, 96));
    EXPECT_EQ(s.channelUpper, RGB(170, 168, 164));
    EXPECT_EQ(s.channelLower, RGB(255, 255, 255));
    EXPECT_EQ(s.Of(kOutline), RGB(0, 0, 0));
    const SliderColours pressed = s.Pressed();
    EXPECT_EQ(pressed.face, RGB(161, 157, 149));
    EXPECT_EQ(pressed.dark1, Darken(pressed.face));
    EXPECT_EQ(s.face, RGB(212, 208, 200));  // the control's own colours stay
}

namespace {
// Columns between the thumb's left frame and its right edge that carry `shade` in the middle row.
int gripColumns(const Canvas& c, const Box& th, Shade shade) {
    int n = 0;
    for (int x = th.l + 2; x < th.r - 1; ++x) n += c.At(x, (th.t + th.b) / 2) == shade;
    return n;
}
}  // namespace

TEST(SkinSliderDraw, GripLinesGrowWithTheThumb) {
    struct Case {
        int width;
        bool enabled;
        int light, dark;
    } cases[] = {{5, true, 0, 0}, {9, true, 2, 2}, {10, true, 4, 3}, {10, false, 0, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.width);
        Canvas c(40, 40);
        const Box th{4, 4, 4 + k.width, 28};  // narrower than high: a horizontal trackbar's thumb
        DrawThumb(c, th, TickSide::Both, k.enabled);
        EXPECT_EQ(gripColumns(c, th, kLight1), k.light);
        EXPECT_EQ(gripColumns(c, th, kDark2), k.dark);
    }
}

TEST(SkinSliderDraw, PointedThumbsStayInsideTheirOutline) {
    struct Case {
        Box th;
        TickSide side;
        Point outside;  // beside the point
        Point tip;
    } cases[] = {
        {{0, 0, 11, 21}, TickSide::Default, {0, 20}, {5, 20}},   // horizontal, points down
        {{0, 0, 11, 21}, TickSide::TopOrLeft, {0, 0}, {5, 0}},   // horizontal, points up
        {{0, 0, 21, 11}, TickSide::Default, {20, 0}, {20, 5}},   // vertical, points right
        {{0, 0, 21, 11}, TickSide::TopOrLeft, {0, 10}, {0, 5}},  // vertical, points left
    };
    for (const auto& k : cases) {
        Canvas c(30, 30);
        DrawThumb(c, k.th, k.side, true);
        EXPECT_EQ(c.At(k.outside.x, k.outside.y), kNone);
        EXPECT_NE(c.At(k.tip.x, k.tip.y), kNone);
        EXPECT_GT(c.Count(kFace), 30);
        // Nothing beyond the thumb's rectangle.
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 30; ++x) {
                if (x >= k.th.r || y >= k.th.b) {
                    ASSERT_EQ(c.At(x, y), kNone) << x << "," << y;
                }
            }
        }
    }
}

TEST(SkinSliderDraw, ChannelsOfBothControls) {
    // A horizontal channel with a range: a body of channel colour between an upper and a lower edge.
    Canvas h(120, 20);
    DrawChannel(h, {5, 6, 115, 14}, true);
    EXPECT_EQ(h.At(60, 9), kChannel);
    EXPECT_EQ(h.At(60, 8), kChannelOutline);
    EXPECT_EQ(h.At(60, 7), kChannelUpper);
    EXPECT_EQ(h.At(60, 12), kChannelLower);
    EXPECT_EQ(h.At(60, 5), kNone);

    // Vertical: the skin slider needs a body wider than 3, the colour slider one longer than 3.
    Canvas wide(20, 120), narrow(20, 120), narrowColour(20, 120);
    DrawChannel(wide, {6, 5, 14, 115}, false);
    DrawChannel(narrow, {8, 5, 13, 115}, false);
    DrawColorChannel(narrowColour, {8, 5, 13, 115}, false);
    EXPECT_EQ(wide.At(9, 60), kChannel);
    EXPECT_EQ(narrow.Count(kChannel), 0);
    EXPECT_EQ(narrowColour.At(10, 60), kChannel);

    // Too thin for a body: only the edges.
    Canvas thin(120, 20);
    DrawChannel(thin, {5, 8, 115, 12}, true);
    EXPECT_EQ(thin.Count(kChannel), 0);
    EXPECT_GT(thin.Count(kChannelUpper), 0);
}
