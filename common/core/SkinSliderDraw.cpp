/*
 * Derives the slider's shades from a few colours and paints thumb and channel as shade numbers.
 * The Draw functions hand boxes and point lists to Canvas, where Polyline goes through Segment to
 * Set, which drops pixels outside the canvas. Shapes are painted back to front: an outline must be
 * closed before its flood fill, and highlights follow the fill because a later pixel replaces an
 * earlier one. SliderColours stays apart from the canvas, so the same pixels can be shown in
 * normal or pressed colours.
 */
#include "common/core/SkinSliderDraw.h"

#include <algorithm>
#include <cstdlib>

namespace oku::slider {
namespace {

COLORREF perChannel(COLORREF a, COLORREF b, int (*f)(int, int)) {
    return RGB(uint8_t(f(GetRValue(a), GetRValue(b))), uint8_t(f(GetGValue(a), GetGValue(b))),
               uint8_t(f(GetBValue(a), GetBValue(b))));
}

}  // namespace

COLORREF Lighten(COLORREF c, int by) {
    // A channel that would overflow is kept, not clamped: with by = 51, 204 becomes 255 but 205
    // stays 205. A very light face therefore gets light shades equal to itself.
    auto up = [by](int v) { return v + by > 255 ? v : v + by; };
    return RGB(uint8_t(up(GetRValue(c))), uint8_t(up(GetGValue(c))), uint8_t(up(GetBValue(c))));
}

COLORREF Darken(COLORREF c, int by) {
    // With by = 51, 51 becomes 0 while 50 stays 50; the subtraction cannot go below 0.
    auto down = [by](int v) { return v < by ? v : v - by; };
    return RGB(uint8_t(down(GetRValue(c))), uint8_t(down(GetGValue(c))), uint8_t(down(GetBValue(c))));
}

COLORREF Midpoint(COLORREF a, COLORREF b) {
    // Integer division rounds toward zero; "rounded down" needs the floor for a darker second colour.
    return perChannel(a, b, [](int x, int y) {
        const int d = y - x;
        // With x = 10 and y = 5, d is -5 and the result is 10 - 3 = 7; a plain d / 2 would give 8.
        return x + (d >= 0 ? d / 2 : -((-d + 1) / 2));
    });
}

SliderColours SliderColours::FromSystem(const SystemColours& s) {
    SliderColours c;
    c.channel = s.window;
    c.selection = s.highlight;
    c.channelOutline = Midpoint(s.buttonShadow, s.darkShadow);
    c.channelUpper = Midpoint(s.buttonFace, s.buttonShadow);
    c.channelLower = s.buttonHighlight;
    c.windowFrame = s.windowFrame;
    c.SetFace(s.buttonFace);
    return c;
}

// light2 and dark2 are steps from light1 and dark1, so the order counts. A face channel of 192
// gives 243 and again 243 (294 would pass 255), then 141 and 90.
void SliderColours::SetFace(COLORREF c) {
    face = c;
    light1 = Lighten(face);
    light2 = Lighten(light1);
    dark1 = Darken(face);
    dark2 = Darken(dark1);
}

SliderColours SliderColours::Pressed() const {
    SliderColours p = *this;
    // Going through SetFace moves the edge shades along with the face: 192 becomes 141, with
    // light1 192 and dark1 90. The channel colours keep their values.
    p.SetFace(Darken(face));
    return p;
}

COLORREF SliderColours::Of(Shade shade) const {
    switch (shade) {
        case kOutline:
            return windowFrame;
        case kFace:
            return face;
        case kLight1:
            return light1;
        case kLight2:
            return light2;
        case kDark1:
            return dark1;
        case kDark2:
            return dark2;
        case kChannel:
            return channel;
        case kChannelOutline:
            return channelOutline;
        case kChannelUpper:
            return channelUpper;
        case kChannelLower:
            return channelLower;
        case kBackground:
            return background;
        // kNone lands here too, and 0 is also black, so a caller must test for kNone itself to
        // tell undrawn pixels from black ones.
        default:
            return 0;
    }
}

// Negative sizes become 0 before the multiplication, since a negative int turned into size_t would
// ask for a huge buffer. pixels_ is declared after both sizes and so is built from the clamped
// values.
Canvas::Canvas(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(size_t(width_) * size_t(height_), kNone) {}

Shade Canvas::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return kNone;
    return pixels_[size_t(y) * size_t(width_) + size_t(x)];
}

void Canvas::Set(int x, int y, Shade s) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[size_t(y) * size_t(width_) + size_t(x)] = s;
}

int Canvas::Count(Shade s) const {
    return int(std::count(pixels_.begin(), pixels_.end(), s));
}

