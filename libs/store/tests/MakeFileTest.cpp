/*
 * Runs CMakeFile on fake drives and checks the store files it makes, extends or refuses to touch.
 * Start launches a worker that reports through two callbacks: window messages for steps and the
 * end code, and texts for message boxes. The fixture gathers both, and Run waits for the worker
 * before a test looks at the results. The count passed in is also an output: afterwards it holds
 * the number of sets really made. An end code of 1 means success and 3 means a refusal or failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "libs/store/MakeFile.h"
#include "libs/store/tests/StoreTestUtil.h"

using namespace oku::store;
using namespace storetest;

namespace {

// The callbacks can run on the worker thread while the test polls, so the counters are atomic and
// the box texts sit behind a mutex.
class MakeFileTest : public ::testing::Test {
protected:
    MakeFileTest() {
        // 3 is D:, the drive that the member below creates.
        mk.SetBaseInfo([this](uint32_t m, int64_t w, int64_t) { Got(m, w); }, "OkuDat", 3);
        mk.SetMessageBox([this](const char* text) {
            std::lock_guard<std::mutex> lock(mutex);
            boxes.push_back(text);
        });
        // Without this each set would reserve a data file of 0x4000000 bytes in real blocks, which
        // only the pre-allocation test wants.
        mk.SetSparse(true);
    }
    void Got(uint32_t msg, int64_t w) {
        if (msg == WM_MAKEFILE_STEP) steps++;
        if (msg == WM_MAKEFILE_END) endCode = static_cast<int>(w);
    }
    // Runs one entry to its end.
    int Run(uint16_t& count, uint16_t first) {
        // Returns 0 when Start refuses, which differs from the end codes 1 and 3 expected by the
        // tests. Start gets the address of count, so the variable has to stay alive until the
        // thread is done.
        if (!mk.Start(&count, &first, 1)) return 0;
        while (mk.IsThreadRun()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mk.Stop();
        return endCode;
    }

    // Declared before drive, whose initializer calls makeDrive on it.
    oku::testing::TempRoot root;
    fs::path drive = root.makeDrive('D');
    CMakeFile mk;
    std::atomic<int> steps{0};
    std::atomic<int> endCode{0};
    std::mutex mutex;
    std::vector<std::string> boxes;
};

TEST_F(MakeFileTest, ANewStoreOfThreeSets) {
    uint16_t count = 3;
    ASSERT_EQ(Run(count, 0), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(steps.load(), 99);
    EXPECT_EQ(mk.IsThreadRun(), 0);
    auto bytes = ReadBytes(drive / "OkuDat" / "oku.inx", 0, 46);
    // Little-endian: five 4-byte fields, the date and time of a store not yet written, 12 zero
    // bytes, then 2 bytes for each ring entry. That is 20 + 8 + 12 + 3 * 2 = 46.
    const std::vector<uint8_t> golden = {
        0,    0,    0,    0,    0,    0,    0,    0,    3, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0,    0,                                         // full, overwrite, N, oldest, current
        0xFF, 0xE0, 0xF5, 0x05, 0x3F, 0x42, 0x0F, 0x00,  // 99999999, 999999
        0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 1, 0, 2, 0};  // zero, ring 0 1 2
    EXPECT_EQ(bytes, golden);
    EXPECT_EQ(fs::file_size(drive / "OkuDat" / "oku.inx"), 46u);
    EXPECT_EQ(fs::file_size(drive / "OkuDat" / "info.inx"), 3u * 9680);
    EXPECT_EQ(fs::file_size(drive / "OkuDat" / "info2.inx"), 3u * 32);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MakeFileTest, SetsAddedToAWrappedRingGoAheadOfTheOldest) {
    uint16_t count = 5;
    ASSERT_EQ(Run(count, 0), 1);
    // Current 2 and oldest 3 of five sets: the ring has wrapped, and recording would go on into
    // set 3.
    SetDriveHeader(root, 'D', Header(0, 1, 5, 3, 2, 20030105, 120000), Iota(5));
    count = 2;
    ASSERT_EQ(Run(count, 5), 1);
    EXPECT_EQ(count, 2);
    // Sets 5 and 6 go in at position 3, between current and oldest, so they are used before
    // anything old is overwritten. The oldest moves from 3 to 3 + 2 = 5, and the current stays at
    // 2.
    EXPECT_EQ(Ring(root, 'D'), (std::vector<uint16_t>{0, 1, 2, 5, 6, 3, 4}));
    auto h = DriveHeader(root, 'D');
    EXPECT_EQ(h.nCount, 7);
    EXPECT_EQ(h.nOldest, 5);
    EXPECT_EQ(h.nCurrent, 2);
    EXPECT_EQ(h.nLastDate, 20030105);
    EXPECT_EQ(Read<tagFileHeader>(SetFile(root, 'D', 6, "idx"), 0).nFree, 0xfffc);

    // Without a wrap they are appended.
    SetDriveHeader(root, 'D', Header(0, 0, 7, 0, 4, 20030105, 120000), Iota(7));
    count = 1;
    ASSERT_EQ(Run(count, 7), 1);
    EXPECT_EQ(Ring(root, 'D'), Iota(8));
}

TEST_F(MakeFileTest, RecordingsAreNeverMadeOver) {
    uint16_t count = 2;
    ASSERT_EQ(Run(count, 0), 1);
    auto written = Header(0, 0, 2, 0, 1, 20030105, 120000);
    SetDriveHeader(root, 'D', written, Iota(2));
    auto idx = SetFile(root, 'D', 0, "idx");
    // A marker in the first set's index file. Any attempt that made the set over would wipe it.
    Write(idx, 56, int32_t{7});

    const struct {
        const char* what;
        uint16_t first;
        const char* box;
    } cases[] = {{"a new store over a written one", 0, "Store has recordings!"},
                 {"a first number that is not N", 3, "Wrong set number!"},
                 {"a first number below N", 1, "Wrong set number!"}};
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        count = 2;
        EXPECT_EQ(Run(count, c.first), 3);
        EXPECT_EQ(count, 0);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], c.box);
        EXPECT_EQ(DriveHeader(root, 'D').nLastDate, 20030105);
        EXPECT_EQ(Read<int32_t>(idx, 56), 7);
    }
    // Nor are set files holding entries, even when oku.inx is gone.
    auto info = Read<tagFileInfo>(idx, 56);
    // Here the entry itself says that it holds recordings, nLast 6 where an empty one has -1. With
    // oku.inx gone, the set files are the only evidence left.
    info.nLast = 6;
    Write(idx, 56, info);
    fs::remove(drive / "OkuDat" / "oku.inx");
    boxes.clear();
    count = 2;
    EXPECT_EQ(Run(count, 0), 3);
    EXPECT_EQ(boxes, std::vector<std::string>{"Store has recordings!"});
    EXPECT_EQ(Read<tagFileInfo>(idx, 56).nLast, 6);

    // A store that was never written may be made anew.
    info.nLast = -1;
    Write(idx, 56, info);
    // Both signs of an unused store are needed: nLast is -1 in the set file, and the header has
    // the date 99999999.
    SetDriveHeader(root, 'D', Header(0, 0, 2, 0, 0, 99999999, 999999), Iota(2));
    count = 1;
    EXPECT_EQ(Run(count, 0), 1);
    EXPECT_EQ(DriveHeader(root, 'D').nCount, 1);
}

TEST_F(MakeFileTest, SingleDriveModeNeedsADrive) {
    // With drive -1 and a single entry there is no letter to work on, so Start fails before it
    // launches a thread.
    mk.SetBaseInfo({}, "OkuDat", -1);
    uint16_t count = 1, first = 0;
    EXPECT_EQ(mk.Start(&count, &first, 1), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Set drive...");
    EXPECT_EQ(mk.IsThreadRun(), 0);
}

TEST_F(MakeFileTest, ACancelKeepsTheSetsMadeSoFar) {
    mk.SetBaseInfo(
        [this](uint32_t m, int64_t w, int64_t) {
            Got(m, w);
            // Got has already counted this step, so the stop is asked for at the very first one.
            // The set in progress is still finished, and set 1 is not begun.
            if (m == WM_MAKEFILE_STEP && steps == 1) mk.Stop();  // from the worker: only asks it to stop
        },
        "OkuDat", 3);
    uint16_t count = 4;
    ASSERT_EQ(Run(count, 0), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(DriveHeader(root, 'D').nCount, 1);
    EXPECT_FALSE(fs::exists(SetFile(root, 'D', 1, "idx")));
}

TEST_F(MakeFileTest, SeveralDrivesAndAMissingOne) {
    root.makeDrive('C');
    // With several entries the index is the drive number: 2 sets on C:, 1 on D: and 1 on E:. The
    // zeros for A: and B: ask for nothing.
    uint16_t counts[5] = {0, 0, 2, 1, 1}, firsts[5] = {};
    ASSERT_EQ(mk.Start(counts, firsts, 5), 1);
    while (mk.IsThreadRun()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    mk.Stop();
    // One bad drive decides the end code, yet C: and D: keep their sets and their counts. The
    // missing drive must not be created as a folder.
    EXPECT_EQ(endCode.load(), 3);  // E: does not exist
    EXPECT_EQ(counts[2], 2);
    EXPECT_EQ(counts[3], 1);
    EXPECT_EQ(counts[4], 0);
    EXPECT_EQ(DriveHeader(root, 'C').nCount, 2);
    EXPECT_FALSE(fs::exists(root.path() / "drives" / "E"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Inx Failed!");
}

TEST_F(MakeFileTest, PreAllocationReservesRealBlocks) {
    mk.SetSparse(false);
    uint16_t count = 1;
    ASSERT_EQ(Run(count, 0), 1);
    struct stat st {};
    ASSERT_EQ(::stat(SetFile(root, 'D', 0, "dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0x4000000);
    // st_blocks counts units of 512 bytes on Linux. A sparse file would have the right st_size but
    // fail here.
    EXPECT_GE(static_cast<int64_t>(st.st_blocks) * 512, 0x4000000);
}

TEST_F(MakeFileTest, SizeOfADrive) {
    double total = -1, freeMB = -1;
    mk.Drive_Size_Detection(3, &total, &freeMB);
    EXPECT_GT(total, 0);
    EXPECT_GE(total, freeMB);
    // A missing drive must overwrite both outputs with 0, so figures of the drive asked about
    // before do not linger.
    mk.Drive_Size_Detection(7, &total, &freeMB);  // H: does not exist
    EXPECT_EQ(total, 0);
    EXPECT_EQ(freeMB, 0);
    EXPECT_EQ(mk.GetAvailableCount(1000), 13);
    EXPECT_EQ(mk.GetAvailableCount(132), 0);
}

}  // namespace
