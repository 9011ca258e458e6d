// What the display object draws into, in place of a window and its device context: a few GDI-like
// primitives in window coordinates. The Qt widget paints them with QPainter; tests record them.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Win32Types.h"

namespace oku::display {

// A part of an image: x, y from its top-left corner, width and height.
struct SourceRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const SourceRect&) const = default;
};

class DrawSink {
public:
    virtual ~DrawSink() = default;

    virtual void fillRect(const RECT& r, COLORREF colour) = 0;
    // `pixels`: a bottom-up RGB555 image, `width` × `height`, rows packed. The part `src` (top-down
    // coordinates) is stretched into `dst`.
    virtual void drawImage(const uint16_t* pixels, int width, int height, const SourceRect& src,
                           const RECT& dst) = 0;
    // A code page 949 text with its cell's top-left corner at (x, y), transparent background.
    virtual void drawText(int x, int y, std::string_view text, COLORREF colour) = 0;
    // A rectangle outline with a solid pen; nothing filled.
    virtual void frameRect(const RECT& r, COLORREF pen, int penWidth) = 0;
};

// The window a display draws into.
class DisplayWindow {
public:
    virtual ~DisplayWindow() = default;

    // The "window handle" other programs see: an endpoint id that exists while the window does.
    virtual uint32_t handle() const = 0;
    virtual RECT clientRect() const = 0;
    // The window's device context for one drawing call; endDraw shows what was drawn.
    virtual DrawSink& beginDraw() = 0;
    virtual void endDraw() = 0;
};

}  // namespace oku::display