void Canvas::Fill(const Box& box, Shade s) {
    // The limits are clipped before the loops, so an empty or inverted box paints nothing.
    // Rectangle relies on this for boxes too thin to have an interior.
    for (int y = std::max(box.t, 0); y < std::min(box.b, height_); ++y)
        for (int x = std::max(box.l, 0); x < std::min(box.r, width_); ++x) Set(x, y, s);
}

void Canvas::Segment(Point a, Point b, Shade pen) {
    // Bresenham from a towards b, b itself left out.
    const int dx = std::abs(b.x - a.x), sx = a.x < b.x ? 1 : -1;
    const int dy = -std::abs(b.y - a.y), sy = a.y < b.y ? 1 : -1;
    int err = dx + dy;
    int x = a.x, y = a.y;
    while (x != b.x || y != b.y) {
        Set(x, y, pen);
        // Taken once, before either test, so that one pass may step in x, in y or in both. From
        // (0,0) to (4,2) err starts at 2 and the pixels are (0,0), (1,1), (2,1) and (3,2).
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// Each joint is painted as the start of the next segment, so the list's last point is the one left
// out. A single point paints nothing.
void Canvas::Polyline(const std::vector<Point>& points, Shade pen) {
    for (size_t i = 1; i < points.size(); ++i) Segment(points[i - 1], points[i], pen);
}

void Canvas::FloodFill(Point seed, Shade border, Shade fill) {
    // At answers kNone outside the canvas, which need not be the border shade, so the seed's range
    // is tested as well.
    if (At(seed.x, seed.y) == border || seed.x < 0 || seed.y < 0 || seed.x >= width_ || seed.y >= height_)
        return;
    // A filled pixel does not stop the fill unless it has the border shade; without these marks
    // neighbours would push each other for ever. The explicit stack keeps a large area from
    // exhausting the call stack.
    std::vector<uint8_t> seen(pixels_.size(), 0);
    std::vector<Point> todo{seed};
    while (!todo.empty()) {
        const Point p = todo.back();
        todo.pop_back();
        if (p.x < 0 || p.y < 0 || p.x >= width_ || p.y >= height_) continue;
        const size_t i = size_t(p.y) * size_t(width_) + size_t(p.x);
        // Whatever is not border gets overwritten, so a gap in the outline would let the fill run
        // out over the canvas.
        if (seen[i] || pixels_[i] == border) continue;
        seen[i] = 1;
        pixels_[i] = fill;
        todo.push_back({p.x + 1, p.y});
        todo.push_back({p.x - 1, p.y});
        todo.push_back({p.x, p.y + 1});
        todo.push_back({p.x, p.y - 1});
    }
}

void Canvas::Rectangle(const Box& box, Shade pen, Shade brush, bool rounded) {
    if (box.Width() <= 0 || box.Height() <= 0) return;
    if (pen == kNone) {
        if (brush != kNone) Fill(box, brush);
    } else {
        if (brush != kNone) Fill({box.l + 1, box.t + 1, box.r - 1, box.b - 1}, brush);
        Fill({box.l, box.t, box.r, box.t + 1}, pen);
        Fill({box.l, box.b - 1, box.r, box.b}, pen);
        Fill({box.l, box.t, box.l + 1, box.b}, pen);
        Fill({box.r - 1, box.t, box.r, box.b}, pen);
    }
    // The edges cover the corners, so the corners are cleared last. This also erases what was
    // there before the rectangle.
    if (rounded) {
        for (Point p : {Point{box.l, box.t}, Point{box.r - 1, box.t}, Point{box.l, box.b - 1},
                        Point{box.r - 1, box.b - 1}})
            Set(p.x, p.y, kNone);
    }
}

namespace {

// A frame one pixel inside the thumb: light on top and left, dark on bottom and right.
void frame3d(Canvas& c, const Box& in) {
    c.Fill({in.l, in.t, in.r - 1, in.t + 1}, kLight1);
    c.Fill({in.l, in.t, in.l + 1, in.b - 1}, kLight1);
    c.Fill({in.r - 1, in.t, in.r, in.b}, kDark1);
    c.Fill({in.l, in.b - 1, in.r, in.b}, kDark1);
    // The corners come last because the edges overlap there: lightest at top left, darkest at
    // bottom right, plain face where light meets dark.
    c.Set(in.l, in.t, kLight2);
    c.Set(in.r - 1, in.t, kFace);
    c.Set(in.r - 1, in.b - 1, kDark2);
    c.Set(in.l, in.b - 1, kFace);
}

// Takes the points by value because it appends the first one again; that closes the ring and
// paints the last vertex. The list must not be empty, and the seed must lie inside the ring or the
// fill spreads outside it.
void outline(Canvas& c, std::vector<Point> points, Point seed) {
    points.push_back(points.front());
    c.Polyline(points, kOutline);
    c.FloodFill(seed, kOutline, kFace);
}

// The lines run along the thumb's long side, four pixels per pair. With shortSide 10 the light
// ones are at offsets 1, 3, 5 and 7 and the dark ones at 2, 4 and 6; the first pair's extra dark
// line fills the gap between the pairs.
void grip(Canvas& c, const Box& w, bool horizontal, int shortSide) {
    const int l = w.l, t = w.t, r = w.r, b = w.b;
    const int count = shortSide > 9 ? 2 : 1;  // pairs of light lines
    for (int i = 0; i < count; ++i) {
        const int o = 4 * i;
        if (horizontal) {
            c.Polyline({{l + 1 + o, t + 5}, {l + 1 + o, b - 5}}, kLight1);
            c.Polyline({{l + 3 + o, t + 5}, {l + 3 + o, b - 5}}, kLight1);
            c.Polyline({{l + 2 + o, t + 5}, {l + 2 + o, b - 4}}, kDark2);
            if (i == 0) c.Polyline({{l + 4, t + 5}, {l + 4, b - 4}}, kDark2);
            c.Set(l + 1 + o, t + 4, kLight2);
            c.Set(l + 3 + o, t + 4, kLight2);
        } else {
            c.Polyline({{l + 5, t + 1 + o}, {r - 5, t + 1 + o}}, kLight1);
            c.Polyline({{l + 5, t + 3 + o}, {r - 5, t + 3 + o}}, kLight1);
            c.Polyline({{l + 5, t + 2 + o}, {r - 4, t + 2 + o}}, kDark2);
            if (i == 0) c.Polyline({{l + 5, t + 4}, {r - 4, t + 4}}, kDark2);
            c.Set(l + 4, t + 1 + o, kLight2);
            c.Set(l + 4, t + 3 + o, kLight2);
        }
    }
}

}  // namespace

// Picks a rounded box or an outline pointing up, down, left or right, shades over it, and shrinks
// w to the area left for the grip, moved away from the tip.
void DrawThumb(Canvas& c, Box th, TickSide side, bool enabled) {
    const int l = th.l, t = th.t, r = th.r, b = th.b;
    if (th.Width() <= 0 || th.Height() <= 0) return;
    const bool horizontal = th.Width() < th.Height();
    // The depth of the point, taken from the short side so that its slopes are true diagonals. A
    // side of 11 gives 5 and a tip three pixels wide, a side of 10 a tip of two.
    const int half = horizontal ? th.Width() / 2 : th.Height() / 2;
    const int shortSide = horizontal ? th.Width() : th.Height();
    const Point seed{l + half, t + half};
    Box w = th;
    auto shrink = [&w](int dl, int dt, int dr, int db) {
        w.l += dl;
        w.t += dt;
        w.r -= dr;
        w.b -= db;
    };

    if (side == TickSide::Both) {
        c.Rectangle(th, kOutline, kFace, true);
        frame3d(c, {l + 1, t + 1, r - 1, b - 1});
        shrink(1, 1, 1, 1);
    } else if (horizontal && side == TickSide::TopOrLeft) {
        outline(c,
                {{l, t + half - 1},
                 {l, b - 2},
                 {l + 1, b - 1},
                 {r - 2, b - 1},
                 {r - 1, b - 2},
                 {r - 1, t + half - 1},
                 {r - half, t},
                 {l + half - 1, t}},
                seed);
        // At five pixels or fewer the outline and its face fill are all that is drawn.
        if (shortSide > 5) {
            c.Polyline({{l + 1, t + half}, {l + 1, b - 2}}, kLight1);
            c.Polyline({{r - half, t + 1}, {r - half - 2, t + 1}}, kLight1);
            c.Polyline({{l + 1, t + half - 1}, {l + half, t}}, kLight2);
            // Ends just before (r - half, t + 1), which keeps the light pixel painted there above.
            c.Polyline({{l + 2, b - 2}, {r - 2, b - 2}, {r - 2, t + half - 1}, {r - half, t + 1}}, kDark1);
        }
        shrink(1, 2, 1, 0);
    } else if (horizontal) {
        outline(c,
                {{l, t + 1},
                 {l, b - half},
                 {l + half - 1, b - 1},
                 {r - half, b - 1},
                 {r - 1, b - half},
                 {r - 1, t + 1},
                 {r - 2, t},
                 {l, t}},
                seed);
        if (shortSide > 5) {
            c.Set(l + 1, t + 1, kLight2);
            c.Polyline({{l + 1, t + 2}, {l + 1, b - half + 1}}, kLight1);
            c.Polyline({{l + 2, t + 1}, {r - 2, t + 1}}, kLight1);
            c.Polyline({{l + 2, b - half + 1}, {l + half - 1, b - 2}, {r - half, b - 2}}, kDark1);
            c.Polyline({{r - 2, b - half - 1}, {r - 2, t + 1}}, kDark1);
            c.Polyline({{r - half, b - 2}, {r - 1, b - half - 1}}, kDark2);
        }
        shrink(1, 0, 1, 2);
    } else if (side == TickSide::TopOrLeft) {
        outline(c,
                {{l + half - 1, t},
                 {l, t + half - 1},
                 {l, b - half},
                 {l + half - 1, b - 1},
                 {r - 2, b - 1},
                 {r - 1, b - 2},
                 {r - 1, t + 1},
                 {r - 2, t},
                 {l + half - 2, t}},
                seed);
        c.Polyline({{l + 1, t + half - 1}, {l + half, t}}, kLight2);
        c.Polyline({{l + 1, t + half + 1}, {l + 1, t + half - 1}}, kLight1);
        c.Polyline({{l + half, t + 1}, {r - 2, t + 1}}, kLight1);
        c.Polyline({{l + 2, b - half + 1}, {l + half - 1, b - 2}, {r - 2, b - 2}, {r - 2, t + 1}}, kDark1);
        shrink(2, 1, 0, 0);
    } else {
        outline(c,
                {{l, t + 1},
                 {l, b - 2},
                 {l + 1, b - 1},
                 {r - half, b - 1},
                 {r - 1, b - half},
                 {r - 1, t + half - 1},
                 {r - half, t},
                 {l, t}},
                seed);
        c.Polyline({{l + 1, b - 2}, {l + 1, t + 1}, {r - half + 1, t + 1}}, kLight1);
        c.Set(l + 1, t + 1, kLight2);
        c.Polyline({{l + 2, b - 2}, {r - half, b - 2}}, kDark1);
        c.Polyline({{r - 2, t + half}, {r - 2, t + half - 1}, {r - half, t + 1}}, kDark1);
        // Starts on the pixel where the bottom line stopped, so the dark edge has no gap.
        c.Polyline({{r - half, b - 2}, {r - 1, b - half - 1}}, kDark2);
        shrink(0, 1, 1, 0);
    }

    if (enabled && shortSide > 5) grip(c, w, horizontal, shortSide);
}

namespace {

// ch is a copy, narrowed first and widened again for the edge lines. A horizontal box with t = 0
// and b = 8 gets its rectangle on rows 1 to 6 and the lines on rows 0 and 7; with rangeSet both
// move one row inwards.
void raisedChannel(Canvas& c, Box ch, bool rangeSet, bool roundedBoth) {
    const bool vertical = ch.Width() < ch.Height();
    if (rangeSet) {
        ch.t += 1;
        ch.b -= 1;
    }
    if (vertical) {
        ch.l += 1;
        ch.r -= 1;
        ch.b += 1;
    } else {
        ch.t += 1;
        ch.b -= 1;
    }
    // The colour slider tests the channel's length, the plain one its thickness after the inset: a
    // horizontal box 5 high is down to 3 here and gets the edge lines alone.
    if (roundedBoth) {
        if ((vertical ? ch.Height() : ch.Width()) > 3) c.Rectangle(ch, kChannelOutline, kChannel, true);
    } else if (!vertical && ch.Height() > 3) {
        c.Rectangle(ch, kChannelOutline, kChannel, true);
    } else if (vertical && ch.Width() > 3) {
        c.Rectangle(ch, kChannelOutline, kChannel, false);
    }
    // b stays as it is: being exclusive, it already names the row below the rectangle, where the
    // lower line goes.
    ch.l -= 1;
    ch.t -= 1;
    ch.r += 1;
    const int l = ch.l, t = ch.t, r = ch.r, b = ch.b;
    // The two lines pass through the corner pixels that a rounded rectangle has cleared, so they
    // must come after it.
    c.Polyline({{l, b - 2}, {l, t + 2}, {l + 2, t}, {r - 2, t}}, kChannelUpper);
    c.Polyline(
        {{l + 1, b - 1}, {l + 2, b}, {r - 2, b}, {r - 2, b - 1}, {r - 1, b - 1}, {r - 1, t + 2}, {r - 3, t}},
        kChannelLower);
}

}  // namespace

void DrawChannel(Canvas& c, Box channel, bool rangeSet) {
    raisedChannel(c, channel, rangeSet, false);
}

void DrawColorChannel(Canvas& c, Box channel, bool rangeSet) {
    raisedChannel(c, channel, rangeSet, true);
}

}  // namespace oku::slider
