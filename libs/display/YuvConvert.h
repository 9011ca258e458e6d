// Packed YUV 4:2:2 (YUY2, UYVY) to RGB555 with BT.601 studio-range factors in units of 1/64.
// Each colour is clamped to 0..31 on its own, so inputs outside the nominal ranges never spill into
// the neighbouring field. The AVX2 and SSE2 paths and the scalar reference give the same bits for every
// input; the widest path the processor has is chosen at run time.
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

enum class ConvertPath : uint8_t {
    Scalar,
    Sse2,  // 8 pixels a step
    Avx2,  // 16 pixels a step
};

// The path convertToRgb555 takes on this processor.
ConvertPath bestConvertPath();
const char* convertPathName(ConvertPath path);

// convertToRgb555 through a given path; a path this processor or build lacks falls back to the best
// one below it.
bool convertToRgb555On(ConvertPath path, YuvLayout layout, const uint8_t* src, uint8_t* dst, int pitch,
                       int width, int height);

// True when convertToRgb555 runs a vector path on this processor.
bool hasVectorPath();

}  // namespace oku::display
