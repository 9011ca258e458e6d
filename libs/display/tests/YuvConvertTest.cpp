/*
 * Checks the YUV to RGB555 conversion against three references: known colours, a model of 16-bit
 * arithmetic, and the scalar routine that the vector paths must match byte for byte. The
 * single-pixel function is compared with the model over the nominal ranges. Whole images then go
 * through the scalar routine and each vector path, first with every Y, U, V triple and then with
 * random data at many widths, alignments and pitches. The last test passes arguments that cannot
 * be converted and expects the destination to stay as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "libs/display/KorvoDisplay.h"
#include "libs/display/YuvConvert.h"
#include "platform/Bytes.h"

using oku::display::ConvertPath;
using oku::display::YuvLayout;

namespace {

// Each vector path against the scalar routine; one the processor lacks runs the best it has.
constexpr ConvertPath kVectorPaths[] = {ConvertPath::Sse2, ConvertPath::Avx2};

// Packs pixel pairs that share (Y, U, V) into one source row of the given layout.
std::vector<uint8_t> packed(YuvLayout layout, const std::vector<std::array<int, 3>>& pairs) {
    // Each pair becomes four bytes: Y U Y V for Yuy2, U Y V Y for Uyvy.
    std::vector<uint8_t> out;
    for (auto [y, u, v] : pairs) {
        if (layout == YuvLayout::Yuy2)
            out.insert(out.end(), {uint8_t(y), uint8_t(u), uint8_t(y), uint8_t(v)});
        else
            out.insert(out.end(), {uint8_t(u), uint8_t(y), uint8_t(v), uint8_t(y)});
    }
    return out;
}

// Byte offsets of the four samples within one 4-byte pixel pair.
struct PairOffsets {
    int y0, u, y1, v;
};

uint16_t wordAt(const uint8_t* p) {
    return oku::bytes::loadLe16(p);
}

// The conversion's 16-bit arithmetic as the Windows build did it (wrapping products and sums, signed
// then unsigned saturation), the reference for inputs within the nominal ranges.
uint16_t sixteenBitPixel(int y, int u, int v) {
    // Keeps the low 16 bits and reads them as signed, so 34069 becomes -31467.
    auto wrap = [](int x) { return static_cast<int16_t>(static_cast<uint16_t>(x)); };
    auto finish = [&](int x) {
        // Adding 16384 with signed saturation, then subtracting it with a floor at 0, clamps
        // ordinary sums to 0..16383, which is 0..31 after the shift. White has 219 * 74 = 16206,
        // giving 31. A sum below -16384 stays negative here, turns into a large unsigned number
        // and ends above 31.
        int s = std::min(32767, std::max(-32768, wrap(x) + 16384));
        unsigned w = static_cast<uint16_t>(s);
        w = w >= 16384 ? w - 16384 : 0;
        return static_cast<int>(w >> 9);
    };
    const int yt = wrap((y < 16 ? 0 : y - 16) * 74);
    const int cu = u - 128, cv = v - 128;
    // For Y=255, U=255 the sum is 17686 + 16383 = 34069, which wraps to -31467 and finishes as 66
    // instead of 31.
    const int b = finish(wrap(yt + wrap(129 * cu)));
    const int g = finish(wrap(wrap(yt - wrap(25 * cu)) - wrap(52 * cv)));
    const int r = finish(wrap(yt + wrap(102 * cv)));
    // Nothing masks the fields, so a blue of 66 (0x42) sets bit 6, which belongs to green. With
    // green 28 and red 31 that makes 0x7FC2.
    return static_cast<uint16_t>(b | g << 5 | r << 10);
}

}  // namespace

TEST(YuvConvert, KnownColoursInBothLayoutsAndOutOfRangeInputsClampPerColour) {
    struct Case {
        int y, u, v;
        uint16_t rgb;
    };
    const Case cases[] = {
        {16, 128, 128, 0x0000},   // black
        {235, 128, 128, 0x7FFF},  // white
        {81, 90, 240, 0x7C00},    // red
        {145, 54, 34, 0x03E0},    // green
        {41, 240, 110, 0x001F},   // blue
        // Outside the nominal ranges: blue saturates at 31 instead of carrying into green (the 16-bit
        // form gave 0x7FC2 and 0x645F for these).
        {255, 255, 128, 0x7F9F},
        {0, 0, 255, 0x6400},
    };
    for (YuvLayout layout : {YuvLayout::Yuy2, YuvLayout::Uyvy}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "Y=" << c.y << " U=" << c.u << " V=" << c.v);
            // Four pairs make one 8-pixel group for the vector path; a lone pair goes the scalar way.
            std::vector<std::array<int, 3>> group(5, {c.y, c.u, c.v});
            auto src = packed(layout, group);
            // Prefilled so that a pixel left unwritten reads 0xAAAA, which is none of the expected
            // colours.
            std::vector<uint8_t> dst(20, 0xAA);
            if (layout == YuvLayout::Yuy2)
                _DisplayYUY2_To_RGB555(src.data(), dst.data(), 20, 10, 1);
            else
                _DisplayUYVY_To_RGB555(src.data(), dst.data(), 20, 10, 1);
            for (int i = 0; i < 10; ++i) EXPECT_EQ(wordAt(&dst[2 * i]), c.rgb) << "pixel " << i;
            EXPECT_EQ(oku::display::yuvToRgb555(c.y, c.u, c.v), c.rgb);
        }
    }
    // Pins the model itself to the two overflowing results quoted above, so that it is known to
    // reproduce the carry into green.
    EXPECT_EQ(sixteenBitPixel(255, 255, 128), 0x7FC2);
    EXPECT_EQ(sixteenBitPixel(0, 0, 255), 0x645F);
}

TEST(YuvConvert, NominalInputsGiveTheSixteenBitResultsExactly) {
    // 220 * 225 * 225, about 11 million triples. FAIL returns from the test, so just the first
    // mismatch is reported.
    for (int y = 16; y <= 235; ++y)
        for (int u = 16; u <= 240; ++u)
            for (int v = 16; v <= 240; ++v)
                if (oku::display::yuvToRgb555(y, u, v) != sixteenBitPixel(y, u, v))
                    FAIL() << "Y=" << y << " U=" << u << " V=" << v;
}

TEST(YuvConvert, VectorPathEqualsScalarForEveryYuvTriple) {
    // One image per U: 256 V × 256 Y, each pixel pair carrying (Y, U, V) in both pixels.
    std::vector<uint8_t> src(256 * 256 * 4), vec(256 * 256 * 4), ref(256 * 256 * 4);
    for (YuvLayout layout : {YuvLayout::Yuy2, YuvLayout::Uyvy}) {
        for (int u = 0; u < 256; ++u) {
            // Lets one fill loop serve both layouts.
            const PairOffsets o =
                layout == YuvLayout::Yuy2 ? PairOffsets{0, 1, 2, 3} : PairOffsets{1, 0, 3, 2};
            for (int v = 0; v < 256; ++v)
                for (int y = 0; y < 256; ++y) {
                    // Row v, pair y: each row has 256 pairs of 4 bytes, hence the pitch of 1024
                    // and the width of 512 pixels below.
                    uint8_t* p = &src[(v * 256 + y) * 4];
                    p[o.y0] = p[o.y1] = static_cast<uint8_t>(y);
                    p[o.u] = static_cast<uint8_t>(u);
                    p[o.v] = static_cast<uint8_t>(v);
                }
            ASSERT_TRUE(oku::display::convertToRgb555Scalar(layout, src.data(), ref.data(), 1024, 512, 256));
            for (ConvertPath path : kVectorPaths) {
                ASSERT_TRUE(oku::display::convertToRgb555On(path, layout, src.data(), vec.data(), 1024, 512, 256));
                ASSERT_EQ(vec, ref) << oku::display::convertPathName(path) << " U=" << u;
            }
            // The odd bytes are the high halves of the little-endian pixels. Checking ref is
            // enough, because each vector result has just been found equal to it.
            for (size_t i = 1; i < ref.size(); i += 2) ASSERT_EQ(ref[i] & 0x80, 0) << "bit 15 set, U=" << u;
        }
    }
}

TEST(YuvConvert, RandomImagesOfManyWidthsAlignmentsAndPitchesMatchScalarWithinGuards) {
    // The fixed seed makes every run use the same images.
    std::mt19937 rng(8);
    // Some widths are whole multiples of 8 or 16 pixels; others leave a remainder after the last
    // full group.
    const int widths[] = {2, 6, 8, 14, 16, 22, 30, 32, 46, 180, 352, 720};
    const int srcOffsets[] = {0, 1, 8};
    const int dstOffsets[] = {0, 2, 8, 16};
    const int extraPitch[] = {0, 6, 32};
    constexpr size_t kGuard = 64;
    for (YuvLayout layout : {YuvLayout::Yuy2, YuvLayout::Uyvy})
        for (int width : widths)
            for (int so : srcOffsets)
                for (int dof : dstOffsets)
                    for (int extra : extraPitch) {
                        SCOPED_TRACE(testing::Message() << "width " << width << " src+" << so << " dst+"
                                                        << dof << " pitch+" << extra);
                        // Gives 3 to 7 rows: width 8 gives 6, width 14 gives 7. The source buffer
                        // has room for 8 rows of the widest image plus the offset.
                        const int height = 3 + width % 5;
                        const int pitch = 2 * width + extra;
                        alignas(16) static uint8_t srcBuf[720 * 2 * 8 + 64];
                        // Source rows are packed at 2 * width bytes with no gap; the extra pitch
                        // applies to the destination alone.
                        for (int i = 0; i < 2 * width * height; ++i)
                            srcBuf[so + i] = static_cast<uint8_t>(rng());
                        const size_t dstBytes = static_cast<size_t>(pitch) * height;
                        // The image starts at most 64 + 31 + 16 = 111 bytes in, so image and rear
                        // guard end within the 192 spare bytes.
                        std::vector<uint8_t> vec(dstBytes + 2 * kGuard + 64, 0xA5), ref = vec;
                        // Put the image start at the wanted offset from a 32-byte boundary.
                        auto start = [&](std::vector<uint8_t>& b) {
                            // If this address is 16 past a 32-byte boundary, the start moves on by
                            // 16. The outer % 32 keeps an aligned address from moving by a full
                            // 32.
                            uintptr_t p = reinterpret_cast<uintptr_t>(b.data()) + kGuard;
                            return b.data() + kGuard + ((32 - p % 32) % 32) + dof;
                        };
                        ASSERT_TRUE(oku::display::convertToRgb555Scalar(layout, srcBuf + so, start(ref),
                                                                        pitch, width, height));
                        for (ConvertPath path : kVectorPaths) {
                            // Restores the fill so that a path cannot pass on pixels left by the
                            // one before it.
                            std::fill(vec.begin(), vec.end(), 0xA5);
                            ASSERT_TRUE(oku::display::convertToRgb555On(path, layout, srcBuf + so, start(vec),
                                                                        pitch, width, height));
                            // Both buffers from kGuard before their image start to kGuard after its end.
                            auto span = [&](std::vector<uint8_t>& b) {
                                // The two vectors may be aligned differently, so their images can
                                // start at different indexes. Comparing relative to each image
                                // start keeps the bytes lined up.
                                return std::vector<uint8_t>(start(b) - kGuard, start(b) + dstBytes + kGuard);
                            };
                            ASSERT_EQ(span(vec), span(ref)) << oku::display::convertPathName(path);
                        }
                        // Guards before, between rows (pitch padding) and after the image keep their bytes.
                        const uint8_t* img = start(ref);
                        // Checked on ref alone; the comparison above already showed that the
                        // vector paths left the same bytes around the image.
                        for (const uint8_t* p = ref.data(); p < img; ++p) ASSERT_EQ(*p, 0xA5);
                        for (int row = 0; row < height; ++row)
                            for (int i = 2 * width; i < pitch; ++i) ASSERT_EQ(img[row * pitch + i], 0xA5);
                        for (const uint8_t* p = img + dstBytes; p < ref.data() + ref.size(); ++p)
                            ASSERT_EQ(*p, 0xA5);
                    }
}

TEST(YuvConvert, ArgumentsOutsideWhatCanConvertLeaveTheDestinationUntouched) {
    struct Case {
        const char* what;
        int pitch, width, height;
        bool nullSource;
    };
    // The short pitch is 14 bytes where 8 pixels need 16. Each case differs from a valid call in
    // one argument.
    const Case cases[] = {
        {"odd width", 64, 7, 2, false},       {"zero width", 64, 0, 2, false},
        {"negative width", 64, -8, 2, false}, {"zero height", 64, 8, 0, false},
        {"short pitch", 14, 8, 2, false},     {"null source", 64, 8, 2, true},
    };
    alignas(16) uint8_t src[256] = {};
    for (const Case& c : cases) {
        // Both layouts run on the same buffer before the check, so a write by either one shows.
        std::vector<uint8_t> dst(256, 0x5A);
        _DisplayYUY2_To_RGB555(c.nullSource ? nullptr : src, dst.data(), c.pitch, c.width, c.height);
        _DisplayUYVY_To_RGB555(c.nullSource ? nullptr : src, dst.data(), c.pitch, c.width, c.height);
        EXPECT_EQ(dst, std::vector<uint8_t>(256, 0x5A)) << c.what;
    }
    _DisplayYUY2_To_RGB555(src, nullptr, 64, 8, 2);  // no crash
}
