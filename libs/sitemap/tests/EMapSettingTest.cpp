// The placement block: its bytes, emap.cfg written and read back, and blocks from outside made safe.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "libs/sitemap/EMapFile.h"
#include "libs/sitemap/EMapItemSetting.h"
#include "libs/sitemap/tests/MapFixtures.h"
#include "platform/File.h"
#include "platform/testing/TempRoot.h"

namespace sm = oku::sitemap;
namespace fs = std::filesystem;
using sm::testing::Place;
using sm::testing::SettingWithMaps;

namespace {

// Places one item of each kind. The values 396, 264 and 260 do not fit in one byte, so both halves
// of a stored coordinate are exercised, and relay index 15 is the last slot of the last kind.
sm::EMapItemSetting Sample() {
    sm::EMapItemSetting s = SettingWithMaps({"Lobby", "Yard"});
    Place(s, sm::kCamera, 0, 1, 100, 50);
    Place(s, sm::kSensor, 3, 2, 396, 264);
    Place(s, sm::kRelay, 15, 1, 260, 7);
    return s;
}

// The same block written out byte by byte from the record's layout.
std::array<uint8_t, 401> SampleBytes() {
    // Starts from zeros, so the bytes after each name and all unplaced items are zero as well. The
    // block is one count byte, ten names of 16 bytes from 1, 48 map numbers from 161 and 48
    // positions of four bytes from 209: 209 + 192 = 401.
    std::array<uint8_t, 401> b{};
    b[0] = 2;
    std::memcpy(&b[1], "Lobby", 5);
    std::memcpy(&b[17], "Yard", 4);
    b[161] = 1;                                         // camera 1 on map 1
    b[161 + 16 + 3] = 2;                                // sensor 4 on map 2
    b[161 + 32 + 15] = 1;                               // relay 16 on map 1
    // A position is x and then y, each 16 bits with the low byte first: 396 is 0x018c and is
    // stored as 8c 01.
    const uint8_t camera[] = {0x64, 0x00, 0x32, 0x00};  // 100, 50
    const uint8_t sensor[] = {0x8c, 0x01, 0x08, 0x01};  // 396, 264
    const uint8_t relay[] = {0x04, 0x01, 0x07, 0x00};   // 260, 7
    std::memcpy(&b[209], camera, 4);
    // Items are numbered kind * 16 + number, so the sensor at index 3 is 16 + 3 = 19 and the relay
    // at index 15 is 32 + 15 = 47.
    std::memcpy(&b[209 + 4 * 19], sensor, 4);
    std::memcpy(&b[209 + 4 * 47], relay, 4);
    return b;
}

// Compares raw bytes, so two blocks whose names read alike but differ after the NUL count as
// different.
bool Same(const sm::EMapItemSetting& a, const sm::EMapItemSetting& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// Checks encoder and decoder each against the hand-written bytes. A round trip alone would still
// pass if both changed their layout in the same way.
TEST(EMapSetting, GoldenBytesAndRoundTrip) {
    EXPECT_EQ(sm::EncodeItemSetting(Sample()), SampleBytes());
    EXPECT_TRUE(Same(sm::DecodeItemSetting(SampleBytes()), Sample()));

    oku::testing::TempRoot root;
    const fs::path file = root.path() / sm::kSettingFileName;
    ASSERT_TRUE(sm::WriteSettingRange(file, Sample(), 0, sm::kSettingSize));
    auto bytes = oku::readWholeFile(file);
    ASSERT_TRUE(bytes);
    const auto golden = SampleBytes();
    // The form of std::equal with four iterators compares the lengths too, so a file longer or
    // shorter than 401 bytes fails.
    EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), golden.begin(), golden.end()));
    sm::EMapItemSetting back{};
    std::string error;
    ASSERT_EQ(sm::ReadSettingFile(file, back, error), sm::SettingRead::kRead);
    EXPECT_TRUE(Same(back, Sample()));
}

// WriteSettingRange takes the whole block but replaces only the given byte range in the file. This
// lets the placement be saved without touching the map names on disk.
TEST(EMapSetting, RangesAreWrittenIntoTheFileAsItIs) {
    oku::testing::TempRoot root;
    const fs::path file = root.path() / sm::kSettingFileName;
    // No file yet: the placement alone, zeros before it.
    ASSERT_TRUE(sm::WriteSettingRange(file, Sample(), sm::kPlacementOffset, sm::kPlacementSize));
    auto bytes = oku::readWholeFile(file);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 401u);
    EXPECT_EQ((*bytes)[0], 0);
    EXPECT_EQ((*bytes)[161], 1);

    // The names kept on disk stay while the placement changes.
    ASSERT_TRUE(sm::WriteSettingRange(file, Sample(), 0, sm::kSettingSize));
    // Differs from the file in both a name and a position, and only the position may reach the
    // disk.
    sm::EMapItemSetting moved = Sample();
    std::strcpy(moved.mapName[0], "Unsaved");
    Place(moved, sm::kCamera, 0, 1, 11, 12);
    ASSERT_TRUE(sm::WriteSettingRange(file, moved, sm::kPlacementOffset, sm::kPlacementSize));
    sm::EMapItemSetting back{};
    std::string error;
    ASSERT_EQ(sm::ReadSettingFile(file, back, error), sm::SettingRead::kRead);
    EXPECT_STREQ(back.mapName[0], "Lobby");
    // The unary plus passes a copy: EXPECT_EQ takes references, and the coordinates lie at odd
    // offsets in the packed block, where a reference cannot bind.
    EXPECT_EQ(+back.itemPosition[0][0].x, 11);

    // Offset 400 plus 2 bytes ends at 402, one past the 401-byte block, so the range is refused.
    EXPECT_FALSE(sm::WriteSettingRange(file, Sample(), 400, 2));
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 1);
}

