/*
 * Saves pictures through CImageExport and reads the files back, byte by byte and with outside
 * image programs. A source picture is turned from YUV into bottom-up B, G, R if need be, a
 * 720-wide field is doubled in height, and the result is written as BMP or JPG with a 369-byte
 * trailer behind it. The trailer's texts come either from the frame's side blocks or from the
 * owner object, which the tests replace with a fake whose answers they can change between saves.
 * The exporter must be allocated before it is used, which the fixture does for each test.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/core/ImageFile.h"
#include "common/core/ImageInfoTrailer.h"
#include "common/core/JpegFile.h"
#include "libs/codec/MjpegCodec.h"
#include "libs/codec/testing/Mpeg4Clip.h"
#include "libs/codec/testing/TestPictures.h"
#include "libs/store/FrameData.h"
#include "libs/store/StoreRecords.h"
#include "platform/Bytes.h"
#include "platform/File.h"
#include "platform/testing/TempRoot.h"
#include "search/core/CImageExport.h"
#include "search/core/tests/ToolOutput.h"
#include "search/decoder/VideoDecoder.h"

namespace fs = std::filesystem;
using oku::image::kFourccUyvy;
using oku::image::kFourccYuy2;
using oku::testing::Shell;

namespace {

// Stands in for the program around the exporter. Its public fields are the switches: newVersion
// decides where the title and recorder texts come from, and remote decides whether the
// organisation is read again.
class FakeOwner : public ImageExportOwner {
public:
    bool newVersion = true, remote = false;
    std::string organisation = "Org", owner = "Owner";
    int ownerReads = 0;

    bool IsNewFileVersion() const override { return newVersion; }
    std::string CameraTitle(int camera) const override { return "Title " + std::to_string(camera); }
    std::string RecorderName() const override { return "Recorder of settings"; }
    bool RemoteLinkActive() const override { return remote; }
    void ReadOwnerInfo() override {
        // Counting the reads, and changing the organisation with each, lets a test tell a fresh
        // read from a value that was already there.
        ++ownerReads;
        organisation = "Organisation read on this PC, thirty";
    }
    std::string Organisation() const override { return organisation; }
    std::string Owner() const override { return owner; }
};

// An unreadable file gives an empty vector, so callers check the size before they index into it.
std::vector<uint8_t> Bytes(const fs::path& p) {
    auto b = oku::readWholeFile(p);
    return b ? *b : std::vector<uint8_t>{};
}

tagFrameInfo Frame(uint8_t camera) {
    tagFrameInfo info{};
    // The fields are year, month, day of the week, day: Friday the 17th, at 09:45:30.120.
    info.time = SYSTEMTIME{2024, 5, 5, 17, 9, 45, 30, 120};
    info.nCamera = camera;
    return info;
}

struct ImageExportTest : ::testing::Test {
    oku::testing::TempRoot root;
    FakeOwner owner;
    CImageExport exporter;
    CFrameData frame;
    void SetUp() override {
        ASSERT_EQ(exporter.Allocate(), 1);
        exporter.SetOwner(&owner);
        std::memcpy(frame.m_SideBlock1, "Front door cam 1", 16);  // fills its block: no NUL inside
        // This text ends at a NUL, unlike the one above, so both ways of finding the end of a side
        // block are covered.
        std::memcpy(frame.m_SideBlock2, "Store 7\0", 8);
    }
    fs::path Path(const char* name) const { return root.path() / name; }

    // A 720 x 288 field as the decoder gives it: MJPEG of the test picture, decoded to UYVY.
    std::vector<uint8_t> DecodedField() {
        // Encoding and decoding a picture gives the exporter real decoder output. The checks are
        // EXPECT and not ASSERT, because an ASSERT can only return from a function that returns
        // void.
        const int w = 720, h = 288;
        oku::codec::MjpegCodec codec;
        std::vector<uint8_t> payload;
        const auto src = oku::testing::MakePacked(w, h, true, {100, 60, 48});
        EXPECT_EQ(oku::codec::EncodeMjpegPayload(codec, src.data(), src.size(), 1, w, h, 90, payload), 1);
        CVideoDecoder decoder;
        EXPECT_EQ(decoder.Open(), 1);
        // Sized by the decoder's own constant, not by this field, so callers must pass the width
        // and height along with the data.
        std::vector<uint8_t> out(CVideoDecoder::kImageSize);
        int ww = w, hh = h;
        EXPECT_EQ(
            decoder.DecodeFrame(payload.data(), payload.size(), out.data(), out.size(), &ww, &hh, 0, 0, 0, 0),
            1);
        return out;
    }
};

}  // namespace

TEST_F(ImageExportTest, YuvPixelsTurnIntoClampedBgr) {
    // Y covers its full range, so 16 stays 16. For 50, 140, 120 the blue is 50 + 1.772 x 12 = 71.3
    // and becomes 71, while the red is 50 - 1.402 x 8 = 38.8 and becomes 38: fractions are
    // dropped. The two extreme rows would leave 0 to 255 without the clamp.
    struct Case {
        uint8_t y, u, v, b, g, r;
    } cases[] = {
        {100, 128, 128, 100, 100, 100},  // grey: B = G = R = Y
        {0, 0, 0, 0, 135, 0},           {255, 255, 255, 255, 120, 255},
        {50, 140, 120, 71, 51, 38},     {16, 128, 128, 16, 16, 16},
    };
    for (const Case& c : cases) {
        // Two rows: the first source row becomes the last target row.
        const uint8_t uyvy[8] = {c.u, c.y, c.v, 0, 128, 7, 128, 7};
        // The same pixels in the other byte order: Y comes first here and second in UYVY. The
        // second row is grey 7 in both.
        const uint8_t yuy2[8] = {c.y, c.u, 0, c.v, 7, 128, 7, 128};
        for (uint32_t fourcc : {kFourccUyvy, kFourccYuy2}) {
            uint8_t out[12];
            std::memset(out, 0xEE, sizeof out);
            // A row is 2 x 3 = 6 bytes, so out[6] starts the last target row and out[0] the first,
            // which must hold the 7 of the second source row.
            exporter.SetSize(2, 2);
            exporter.ConvertYuvToRgb(fourcc == kFourccUyvy ? uyvy : yuy2, out, fourcc);
            EXPECT_EQ(out[6], c.b) << int(c.y) << "," << int(c.u) << "," << int(c.v);
            EXPECT_EQ(out[7], c.g);
            EXPECT_EQ(out[8], c.r);
            EXPECT_EQ(out[0], 7);
        }
    }
    uint8_t untouched[12];
    std::memset(untouched, 0xEE, sizeof untouched);
    const uint8_t src[8] = {};
    // A code that is neither format must leave the target alone, so the 0xEE filling survives.
    exporter.ConvertYuvToRgb(src, untouched, oku::image::kFourccUyvy + 1);
    EXPECT_EQ(untouched[0], 0xEE);
}

TEST_F(ImageExportTest, AFieldIsLineDoubledAndOtherSizesAreNot) {
    std::vector<uint8_t> field(720 * 4 * 3);
    // Each row has one value throughout: 1, 51, 101 and 151.
    for (size_t i = 0; i < field.size(); ++i) field[i] = static_cast<uint8_t>(i / (720 * 3) * 50 + 1);
    exporter.SetSize(720, 4);
    exporter.LoadPicture(field.data());
    EXPECT_EQ(+exporter.PictureHeader().biHeight, 8);
    EXPECT_EQ(+exporter.PictureHeader().biSizeImage, 720u * 8 * 3);
    const uint8_t* p = exporter.Picture();
    // Source rows land on the even places and the rows between are averages, such as (1 + 51) / 2
    // = 26. The last row has no follower and is repeated.
    const int rows[8] = {1, 26, 51, 76, 101, 126, 151, 151};
    for (int r = 0; r < 8; ++r) EXPECT_EQ(p[r * 720 * 3 + 5], rows[r]) << r;

    std::vector<uint8_t> small(352 * 240 * 3, 9);
    // A 352 x 240 picture keeps its height, and its very last byte must have been copied.
    exporter.SetSize(352, 240);
    exporter.LoadPicture(small.data());
    EXPECT_EQ(+exporter.PictureHeader().biHeight, 240);
    EXPECT_EQ(exporter.Picture()[352 * 240 * 3 - 1], 9);
}

TEST_F(ImageExportTest, ADecodedFieldSavesAsBmpAndJpgWithTheTrailer) {
    const auto field = DecodedField();
    const tagFrameInfo info = Frame(4);

    const fs::path bmp = Path("frame.bmp");
    std::string error;
    ASSERT_EQ(exporter.WriteImageFile(field.data(), kFourccUyvy, 720, 288, bmp, 0, info, &frame, &error), 1)
        << error;
    const auto b = Bytes(bmp);
    // 54 bytes of headers, 720 x 576 x 3 = 1244160 of pixels and 369 of trailer.
    ASSERT_EQ(b.size(), 1244583u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    const auto fh = oku::bytes::loadRecord<BITMAPFILEHEADER>(b.data());
    const auto ih = oku::bytes::loadRecord<BITMAPINFOHEADER>(b.data() + 14);
    // The header counts the picture only; the trailer lies beyond the size it states, where image
    // readers do not look for pixels.
    EXPECT_EQ(+fh.bfSize, 54u + 720 * 576 * 3);
    EXPECT_EQ(+fh.bfOffBits, 54u);
    EXPECT_EQ(+ih.biWidth, 720);
    EXPECT_EQ(+ih.biHeight, 576);
    EXPECT_EQ(+ih.biBitCount, 24);
    const size_t row = 720 * 3;
    // The two last rows in the file are the top of the picture. They are equal because doubling
    // repeats the final row of the field.
    EXPECT_EQ(std::memcmp(b.data() + 54 + 575 * row, b.data() + 54 + 574 * row, row), 0);

    auto t = oku::image::ReadTrailer(bmp);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->camera, 4);
    EXPECT_EQ(std::string(t->title), "Front door cam 1");
    EXPECT_EQ(std::string(t->recorder), "Store 7");
    EXPECT_EQ(+t->frameTime.wHour, 9);
    EXPECT_EQ(+t->frameTime.wMilliseconds, 120);
    EXPECT_GE(+t->saveTime.wYear, 2024);
    // A local export reads this PC's organisation again and keeps its first 19 bytes.
    EXPECT_EQ(std::string(t->organisation), "Organisation read o");
    EXPECT_EQ(std::string(t->owner), "Owner");
    EXPECT_EQ(+t->version, 256);
    // One save, one read of the owner's data.
    EXPECT_EQ(owner.ownerReads, 1);

    const fs::path jpg = Path("frame.jpg");
    ASSERT_EQ(exporter.WriteImageFile(field.data(), kFourccUyvy, 720, 288, jpg, 1, info, &frame, &error), 1)
        << error;
    const auto j = Bytes(jpg);
    ASSERT_GT(j.size(), 369u + 2);
    const uint8_t end[6] = {0x00, 0x01, 0x44, 0x56, 0x52, 0x00};
    EXPECT_EQ(std::memcmp(j.data() + j.size() - 6, end, 6), 0);
    // The trailer takes the last 369 bytes, so the two bytes of the end marker sit at 371 and 370
    // from the end.
    EXPECT_EQ(j[j.size() - 371], 0xFF);  // the JPEG's end marker just before the trailer
    EXPECT_EQ(j[j.size() - 370], 0xD9);
    // The first 145 bytes of both trailers must agree. The whole trailers are not compared, since
    // each also carries a time of saving.
    EXPECT_EQ(std::memcmp(j.data() + j.size() - 369, b.data() + b.size() - 369, 145), 0);

    // The JPG shows the same picture as the BMP: top row first, red first.
    uint32_t w = 0, h = 0;
    auto rgb = JpegFile::LoadRgb(jpg.string(), w, h);
    ASSERT_TRUE(rgb);
    ASSERT_EQ(w, 720u);
    ASSERT_EQ(h, 576u);
    // JPEG loses detail, so the mean difference per colour value is measured instead of equality.
    // The BMP is bottom-up and blue first: row y is found at 575 - y and colour c at 2 - c, so the
    // top left red is compared with byte 2 of file row 575.
    double diff = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                diff +=
                    std::abs(int(rgb[(y * w + x) * 3 + c]) - int(b[54 + (575 - y) * row + x * 3 + (2 - c)]));
    EXPECT_LT(diff / (w * h * 3), 2.0);

    // Placed after the test's own checks, so a machine without these programs still runs them and
    // skips only the outside opinion.
    if (!oku::testing::HaveProgram("identify") || !oku::testing::HaveProgram("djpeg"))
        GTEST_SKIP() << "ImageMagick or djpeg missing";
    // ImageMagick reads the BMP; it warns (exit status 1) that the file is longer than its header says,
    // which the trailer makes it.
    EXPECT_EQ(Shell("identify -format '%m %w %h %z' " + bmp.string()), "BMP3 720 576 8");
    int status = -1;
    EXPECT_EQ(Shell("identify -format '%m %w %h' " + jpg.string(), &status), "JPEG 720 576");
    EXPECT_EQ(status, 0);
    const fs::path ppm = Path("frame.ppm");
    Shell("djpeg -outfile " + ppm.string() + " " + jpg.string(), &status);
    EXPECT_EQ(status, 0);
    // A binary PPM is a short text header and then three bytes for each pixel, so the size shows
    // that the whole picture was decoded.
    EXPECT_EQ(Bytes(ppm).size(), std::string("P6\n720 576\n255\n").size() + 720 * 576 * 3);
}

TEST_F(ImageExportTest, AnOddWidthBmpIsPaddedAndReadsBackWhole) {
    // BMP rows are filled up to a multiple of four bytes: 350 x 3 = 1050 becomes 1052. The source
    // rows below have no such filling.
    const int w = 350, h = 240;
    std::vector<uint8_t> bgr(w * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Each colour follows its own pattern, so a shifted row, a swapped colour or padding
            // taken for pixels changes some value.
            uint8_t* p = &bgr[(y * w + x) * 3];
            p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y),
            p[2] = static_cast<uint8_t>(x ^ y);
        }
    const fs::path bmp = Path("narrow.bmp");
    // Fourcc 0 marks pixels that are B, G, R already and need no conversion.
    ASSERT_EQ(exporter.WriteImageFile(bgr.data(), 0, w, h, bmp, 0, Frame(0), &frame), 1);
    EXPECT_EQ(Bytes(bmp).size(), 54u + 1052 * 240 + 369);
    EXPECT_TRUE(oku::image::ReadTrailer(bmp));

    if (!oku::testing::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick missing";
    const fs::path raw = Path("narrow.rgb");
    Shell("convert " + bmp.string() + " -depth 8 rgb:" + raw.string());
    const auto rgb = Bytes(raw);
    // Must hold before the loops, which index both buffers by the same size.
    ASSERT_EQ(rgb.size(), bgr.size());
    for (int y = 0; y < h; ++y)  // the file holds the bottom row first
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(rgb[((h - 1 - y) * w + x) * 3 + c], bgr[(y * w + x) * 3 + 2 - c]) << x << "," << y;
}

TEST_F(ImageExportTest, TrailerTextsFollowTheStoreVersionAndTheLink) {
    // With every byte at 128, the luma is mid-grey and the chroma neutral, so each colour comes
    // out as 128.
    std::vector<uint8_t> grey(352 * 240 * 2, 128);
    const fs::path bmp = Path("old.bmp");
    // An old store version takes the title and recorder from the owner, though the frame's side
    // blocks are filled. An active link keeps the organisation as it stands, which the zero reads
    // below confirm.
    owner.newVersion = false;
    owner.remote = true;
    owner.organisation = "Recorder PC org";
    ASSERT_EQ(exporter.WriteImageFile(grey.data(), kFourccYuy2, 352, 240, bmp, 0, Frame(2), &frame), 1);
    auto t = oku::image::ReadTrailer(bmp);
    ASSERT_TRUE(t);
    EXPECT_EQ(std::string(t->title), "Title 2");
    EXPECT_EQ(std::string(t->recorder), "Recorder of settings");
    EXPECT_EQ(std::string(t->organisation), "Recorder PC org");
    EXPECT_EQ(owner.ownerReads, 0);
    EXPECT_EQ(+exporter.PictureHeader().biHeight, 240);

    // Texts are cut on a character boundary: a two-byte character that would hold bytes 19 and 20
    // goes whole.
    owner.organisation = std::string(18, 'a') + "\xB0\xA1";
    ASSERT_EQ(exporter.WriteImageFile(grey.data(), kFourccYuy2, 352, 240, bmp, 0, Frame(2), &frame), 1);
    t = oku::image::ReadTrailer(bmp);
    EXPECT_EQ(std::string(t->organisation), std::string(18, 'a'));

    // The colour-adjusted copy is what goes out while it is current.
    std::memset(exporter.AdjustedPicture(), 0, 352 * 240 * 2);
    for (size_t i = 1; i < 352 * 240 * 2; i += 2) exporter.AdjustedPicture()[i] = 128;  // YUY2: U, V neutral
    exporter.m_bAdjusted = 1;
    ASSERT_EQ(exporter.WriteImageFile(grey.data(), kFourccYuy2, 352, 240, bmp, 0, Frame(2), &frame), 1);
    // Byte 54 is the first pixel value after the headers: 0 from the adjusted copy, and 128 again
    // once the flag is cleared.
    EXPECT_EQ(Bytes(bmp)[54], 0);
    exporter.m_bAdjusted = 0;
    ASSERT_EQ(exporter.WriteImageFile(grey.data(), kFourccYuy2, 352, 240, bmp, 0, Frame(2), &frame), 1);
    EXPECT_EQ(Bytes(bmp)[54], 128);
}

TEST_F(ImageExportTest, FailuresWriteNothingAndKeepTheOldFile) {
    std::vector<uint8_t> grey(720 * 576 * 2, 128);
    const fs::path bmp = Path("keep.bmp");
    // Three bytes that are no picture: if any refused save touched the file, the comparison below
    // would show it.
    ASSERT_TRUE(oku::writeFileAtomic(bmp, std::vector<uint8_t>{1, 2, 3}));
    std::string error;
    // A field too high to double into the buffers, no picture, an unknown format or fourcc.
    EXPECT_EQ(exporter.WriteImageFile(grey.data(), kFourccUyvy, 720, 400, bmp, 0, Frame(0), &frame, &error),
              0);
    EXPECT_FALSE(error.empty());
    // Too wide by 16 pixels. Such a picture would need 736 x 576 x 2 = 847872 bytes and grey has
    // 829440, so it must be refused before its pixels are read.
    EXPECT_EQ(exporter.WriteImageFile(grey.data(), kFourccUyvy, 736, 576, bmp, 0, Frame(0), &frame), 0);
    EXPECT_EQ(exporter.WriteImageFile(nullptr, kFourccUyvy, 720, 288, bmp, 0, Frame(0), &frame), 0);
    EXPECT_EQ(exporter.WriteImageFile(grey.data(), kFourccUyvy, 720, 288, bmp, 2, Frame(0), &frame), 0);
    EXPECT_EQ(exporter.WriteImageFile(grey.data(), 1, 720, 288, bmp, 0, Frame(0), &frame), 0);
    EXPECT_EQ(Bytes(bmp), (std::vector<uint8_t>{1, 2, 3}));

    // A folder that does not exist: an error text, and nothing is left behind anywhere.
    error.clear();
    EXPECT_EQ(exporter.WriteImageFile(grey.data(), kFourccUyvy, 720, 288, Path("none/x.jpg"), 1, Frame(0),
                                      &frame, &error),
              0);
    EXPECT_NE(error.find("x.jpg"), std::string::npos) << error;
    // A save that succeeds over the old file. The format is 1 although the name ends in .bmp.
    ASSERT_EQ(exporter.WriteImageFile(grey.data(), kFourccUyvy, 720, 288, bmp, 1, Frame(0), &frame), 1);
    int files = 0;
    // Counts names that begin with a dot, as a scratch file's would; none may remain after the
    // refused saves, the failed one or the good one.
    for (const auto& e : fs::directory_iterator(root.path())) files += e.path().filename().string()[0] == '.';
    EXPECT_EQ(files, 0);
}
