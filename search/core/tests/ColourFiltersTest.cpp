#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "common/core/ImageFile.h"
#include "search/core/ColourFilters.h"

using oku::image::kFourccUyvy;
using oku::image::kFourccYuy2;
namespace colour = oku::search::colour;

namespace {

// A packed picture of one luminance and one chroma everywhere.
std::vector<uint8_t> Flat(int width, int height, uint32_t fourcc, uint8_t y, uint8_t u, uint8_t v) {
    std::vector<uint8_t> p(size_t(width) * height * 2);
    for (size_t i = 0; i < p.size(); i += 4) {
        if (fourcc == kFourccUyvy) {
            p[i] = u, p[i + 1] = y, p[i + 2] = v, p[i + 3] = y;
        } else {
            p[i] = y, p[i + 1] = u, p[i + 2] = y, p[i + 3] = v;
        }
    }
    return p;
}

int LumaAt(const std::vector<uint8_t>& p, int width, int x, int y, uint32_t fourcc) {
    return p[size_t(y) * width * 2 + size_t(x) * 2 + (fourcc == kFourccUyvy ? 1 : 0)];
}

void SetLuma(std::vector<uint8_t>& p, int width, int x, int y, uint32_t fourcc, uint8_t value) {
    p[size_t(y) * width * 2 + size_t(x) * 2 + (fourcc == kFourccUyvy ? 1 : 0)] = value;
}

// The chroma bytes of a picture, in order.
std::vector<uint8_t> Chroma(const std::vector<uint8_t>& p, uint32_t fourcc) {
    std::vector<uint8_t> c;
    for (size_t i = (fourcc == kFourccUyvy ? 0 : 1); i < p.size(); i += 2) c.push_back(p[i]);
    return c;
}

constexpr uint32_t kFourccs[] = {kFourccUyvy, kFourccYuy2};

}  // namespace

TEST(ColourFilters, BrightnessAndContrastMoveLuminanceWithin16To235) {
    struct Case {
        const char* what;
        int brightness, contrast;
        uint8_t y;
        int expected;
    } cases[] = {
        {"brightness 150 on Y 100", 150, 0, 100, 235},
        {"brightness -150 on Y 100", -150, 0, 100, 16},
        {"brightness 20 on Y 100", 20, 0, 100, 120},
        {"contrast -150 on Y 200: 200 + (-150 x 72) / 128", 0, -150, 200, 116},
        {"contrast -150 on Y 50: 50 + 11700 / 128", 0, -150, 50, 141},
        {"contrast 150 on Y 200 clamps", 0, 150, 200, 235},
        {"contrast on Y 128 stays", 0, 150, 128, 128},
        // Truncation towards zero: 100 + (30 x -28) / 128 = 100 - 6.
        {"contrast 30 on Y 100", 0, 30, 100, 94},
    };
    for (uint32_t fourcc : kFourccs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const int w = 8, h = 4;
            const auto base = Flat(w, h, fourcc, c.y, 128, 128);
            std::vector<uint8_t> a(base.size()), b(base.size());
            colour::ColourSettings s;
            s.brightness = c.brightness;
            s.contrast = c.contrast;
            ASSERT_EQ(colour::ComposePreview(base.data(), a.data(), b.data(), w, h, fourcc, s), 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) ASSERT_EQ(LumaAt(a, w, x, y, fourcc), c.expected) << x << "," << y;
            EXPECT_EQ(Chroma(a, fourcc), Chroma(base, fourcc));
        }
    }
}

TEST(ColourFilters, BrightnessWritesOnlyLuminance) {
    for (uint32_t fourcc : kFourccs) {
        const auto source = Flat(4, 2, fourcc, 100, 90, 170);
        std::vector<uint8_t> target(source.size(), 7);
        colour::AdjustBrightness(source.data(), target.data(), 4, 2, fourcc, 10);
        for (size_t i = 0; i < target.size(); ++i) {
            const bool luma = (i % 2) == (fourcc == kFourccUyvy ? 1u : 0u);
            EXPECT_EQ(target[i], luma ? 110 : 7) << i;
        }
    }
}