// A missing file is told apart from one that exists but cannot be read. Only the second is
// expected to fill the error text.
TEST(EMapSetting, MissingShortAndUnreadableFiles) {
    oku::testing::TempRoot root;
    sm::EMapItemSetting s{};
    std::string error;
    EXPECT_EQ(sm::ReadSettingFile(root.path() / "none.cfg", s, error), sm::SettingRead::kMissing);

    // A short file gives what it holds, the rest zero.
    const auto full = SampleBytes();
    // Forty bytes hold the count, the first two names (bytes 1 to 32) and a piece of the third.
    // The map numbers start at 161 and therefore come back as zero.
    sm::testing::WriteFile(root.path() / "short.cfg", std::vector<uint8_t>(full.begin(), full.begin() + 40));
    ASSERT_EQ(sm::ReadSettingFile(root.path() / "short.cfg", s, error), sm::SettingRead::kRead);
    EXPECT_EQ(s.mapCount, 2);
    EXPECT_STREQ(s.mapName[1], "Yard");
    EXPECT_EQ(s.itemMap[0][0], 0);

    // A directory under the file's name exists but cannot be read as a file, which gives kFailed
    // and not kMissing.
    fs::create_directories(root.path() / "dir.cfg");
    EXPECT_EQ(sm::ReadSettingFile(root.path() / "dir.cfg", s, error), sm::SettingRead::kFailed);
    EXPECT_FALSE(error.empty());
}

// Each case damages one rule of the sample block and checks the repaired value.
TEST(EMapSetting, BlocksFromOutsideAreMadeConsistent) {
    struct Case {
        const char* what;
        // Plain function pointers are enough because the lambdas below capture nothing. The
        // pointer type also settles what their auto parameters are.
        void (*damage)(std::array<uint8_t, 401>&);
        void (*check)(const sm::EMapItemSetting&);
    };
    const Case cases[] = {
        {"map count over ten", [](auto& b) { b[0] = 200; }, [](const auto& s) { EXPECT_EQ(s.mapCount, 10); }},
        {"name without its NUL", [](auto& b) { std::memset(&b[1], 'A', 16); },
         [](const auto& s) { EXPECT_EQ(std::string(s.mapName[0]), std::string(15, 'A')); }},
        {"name cut inside a two-byte character",
         [](auto& b) {
             // The two-byte character takes name bytes 14 and 15. The closing NUL needs byte 15,
             // which would leave the lead byte 0xb0 alone at 14, so that byte has to go too and 14
             // letters remain.
             std::memset(&b[1], 'A', 14);
             b[15] = 0xb0, b[16] = 0xa1;
         },
         [](const auto& s) { EXPECT_EQ(std::string(s.mapName[0]), std::string(14, 'A')); }},
        {"item on a map that is not listed", [](auto& b) { b[161 + 5] = 3; },
         [](const auto& s) {
             // The sample lists two maps, so map number 3 points at nothing and the item becomes
             // unplaced.
             EXPECT_EQ(s.itemMap[0][5], 0);
             EXPECT_EQ(+s.itemPosition[0][5].x, 0);
         }},
        {"position off the drawing",
         [](auto& b) {
             // The item must be on a listed map here, or its position would be zeroed for being
             // unplaced and not limited to the range. The limits turn -5 into 0 and 300 into 264.
             b[161 + 1] = 1;
             b[209 + 4] = 0xfb, b[209 + 5] = 0xff;  // -5
             b[209 + 6] = 0x2c, b[209 + 7] = 0x01;  // 300
         },
         [](const auto& s) {
             EXPECT_EQ(+s.itemPosition[0][1].x, 0);
             EXPECT_EQ(+s.itemPosition[0][1].y, 264);
         }},
        {"unplaced item with a position", [](auto& b) { b[209 + 8] = 7; },
         [](const auto& s) { EXPECT_EQ(+s.itemPosition[0][2].x, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = SampleBytes();
        c.damage(bytes);
        // Sanitizing is tried on a raw copy because its return value tells whether anything was
        // changed. DecodeItemSetting does the same repair itself but does not report it.
        sm::EMapItemSetting raw{};
        std::memcpy(&raw, bytes.data(), bytes.size());
        EXPECT_TRUE(sm::SanitizeItemSetting(raw));
        c.check(sm::DecodeItemSetting(bytes));
    }
    // A block that already keeps the rules must report no change.
    sm::EMapItemSetting fine = Sample();
    EXPECT_FALSE(sm::SanitizeItemSetting(fine));
}

// A map name becomes the name of a bitmap file in the map folder, so empty names, dot names, both
// kinds of slash and control characters are refused.
TEST(EMapSetting, MapNamesThatCannotNameAFile) {
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "tab\there"}) {
        char name[sm::kNameSize] = {};
        // Copying one byte less than the array keeps its last byte zero, since strncpy adds no NUL
        // when the source fills the space.
        std::strncpy(name, bad, sizeof name - 1);
        EXPECT_FALSE(sm::IsUsableMapName(name)) << bad;
    }
    // These bytes are above 0x7f and negative where char is signed. They must not be mistaken for
    // control characters below 0x20.
    char korean[sm::kNameSize] = "\xb0\xa1\xb3\xaa";
    EXPECT_TRUE(sm::IsUsableMapName(korean));
}
