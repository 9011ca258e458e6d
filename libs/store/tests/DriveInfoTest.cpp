/*
 * Runs CDriveInfo over drives faked under a temporary root and checks how it orders them and which
 * set it moves to next. A test writes the store headers first, then calls Load to read them, then
 * Next to advance. The outcome is checked in three places: the object's own state, the headers on
 * the fake drives, and the messages posted to the window callback. NextOku returns 1 when it moved
 * on and 4 when it had nowhere to go without overwriting.
 */
#include <gtest/gtest.h>

#include <vector>

#include "libs/store/DriveInfo.h"
#include "libs/store/tests/StoreTestUtil.h"

using namespace storetest;

namespace {

struct Posted {
    uint32_t msg;
    int64_t w, l;
};

class DriveInfoTest : public ::testing::Test {
protected:
    // Header takes full, overwrite, set count, oldest, current, last date and last time, in that
    // order. The ring written with it has nCount entries, so the two agree unless a test passes
    // bad numbers on purpose.
    void Drive(char letter, const StoreDriveHeader& h) {
        root.makeDrive(letter);
        SetDriveHeader(root, letter, h, Iota(h.nCount));
    }
    void Load() { info.InitDrive("OkuDat", 2, -1); }
    // The time is fixed, so a header stamped by the move must show 20030112 and 93000.
    int Next(uint8_t overwrite) {
        SYSTEMTIME t = Time(2003, 1, 12, 9, 30, 0);
        return info.NextOku(&t, overwrite, &full, ring.data(), window);
    }

    oku::testing::TempRoot root;
    CDriveInfo info;
    uint8_t full = 0;
    // One slot for each value a 16-bit index can have, so the ring of a drive of any such size
    // fits.
    std::vector<uint16_t> ring = std::vector<uint16_t>(65536);
    std::vector<Posted> posted;
    StoreWindow window = [this](uint32_t m, int64_t w, int64_t l) { posted.push_back({m, w, l}); };
};

TEST_F(DriveInfoTest, DrivesAreOrderedByTheirNewestDataAndWritingMovesOnToTheNextDrive) {
    // By last date the order is E: (5 January), C: (10 January), D:. The 99999999 of an unwritten
    // store is larger than any real date, which would sort it last.
    Drive('C', Header(0, 0, 2, 0, 1, 20030110, 120000));
    Drive('D', Header(0, 0, 2, 0, 0, 99999999, 999999));
    Drive('E', Header(0, 0, 2, 0, 1, 20030105, 80000));
    Load();
    ASSERT_EQ(info.GetTotalOkuDrive(), 3);
    EXPECT_EQ(info.GetOkuInfo(0).nDrive, 4);  // E:
    EXPECT_EQ(info.GetOkuInfo(1).nDrive, 2);  // C:
    EXPECT_EQ(info.GetOkuInfo(2).nDrive, 3);  // D: never written, last
    // Drive numbers count from A: as 0, while GetCurOku and GetOldOku give positions in the sorted
    // order. Position 1 is C:, the newest drive that has been written.
    EXPECT_EQ(info.GetCurOku(), 1);
    EXPECT_EQ(info.GetOldOku(), 0);
    EXPECT_EQ(info.Compare_DriveTime(0, 1), -1);
    EXPECT_EQ(info.GetOkuInfo(5).nCount, 0);
    EXPECT_EQ(info.GetDriveOkuInfo(25).nCount, 0);

    ASSERT_EQ(Next(0), 1);  // C: is exhausted; D: is not the last written, so nothing is full
    EXPECT_EQ(full, 0);
    EXPECT_EQ(info.GetCurOku(), 2);
    tagOkuInfo d = info.GetCurOkuInfo();
    EXPECT_EQ(d.nDrive, 3);
    EXPECT_EQ(d.nCurrent, 0);
    EXPECT_EQ(d.nOldest, 0);
    EXPECT_EQ(d.nFull, 0);
    // The drive being left is marked full both in memory and in its header on disk, together with
    // the time of the move.
    EXPECT_EQ(info.GetOkuInfo(1).nFull, 1);
    EXPECT_EQ(DriveHeader(root, 'C').nFull, 1);
    EXPECT_EQ(DriveHeader(root, 'C').nLastDate, 20030112);
    EXPECT_EQ(DriveHeader(root, 'C').nLastTime, 93000);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg, WM_DRIVE_CHANGE);
    // The message carries the new position, 2, and the drive number, 3 for D:.
    EXPECT_EQ(posted[0].w, 2);
    EXPECT_EQ(posted[0].l, 3);
    uint32_t used = 0, total = 0;
    info.GetTotalCount(&used, &total);
    // Three drives of 2 sets make 6. Both sets of E: and C: are used, and the one just entered on
    // D:, which makes 5.
    EXPECT_EQ(total, 6u);
    EXPECT_EQ(used, 5u);
}