TEST(ColourFilters, SharpnessPassesAlternateBetweenTheTwoBuffers) {
    const int w = 6, h = 5;
    for (uint32_t fourcc : kFourccs) {
        // A bright point in the middle of a dark picture.
        auto base = Flat(w, h, fourcc, 40, 128, 128);
        SetLuma(base, w, 2, 2, fourcc, 200);
        std::vector<uint8_t> a(base.size()), b(base.size());

        // Two sharpening passes end in A, three softening passes in B.
        colour::ColourSettings sharp;
        sharp.sharpness = 2;
        EXPECT_EQ(colour::ComposePreview(base.data(), a.data(), b.data(), w, h, fourcc, sharp), 0);
        // Pass 1: the point 5 x 200 - 4 x 40 = 840 -> 235; its neighbours 5 x 40 - 200 - 3 x 40 = -120 -> 16.
        // Pass 2 on that: the point 5 x 235 - 4 x 16 -> 235; (1, 2): 5 x 16 - 235 - 16 - 40 - 16 -> 16.
        EXPECT_EQ(LumaAt(a, w, 2, 2, fourcc), 235);
        EXPECT_EQ(LumaAt(a, w, 1, 2, fourcc), 16);
        // (3, 3) sees two neighbours of 16 after pass 1: 5 x 40 - 16 - 16 - 40 - 40 = 88.
        EXPECT_EQ(LumaAt(a, w, 3, 3, fourcc), 88);
        // Border pixels keep what brightness and contrast gave them.
        EXPECT_EQ(LumaAt(a, w, 0, 2, fourcc), 40);
        EXPECT_EQ(LumaAt(a, w, 2, 0, fourcc), 40);
        EXPECT_EQ(LumaAt(a, w, w - 1, h - 1, fourcc), 40);

        colour::ColourSettings soft;
        soft.sharpness = -3;
        soft.brightness = 10;
        EXPECT_EQ(colour::ComposePreview(base.data(), a.data(), b.data(), w, h, fourcc, soft), 1);
        // Pass 1 at the point: (4 x 210 + 16 x 50) / 20 = 82.
        EXPECT_EQ(LumaAt(b, w, 0, 0, fourcc), 50);
        EXPECT_EQ(LumaAt(b, w, 2, 0, fourcc), 50);
        EXPECT_LT(LumaAt(b, w, 2, 2, fourcc), 82);
        EXPECT_GT(LumaAt(b, w, 2, 2, fourcc), 50);
        EXPECT_EQ(Chroma(b, fourcc), Chroma(base, fourcc));

        // Sharpness 0 is no pass at all.
        colour::ColourSettings none;
        EXPECT_EQ(colour::ComposePreview(base.data(), a.data(), b.data(), w, h, fourcc, none), 0);
        EXPECT_EQ(LumaAt(a, w, 2, 2, fourcc), 200);
    }
}

