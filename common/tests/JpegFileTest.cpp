/*
 * Tests saving, loading and measuring JPEG pictures, in files and in memory, together with the
 * messages that failures produce. The fixture gives each test its own temporary directory and
 * routes JpegFile's messages into a shared list, which is emptied before each test. Pictures are
 * packed buffers with three bytes per pixel, mostly made by a gradient helper. Where ImageMagick
 * is installed, its tools give a second opinion on the files or supply a format that the code here
 * does not write.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/core/JpegFile.h"

namespace fs = std::filesystem;

namespace {

// Global because the message sink is a plain function and has no object in which to keep its
// results.
std::vector<std::string> g_messages;

// Joins caption and text with a bar, so an entry that starts with the bar had an empty caption.
void Collect(const char* caption, const char* text, bool) {
    g_messages.push_back(std::string(caption) + "|" + text);
}

// Runs a shell command and returns all that it prints, or an empty string if it cannot be started.
// Nothing is trimmed, so the format strings passed in must not end with a line break.
std::string Output(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

// Asks the shell whether a program is on the path, so that a check can be left out where the tool
// is not installed.
bool Have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null").c_str()) == 0;
}

class JpegFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into its argument, so this has to be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/oku-jpeg-XXXXXX";
        dir_ = mkdtemp(tmpl);
        g_messages.clear();
        JpegFile::SetMessageSink(Collect);
    }
    void TearDown() override {
        // Takes the collector out again, so that it does not go on gathering messages after the
        // test.
        JpegFile::SetMessageSink(nullptr);
        fs::remove_all(dir_);
    }
    std::string Path(const char* name) const { return dir_ + "/" + name; }

    std::string dir_;
};

// Makes a smooth picture without row padding: the first byte grows with x, the second with y and
// the third is fixed. The division keeps values under 255; at width 40, the last column gets 39 *
// 255 / 40 = 248.
std::vector<uint8_t> Gradient(uint32_t w, uint32_t h) {
    std::vector<uint8_t> px(w * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(y * w + x) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / w), p[1] = static_cast<uint8_t>(y * 255 / h), p[2] = 90;
        }
    return px;
}

}  // namespace

TEST_F(JpegFileTest, SavedColourFileReadsBack) {
    const uint32_t w = 40, h = 24;
    auto px = Gradient(w, h);
    ASSERT_TRUE(JpegFile::SaveRgb(Path("c.jpg"), px.data(), w, h, true, 100));
    if (Have("identify")) {
        EXPECT_EQ(Output("identify -format '%m %w %h %[colorspace]' " + Path("c.jpg")), "JPEG 40 24 sRGB");
    }
    uint32_t gw = 0, gh = 0;
    ASSERT_TRUE(JpegFile::GetDimensions(Path("c.jpg"), gw, gh));
    EXPECT_EQ(gw, w);
    EXPECT_EQ(gh, h);
    auto back = JpegFile::LoadRgb(Path("c.jpg"), gw, gh);
    ASSERT_TRUE(back);
    // JPEG loses detail even at quality 100, so the test allows an average difference of less than
    // 3 per byte instead of asking for equal bytes.
    long err = 0;
    for (size_t i = 0; i < px.size(); ++i) err += std::abs(back[i] - px[i]);
    EXPECT_LT(static_cast<double>(err) / px.size(), 3.0);
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(JpegFileTest, GreySaveTurnsPureRedInto76) {
    std::vector<uint8_t> red(16 * 8 * 3);
    // Only the first of each three bytes is set. Red weighs 0.299 in the usual grey formula, and
    // 0.299 * 255 = 76.2 gives 76.
    for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
    ASSERT_TRUE(JpegFile::SaveRgb(Path("g.jpg"), red.data(), 16, 8, false, 100));
    if (Have("identify")) {
        EXPECT_EQ(Output("identify -format '%[colorspace] %[fx:int(255*mean+0.5)]' " + Path("g.jpg")),
                  "Gray 76");
    }
    uint32_t w = 0, h = 0;
    auto back = JpegFile::LoadRgb(Path("g.jpg"), w, h);
    ASSERT_TRUE(back);
    for (size_t i = 0; i < 16u * 8u * 3u; ++i)
        ASSERT_EQ(back[i], 76) << i;  // grey loads as three equal bytes
}

TEST_F(JpegFileTest, CmykRowsAreFilled) {
    if (!Have("convert")) GTEST_SKIP() << "ImageMagick not installed";
    ASSERT_EQ(std::system(("convert -size 16x8 xc:red -colorspace CMYK " + Path("k.jpg")).c_str()), 0);
    uint32_t w = 0, h = 0;
    auto px = JpegFile::LoadRgb(Path("k.jpg"), w, h);
    ASSERT_TRUE(px);
    ASSERT_EQ(w, 16u);
    ASSERT_EQ(h, 8u);
    // The file has four components per pixel, but the caller still gets three. Red must survive
    // the conversion within 12 steps.
    for (uint32_t i = 0; i < w * h; ++i) {
        EXPECT_NEAR(px[3 * i], 255, 12);
        EXPECT_NEAR(px[3 * i + 1], 0, 12);
        EXPECT_NEAR(px[3 * i + 2], 0, 12);
    }
}

TEST_F(JpegFileTest, BadFilesFailWithTheirMessages) {
    // Starting from 9 shows that a failed load sets the sizes to zero and does not just leave them
    // alone.
    uint32_t w = 9, h = 9;
    EXPECT_FALSE(JpegFile::LoadRgb(Path("missing.jpg"), w, h));
    EXPECT_EQ(w, 0u);
    EXPECT_FALSE(JpegFile::GetDimensions(Path("missing.jpg"), w, h));
    EXPECT_FALSE(JpegFile::SaveRgb(dir_ + "/no/such/dir/x.jpg", Gradient(4, 4).data(), 4, 4, true, 90));
    ASSERT_EQ(g_messages.size(), 3u);
    // Failures to open a file for reading and for writing carry different prefixes, and both come
    // with an empty caption.
    EXPECT_EQ(g_messages[0], "|JPEG :\nCan't open " + Path("missing.jpg") + "\n");
    EXPECT_EQ(g_messages[2], "|JpegFile :\nCan't open " + dir_ + "/no/such/dir/x.jpg\n");

    auto px = Gradient(32, 32);
    ASSERT_TRUE(JpegFile::SaveRgb(Path("ok.jpg"), px.data(), 32, 32, true, 90));
    std::ifstream in(Path("ok.jpg"), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    {
        std::ofstream cut(Path("cut.jpg"), std::ios::binary);
        cut.write(bytes.data(), 100);  // ends inside the tables
    }
    g_messages.clear();
    EXPECT_FALSE(JpegFile::LoadRgb(Path("cut.jpg"), w, h));
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].rfind("JPEG Fatal Error|", 0), 0u) << g_messages[0];
    // Cut inside the image data: the library's message, no picture with grey rows.
    size_t scan = 2;
    // Looks for FF DA, the marker that starts the image data, beginning after the two bytes that
    // open each JPEG file.
    while (scan + 4 < bytes.size() &&
           !(static_cast<uint8_t>(bytes[scan]) == 0xFF && bytes[scan + 1] == '\xDA'))
        ++scan;
    ASSERT_LT(scan + 100, bytes.size());
    {
        std::ofstream cut(Path("cut2.jpg"), std::ios::binary);
        // Cuts halfway between that marker and the end: with the marker at 600 in a 1000-byte
        // file, 800 bytes are written.
        cut.write(bytes.data(), static_cast<std::streamsize>((scan + bytes.size()) / 2));
    }
    g_messages.clear();
    w = h = 9;
    EXPECT_FALSE(JpegFile::LoadRgb(Path("cut2.jpg"), w, h));
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], "JPEG Fatal Error|Premature end of JPEG file");
    ASSERT_TRUE(JpegFile::GetDimensions(Path("cut2.jpg"), w, h)) << "its header is whole";
    EXPECT_EQ(w, 32u);

    // A header claiming 60000 x 60000 pixels is refused before anything is allocated for it.
    std::vector<char> huge = bytes;
    // FF C0 starts the baseline frame header. After the marker come two length bytes and one for
    // precision, so the height is at i + 5 and the width at i + 7, high byte first. EA 60 is
    // 60000.
    for (size_t i = 2; i + 9 < huge.size(); ++i)
        if (static_cast<uint8_t>(huge[i]) == 0xFF && static_cast<uint8_t>(huge[i + 1]) == 0xC0) {
            huge[i + 5] = huge[i + 7] = static_cast<char>(0xEA);
            huge[i + 6] = huge[i + 8] = 0x60;
            break;
        }
    {
        std::ofstream big(Path("huge.jpg"), std::ios::binary);
        big.write(huge.data(), huge.size());
    }
    ASSERT_TRUE(JpegFile::GetDimensions(Path("huge.jpg"), w, h));
    EXPECT_EQ(w, 60000u);
    g_messages.clear();
    // 60000 * 60000 is 3.6 billion pixels, or 10.8 billion bytes at three per pixel. Reading the
    // dimensions still works, since that needs only the header.
    EXPECT_FALSE(JpegFile::LoadRgb(Path("huge.jpg"), w, h));
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], "|JpegFile :\nOut of memory");

    // A null buffer and a zero width must be refused before the output file is created, as the
    // last check shows.
    EXPECT_FALSE(JpegFile::SaveRgb(Path("z.jpg"), nullptr, 4, 4, true, 90));
    EXPECT_FALSE(JpegFile::SaveRgb(Path("z.jpg"), px.data(), 0, 4, true, 90));
    EXPECT_FALSE(fs::exists(Path("z.jpg")));
}

TEST_F(JpegFileTest, BufferTurns) {
    uint8_t rows[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    // The arguments are bytes per row and number of rows. With three rows the outer two change
    // places and the middle one stays.
    ASSERT_TRUE(JpegFile::FlipRows(&rows[0][0], 2, 3));
    EXPECT_EQ(rows[0][0], 5);
    EXPECT_EQ(rows[1][1], 4);
    EXPECT_EQ(rows[2][1], 2);
    EXPECT_FALSE(JpegFile::FlipRows(nullptr, 2, 3));
    uint8_t px[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(JpegFile::SwapRedBlue(px, 2, 1));
    EXPECT_EQ((std::vector<uint8_t>(px, px + 6)), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    EXPECT_FALSE(JpegFile::SwapRedBlue(nullptr, 2, 1));
}

TEST_F(JpegFileTest, MemoryPicturesMatchFiles) {
    const uint32_t w = 36, h = 20;
    auto px = Gradient(w, h);
    // This overload returns the encoded bytes instead of writing them; for the same input and
    // quality they must equal the file's content exactly.
    std::vector<uint8_t> jpeg = JpegFile::SaveRgb(px.data(), w, h, true, 50);
    ASSERT_FALSE(jpeg.empty());
    ASSERT_TRUE(JpegFile::SaveRgb(Path("m.jpg"), px.data(), w, h, true, 50));
    std::ifstream in(Path("m.jpg"), std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(jpeg, file);

    uint32_t gw = 0, gh = 0;
    // The third argument is the largest number of pixels to accept. This picture has 36 * 20 =
    // 720, so the limit of 719 further down is one too few.
    auto back = JpegFile::LoadRgb(jpeg.data(), jpeg.size(), JpegFile::kMaxPixels, gw, gh);
    ASSERT_TRUE(back);
    EXPECT_EQ(gw, w);
    EXPECT_EQ(gh, h);
    // Over the caller's pixel limit, cut short and empty: refused, nothing left behind.
    EXPECT_FALSE(JpegFile::LoadRgb(jpeg.data(), jpeg.size(), w * h - 1, gw, gh));
    EXPECT_FALSE(JpegFile::LoadRgb(jpeg.data(), jpeg.size() / 2, JpegFile::kMaxPixels, gw, gh));
    EXPECT_FALSE(JpegFile::LoadRgb(jpeg.data(), 0, JpegFile::kMaxPixels, gw, gh));
    // The sizes held 36 and 20 after the good load, so a zero here comes from the refusals.
    EXPECT_EQ(gw, 0u);
}
