/*
 * Pins down the on-disk form of the store and the rules built on it, so that a change to a record,
 * a constant or a share mode shows up as a failed test. The record tests go from raw layout to
 * planning, write positions and the validity rules of a set, then compare a store freshly made on
 * a temporary drive with the same numbers. The last two tests cover the layer below: how paths are
 * resolved and how openers of one file keep each other out. Each test builds its own records or
 * temporary root, so they share no state and run in any order.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "libs/store/FrameData.h"
#include "libs/store/StoreFile.h"
#include "libs/store/StoreRecords.h"
#include "libs/store/tests/StoreTestUtil.h"

using namespace oku::store;
using namespace storetest;

// The test helpers copy these records to and from files as raw bytes, so a moved or resized field
// would misread existing stores without any compile error.
TEST(StoreRecords, LayoutsAreByteExact) {
    struct Field {
        const char* name;
        size_t offset, expected;
    };
// Builds one table row from a type and member: the text "T.m" for the failure message, the real
// offset and the expected one.
#define F(T, m, off) \
    { #T "." #m, offsetof(T, m), off }
    const Field fields[] = {
        F(StoreDriveHeader, nFull, 0),
        F(StoreDriveHeader, nOverwrite, 4),
        F(StoreDriveHeader, nCount, 8),
        F(StoreDriveHeader, nOldest, 12),
        F(StoreDriveHeader, nCurrent, 16),
        F(StoreDriveHeader, nLastDate, 20),
        F(StoreDriveHeader, nLastTime, 24),
        F(StoreDriveHeader, reserved, 28),
        F(tagOkuInfo, nDrive, 0),
        F(tagOkuInfo, nFull, 4),
        F(tagOkuInfo, nCount, 12),
        F(tagOkuInfo, nLastTime, 28),
        F(tagFileHeader, nMagic, 0),
        F(tagFileHeader, nVersion, 4),
        F(tagFileHeader, nFileSize, 8),
        F(tagFileHeader, nFree, 12),
        F(tagFileHeader, bSound, 16),
        F(tagFileHeader, reserved, 17),
        F(tagFileInfo, nCount, 0),
        F(tagFileInfo, nLast, 4),
        F(tagFileInfo, reserved, 8),
        F(tagFileInfo, newest, 40),
        F(tagFrameInfo, time, 0),
        F(tagFrameInfo, nCamera, 16),
        F(tagFrameInfo, nFlags, 17),
        F(tagFrameInfo, wSound, 18),
        F(tagFrameInfo, nKeyEntry, 20),
        F(tagFrameInfo, nLength, 24),
        F(tagFrameInfo, nOffset, 28),
        F(tagSimpleIndexInfo, nCount, 0),
        F(tagSimpleIndexInfo, nLast, 4),
        F(tagSimpleIndexInfo, first, 8),
        F(tagSimpleIndexInfo, last, 24),
        F(tagSimpleIndexInfo, bSound, 40),
        F(tagSimpleIndexInfo, reserved, 41),
        F(tagSimpleIndexInfo, entries, 80),
        F(CameraMinuteEntry, minute, 0),
        F(CameraMinuteEntry, hour, 1),
        F(CameraMinuteEntry, day, 2),
        F(CameraMinuteEntry, month, 3),
        F(CameraMinuteEntry, camera, 4),
        F(CameraMinuteEntry, flags, 5),
        F(CameraMinuteEntry, entry, 6),
        F(Info2Record, first, 0),
        F(Info2Record, last, 16),
        F(SYSTEMTIME, wMilliseconds, 14),
    };
#undef F
    for (const Field& f : fields) EXPECT_EQ(f.offset, f.expected) << f.name;

    // Offsets alone would miss padding at the end of a record. CameraMinuteEntry has its last
    // field at 6 and must be exactly 10 bytes, and the 9680 bytes of tagSimpleIndexInfo are 80
    // bytes of head plus 960 such entries.
    const struct {
        const char* name;
        size_t size, expected;
    } sizes[] = {{"StoreDriveHeader", sizeof(StoreDriveHeader), 40},
                 {"tagOkuInfo", sizeof(tagOkuInfo), 32},
                 {"tagFileHeader", sizeof(tagFileHeader), 56},
                 {"tagFileInfo", sizeof(tagFileInfo), 72},
                 {"tagFrameInfo", sizeof(tagFrameInfo), 32},
                 {"CameraMinuteEntry", sizeof(CameraMinuteEntry), 10},
                 {"tagSimpleIndexInfo", sizeof(tagSimpleIndexInfo), 9680},
                 {"Info2Record", sizeof(Info2Record), 32}};
    for (const auto& s : sizes) EXPECT_EQ(s.size, s.expected) << s.name;

    // The magic is its four characters in file order.
    tagFileHeader h = NewIdxHeader();
    EXPECT_EQ(std::memcmp(&h.nMagic, "IDXB", 4), 0);
    h = NewDatHeader();
    EXPECT_EQ(std::memcmp(&h.nMagic, "IMGB", 4), 0);
    // The frame buffer's public members keep the order the programs read.
    CFrameData f;
    // Distance of a member from the start of the object. Arrays decay to their own address, but
    // m_pData needs the & or the address of the payload would be measured instead.
    auto at = [&](const void* member) {
        return static_cast<const uint8_t*>(member) - reinterpret_cast<uint8_t*>(&f);
    };
    EXPECT_LT(at(f.m_SideBlock1), at(f.m_SideBlock2));
    EXPECT_LT(at(f.m_SideBlock2), at(&f.m_pData));
    EXPECT_LT(at(&f.m_pData), at(f.m_Sound));
    EXPECT_LT(at(f.m_Sound), at(&f.m_Capacity));
    // Both 16-byte side blocks have one extra byte, which stays zero after a read.
    EXPECT_EQ(sizeof f.m_SideBlock1, 17u);
    EXPECT_EQ(sizeof f.m_Sound, 1625u);
}

// The cases fit (free - 132) / 66 rounded down, 66 MB being one 2 MB .idx plus one 64 MB .dat:
// 1000 gives 868 / 66 = 13. Negative space gives no sets and a huge disk stops at kMaxSets.
TEST(StoreRecords, PlanningKeeps132MegabytesFree) {
    const struct {
        double freeMB;
        int32_t sets;
    } cases[] = {{0, 0}, {132, 0}, {132.5, 0}, {199, 1}, {1000, 13}, {-5, 0}, {1e12, kMaxSets}};
    for (auto c : cases) EXPECT_EQ(PlanSetCount(c.freeMB), c.sets) << c.freeMB;
}

TEST(StoreRecords, NextWritePositionFollowsTheNewestRecord) {
    tagFileInfo info = EmptyFileInfo();
    // With no record yet, the first payload goes at 128, the start of the data area.
    EXPECT_EQ(NextWritePosition(info, 4), 128);
    info.nCount = 1;
    info.nLast = 0;
    info.newest.nOffset = 1000;
    info.newest.nLength = 500;
    // The newest payload ends at 1000 + 500 = 1500. Versions above 2 add 32 bytes of side blocks,
    // and only version 4 with sound adds the 1625-byte sound block as well, 1657 in all. The sound
    // mark is ignored in version 3.
    const struct {
        int32_t version;
        uint16_t sound;
        int64_t pos;
    } cases[] = {{2, 0, 1500}, {3, 0, 1532}, {3, 1, 1532}, {4, 0, 1532}, {4, 1, 1500 + 1657}};
    for (auto c : cases) {
        info.newest.wSound = c.sound;
        EXPECT_EQ(NextWritePosition(info, c.version), c.pos) << c.version << "/" << c.sound;
    }
}

// Starts from records known to be valid, first empty and then with one frame, so that each later
// failure comes from the one value changed.
TEST(StoreRecords, InvariantsOfASet) {
    tagFileHeader idx = NewIdxHeader(), dat = NewDatHeader();
    tagFileInfo info = EmptyFileInfo();
    tagSimpleIndexInfo minutes = EmptyIndexInfo();
    EXPECT_TRUE(SetRecordsValid(idx, info, dat, minutes));

    // One version-4 frame with sound.
    info.nCount = 1;
    info.nLast = 0;
    info.newest.time = Time(2003, 1, 5, 12, 0, 0);
    info.newest.nOffset = 128;
    info.newest.nLength = 500;
    info.newest.wSound = 1;
    // Free space has to agree with the newest frame: one entry used in the .idx, and in the .dat
    // the bytes up to the end of its payload, side blocks and sound.
    idx.nFree = kEntriesPerIdx - 1;
    dat.nFree = kDatFileSize - (128 + 500 + 1657);
    minutes.nCount = 1;
    minutes.nLast = 0;
    minutes.first = minutes.last = info.newest.time;
    EXPECT_TRUE(SetRecordsValid(idx, info, dat, minutes));

    // Changes copies, so one case cannot affect the next, and returns true when the changed set is
    // rejected.
    auto broken = [&](auto change) {
        tagFileHeader i = idx, d = dat;
        tagFileInfo f = info;
        tagSimpleIndexInfo m = minutes;
        change(i, f, d, m);
        return !SetRecordsValid(i, f, d, m);
    };
    EXPECT_TRUE(broken([](auto& i, auto&, auto&, auto&) { i.nFree += 1; }));               // 2
    EXPECT_TRUE(broken([](auto&, auto& f, auto&, auto&) { f.nCount = 2; }));               // 2
    EXPECT_TRUE(broken([](auto& i, auto&, auto&, auto&) { i.nVersion = 5; }));             // 1
    // Cameras run from 0 to 15, so 16 is the first value out of range.
    EXPECT_TRUE(broken([](auto&, auto& f, auto&, auto&) { f.newest.nCamera = 16; }));      // 3
    EXPECT_TRUE(broken([](auto&, auto& f, auto&, auto&) { f.newest.time.wMonth = 13; }));  // 4
    EXPECT_TRUE(broken([](auto&, auto&, auto& d, auto&) { d.nFree -= 1; }));               // 6
    // Without sound the frame would end 1625 bytes earlier, which no longer matches the free space
    // in the .dat header.
    EXPECT_TRUE(broken([](auto&, auto& f, auto&, auto&) { f.newest.wSound = 0; }));        // 6
    EXPECT_TRUE(broken([](auto&, auto&, auto&, auto& m) { m.first = SYSTEMTIME{}; }));     // 7
}

TEST(StoreRecords, ANewStoreHoldsEmptyRecords) {
    oku::testing::TempRoot root;
    MakeStore(root, 'D', 3);
    auto h = DriveHeader(root, 'D');
    EXPECT_EQ(h.nFull, 0);
    EXPECT_EQ(h.nCount, 3);
    // A last date and time of all nines mark a drive on which nothing has been recorded yet.
    EXPECT_EQ(h.nLastDate, 99999999);
    EXPECT_EQ(h.nLastTime, 999999);
    for (uint16_t n = 0; n < 3; ++n) {
        auto idx = Read<tagFileHeader>(SetFile(root, 'D', n, "idx"), 0);
        // The file info follows directly after the 56-byte file header.
        auto info = Read<tagFileInfo>(SetFile(root, 'D', n, "idx"), 56);
        auto dat = Read<tagFileHeader>(SetFile(root, 'D', n, "dat"), 0);
        EXPECT_EQ(std::memcmp(&idx.nMagic, "IDXB", 4), 0);
        EXPECT_EQ(idx.nVersion, 4);
        EXPECT_EQ(idx.nFileSize, 0x200000);
        // 65532 entries of 32 bytes after the first 128 bytes fill the 2 MB file exactly: 128 +
        // 65532 * 32 = 0x200000.
        EXPECT_EQ(idx.nFree, 0xfffc);
        EXPECT_EQ(info.nLast, -1);
        EXPECT_EQ(std::memcmp(&dat.nMagic, "IMGB", 4), 0);
        EXPECT_EQ(dat.nVersion, 4);
        EXPECT_EQ(dat.nFileSize, 0x4000000);
        // The whole file less the 128 bytes before the first payload.
        EXPECT_EQ(dat.nFree, 0x3ffff80);
        EXPECT_EQ(fs::file_size(SetFile(root, 'D', n, "idx")), 0x200000u);
        EXPECT_EQ(fs::file_size(SetFile(root, 'D', n, "dat")), 0x4000000u);
        // info.inx and info2.inx are plain arrays indexed by set number, with 9680 and 32 bytes
        // for each set.
        auto minutes = Read<tagSimpleIndexInfo>(StoreDir(root, 'D') / "info.inx", n * 9680);
        EXPECT_EQ(minutes.nCount, 0);
        EXPECT_EQ(minutes.nLast, -1);
        auto times = Read<Info2Record>(StoreDir(root, 'D') / "info2.inx", n * 32);
        EXPECT_EQ(times.first.wYear, 0);
        EXPECT_EQ(times.last.wYear, 0);
    }
}

TEST(StorePaths, ExistingFilesAreFoundWhateverTheirCase) {
    oku::testing::TempRoot root;
    auto drive = root.makeDrive('E');
    fs::create_directories(drive / "OKUDAT");
    // The temporary stream closes at the end of the statement, so the file is there before the
    // lookup.
    std::ofstream(drive / "OKUDAT" / "OKU.INX") << "x";
    auto volumes = oku::VolumeTable::load();
    EXPECT_EQ(StoreFilePath(volumes, 4, "OkuDat", "oku.inx"), drive / "OKUDAT" / "OKU.INX");
    // A missing file keeps the spelling it is created with, inside the existing folder.
    EXPECT_EQ(StoreFilePath(volumes, 4, "OkuDat", "info2.inx"), drive / "OKUDAT" / "info2.inx");
    // A folder name that would climb out of the drive and a drive index past Z (25) both give an
    // empty path.
    EXPECT_TRUE(StoreFilePath(volumes, 4, "../x", "oku.inx").empty());
    EXPECT_TRUE(StoreFilePath(volumes, 26, "OkuDat", "oku.inx").empty());
}

TEST(StoreFile, AWriterThatDeniesWritingKeepsOtherWritersOut) {
    oku::testing::TempRoot root;
    auto p = root.path() / "f";
    std::ofstream(p) << "data";
    StoreFile writer, other, reader;
    ASSERT_TRUE(writer.open(p, StoreFile::kReadWrite, StoreFile::kDenyWrite));
    EXPECT_FALSE(other.open(p, StoreFile::kReadWrite, StoreFile::kShareAll));
    EXPECT_EQ(other.cause(), kCauseSharingViolation);
    EXPECT_FALSE(other.open(p, StoreFile::kReadWrite, StoreFile::kDenyWrite, StoreFile::kCreateAlways));
    EXPECT_EQ(fs::file_size(p), 4u);  // a refused create does not empty the file
    // Denying writers still lets readers in.
    EXPECT_TRUE(reader.open(p, StoreFile::kRead, StoreFile::kShareAll));
    writer.close();
    EXPECT_TRUE(other.open(p, StoreFile::kReadWrite, StoreFile::kShareAll));
    // A shared writer now keeps a denying opener out.
    EXPECT_FALSE(writer.open(p, StoreFile::kReadWrite, StoreFile::kDenyWrite));
    char buf[8];
    // Only two of the eight bytes asked for exist after offset 2. A short read counts as a
    // failure, not as a partial result.
    EXPECT_FALSE(reader.readAt(2, buf, 8));
    EXPECT_EQ(reader.cause(), kCauseEndOfFile);
}
