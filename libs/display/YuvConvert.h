// Packed YUV 4:2:2 (YUY2, UYVY) to RGB555 with BT.601 studio-range factors in units of 1/64.
// Each colour is clamped to 0..31 on its own, so inputs outside the nominal ranges never spill into
// the neighbouring field. The SSE2 path and the scalar reference give the same bits for every input.
#pragma once

#include <cstdint>

namespace oku::display {

enum class YuvLayout : uint8_t {
    Yuy2,  // Y0 U Y1 V
    Uyvy,  // U Y0 V Y1
};

// One pixel: b | g << 5 | r << 10, bit 15 clear.
uint16_t yuvToRgb555(int y, int u, int v);

// Converts `height` rows of `width` pixels. Source rows are packed (2 × width bytes each); destination
// rows start `pitch` bytes apart. Any even width from 2 up, any alignment. Returns false and writes
// nothing for a null buffer, an odd or non-positive width, a non-positive height or a pitch shorter
// than a row.
bool convertToRgb555(YuvLayout layout, const uint8_t* src, uint8_t* dst, int pitch, int width, int height);

// The plain per-pixel routine the vector path is checked against.
bool convertToRgb555Scalar(YuvLayout layout, const uint8_t* src, uint8_t* dst, int pitch, int width,
                           int height);

// True when convertToRgb555 runs 8 pixels a step with SSE2 on this build.
bool hasVectorPath();

}  // namespace oku::display
