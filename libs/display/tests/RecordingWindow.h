// Test window that records every drawing call instead of painting pixels.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "libs/display/DrawSink.h"
#include "platform/Endpoint.h"

namespace oku::display::testing {

// One recorded call. Fields that do not belong to the kind keep their defaults, so check kind
// before reading them.
struct DrawOp {
    enum Kind { Fill, Image, Text, Frame } kind;
    RECT rect{};  // Fill, Frame, Image (destination)
    COLORREF colour = 0;
    int x = 0, y = 0;  // Text
    std::string text;
    SourceRect src;                // Image
    int width = 0, height = 0;     // Image
    std::vector<uint16_t> pixels;  // Image, bottom-up as given
    int penWidth = 0;              // Frame
};

class RecordingWindow : public DisplayWindow, public DrawSink {
public:
    explicit RecordingWindow(int width = 640, int height = 480) : width_(width), height_(height) {
        endpoint_.open("", [](const WindowMessage&) -> int64_t { return 0; });
    }

    uint32_t handle() const override { return endpoint_.id(); }
    RECT clientRect() const override { return RECT{0, 0, width_, height_}; }
    DrawSink& beginDraw() override {
        // Begin raises the depth and end lowers it, so a balanced sequence leaves 0 and a missing
        // endDraw leaves a positive number.
        ++depth;
        return *this;
    }
    void endDraw() override {
        --depth;
        ++draws;
    }

    // The braces fill DrawOp by position (kind, rect, colour), so reordering its first members
    // would break these calls.
    void fillRect(const RECT& r, COLORREF c) override { ops.push_back({DrawOp::Fill, r, c}); }
    void drawImage(const uint16_t* p, int w, int h, const SourceRect& src, const RECT& dst) override {
        DrawOp op{DrawOp::Image, dst};
        op.src = src;
        op.width = w;
        op.height = h;
        // Copies all w * h pixels, so the record stays valid when the caller reuses its buffer.
        // The cast makes the product size_t rather than int.
        op.pixels.assign(p, p + static_cast<size_t>(w) * h);
        ops.push_back(std::move(op));
    }
    void drawText(int x, int y, std::string_view text, COLORREF c) override {
        DrawOp op{DrawOp::Text, {}, c};
        op.x = x;
        op.y = y;
        op.text = std::string(text);
        ops.push_back(std::move(op));
    }
    void frameRect(const RECT& r, COLORREF pen, int penWidth) override {
        DrawOp op{DrawOp::Frame, r, pen};
        op.penWidth = penWidth;
        ops.push_back(std::move(op));
    }

    // Calls in the order they arrived, accumulated over all draws; nothing in this class clears
    // them.
    std::vector<DrawOp> ops;
    int depth = 0;  // beginDraw without endDraw
    // Counts sessions at endDraw, so one still open is not included.
    int draws = 0;

private:
    Endpoint endpoint_;
    int width_, height_;
};

}  // namespace oku::display::testing
