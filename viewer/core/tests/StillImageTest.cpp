// Still images as the viewer opens them, the printed page's layout and the MJPEG decoder check.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/core/ImageFile.h"
#include "common/core/JpegFile.h"
#include "platform/Bytes.h"
#include "platform/Log.h"
#include "platform/testing/TempRoot.h"
#include "viewer/core/CodecCheck.h"
#include "viewer/core/PrintLayout.h"
#include "viewer/core/StillImage.h"
#include "viewer/core/tests/LeafFixture.h"

namespace fs = std::filesystem;
using namespace oku::viewer;
using namespace oku::viewer::testing;

namespace {

// A BMP of `bits` per pixel, w x h, the pixel bytes given row by row (bottom row first), rows padded.
std::vector<uint8_t> Bmp(int bits, int w, int h, const std::vector<uint8_t>& rows, uint32_t compression = 0,
                         const std::vector<uint32_t>& masks = {}) {
    // Rows are padded to whole 32-bit words: 2 pixels of 24 bits are 48 bits, (48 + 31) / 32 * 4 =
    // 8 bytes.
    const uint32_t stride = (uint32_t(w) * bits + 31) / 32 * 4;
    // The pixels follow the 14-byte file header, the 40-byte info header and the masks, so three
    // masks move them from 54 to 66.
    const uint32_t offset = 54 + uint32_t(masks.size()) * 4;
    // A negative h marks a top-down picture, so only its magnitude counts for the size. The zero
    // fill also serves the row padding and the header fields not set below.
    std::vector<uint8_t> f(offset + stride * uint32_t(h < 0 ? -h : h), 0);
    f[0] = 'B', f[1] = 'M';
    oku::bytes::storeLe32(f.data() + 2, uint32_t(f.size()));
    oku::bytes::storeLe32(f.data() + 10, offset);
    oku::bytes::storeLe32(f.data() + 14, 40);
    oku::bytes::storeLe32(f.data() + 18, uint32_t(w));
    // The cast keeps the sign bits, so -2 is stored as the two's complement value that marks
    // top-down rows.
    oku::bytes::storeLe32(f.data() + 22, uint32_t(h));
    oku::bytes::storeLe16(f.data() + 26, 1);
    oku::bytes::storeLe16(f.data() + 28, uint16_t(bits));
    oku::bytes::storeLe32(f.data() + 30, compression);
    for (size_t i = 0; i < masks.size(); ++i) oku::bytes::storeLe32(f.data() + 54 + 4 * i, masks[i]);
    // Callers pass rows without padding, and rows must hold at least |h| * rowBytes bytes because
    // memcpy does not check. For 2 pixels of 24 bits, 6 bytes are copied into each 8-byte stride.
    const uint32_t rowBytes = (uint32_t(w) * bits + 7) / 8;
    for (int y = 0; y < (h < 0 ? -h : h); ++y)
        std::memcpy(f.data() + offset + y * stride, rows.data() + y * rowBytes, rowBytes);
    return f;
}

// Shared by Collect and the tests; SetUp empties it so that one test does not see another's
// messages.
std::string Messages;
// Caption and text are joined with a bar, so a search for "JPEG Fatal Error|" matches the caption
// and not the text.
void Collect(const char* caption, const char* text, bool) {
    Messages += std::string(caption) + "|" + text + "\n";
}

struct StillTest : ::testing::Test {
    oku::testing::TempRoot root;
    fs::path At(const char* name) const { return root.path() / name; }
    StillStatus Open(const char* name, StillImage& image) const { return OpenStillImage(At(name), image); }
    void SetUp() override {
        Messages.clear();
        JpegFile::SetMessageSink(Collect);
    }
    // Takes Collect out again, so that tests outside this fixture do not add to Messages.
    void TearDown() override { JpegFile::SetMessageSink(nullptr); }
};

TEST_F(StillTest, BmpsOf16To32BitsOpenInOnePictureForm) {
    // 2 x 2 pictures; bottom row first in the file, top row first in the picture.
    StillImage image;
    WriteBytes(At("a24.bmp"), Bmp(24, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    ASSERT_EQ(Open("a24.bmp", image), StillStatus::kOpened);
    // Bytes 1 to 6 were the bottom row, so they come second; the two padding bytes of each 8-byte
    // file row are gone.
    EXPECT_EQ(image.picture.bgr, (std::vector<uint8_t>{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(image.hasTrailer);
    EXPECT_EQ(image.kind, 0);

    // 16 bits, 5-5-5: pure red and pure blue; 32 bits with a top-down height.
    WriteBytes(At("a16.BMP"), Bmp(16, 2, 1, {0x00, 0x7C, 0x1F, 0x00}));
    ASSERT_EQ(Open("a16.BMP", image), StillStatus::kOpened);
    // The little-endian values are 0x7C00 and 0x001F: a full 5 bits of red, then of blue, each
    // widened from 31 to 255 and written as B, G, R.
    EXPECT_EQ(image.picture.bgr, (std::vector<uint8_t>{0, 0, 255, 255, 0, 0}));
    WriteBytes(At("a32.bmp"), Bmp(32, 1, -2, {1, 2, 3, 0, 4, 5, 6, 0}));
    ASSERT_EQ(Open("a32.bmp", image), StillStatus::kOpened);
    // With height -2 the file's first row is already the top one, so the order stays and only the
    // fourth byte of each pixel drops out.
    EXPECT_EQ(image.picture.bgr, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    // 16 bits 5-6-5 by its masks: green at its full 6 bits.
    WriteBytes(At("a565.bmp"), Bmp(16, 1, 1, {0xE0, 0x07}, 3, {0xF800, 0x07E0, 0x001F}));
    ASSERT_EQ(Open("a565.bmp", image), StillStatus::kOpened);
    // 0x07E0 has all 6 green bits set. Read as 5-5-5, its top bit would fall into red, so the zero
    // red shows that the masks were used.
    EXPECT_EQ(image.picture.bgr, (std::vector<uint8_t>{0, 255, 0}));
}

TEST_F(StillTest, RefusalsEachWithTheirMessage) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        StillStatus status;
        int message;
    };
    std::vector<uint8_t> shortData = Bmp(24, 4, 4, std::vector<uint8_t>(48, 1));
    // The headers still promise 4 rows of 12 bytes, but only 38 of the 48 pixel bytes remain.
    shortData.resize(shortData.size() - 10);
    std::vector<uint8_t> huge = Bmp(24, 1, 1, {1, 2, 3});
    // Width and height are overwritten in a 58-byte file. At 3 bytes a pixel they claim
    // 30,000,000,000 bytes, more than 32 bits can hold.
    oku::bytes::storeLe32(huge.data() + 18, 100000);
    oku::bytes::storeLe32(huge.data() + 22, 100000);
    std::vector<uint8_t> farOffset = Bmp(24, 1, 1, {1, 2, 3});
    // The largest signed 32-bit value as pixel offset: it lies far past the end of the file, and
    // adding the row size to it would overflow a signed 32-bit sum.
    oku::bytes::storeLe32(farOffset.data() + 10, 0x7FFFFFFF);
    const Case cases[] = {
        {"eight.bmp", Bmp(8, 4, 1, {1, 2, 3, 4}), StillStatus::kLowBitCount, 3507},
        {"short.bmp", shortData, StillStatus::kDamaged, 3514},
        {"huge.bmp", huge, StillStatus::kDamaged, 3514},
        {"far.bmp", farOffset, StillStatus::kDamaged, 3514},
        {"tiny.bmp", {'B', 'M', 0}, StillStatus::kDamaged, 3514},
        {"frame.jpeg", {1, 2, 3}, StillStatus::kBadExtension, 3508},
    };
    for (const Case& c : cases) {
        WriteBytes(At(c.name), c.bytes);
        StillImage image;
        const StillStatus s = Open(c.name, image);
        EXPECT_EQ(s, c.status) << c.name;
        EXPECT_EQ(StillStatusMessage(s), c.message) << c.name;
        EXPECT_TRUE(image.picture.empty()) << c.name;
    }
    StillImage image;
    // A missing BMP is told apart from a damaged one; a missing JPEG reports kJpegFailed instead,
    // as the next test shows.
    EXPECT_EQ(Open("missing.bmp", image), StillStatus::kUnreadable);
}

TEST_F(StillTest, JpegsOpenTheirMessagesComeFromTheJpegRoutines) {
    auto rgb = Pattern(200, 100, 3);
    JpegFile::SwapRedBlue(rgb.data(), 200, 100);  // the routines take R, G, B
    ASSERT_TRUE(JpegFile::SaveRgb(At("p.jpg").string(), rgb.data(), 200, 100, true, 100));
    StillImage image;
    ASSERT_EQ(Open("p.jpg", image), StillStatus::kOpened);
    EXPECT_EQ(image.kind, 1);
    EXPECT_EQ(image.picture.width, 200);
    EXPECT_EQ(image.fileLength, fs::file_size(At("p.jpg")));
    // Near the source (quality 100): the first pixel in B, G, R order.
    const auto source = Pattern(200, 100, 3);
    // JPEG is lossy even at quality 100, hence the tolerance of 8. The pattern is made afresh
    // because the swap above changed rgb in place.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(image.picture.bgr[i], source[i], 8) << i;

    // Grey pictures come out with three equal bytes a pixel.
    std::vector<uint8_t> grey(16 * 8 * 3, 90);
    ASSERT_TRUE(JpegFile::SaveRgb(At("g.jpg").string(), grey.data(), 16, 8, false, 90));
    ASSERT_EQ(Open("g.jpg", image), StillStatus::kOpened);
    // Only equality is checked, not the value 90, which compression may shift.
    EXPECT_EQ(image.picture.bgr[0], image.picture.bgr[1]);
    EXPECT_EQ(image.picture.bgr[1], image.picture.bgr[2]);

    // A file cut inside its image data: the library's message, no picture.
    auto bytes = ReadBytes(At("p.jpg"));
    bytes.resize(bytes.size() / 2);
    WriteBytes(At("cut.jpg"), bytes);
    EXPECT_EQ(Open("cut.jpg", image), StillStatus::kJpegFailed);
    EXPECT_NE(Messages.find("JPEG Fatal Error|"), std::string::npos) << Messages;
    // The image still held the grey picture from g.jpg, so this shows that a failed open empties
    // it.
    EXPECT_TRUE(image.picture.empty());
    // Emptied so that the next search can only match what opening gone.jpg reports.
    Messages.clear();
    EXPECT_EQ(Open("gone.jpg", image), StillStatus::kJpegFailed);
    EXPECT_NE(Messages.find("Can't open"), std::string::npos) << Messages;
}

TEST(StillExtension, LastThreeCharactersInAnyCase) {
    for (const char* ok : {"a.bmp", "A.JPG", "x.Jpg", "dir.d/frame.BMP"})
        EXPECT_TRUE(HasImageExtension(ok)) << ok;
    // The last three characters decide: "a.jpeg" ends in "peg" and "bmp/x" in "p/x", while "jp" is
    // too short to have three.
    for (const char* no : {"a.jpeg", "a.png", "jp", "bmp/x"}) EXPECT_FALSE(HasImageExtension(no)) << no;
}

TEST(PrintLayout, PictureSizesFollowBothResolutions) {
    const PrintGeometry small = ComputePrintGeometry(4800, 600, 600, 96, 96, kPrintSmall);
    // The expected size equals 294 x 220 screen pixels scaled by 600 / 96 = 6.25, with 1837.5 cut
    // to 1837.
    EXPECT_EQ(small.pictureWidth, 1837);
    EXPECT_EQ(small.pictureHeight, 1375);
    EXPECT_EQ(small.pictureY, 600);  // one inch below the top of the printable area
    EXPECT_EQ(small.pictureX, (4800 - 1837) / 2);
    EXPECT_EQ(small.headingY, 200);
    EXPECT_EQ(small.lineHeight, 100);
    EXPECT_EQ(small.firstLineY, 600 + 1375 + 100);
    const PrintGeometry large = ComputePrintGeometry(4800, 600, 600, 96, 96, kPrintLarge);
    // Twice the small size before rounding: 588 * 6.25 = 3675, where doubling the cut 1837 would
    // give 3674.
    EXPECT_EQ(large.pictureWidth, 3675);
    EXPECT_EQ(large.pictureHeight, 2750);
}

TEST(PrintLayout, InformationLines) {
    PrintLabels labels{"Camera :", "Time :", "Size :", "Organization :", "Owner :", "No information."};
    InfoTexts texts;
    // With no texts set, the size line is left out too, although a size of 5 is passed.
    EXPECT_EQ(PrintLines(texts, 5, labels), std::vector<std::string>{"No information."});
    texts[InfoTexts::kCamera] = "3";
    texts[InfoTexts::kTitle] = "Gate";
    texts[InfoTexts::kFrameTime] = "May 17, 2024  10 : 00 : 01";
    texts[InfoTexts::kOrganisation] = "Oku Org";
    texts[InfoTexts::kOwner] = "Kim";
    // Camera and title share one line, and 200 / 1024 = 0.195 is shown as 0.20.
    EXPECT_EQ(PrintLines(texts, 200, labels),
              (std::vector<std::string>{"Camera : 3, Gate", "Time : May 17, 2024  10 : 00 : 01",
                                        "Size : 0.20 KB", "Organization : Oku Org", "Owner : Kim"}));
    texts[InfoTexts::kSerial] = "PID-42";
    // The serial number goes after the owner, with a label that does not come from PrintLabels.
    EXPECT_EQ(PrintLines(texts, 5, labels).back(), "Serial No. : PID-42");
    // 5 / 1024 is about 0.005, yet the text is 0.01, so this tiny file does not show as zero.
    EXPECT_EQ(SizeKbText(5), "0.01");
    EXPECT_EQ(SizeKbText(2048), "2.00");
}

}  // namespace

// MJPEG decoding is part of the program: the start-up check finds it and says so, installing nothing.
TEST(CodecCheck, TheBuiltInDecoderIsFound) {
    std::string said;
    // Info messages of the "viewer" tag must be on, as the text searched for below has to reach
    // the sink.
    oku::log::configure("viewer:info");
    auto previous = oku::log::setSink([&](oku::log::Level, std::string_view tag, std::string_view text) {
        if (tag == "viewer") said += std::string(text);
    });
    EXPECT_TRUE(MjpegDecoderPresent());
    // The sink holds a reference to the local said, so the previous one must be back before this
    // test returns.
    oku::log::setSink(previous);
    oku::log::configure("");
    EXPECT_NE(said.find("MJPEG decoder present"), std::string::npos) << said;
}
