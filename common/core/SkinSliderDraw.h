// The skin slider's own drawing, without a window system: the colours it derives from one face colour,
// and the thumb and channel drawn as pixels of named shades on a canvas the size of the control. The
// widget maps the shades to colours and puts the canvas on screen; tests read the pixels.
//
// Lines follow the classic GDI rules: a line leaves out its end point; rectangles cover left..right-1
// and top..bottom-1.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Win32Types.h"

namespace oku::slider {

// c + by per channel, except that a channel which would pass 255 keeps its value.
COLORREF Lighten(COLORREF c, int by = 51);
// c - by per channel, except that a channel below `by` keeps its value.
COLORREF Darken(COLORREF c, int by = 51);
// a + (b - a) / 2 per channel, rounded down.
COLORREF Midpoint(COLORREF a, COLORREF b);

// The system colours the control starts from.
struct SystemColours {
    COLORREF buttonFace;
    COLORREF window;
    COLORREF highlight;
    COLORREF buttonShadow;
    COLORREF darkShadow;
    COLORREF buttonHighlight;
    COLORREF windowFrame;
};

enum Shade : uint8_t {
    kNone = 0,  // not drawn
    kOutline,   // the thumb's outline (window frame colour)
    kFace,
    kLight1,
    kLight2,
    kDark1,
    kDark2,
    kChannel,
    kChannelOutline,
    kChannelUpper,
    kChannelLower,
    kBackground,
    kShadeCount,
};

struct SliderColours {
    COLORREF face = 0;
    COLORREF channel = 0;
    COLORREF selection = 0;
    COLORREF light1 = 0, light2 = 0, dark1 = 0, dark2 = 0;
    COLORREF channelOutline = 0;
    COLORREF channelUpper = 0;
    COLORREF channelLower = 0;
    COLORREF windowFrame = 0;
    COLORREF background = 0;

    static SliderColours FromSystem(const SystemColours& system);
    // Takes a new face colour and derives the four shades from it.
    void SetFace(COLORREF c);
    // The colours of a pressed thumb: the face one shade darker, the shades derived from that.
    SliderColours Pressed() const;
    COLORREF Of(Shade shade) const;
};

struct Point {
    int x, y;
};

// l, t inclusive; r, b exclusive.
struct Box {
    int l, t, r, b;
    int Width() const { return r - l; }
    int Height() const { return b - t; }
};

// Pixels of the control, each a shade.
class Canvas {
public:
    Canvas(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    Shade At(int x, int y) const;  // kNone outside
    void Set(int x, int y, Shade s);
    int Count(Shade s) const;

    void Fill(const Box& box, Shade s);
    // From point to point, each segment without its end point.
    void Polyline(const std::vector<Point>& points, Shade pen);
    // Fills the 4-connected area around `seed` up to pixels of the `border` shade.
    void FloodFill(Point seed, Shade border, Shade fill);
    // Outline on the box's edge pixels in `pen` (kNone: none), interior in `brush`; the rounded form
    // (corners of 2 x 2) leaves the four corner pixels out.
    void Rectangle(const Box& box, Shade pen, Shade brush, bool rounded = false);

private:
    void Segment(Point a, Point b, Shade pen);

    int width_;
    int height_;
    std::vector<Shade> pixels_;
};

// Which side the trackbar's ticks are on, which sets the thumb's shape.
enum class TickSide { Both, TopOrLeft, Default };

// The thumb in `thumb`. A thumb narrower than high belongs to a horizontal trackbar, one at least as
// wide as high to a vertical one. A disabled control draws no grip.
void DrawThumb(Canvas& canvas, Box thumb, TickSide side, bool enabled);

// The skin slider's raised channel; `rangeSet` when the range's minimum or maximum is not 0.
void DrawChannel(Canvas& canvas, Box channel, bool rangeSet);
// The colour slider's channel: the same raised channel, rounded in both orientations.
void DrawColorChannel(Canvas& canvas, Box channel, bool rangeSet);

}  // namespace oku::slider
