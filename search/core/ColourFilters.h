// Colour adjustment of a decoded picture in place of its YUV bytes: brightness, contrast, sharpness,
// hue and saturation over packed 4:2:2 pictures ('UYVY': U Y0 V Y1, 'YUY2': Y0 U Y1 V; width x 2 bytes
// a row, top row first). Luminance results are kept within 16..235. Each filter reads `source` and
// writes `target` (they may be the same buffer except for sharpness) and does nothing for another
// fourcc, an odd width or an empty picture.
#pragma once

#include <cstdint>

namespace oku::search::colour {

inline constexpr int kLumaMin = 16;
inline constexpr int kLumaMax = 235;

// Slider ranges of the colour dialog.
inline constexpr int kBrightnessRange = 150;
inline constexpr int kContrastRange = 150;
inline constexpr int kSharpnessRange = 5;
inline constexpr int kHueRange = 360;
inline constexpr int kSaturationRange = 100;

// Target Y = source Y + amount; only luminance bytes are written.
void AdjustBrightness(const uint8_t* source, uint8_t* target, int width, int height, uint32_t fourcc,
                      int amount);
// Target Y = c + amount x (c - 128) / 128 (integer, truncating towards zero).
void AdjustContrast(const uint8_t* source, uint8_t* target, int width, int height, uint32_t fourcc,
                    int amount);
// Inner pixels' Y from the 3 x 3 neighbourhood: 0 -1 0 / -1 5 -1 / 0 -1 0 for an amount of 0 or more,
// 1 3 1 / 3 4 3 / 1 3 1 divided by 20 below 0. Border pixels and chroma of the target stay.
// `source` and `target` must be different buffers.
void AdjustSharpness(const uint8_t* source, uint8_t* target, int width, int height, uint32_t fourcc,
                     int amount);
// Hue turned by the factor 1 + hue / 360 and saturation by 1 + saturation / 100 through the hue,
// saturation and intensity model; nothing outside -360..360 and -100..100. 'UYVY' treats each group as
// one pixel of the mean luminance, writes U, V and Y0 and raises the intensity by 1 %; 'YUY2' does
// each pixel by itself, the second pixel's chroma being the one kept.
void AdjustHueSaturation(const uint8_t* source, uint8_t* target, int width, int height, uint32_t fourcc,
                         int hue, int saturation);

// The colour dialog's preview of one slider setting over a base picture, with two work buffers of the
// picture's size (width x height x 2 bytes): the base copied into A, hue and saturation from the base
// into A, brightness from the base into A, contrast on A in place, then |sharpness| passes that
// alternate between A and B. Returns the buffer that holds the result: 0 for A, 1 for B.
struct ColourSettings {
    int brightness = 0;
    int contrast = 0;
    int sharpness = 0;
    int hue = 0;
    int saturation = 0;
};
int ComposePreview(const uint8_t* base, uint8_t* bufferA, uint8_t* bufferB, int width, int height,
                   uint32_t fourcc, const ColourSettings& settings);

}  // namespace oku::search::colour
