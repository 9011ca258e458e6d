/*
 * Checks the 369-byte trailer that carries a picture's title, times and origin at the end of an
 * image file. The test builds one, encodes it and compares single bytes at fixed offsets, so a
 * shifted field shows up at once. It then appends the bytes to dummy file content and reads them
 * back, and tries files from which nothing may be read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/core/ImageInfoTrailer.h"
#include "platform/File.h"
#include "platform/testing/TempRoot.h"

using namespace oku::image;

TEST(ImageInfoTrailer, FieldsLieWhereReadersLookForThem) {
    const SYSTEMTIME frame{2024, 5, 5, 17, 9, 45, 30, 120};
    const SYSTEMTIME saved{2025, 1, 3, 2, 23, 59, 58, 999};
    // 200 characters exceed the title's 128 bytes: 127 are kept at offsets 1 to 127, and the NUL
    // takes 128.
    const std::string title(200, 't');
    const auto t = MakeTrailer(15, frame, saved, {title, "Recorder", "Org", "Owner", "SN-1"});
    const auto b = EncodeTrailer(t);
    ASSERT_EQ(b.size(), 369u);
    EXPECT_EQ(b[0], 15);
    EXPECT_EQ(b[1], 't');
    EXPECT_EQ(b[127], 't');
    EXPECT_EQ(b[128], 0);     // a title cut to fit keeps its NUL
    // Times are stored low byte first: 2024 is 0x07E8, so E8 comes before 07. The milliseconds are
    // the eighth 16-bit field, 14 bytes in.
    EXPECT_EQ(b[129], 0xE8);  // 2024
    EXPECT_EQ(b[130], 0x07);
    EXPECT_EQ(b[129 + 14], 120);
    EXPECT_EQ(b[145], 0xE9);       // 2025
    EXPECT_EQ(b[145 + 14], 0xE7);  // 999
    EXPECT_EQ(std::memcmp(&b[161], "Recorder\0", 9), 0);
    EXPECT_EQ(std::memcmp(&b[289], "Org\0", 4), 0);
    EXPECT_EQ(std::memcmp(&b[309], "Owner\0", 6), 0);
    EXPECT_EQ(std::memcmp(&b[329], "SN-1\0", 5), 0);
    const uint8_t tail[6] = {0x00, 0x01, 'D', 'V', 'R', 0};
    EXPECT_EQ(std::memcmp(&b[363], tail, 6), 0);

    // Read back from the end of a file; files without the mark, or too short, carry none.
    oku::testing::TempRoot root;
    std::vector<uint8_t> file(1000 + b.size(), 0x55);
    std::memcpy(file.data() + 1000, b.data(), b.size());
    ASSERT_TRUE(oku::writeFileAtomic(root.path() / "a.bmp", file));
    const auto back = ReadTrailer(root.path() / "a.bmp");
    ASSERT_TRUE(back);
    EXPECT_EQ(std::memcmp(&*back, &t, sizeof t), 0);

    // Only the last byte of the closing mark changes, and that alone must make the trailer
    // invalid.
    file.back() = 'X';
    ASSERT_TRUE(oku::writeFileAtomic(root.path() / "b.bmp", file));
    EXPECT_FALSE(ReadTrailer(root.path() / "b.bmp"));
    // Without its first byte the trailer is 368 bytes long with its mark intact, so only the
    // length can be the reason for refusing it.
    ASSERT_TRUE(oku::writeFileAtomic(root.path() / "c.bmp", std::vector<uint8_t>(b.begin() + 1, b.end())));
    EXPECT_FALSE(ReadTrailer(root.path() / "c.bmp"));
    EXPECT_FALSE(ReadTrailer(root.path() / "missing.bmp"));
}
