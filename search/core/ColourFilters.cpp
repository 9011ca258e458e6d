/*
 * Changes brightness, contrast, sharpness, hue and saturation directly on packed 4:2:2 bytes,
 * where two neighbouring pixels share one U and one V. Brightness, contrast and sharpness touch
 * luminance bytes alone; hue and saturation take a pixel through RGB to hue, saturation and
 * intensity and back. ComposePreview chains the steps over two buffers, and its order counts:
 * contrast reads what brightness wrote, and each sharpness pass reads the result before it.
 */
#include "search/core/ColourFilters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/core/ImageFile.h"

namespace oku::search::colour {

namespace {

constexpr double kDegrees = 57.29577951;     // per radian
constexpr double kRadians = 0.017453293;     // per degree
constexpr double kUyvyIntensity = 1.01;      // 'UYVY' also brightens by 1 %

// Offset of the first luminance byte of a group; -1 for a fourcc the filters leave alone.
int LumaOffset(uint32_t fourcc) {
    if (fourcc == oku::image::kFourccUyvy) return 1;
    if (fourcc == oku::image::kFourccYuy2) return 0;
    return -1;
}

// The gate of each filter. The width must be even because a group holds two pixels, and the fourcc
// must be known because callers turn LumaOffset into a size_t, where -1 would become a huge index.
bool Usable(const uint8_t* source, const uint8_t* target, int width, int height, uint32_t fourcc) {
    return source && target && width > 0 && height > 0 && width % 2 == 0 && LumaOffset(fourcc) >= 0;
}

inline uint8_t ClampLuma(int v) {
    return uint8_t(std::clamp(v, kLumaMin, kLumaMax));
}

inline int Clamp255(double v) {
    // Clamped, then cut towards zero.
    return int(std::clamp(v, 0.0, 255.0));
}

struct Rgb {
    int r, g, b;
};

Rgb YuvToRgb(int y, int u, int v) {
    const double du = u - 128, dv = v - 128;
    return {Clamp255(y + 1.402 * dv), Clamp255(y - 0.34414 * du - 0.71414 * dv), Clamp255(y + 1.772 * du)};
}

struct Yuv {
    uint8_t y, u, v;
};

// One pixel through hue, saturation and intensity with the given factors.
Yuv AdjustPixel(int y, int u, int v, double hueFactor, double saturationFactor, double intensityFactor) {
    const Rgb in = YuvToRgb(y, u, v);
    const double r = in.r / 255.0, g = in.g / 255.0, b = in.b / 255.0;
    double h, s, i;
    // Greys have no hue, and the general formulas would divide by zero for them: the root below is
    // 0, and for black the sum is too.
    if (r == g && g == b) {
        h = 0;
        s = 0;
        i = r;
    } else {
        const double sum = r + g + b;
        i = sum / 3;
        s = 1 - 3 * std::min({r, g, b}) / sum;
        const double x = (r - g / 2 - b / 2) / std::sqrt((g - b) * (r - b) + (r - g) * (r - g));
        // Rounding can carry x slightly past 1 or -1, where acos gives no number.
        if (x >= 1)
            h = 0;
        else if (x <= -1)
            h = 180;
        else
            h = std::acos(x) * kDegrees;
        // acos covers only 0 to 180, so a blue larger than green picks the other half: pure blue
        // has x = -0.5, hence 120, and becomes 240.
        if (b > g) h = 360 - h;
        if (h < 0) h += 360;
    }
    h *= hueFactor;
    s *= saturationFactor;
    i *= intensityFactor;

    double R, G, B;
    if (i == 0) {
        R = G = B = 0;
    } else if (s == 0) {
        R = G = B = i * 255;
    } else {
        // In each third of the circle one channel has the share t, k gives the next and the last
        // takes the rest, so the shares add up to 1. Pure red has h = 0, s = 1 and i = 1/3: t is
        // 0, k is (1 + 1 / 0.5) / 3 = 1, and R comes to about 255.
        const double t = (1 - s) / 3;
        auto k = [s](double deg) { return (1 + s * std::cos(deg * kRadians) / std::cos((60 - deg) * kRadians)) / 3; };
        double rs, gs, bs;
        if (h <= 120) {
            bs = t;
            rs = k(h);
            gs = 1 - rs - bs;
        } else if (h <= 240) {
            rs = t;
            gs = k(h - 120);
            bs = 1 - rs - gs;
        } else {
            gs = t;
            bs = k(h - 240);
            rs = 1 - gs - bs;
        }
        R = 3 * i * rs * 255;
        G = 3 * i * gs * 255;
        B = 3 * i * bs * 255;
    }
    // A raised saturation can push s above 1 and t below 0, so the channels are cut to 0..255
    // before going back to YUV.
    const int ri = Clamp255(R), gi = Clamp255(G), bi = Clamp255(B);
    return {uint8_t(Clamp255(0.299 * ri + 0.587 * gi + 0.114 * bi)),
            uint8_t(Clamp255(0.5 * bi - 0.33126 * gi - 0.16874 * ri + 128)),
            uint8_t(Clamp255(0.5 * ri - 0.41869 * gi - 0.08131 * bi + 128))};
}

}  // namespace

void AdjustBrightness(const uint8_t* source, uint8_t* target, int width, int height, uint32_t fourcc,
                      int amount) {
    if (!Usable(source, target, width, height, fourcc)) return;
    const size_t bytes = size_t(width) * height * 2;
    // Each byte depends on its own source byte alone, so source and target may be one buffer. 200
    // raised by 150 gives 350, stored as 235.
    for (size_t n = size_t(LumaOffset(fourcc)); n < bytes; n += 2) target[n] = ClampLuma(source[n] + amount);
}

void AdjustContrast(const uint8_t* source, uint8_t* target, int width, int height, uint32_t fourcc,
                    int amount) {
    if (!Usable(source, target, width, height, fourcc)) return;
    // The result of each luminance value, once.
    uint8_t table[256];
    // 128 is the fixed point: with an amount of 50, 200 becomes 200 + 3600 / 128 = 228 and 100
    // becomes 100 - 1400 / 128 = 90.
    for (int c = 0; c < 256; ++c) table[c] = ClampLuma(c + amount * (c - 128) / 128);
    const size_t bytes = size_t(width) * height * 2;
    for (size_t n = size_t(LumaOffset(fourcc)); n < bytes; n += 2) target[n] = table[source[n]];
}

void AdjustSharpness(const uint8_t* source, uint8_t* target, int width, int height, uint32_t fourcc,
                     int amount) {
    if (!Usable(source, target, width, height, fourcc) || source == target) return;
    static constexpr int kSharp[9] = {0, -1, 0, -1, 5, -1, 0, -1, 0};
    static constexpr int kSoft[9] = {1, 3, 1, 3, 4, 3, 1, 3, 1};
    const int* k = amount >= 0 ? kSharp : kSoft;
    int weight = 0;
    for (int i = 0; i < 9; ++i) weight += k[i];
    // The weights add up to 1 for the sharp kernel and 20 for the soft one, so only the soft sum
    // is divided; either way a flat area of 100 stays 100.
    const bool divide = weight != 0 && weight != 1;
    const size_t stride = size_t(width) * 2;
    const int luma = LumaOffset(fourcc);
    for (int row = 1; row + 1 < height; ++row) {
        const uint8_t* up = source + (row - 1) * stride + luma;
        const uint8_t* mid = up + stride;
        const uint8_t* down = mid + stride;
        uint8_t* out = target + row * stride + luma;
        for (int x = 1; x + 1 < width; ++x) {
            const size_t l = size_t(x - 1) * 2, c = size_t(x) * 2, r = size_t(x + 1) * 2;
            int sum = k[0] * up[l] + k[1] * up[c] + k[2] * up[r] + k[3] * mid[l] + k[4] * mid[c] +
                      k[5] * mid[r] + k[6] * down[l] + k[7] * down[c] + k[8] * down[r];
            if (divide) sum /= weight;
            out[c] = ClampLuma(sum);
        }
    }
}

namespace {

// The hue and saturation pass; with `chromaOnly` the luminance results are not written (the preview
// writes every luminance byte again right after) and a 'YUY2' group's first pixel, whose chroma the
// second one replaces, is not worked out at all.
void HueSaturationPass(const uint8_t* source, uint8_t* target, int width, int height, uint32_t fourcc, int hue,
                       int saturation, bool chromaOnly) {
    if (!Usable(source, target, width, height, fourcc)) return;
    if (std::abs(hue) > kHueRange || std::abs(saturation) > kSaturationRange) return;
    const double hueFactor = 1 + hue / 360.0;
    const double saturationFactor = 1 + saturation * 0.01;
    const size_t groups = size_t(width) * height / 2;
    if (fourcc == oku::image::kFourccUyvy) {
        for (size_t n = 0; n < groups; ++n) {
            const uint8_t* s = source + 4 * n;
            uint8_t* t = target + 4 * n;
            // Both pixels go in as one: luminances 100 and 103 count as 101. Only the first
            // luminance byte can be written, so t[3] keeps what the target held.
            const Yuv p = AdjustPixel((s[1] + s[3]) >> 1, s[0], s[2], hueFactor, saturationFactor, kUyvyIntensity);
            t[0] = p.u;
            if (!chromaOnly) t[1] = p.y;
            t[2] = p.v;
        }
        return;
    }
    for (size_t n = 0; n < groups; ++n) {
        const uint8_t* s = source + 4 * n;
        uint8_t* t = target + 4 * n;
        const int u = s[1], v = s[3], y1 = s[2];
        if (!chromaOnly) t[0] = AdjustPixel(s[0], u, v, hueFactor, saturationFactor, 1.0).y;
        const Yuv second = AdjustPixel(y1, u, v, hueFactor, saturationFactor, 1.0);
        t[1] = second.u;
        if (!chromaOnly) t[2] = second.y;
        t[3] = second.v;
    }
}

}  // namespace

void AdjustHueSaturation(const uint8_t* source, uint8_t* target, int width, int height, uint32_t fourcc,
                         int hue, int saturation) {
    HueSaturationPass(source, target, width, height, fourcc, hue, saturation, false);
}

int ComposePreview(const uint8_t* base, uint8_t* bufferA, uint8_t* bufferB, int width, int height,
                   uint32_t fourcc, const ColourSettings& settings) {
    if (!base || !bufferA || !bufferB || width <= 0 || height <= 0) return 0;
    const size_t bytes = size_t(width) * height * 2;
    // The copy leaves A with the base chroma when the hue pass declines a setting out of range,
    // and with the whole base picture for an unknown fourcc.
    std::memcpy(bufferA, base, bytes);
    // The brightness step writes every luminance byte from the base picture: the hue step's
    // luminance results would not last.
    HueSaturationPass(base, bufferA, width, height, fourcc, settings.hue, settings.saturation, true);
    AdjustBrightness(base, bufferA, width, height, fourcc, settings.brightness);
    AdjustContrast(bufferA, bufferA, width, height, fourcc, settings.contrast);
    uint8_t* buffers[2] = {bufferA, bufferB};
    const int passes = std::abs(settings.sharpness);
    for (int i = 0; i < passes; ++i) {
        uint8_t* current = buffers[i % 2];
        uint8_t* other = buffers[(i + 1) % 2];
        // Sharpening writes only inner luminance, so borders and chroma must be carried over
        // first.
        std::memcpy(other, current, bytes);
        AdjustSharpness(current, other, width, height, fourcc, settings.sharpness);
    }
    // Pass i writes buffer (i + 1) % 2: after 3 passes, A to B, B to A and A to B, the result is
    // in B.
    return passes % 2;
}

}  // namespace oku::search::colour
