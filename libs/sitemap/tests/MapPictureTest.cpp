// Map bitmaps read with every size checked, drawn pixels, and the JPEG transfer of maps.
#include <gtest/gtest.h>

#include <cstdlib>

#include "libs/sitemap/MapPicture.h"
#include "libs/sitemap/tests/MapFixtures.h"
#include "platform/Bytes.h"

namespace sm = oku::sitemap;
using sm::testing::BitmapShape;
using sm::testing::MakeBitmap;

namespace {

// The pattern's pixel as drawn: 16-bit pictures keep five bits a channel, scaled back to 0-255.
uint32_t Expected(int x, int y, int bits) {
    uint8_t c[3];
    sm::testing::PatternColour(x, y, c);
    // The low three bits are lost in the file: 200 becomes 200 >> 3 = 25 and is drawn as 25 * 255
    // / 31 = 205, while 255 becomes 31 and comes back as 255.
    if (bits == 16)
        for (uint8_t& v : c) v = static_cast<uint8_t>((v >> 3) * 255 / 31);
    // Drawn pixels are opaque, with red in the higher bits and blue in the lowest byte.
    return 0xff000000u | (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
}

}  // namespace

// Runs a table of bitmaps through ReadMapBitmap. With check set the registration limits apply;
// without it a 2 x 3 picture passes, yet 8-bit and overly wide pictures are still refused.
TEST(MapPicture, RegistrationLimitsAndDamagedFiles) {
    struct Case {
        const char* what;
        BitmapShape shape;
        bool check;
        uint8_t result;
        // Null leaves the built file as it is.
        void (*damage)(std::vector<uint8_t>&) = nullptr;
    };
    const Case cases[] = {
        {"24-bit 640 x 480", {640, 480, 24}, true, sm::kBitmapOk},
        {"16-bit 320 x 240", {320, 240, 16}, true, sm::kBitmapOk},
        {"32-bit, rows top-down", {400, -300, 32}, true, sm::kBitmapOk},
        {"800 x 600", {800, 600, 24}, true, sm::kBitmapSize},
        {"narrower than 320", {319, 240, 24}, true, sm::kBitmapSize},
        {"8-bit", {320, 240, 8}, true, sm::kBitmapBitCount},
        {"8-bit, unchecked", {320, 240, 8}, false, sm::kBitmapBitCount},
        {"a tiny picture, unchecked", {2, 3, 24}, false, sm::kBitmapOk},
        {"wider than any map", {5000, 2, 24}, false, sm::kBitmapSize},
        {"no image size in the header", {320, 240, 24, 0}, true, sm::kBitmapOk},
        {"compressed rows", {320, 240, 24, 0xffffffff, 1}, true, sm::kBitmapOpenFailed},
        {"cut short", {320, 240, 24}, true, sm::kBitmapOpenFailed, [](auto& f) { f.resize(f.size() - 1); }},
        {"only headers", {320, 240, 24}, true, sm::kBitmapOpenFailed, [](auto& f) { f.resize(54); }},
        {"not a bitmap", {320, 240, 24}, true, sm::kBitmapOpenFailed, [](auto& f) { f[0] = 'X'; }},
        {"header claims 4096 x 4096",
         {320, 240, 32},
         false,
         sm::kBitmapOpenFailed,
         [](auto& f) {
             // Offsets 18 and 22 are the header's width and height. The claim asks for 4096 * 4096
             // * 4 bytes, 64 MiB, while the file holds 307200 bytes of rows, so the length check
             // has to refuse it.
             oku::bytes::storeLe32(&f[18], 4096);
             oku::bytes::storeLe32(&f[22], 4096);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = MakeBitmap(c.shape);
        if (c.damage) c.damage(file);
        sm::MapPicture p;
        EXPECT_EQ(sm::ReadMapBitmap(file, c.check, p), c.result);
        // A refused file must leave the picture empty, so a caller cannot draw half-read rows.
        EXPECT_EQ(p.empty(), c.result != sm::kBitmapOk);
    }
}

// Covers each depth with rows stored bottom-up (241) and top-down (-241). Both must come out with
// the top row first.
TEST(MapPicture, EveryDepthDrawsTheSamePixels) {
    for (int bits : {24, 32, 16}) {
        for (int height : {241, -241}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, height " << height);
            // A 24-bit row is 963 bytes padded to 964 and a 16-bit row is 642 padded to 644. A
            // reader that forgets the padding skews every row after the first.
            const int w = 321;  // rows padded to four bytes
            sm::MapPicture p;
            ASSERT_EQ(sm::ReadMapBitmap(MakeBitmap({w, height, bits}), true, p), sm::kBitmapOk);
            const std::vector<uint32_t> argb = sm::ToArgb(p);
            ASSERT_EQ(argb.size(), size_t{321} * 241);
            // Three corners and an inner point are enough to show flipped rows, a wrong row length
            // or swapped colours.
            for (auto [x, y] : {std::pair{0, 0}, {320, 0}, {0, 240}, {200, 117}}) {
                EXPECT_EQ(argb[y * w + x], Expected(x, y, bits)) << x << "," << y;
            }
        }
    }
}

// Sends a bitmap through JPEG and back, then feeds the decoder input it must refuse.
TEST(MapPicture, JpegTransferBothWays) {
    sm::MapPicture map;
    ASSERT_EQ(sm::ReadMapBitmap(MakeBitmap({322, 240, 24}), true, map), sm::kBitmapOk);
    const std::vector<uint8_t> jpeg = sm::PictureToJpeg(map);
    ASSERT_GT(jpeg.size(), 100u);
    // A JPEG stream starts with the marker ff d8.
    EXPECT_EQ(jpeg[0], 0xff);
    EXPECT_EQ(jpeg[1], 0xd8);

    sm::MapPicture back;
    ASSERT_TRUE(sm::PictureFromJpeg(jpeg, back));
    EXPECT_EQ(back.header.biBitCount, 24);
    EXPECT_EQ(back.width(), 322);
    EXPECT_EQ(back.header.biHeight, 240);  // bottom-up, as a bitmap keeps its rows
    EXPECT_EQ(back.header.biSizeImage, back.RowBytes() * 240);
    // 322 pixels of three bytes are 966, padded to the next multiple of four.
    EXPECT_EQ(back.RowBytes(), 968u);
    // Quality 50 keeps the picture: the mean error per channel stays small.
    const auto a = sm::ToRgb(map), b = sm::ToRgb(back);
    ASSERT_EQ(a.size(), b.size());
    long error = 0;
    // JPEG loses detail, so single pixels cannot be compared exactly. The absolute differences are
    // summed, since signed ones would cancel out.
    for (size_t i = 0; i < a.size(); ++i) error += std::abs(a[i] - b[i]);
    EXPECT_LT(error / static_cast<long>(a.size()), 12);

    // Kept to show that a failed decode leaves the target picture as it was.
    const sm::MapPicture before = back;
    // The first 20 bytes still begin like a JPEG but end inside its headers.
    std::vector<uint8_t> junk(jpeg.begin(), jpeg.begin() + 20);
    EXPECT_FALSE(sm::PictureFromJpeg(junk, back));
    EXPECT_FALSE(sm::PictureFromJpeg({}, back));
    EXPECT_EQ(back.pixels, before.pixels);
    EXPECT_TRUE(sm::PictureToJpeg(sm::MapPicture{}).empty());
}