TEST_F(DriveInfoTest, ASingleDriveWrapsOntoItselfOnlyWithOverwrite) {
    for (uint8_t overwrite : {1, 0}) {
        SCOPED_TRACE(int(overwrite));
        // Written anew on each pass, because the overwrite pass changes the header. Current 9 is
        // the last of 10 sets, so the next step has to wrap.
        Drive('C', Header(0, 0, 10, 0, 9, 20030105, 120000));
        Load();
        full = 0;
        posted.clear();
        if (overwrite) {
            ASSERT_EQ(Next(1), 1);
            EXPECT_EQ(full, 1);
            EXPECT_EQ(DriveHeader(root, 'C').nFull, 1);  // written before moving on
            tagOkuInfo c = info.GetCurOkuInfo();
            EXPECT_EQ(c.nOverwrite, 1);
            // The wrap reuses set 0, so the oldest data left begins at set 1.
            EXPECT_EQ(c.nCurrent, 0);
            EXPECT_EQ(c.nOldest, 1);
            EXPECT_EQ(c.nFull, 0);
        } else {
            // A refusal leaves current and oldest where they were.
            EXPECT_EQ(Next(0), 4);
            tagOkuInfo c = info.GetCurOkuInfo();
            EXPECT_EQ(c.nCurrent, 9);
            EXPECT_EQ(c.nOldest, 0);
            EXPECT_EQ(info.CheckDiskFull(), 1);
        }
        EXPECT_TRUE(posted.empty());
    }
}

TEST_F(DriveInfoTest, AWrappedRingOverwritesItsOldestSetOnlyWithOverwrite) {
    // Already wrapped: the oldest set, 5, comes right after the current one, 4, so any step
    // forward destroys data.
    Drive('C', Header(0, 1, 10, 5, 4, 20030105, 120000));
    Load();
    EXPECT_EQ(info.CheckDiskFull(), 1);
    EXPECT_EQ(Next(0), 4);
    EXPECT_EQ(full, 1);
    EXPECT_EQ(info.GetCurOkuInfo().nCurrent, 4);
    EXPECT_EQ(info.GetCurOkuInfo().nOldest, 5);

    full = 0;
    // Set 5 is taken over and the oldest moves to 6. The refused call before must not have moved
    // anything, or these numbers would be off by one.
    ASSERT_EQ(Next(1), 1);
    EXPECT_EQ(full, 1);
    EXPECT_EQ(info.GetCurOkuInfo().nCurrent, 5);
    EXPECT_EQ(info.GetCurOkuInfo().nOldest, 6);
}

TEST_F(DriveInfoTest, WrappingPastTheLastDriveMovesTheOldDrive) {
    // The dates rise with the letters, so positions 0, 1 and 2 are C:, D: and E:, and E: is
    // current.
    Drive('C', Header(0, 0, 2, 0, 1, 20030101, 0));
    Drive('D', Header(0, 0, 2, 0, 1, 20030102, 0));
    Drive('E', Header(0, 0, 2, 0, 1, 20030103, 0));
    Load();
    ASSERT_EQ(info.GetCurOku(), 2);
    EXPECT_EQ(info.GetPreOku(), 1);
    ASSERT_EQ(Next(1), 1);
    EXPECT_EQ(info.GetCurOku(), 0);
    // Entering position 0 pushes the old drive on to 1, and the drive before position 0 is the
    // last one, 2.
    EXPECT_EQ(info.GetOldOku(), 1);
    EXPECT_EQ(info.GetPreOku(), 2);
    tagOkuInfo c = info.GetCurOkuInfo();
    EXPECT_EQ(c.nDrive, 2);
    EXPECT_EQ(c.nCurrent, 0);
    EXPECT_EQ(c.nOldest, 1);
    EXPECT_EQ(c.nOverwrite, 0);  // C: was not full when it was entered
    EXPECT_EQ(posted.size(), 1u);
    // The ring starts as zeros, so a 1 here shows that NextOku filled the caller's buffer.
    EXPECT_EQ(ring[1], 1);
}

TEST_F(DriveInfoTest, HeadersThatCannotBeWalkedAreNoStore) {
    // C: has its oldest set at 7 in a ring of 4, D: has a ring of no sets, and E: has no header at
    // all.
    Drive('C', Header(0, 0, 4, 7, 0, 20030101, 0));
    Drive('D', Header(0, 0, 0, 0, 0, 20030101, 0));
    root.makeDrive('E');
    Load();
    EXPECT_EQ(info.GetTotalOkuDrive(), 0);
    EXPECT_EQ(info.FindOkuInx(), 1);
    EXPECT_EQ(info.FindOkuInx(4), 0);
    uint16_t n = 0;
    EXPECT_EQ(info.Read_FileInx(&n, 0), 0);
    SYSTEMTIME t = Time(2003, 1, 1, 0, 0, 0);
    EXPECT_EQ(info.Write_OkuInx(&t, nullptr), 0);
    uint8_t state[26];
    info.GetDriveState(state);
    // Indexed by letter from A:, so 2 is C: and 5 is F:. C: counts as present although its store
    // was rejected.
    EXPECT_EQ(state[2], 1);
    EXPECT_EQ(state[5], 0);
}

}  // namespace