TEST(ColourFilters, HueAndSaturationChangeChromaThroughHsi) {
    // A black pixel stays black whatever the hue and saturation.
    for (uint32_t fourcc : kFourccs) {
        const auto black = Flat(2, 1, fourcc, 0, 128, 128);
        auto out = black;
        colour::AdjustHueSaturation(black.data(), out.data(), 2, 1, fourcc, 90, -50);
        EXPECT_EQ(out, black);
    }

    // Saturation -100 leaves grey: the chroma of a coloured pixel goes to 128 (within a step of rounding).
    for (uint32_t fourcc : kFourccs) {
        const auto red = Flat(2, 1, fourcc, 81, 90, 240);
        auto out = red;
        colour::AdjustHueSaturation(red.data(), out.data(), 2, 1, fourcc, 0, -100);
        for (uint8_t c : Chroma(out, fourcc)) EXPECT_NEAR(c, 128, 1);
    }

    // Outside -360..360 or -100..100 nothing changes.
    for (uint32_t fourcc : kFourccs) {
        const auto red = Flat(2, 1, fourcc, 81, 90, 240);
        auto out = red;
        colour::AdjustHueSaturation(red.data(), out.data(), 2, 1, fourcc, 361, 0);
        colour::AdjustHueSaturation(red.data(), out.data(), 2, 1, fourcc, 0, -101);
        EXPECT_EQ(out, red);
    }

    // 'UYVY': one pixel per group, Y0 written (raised by 1 %), Y1 kept. A grey of 200 gives 202, which
    // the luminance formula takes back to 201.99... and cuts to 201.
    {
        const uint8_t grey[4] = {128, 200, 128, 200};
        uint8_t out[4] = {0, 0, 0, 77};
        colour::AdjustHueSaturation(grey, out, 2, 1, kFourccUyvy, 0, 0);
        EXPECT_EQ(out[0], 128);
        EXPECT_EQ(out[1], 201);
        EXPECT_EQ(out[2], 128);
        EXPECT_EQ(out[3], 77);
    }
    // 'YUY2': each pixel by itself, the group's chroma from the second one, no intensity change.
    {
        const uint8_t grey[4] = {100, 128, 60, 128};
        uint8_t out[4] = {};
        colour::AdjustHueSaturation(grey, out, 2, 1, kFourccYuy2, 0, 0);
        EXPECT_EQ(out[0], 100);
        EXPECT_EQ(out[1], 128);
        EXPECT_EQ(out[2], 60);
        EXPECT_EQ(out[3], 128);
    }
    // Coloured pixels, worked through the hue, saturation and intensity steps by hand.
    {
        // Green (Y 150, U 80, V 80), hue 120: factor 4/3, 'UYVY' -> Y0 130, U 120, V 80.
        const uint8_t green[4] = {80, 150, 80, 150};
        uint8_t out[4] = {};
        colour::AdjustHueSaturation(green, out, 2, 1, kFourccUyvy, 120, 0);
        EXPECT_EQ(out[0], 120);
        EXPECT_EQ(out[1], 130);
        EXPECT_EQ(out[2], 80);
    }
    {
        // 'YUY2' green of Y 150 and 100, hue -180: pixels (131, 90, 136) and (81, 90, 136).
        const uint8_t green[4] = {150, 80, 100, 80};
        uint8_t out[4] = {};
        colour::AdjustHueSaturation(green, out, 2, 1, kFourccYuy2, -180, 0);
        EXPECT_EQ(out[0], 131);
        EXPECT_EQ(out[1], 90);
        EXPECT_EQ(out[2], 81);
        EXPECT_EQ(out[3], 136);
    }
    {
        // 'YUY2' red of Y 81 and 120, saturation +50: the chroma is the second pixel's (87, 246).
        const uint8_t red[4] = {81, 90, 120, 240};
        uint8_t out[4] = {};
        colour::AdjustHueSaturation(red, out, 2, 1, kFourccYuy2, 0, 50);
        EXPECT_EQ(out[0], 76);
        EXPECT_EQ(out[1], 87);
        EXPECT_EQ(out[2], 89);
        EXPECT_EQ(out[3], 246);
    }
}

TEST(ColourFilters, ThePreviewIsTheFiltersInTheirOrder) {
    // The preview leaves out work whose results the next step overwrites; the picture is the same as
    // the five steps done in full.
    const int w = 64, h = 20;
    std::mt19937 rng(7);
    std::vector<uint8_t> base(size_t(w) * h * 2);
    for (uint8_t& b : base) b = uint8_t(rng());
    colour::ColourSettings s;
    s.brightness = -20;
    s.contrast = 40;
    s.sharpness = 3;
    s.hue = -90;
    s.saturation = 35;
    for (uint32_t fourcc : kFourccs) {
        std::vector<uint8_t> a(base.size()), b(base.size());
        const int at = colour::ComposePreview(base.data(), a.data(), b.data(), w, h, fourcc, s);
        std::vector<uint8_t> x = base, y(base.size());
        colour::AdjustHueSaturation(base.data(), x.data(), w, h, fourcc, s.hue, s.saturation);
        colour::AdjustBrightness(base.data(), x.data(), w, h, fourcc, s.brightness);
        colour::AdjustContrast(x.data(), x.data(), w, h, fourcc, s.contrast);
        for (int pass = 0; pass < 3; ++pass) {
            y = x;
            colour::AdjustSharpness(x.data(), y.data(), w, h, fourcc, s.sharpness);
            std::swap(x, y);
        }
        EXPECT_EQ(at, 1);
        EXPECT_EQ(b, x);
    }
}

TEST(ColourFilters, OtherFormatsAndOddSizesAreLeftAlone) {
    const auto base = Flat(4, 2, kFourccUyvy, 100, 128, 128);
    auto out = base;
    colour::AdjustBrightness(base.data(), out.data(), 4, 2, kFourccUyvy + 1, 50);
    colour::AdjustContrast(base.data(), out.data(), 3, 2, kFourccUyvy, 50);
    colour::AdjustSharpness(base.data(), out.data(), 4, 0, kFourccUyvy, 1);
    EXPECT_EQ(out, base);
}
