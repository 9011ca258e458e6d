/*
 * Drives the store writer over small stores in a temporary folder and judges it by its return
 * codes and by what it leaves on the disk. A test lays out drives with MakeStore, starts the
 * writer through Start, feeds it with Frame and Sound, and reads the index, data and minute
 * records back through the fixture's readers. Frame entries can be read while the writer runs, but
 * the open set's other records reach the disk only when the set is closed, restarted or stopped,
 * so tests that look at the last set stop the writer first. Several tests change the frame version
 * to force a new set without filling one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "libs/store/Save.h"
#include "libs/store/tests/StoreTestUtil.h"
#include "platform/LocalTime.h"
#include "platform/Paths.h"

using namespace oku::store;
using namespace storetest;

namespace {

constexpr uint8_t kMjpeg = 0x00;  // byte 3 of a BITMAPINFOHEADER's biSize

// The writer with its own record check in reach.
class TestSave : public CSave {
public:
    int Check() const { return CheckHeader(); }
};

// One message as the writer's callbacks delivered it, kept in order of arrival so that tests can
// check the first one as well as the counts.
struct Posted {
    uint32_t msg;
    int64_t w, l;
};

class SaveTest : public ::testing::Test {
protected:
    // The settings have to be in place before Save_RUN. A failed assertion here leaves only this
    // helper, so the test goes on and fails at its first frame.
    void Start(uint8_t overwrite = 1, uint8_t soundCam = 99) {
        save.SetBaseInfo(status, "OkuDat", overwrite, soundCam, -1, driveChange);
        ASSERT_EQ(save.Save_RUN(), SAVE_DONE);
    }
    // Builds a payload whose first four bytes tell the writer its kind; the rest is filler. A
    // frame of length 1 still gets a 4-byte buffer, while its descriptor keeps saying 1.
    static std::vector<uint8_t> Payload(uint8_t byte3, int length) {
        std::vector<uint8_t> p(static_cast<size_t>(std::max(length, 4)), 0x5A);  // the kind bytes always fit
        // The three bytes before the kind byte complete its signature: A0 A0 A0 for the wavelet
        // kinds, the start code 00 00 01 for B0 and B6, and otherwise 40 00 00, which with a zero
        // kind byte is a little-endian header size of 40.
        if (byte3 >= 0xA0 && byte3 <= 0xA2)
            p[0] = p[1] = p[2] = 0xA0;
        else if (byte3 == 0xB0 || byte3 == 0xB6)
            p[0] = p[1] = 0, p[2] = 1;
        else
            p[0] = 40, p[1] = p[2] = 0;
        p[3] = byte3;
        return p;
    }
    // Stores one frame whose side blocks are filled with letters made from the camera number, so a
    // record read back shows whose it is. A record takes 32 bytes of side blocks plus the length,
    // 132 with the default.
    int Frame(int cam, const SYSTEMTIME& t, uint8_t byte3 = kMjpeg, uint32_t version = 4, int length = 100,
              uint8_t flags = 1) {
        auto payload = Payload(byte3, length);
        tagFrameInfo fi{};
        fi.time = t;
        fi.nCamera = static_cast<uint8_t>(cam);
        fi.nFlags = flags;
        fi.nLength = length;
        uint8_t side1[16], side2[16];
        std::memset(side1, 'a' + cam, 16);
        std::memset(side2, 'A' + cam, 16);
        return save.SaveCurImage(&fi, side1, side2, payload.data(), version);
    }
    // The block is filled with the camera number, which lets the sound test recognise it in the
    // .dat.
    int Sound(int cam) {
        std::vector<uint8_t> block(kSoundBlockSize, static_cast<uint8_t>(cam));
        return save.SaveCurSound(block.data(), static_cast<uint8_t>(cam));
    }
    // An index file has its header at 0, the file info at 56 and 32-byte entries from 128 on, so
    // entry 2 is at 192.
    tagFrameInfo Entry(char d, uint16_t set, int i) {
        return Read<tagFrameInfo>(SetFile(root, d, set, "idx"), 128 + 32 * i);
    }
    tagFileInfo FileInfo(char d, uint16_t set) { return Read<tagFileInfo>(SetFile(root, d, set, "idx"), 56); }
    tagFileHeader IdxHeader(char d, uint16_t set) {
        return Read<tagFileHeader>(SetFile(root, d, set, "idx"), 0);
    }
    tagFileHeader DatHeader(char d, uint16_t set) {
        return Read<tagFileHeader>(SetFile(root, d, set, "dat"), 0);
    }
    // info.inx holds one 9,680-byte record for each set of the drive, in set order.
    tagSimpleIndexInfo Minutes(char d, uint16_t set) {
        return Read<tagSimpleIndexInfo>(StoreDir(root, d) / "info.inx", set * 9680);
    }
    // The check takes the four records together, because they repeat each other's counts: one that
    // was updated alone makes the set invalid.
    bool SetValidOnDisk(char d, uint16_t set) {
        return SetRecordsValid(IdxHeader(d, set), FileInfo(d, set), DatHeader(d, set), Minutes(d, set));
    }
    int Count(uint32_t msg) const {
        int n = 0;
        for (auto& p : posted) n += p.msg == msg;
        return n;
    }
    // Records of a set whose one frame leaves `datFree` bytes of its .dat.
    void PrimeSet(char d, uint16_t set, int32_t datFree) {
        // Only the records are made up, not the frame's data bytes. The frame is dated an hour
        // before t0, so frames added by the test are newer.
        tagFrameInfo f{};
        f.time = Time(2003, 1, 5, 9, 0, 0);
        f.nOffset = 128;
        // What is left of the file after its 128-byte header, the two side blocks and the room
        // asked for; the length is derived so that the free count in the .dat header agrees with
        // the entry.
        f.nLength = kDatFileSize - 128 - 32 - datFree;
        tagFileHeader idx = NewIdxHeader(), dat = NewDatHeader();
        idx.nFree = kEntriesPerIdx - 1;
        dat.nFree = datFree;
        tagFileInfo info = EmptyFileInfo();
        info.nCount = 1;
        info.nLast = 0;
        info.newest = f;
        tagSimpleIndexInfo minutes = EmptyIndexInfo();
        minutes.nCount = 1;
        minutes.nLast = 0;
        minutes.first = minutes.last = f.time;
        minutes.entries[0] = CameraMinuteEntry{0, 9, 5, 1, 0, 1, 0};
        // Checked before anything is written, since a writer that opens inconsistent records
        // halts, and the mistake would then show up far from here.
        ASSERT_TRUE(SetRecordsValid(idx, info, dat, minutes));
        Write(SetFile(root, d, set, "idx"), 0, idx);
        Write(SetFile(root, d, set, "idx"), 56, info);
        Write(SetFile(root, d, set, "idx"), 128, f);
        Write(SetFile(root, d, set, "dat"), 0, dat);
        Write(StoreDir(root, d) / "info.inx", set * 9680, minutes);
    }

    // Declared before save and so destroyed after it: some tests never stop the writer, which then
    // still exists while the folder does.
    oku::testing::TempRoot root;
    std::vector<Posted> posted;
    StoreWindow status = [this](uint32_t m, int64_t w, int64_t l) { posted.push_back({m, w, l}); };
    // Members are initialized in order of declaration, so this copy has to follow status. Both
    // callbacks add to the same list, and Count does not tell them apart.
    StoreWindow driveChange = status;
    TestSave save;
    SYSTEMTIME t0 = Time(2003, 1, 5, 10, 0, 0);
};

// Goes through a count of seconds and back, so minutes, hours and days carry over; the test with
// 961 camera minutes runs past midnight.
SYSTEMTIME Plus(SYSTEMTIME t, int seconds) {
    return oku::toSystemTime(oku::fromSystemTime(t) + seconds);
}

TEST_F(SaveTest, DeltaFramesWaitForTheirCamerasFirstKeyFrame) {
    MakeStore(root, 'C', 2);
    Start();
    EXPECT_EQ(Frame(0, t0, 0xA1), SAVE_WAIT_KEY);
    EXPECT_EQ(Frame(0, t0, 0xA2), SAVE_WAIT_KEY);
    EXPECT_EQ(Frame(1, t0, 0xB6), SAVE_WAIT_KEY);
    EXPECT_EQ(Frame(2, t0, kMjpeg), SAVE_DONE);  // MJPEG never waits
    EXPECT_EQ(Frame(0, t0, 0xA0), SAVE_DONE);
    EXPECT_EQ(Frame(0, t0, 0xA1), SAVE_DONE);
    EXPECT_EQ(Frame(1, t0, 0xB0), SAVE_DONE);
    EXPECT_EQ(Frame(1, t0, 0xB6), SAVE_DONE);
    EXPECT_EQ(Frame(0, t0, 0xA2), SAVE_DONE);
    ASSERT_EQ(save.Save_STP(), SAVE_DONE);

    EXPECT_EQ(FileInfo('C', 0).nCount, 6);
    // Frames refused while waiting leave no entry, so numbering starts with the MJPEG frame.
    // Camera 0's key frame is entry 1 and camera 1's is entry 3; each delta frame names its own
    // camera's key, even entry 5, which follows frames of camera 1. A key or MJPEG frame names
    // itself.
    const int cams[] = {2, 0, 0, 1, 1, 0}, keys[] = {0, 1, 1, 3, 3, 1};
    for (int i = 0; i < 6; ++i) {
        tagFrameInfo e = Entry('C', 0, i);
        EXPECT_EQ(e.nCamera, cams[i]) << i;
        EXPECT_EQ(e.nKeyEntry, keys[i]) << i;
        EXPECT_EQ(e.nLength, 100);
        // Records lie back to back, 32 + 100 bytes each: entry 2 starts at 128 + 264 = 392.
        EXPECT_EQ(e.nOffset, 128 + i * 132);
    }
    // A data record: both side blocks, then the payload.
    auto rec = ReadBytes(SetFile(root, 'C', 0, "dat"), Entry('C', 0, 1).nOffset, 132);
    // Entry 1 is camera 0's key frame: 16 times 'a', 16 times 'A', then the payload, with its kind
    // byte at 35.
    ASSERT_EQ(rec.size(), 132u);
    EXPECT_EQ(rec[0], 'a');
    EXPECT_EQ(rec[16], 'A');
    EXPECT_EQ(rec[32 + 3], 0xA0);
    EXPECT_TRUE(SetValidOnDisk('C', 0));
}

TEST_F(SaveTest, TheFirstEntryOfACameraInASecondCountsItsFrames) {
    MakeStore(root, 'C', 3);
    Start();
    ASSERT_EQ(Frame(0, Time(2003, 1, 5, 10, 0, 0, 100)), 1);  // 0
    ASSERT_EQ(Frame(1, Time(2003, 1, 5, 10, 0, 0, 150)), 1);  // 1
    ASSERT_EQ(Frame(0, Time(2003, 1, 5, 10, 0, 0, 400)), 1);  // 2
    ASSERT_EQ(Frame(0, Time(2003, 1, 5, 10, 0, 0, 700)), 1);  // 3
    EXPECT_EQ(Entry('C', 0, 0).time.wMilliseconds, 100);      // the second is not over yet
    ASSERT_EQ(Frame(0, Time(2003, 1, 5, 10, 0, 1, 0)), 1);    // 4
    // Frame 4 ends camera 0's second, and the count 3, for entries 0, 2 and 3, replaces the
    // milliseconds of entry 0. The later entries of that second keep theirs.
    EXPECT_EQ(Entry('C', 0, 0).time.wMilliseconds, 3);
    EXPECT_EQ(Entry('C', 0, 2).time.wMilliseconds, 400);
    EXPECT_EQ(Entry('C', 0, 3).time.wMilliseconds, 700);
    // The same second of the next minute is another second.
    ASSERT_EQ(Frame(0, Time(2003, 1, 5, 10, 1, 1, 0)), 1);  // 5
    EXPECT_EQ(Entry('C', 0, 4).time.wMilliseconds, 1);

    // A second that began in the previous set is counted where it began, and only there.
    ASSERT_EQ(Frame(2, Time(2003, 1, 5, 10, 1, 1, 500), kMjpeg, 3), 1);  // set 1, entry 0
    ASSERT_EQ(Frame(0, Time(2003, 1, 5, 10, 1, 1, 600), kMjpeg, 3), 1);  // set 1, entry 1
    ASSERT_EQ(Frame(0, Time(2003, 1, 5, 10, 1, 2, 0), kMjpeg, 3), 1);    // set 1, entry 2
    // The second spans two sets: entry 5 here and entry 1 of set 1 make 2. The writer therefore
    // has to remember set and entry where a second began and write into a set it has already
    // closed.
    EXPECT_EQ(Entry('C', 0, 5).time.wMilliseconds, 2);
    EXPECT_EQ(Entry('C', 1, 0).time.wMilliseconds, 500);
    EXPECT_EQ(Entry('C', 1, 1).time.wMilliseconds, 600);

    ASSERT_EQ(save.Save_STP(), 1);  // pending counts are stored at stop
    // No later frame of cameras 1 and 2 ended their seconds, nor camera 0's last one, so these
    // three counts of 1 can only come from the stop.
    EXPECT_EQ(Entry('C', 0, 1).time.wMilliseconds, 1);
    EXPECT_EQ(Entry('C', 1, 0).time.wMilliseconds, 1);
    EXPECT_EQ(Entry('C', 1, 2).time.wMilliseconds, 1);
}

TEST_F(SaveTest, AVersionChangeClosesTheSetAndStartsTheNextOne) {
    MakeStore(root, 'C', 3);
    Start();
    ASSERT_EQ(Frame(0, t0), 1);
    ASSERT_EQ(Frame(1, Plus(t0, 1)), 1);
    ASSERT_EQ(Frame(0, Plus(t0, 2), kMjpeg, 3), 1);
    ASSERT_EQ(Frame(0, Plus(t0, 3), kMjpeg, 3), 1);

    // The closed set's records are on disk while the writer goes on.
    EXPECT_EQ(FileInfo('C', 0).nCount, 2);
    EXPECT_EQ(IdxHeader('C', 0).nVersion, 4);
    EXPECT_TRUE(SetValidOnDisk('C', 0));
    auto m = Minutes('C', 0);
    EXPECT_EQ(m.nCount, 2);
    EXPECT_EQ(m.first.wSecond, 0);
    EXPECT_EQ(m.last.wSecond, 1);
    auto times = Read<Info2Record>(StoreDir(root, 'C') / "info2.inx", 0);
    // Compares 32 bytes, two 16-byte times, so it relies on last following first directly in the
    // minute record.
    EXPECT_EQ(std::memcmp(&times, &m.first, 32), 0);
    auto h = DriveHeader(root, 'C');
    EXPECT_EQ(h.nCurrent, 1);
    EXPECT_EQ(h.nLastDate, 20030105);
    // The time is hour, minute and second as decimal digits. It is that of the frame that opened
    // set 1, not of the one after it; the stop below brings it to 100003.
    EXPECT_EQ(h.nLastTime, 100002);
    EXPECT_GE(Count(WM_DISK_USAGE), 2);

    ASSERT_EQ(save.Save_STP(), 1);
    EXPECT_EQ(IdxHeader('C', 1).nVersion, 3);
    EXPECT_EQ(DatHeader('C', 1).nFree, kDataBytesPerDat - 2 * 132);
    EXPECT_EQ(Entry('C', 1, 1).nOffset, 128 + 132);
    EXPECT_TRUE(SetValidOnDisk('C', 1));
    EXPECT_EQ(DriveHeader(root, 'C').nLastTime, 100003);

    // A writer started later continues where this one stopped.
    CSave again;
    // Runs with empty callbacks, and after the first writer has stopped, so what it knows comes
    // from the records on the disk.
    again.SetBaseInfo({}, "OkuDat", 1, 99, -1, {});
    ASSERT_EQ(again.Save_RUN(), 1);
    SYSTEMTIME newest{};
    uint8_t cam = 9;
    again.GetNewDataTime(&newest, &cam);
    EXPECT_EQ(oku::compareTime(newest, Plus(t0, 3)), 0);
    EXPECT_EQ(cam, 0);
    uint16_t y1, m1, d1, y2, m2, d2;
    ASSERT_EQ(again.GetPeriodOfData(y1, m1, d1, y2, m2, d2), 1);
    EXPECT_EQ(y1 * 10000 + m1 * 100 + d1, 20030105);
    EXPECT_EQ(y2 * 10000 + m2 * 100 + d2, 20030105);
    uint8_t drive;
    uint16_t file;
    uint32_t last;
    again.GetCurImageInfo(drive, file, last);
    // Drives are numbered from A as 0, so C is 2. The last entry is an index: 1 means two frames.
    EXPECT_EQ(drive, 2);
    EXPECT_EQ(file, 1);
    EXPECT_EQ(last, 1u);
}

TEST_F(SaveTest, AFrameThatDoesNotFitGoesToTheNextSet) {
    MakeStore(root, 'C', 3);
    PrimeSet('C', 0, 2000);
    Start();
    // 343 + 32 + 1,625 is exactly the room left: it fits, and so does its sound.
    ASSERT_EQ(Frame(0, t0, kMjpeg, 4, 343), 1);
    ASSERT_EQ(Sound(0), 1);
    // Nothing is left for a 1-byte record; a 500-byte one (532 + 1,625 > 2,000) would not have fitted.
    ASSERT_EQ(Frame(1, t0, kMjpeg, 4, 1), 1);
    ASSERT_EQ(save.Save_STP(), 1);
    // The primed frame and the 343-byte one. Room for a sound block is demanded when a version 4
    // frame is placed, before it is known whether sound will follow.
    EXPECT_EQ(FileInfo('C', 0).nCount, 2);
    EXPECT_EQ(DatHeader('C', 0).nFree, 0);
    EXPECT_TRUE(SetValidOnDisk('C', 0));
    EXPECT_EQ(FileInfo('C', 1).nCount, 1);
    EXPECT_EQ(Entry('C', 1, 0).nCamera, 1);

    // A record larger than a whole set is refused outright.
    Start();
    // Sixteen bytes are enough although the descriptor claims far more: the length is one byte
    // beyond what an empty set can take with side blocks and sound, and the refusal has to come
    // before the payload is copied.
    std::vector<uint8_t> small(16, 0);
    tagFrameInfo fi{};
    fi.time = t0;
    fi.nLength = kDataBytesPerDat - 32 - 1625 + 1;
    EXPECT_EQ(save.SaveCurImage(&fi, nullptr, nullptr, small.data(), 4), SAVE_REFUSED);
    // The refused frame must not have made the writer move on to another set.
    EXPECT_EQ(DriveHeader(root, 'C').nCurrent, 1);
}

TEST_F(SaveTest, WritingRollsOverSetsAndDrivesAndWrapsWithOverwrite) {
    MakeStore(root, 'C', 2);
    MakeStore(root, 'D', 2);
    Start(1);
    // Each version differs from the one before, so every frame opens a set of its own and five
    // frames go once round four sets.
    uint32_t versions[] = {4, 3, 4, 3, 4};
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Frame(i, Plus(t0, i), kMjpeg, versions[i]), 1) << i;
    // C:0, C:1, D:0, D:1, then back to C:0 over the oldest data.
    ASSERT_EQ(Count(WM_DRIVE_CHANGE), 2);
    EXPECT_EQ(posted[0].msg, WM_DISK_USAGE);
    EXPECT_EQ(save.GetOverwriteCount(2), 1);
    EXPECT_EQ(save.GetDiskState(), 2);
    EXPECT_EQ(save.GetAmountOfDiskUsed(), 100);
    ASSERT_EQ(save.Save_STP(), 1);

    EXPECT_EQ(Entry('C', 1, 0).nCamera, 1);
    EXPECT_EQ(Entry('D', 0, 0).nCamera, 2);
    EXPECT_EQ(Entry('D', 1, 0).nCamera, 3);
    // Reusing a set empties it first: only the fifth frame is counted, not the first one as well.
    EXPECT_EQ(FileInfo('C', 0).nCount, 1);
    EXPECT_EQ(Entry('C', 0, 0).nCamera, 4);
    auto c = DriveHeader(root, 'C'), d = DriveHeader(root, 'D');
    EXPECT_EQ(c.nOverwrite, 1);
    EXPECT_EQ(c.nFull, 0);
    EXPECT_EQ(c.nCurrent, 0);
    // Set 0 now holds the newest frame, which makes set 1 the oldest of this drive. Coming back to
    // C also cleared its full mark, while D keeps its own.
    EXPECT_EQ(c.nOldest, 1);
    EXPECT_EQ(c.nLastTime, 100004);
    EXPECT_EQ(d.nFull, 1);
    EXPECT_EQ(d.nLastTime, 100003);
    for (char drive : {'C', 'D'})
        for (uint16_t n : {0, 1}) EXPECT_TRUE(SetValidOnDisk(drive, n)) << drive << n;
}

TEST_F(SaveTest, WithoutOverwriteAFullStoreStopsRecording) {
    MakeStore(root, 'C', 2);
    MakeStore(root, 'D', 2);
    Start(0);
    uint32_t versions[] = {4, 3, 4, 3};
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Frame(i, Plus(t0, i), kMjpeg, versions[i]), 1) << i;
    // Only the frame that finds no set left gets this code and causes the message; the ones after
    // it are dropped and report success.
    EXPECT_EQ(Frame(4, Plus(t0, 4), kMjpeg, 4), SAVE_DISK_FULL);
    EXPECT_EQ(Count(WM_DISK_FULL), 1);
    EXPECT_EQ(save.IsDiskFull(), 1);
    EXPECT_EQ(save.GetDiskState(), 1);
    EXPECT_EQ(Frame(5, Plus(t0, 5)), SAVE_DONE);  // ignored
    // Starts at 1 so that the 0 expected below is known to have been written by the call.
    uint64_t freeBytes = 1, total = 0;
    save.GetDiskSpace(&freeBytes, &total);
    EXPECT_EQ(freeBytes, 0u);
    EXPECT_EQ(total, 4u * kDatFileSize);
    EXPECT_EQ(FileInfo('C', 0).nCount, 1);  // the oldest data is kept
    EXPECT_EQ(Entry('C', 0, 0).nCamera, 0);
    EXPECT_EQ(DriveHeader(root, 'D').nFull, 1);
    EXPECT_EQ(DriveHeader(root, 'D').nLastTime, 100003);

    // Switching overwrite on resumes recording over the oldest set.
    ASSERT_EQ(save.Save_ReStart(1, 255), 1);
    ASSERT_EQ(Frame(6, Plus(t0, 6), kMjpeg, 4), 1);
    ASSERT_EQ(save.Save_STP(), 1);
    // Frames 4 and 5 were never stored, so camera 6 is the first to overwrite.
    EXPECT_EQ(Entry('C', 0, 0).nCamera, 6);
    EXPECT_EQ(DriveHeader(root, 'C').nOverwrite, 1);
}

TEST_F(SaveTest, WithoutOverwriteAWrappedDriveKeepsItsOldestSets) {
    MakeStore(root, 'C', 3);
    Start(1);
    uint32_t versions[] = {4, 3, 4, 3};
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Frame(i, Plus(t0, i), kMjpeg, versions[i]), 1) << i;
    // The ring has wrapped: C:0 holds the newest frame, C:1 the oldest.
    ASSERT_EQ(save.Save_ReStart(0, 255), 1);
    // No set is free, yet the store does not count as full: the open set still has room, and
    // fullness is found only when another set is needed.
    EXPECT_EQ(save.IsDiskFull(), 0);
    ASSERT_EQ(Frame(4, Plus(t0, 4), kMjpeg, 3), 1);  // room left in C:0
    // The change of version needs C:1, which holds the oldest frame. Without overwrite the writer
    // stops rather than reuse it, and the ring's current and oldest sets stay as they were.
    EXPECT_EQ(Frame(5, Plus(t0, 5), kMjpeg, 4), SAVE_DISK_FULL);
    EXPECT_EQ(save.GetDiskState(), 1);
    EXPECT_EQ(Count(WM_DISK_FULL), 1);
    ASSERT_EQ(save.Save_STP(), 1);
    EXPECT_EQ(FileInfo('C', 1).nCount, 1);
    EXPECT_EQ(Entry('C', 1, 0).nCamera, 1);
    auto h = DriveHeader(root, 'C');
    EXPECT_EQ(h.nCurrent, 0);
    EXPECT_EQ(h.nOldest, 1);
    EXPECT_EQ(FileInfo('C', 0).nCount, 2);
}

TEST_F(SaveTest, SoundFollowsAVersion4FrameOfTheSameCamera) {
    MakeStore(root, 'C', 3);
    Start(1, 1);
    EXPECT_EQ(Sound(1), SAVE_REFUSED);                 // no frame yet
    ASSERT_EQ(Frame(1, t0, kMjpeg, 4, 100, 0x04), 1);  // C:0, begins camera 1's minute
    EXPECT_EQ(Sound(2), SAVE_OTHER_CAMERA);
    EXPECT_EQ(save.SaveCurSound(nullptr, 1), SAVE_REFUSED);
    ASSERT_EQ(Frame(1, Plus(t0, 1)), 1);
    ASSERT_EQ(Sound(1), 1);  // marks the minute's entry in C:0, whose records are in memory
    ASSERT_EQ(Frame(2, Plus(t0, 2), kMjpeg, 3), 1);  // C:1, a set without sound
    EXPECT_EQ(Sound(2), SAVE_REFUSED);
    ASSERT_EQ(Frame(1, Plus(t0, 3), kMjpeg, 4, 100, 0x04), 1);  // C:2, the minute begins anew in it
    ASSERT_EQ(Frame(1, Plus(t0, 4)), 1);
    ASSERT_EQ(Sound(1), 1);                // the first sound of the minute in C:2 marks C:2's entry
    EXPECT_EQ(Sound(1), SAVE_REFUSED);     // one block per frame
    ASSERT_EQ(Frame(1, Plus(t0, 60)), 1);  // a new minute in the open set
    ASSERT_EQ(Frame(1, Plus(t0, 61)), 1);
    ASSERT_EQ(Sound(1), 1);
    EXPECT_EQ(save.Check(), 1);
    ASSERT_EQ(save.Save_STP(), 1);

    tagFrameInfo e0 = Entry('C', 2, 1), e1 = Entry('C', 2, 2);
    // The frame's own flag 1 with 0x80 added when its sound was stored.
    EXPECT_EQ(e0.nFlags, 0x81);
    EXPECT_EQ(e0.wSound, 1);
    EXPECT_EQ(e1.wSound, 0);
    // A sound block lies directly behind the payload of its frame, so the next record starts 1,625
    // bytes later than it would without one.
    EXPECT_EQ(e1.nOffset, e0.nOffset + 32 + 100 + 1625);
    auto sound = ReadBytes(SetFile(root, 'C', 2, "dat"), e0.nOffset + 132, 1625);
    EXPECT_EQ(sound, std::vector<uint8_t>(1625, 1));
    EXPECT_EQ(IdxHeader('C', 2).bSound, 1);
    auto m2 = Minutes('C', 2);
    EXPECT_EQ(m2.bSound, 1);
    ASSERT_EQ(m2.nCount, 2);
    // The minute keeps the flags of its first frame, 0x04, and gains 0x80 from sound that came
    // with the second frame.
    EXPECT_EQ(m2.entries[0].flags, 0x84);
    EXPECT_EQ(int32_t{m2.entries[0].entry}, 0);  // a copy: the record is packed
    EXPECT_EQ(m2.entries[1].flags, 0x81);
    // The minute points to its first frame, entry 2, though the sound belongs to entry 3.
    EXPECT_EQ(int32_t{m2.entries[1].entry}, 2);
    EXPECT_TRUE(SetValidOnDisk('C', 2));

    auto m0 = Minutes('C', 0);
    ASSERT_EQ(m0.nCount, 1);
    EXPECT_EQ(m0.entries[0].flags, 0x84);
    EXPECT_EQ(Minutes('C', 1).entries[0].camera, 2);  // every set lists the minutes of its own frames
    EXPECT_EQ(IdxHeader('C', 0).bSound, 1);
    EXPECT_EQ(DatHeader('C', 1).nFree, kDataBytesPerDat - 132);
    EXPECT_EQ(IdxHeader('C', 1).bSound, 0);
}

// A set may begin at any second of a minute (here by a change of version, as when a set is full): it
// lists the minutes of its own frames, so that every frame can be found by time in the set holding it.
// Sets begin 61 seconds apart, at seconds 0, 1, ..., 59 of their minutes.
TEST_F(SaveTest, EverySetListsTheMinutesOfItsOwnFramesWhateverSecondItBegins) {
    MakeStore(root, 'C', 3);
    Start();
    const SYSTEMTIME start = Time(2003, 1, 5, 10, 0, 0);
    // Each round covers 61 seconds from its beginning, and the next one starts right after it.
    // Sixty rounds go through three sets, so most of them overwrite an earlier one.
    for (int second = 0; second < 60; ++second) {
        SCOPED_TRACE(second);
        const SYSTEMTIME begin = Plus(start, 61 * second);
        ASSERT_EQ(begin.wSecond, second);
        for (int i = 0; i < 61; ++i)
            for (int cam = 0; cam < 2; ++cam)
                ASSERT_EQ(Frame(cam, Plus(begin, i), kMjpeg, second % 2 ? 3 : 4, 40), SAVE_DONE);
        ASSERT_EQ(save.Save_ReStart(255, 255), SAVE_DONE);  // writes the open set's records
        ExpectEverySetIndexed(StoreDir(root, 'C'));
        uint8_t drive = 0;
        uint16_t file = 0;
        uint32_t last = 0;
        save.GetCurImageInfo(drive, file, last);
        // The set number is asked for because the ring wraps and it does not follow from the
        // round.
        const auto m = Minutes('C', file);
        EXPECT_EQ(oku::compareTime(m.first, begin), 0);
        EXPECT_EQ(m.entries[0].minute, begin.wMinute);
        // Sixty-one seconds touch exactly two minutes wherever they begin: from 10:00:00 to
        // 10:01:00, or from 10:59:59 to 11:00:59.
        EXPECT_EQ(m.nCount, 4);  // both cameras, in the two minutes the set spans
    }
}

TEST_F(SaveTest, CameraMinutesBeyond960AreCountedButNotListed) {
    MakeStore(root, 'C', 2);
    Start();
    for (int i = 0; i < 961; ++i) ASSERT_EQ(Frame(3, Plus(t0, 60 * i)), 1) << i;
    ASSERT_EQ(save.Save_STP(), 1);
    auto m = Minutes('C', 0);
    EXPECT_EQ(m.nCount, 961);
    // The count and the last index go on past the list, whose last place is 959. Code that walks
    // the entries has to stop at 960 whatever the count says; the time of the last frame is kept
    // up to date all the same.
    EXPECT_EQ(m.nLast, 960);
    SYSTEMTIME t959 = Plus(t0, 60 * 959);
    EXPECT_EQ(m.entries[959].minute, t959.wMinute);
    EXPECT_EQ(m.entries[959].hour, t959.wHour);
    EXPECT_EQ(m.entries[959].camera, 3);
    EXPECT_EQ(m.entries[959].entry, 959);
    EXPECT_EQ(oku::compareTime(m.first, t0), 0);
    EXPECT_EQ(oku::compareTime(m.last, Plus(t0, 60 * 960)), 0);
}

TEST_F(SaveTest, BadArgumentsAreRefusedAndNothingIsStored) {
    MakeStore(root, 'C', 2);
    Start();
    auto payload = Payload(kMjpeg, 100);
    tagFrameInfo good{};
    good.time = t0;
    good.nLength = 100;
    struct Case {
        const char* what;
        tagFrameInfo fi;
        const uint8_t* payload;
        uint32_t version;
    };
    // Each case spoils one thing in an otherwise good frame, so a refusal can have only that
    // cause. The first passes no descriptor at all, which the loop does by its index.
    std::vector<Case> cases;
    cases.push_back({"no descriptor", good, payload.data(), 4});
    cases.push_back({"camera 16", good, payload.data(), 4});
    cases.back().fi.nCamera = 16;
    cases.push_back({"no payload", good, nullptr, 4});
    cases.push_back({"version 5", good, payload.data(), 5});
    cases.push_back({"month 13", good, payload.data(), 4});
    cases.back().fi.time.wMonth = 13;
    cases.push_back({"negative length", good, payload.data(), 4});
    cases.back().fi.nLength = -1;
    for (size_t i = 0; i < cases.size(); ++i) {
        auto& c = cases[i];
        EXPECT_EQ(save.SaveCurImage(i == 0 ? nullptr : &c.fi, nullptr, nullptr, c.payload, c.version),
                  SAVE_REFUSED)
            << c.what;
    }
    uint8_t drive;
    uint16_t file;
    uint32_t last;
    save.GetCurImageInfo(drive, file, last);
    // The call hands out an unsigned number; read as signed, -1 means that the open set has no
    // entry yet.
    EXPECT_EQ(static_cast<int32_t>(last), -1);
    EXPECT_EQ(save.Check(), 1);
}

TEST_F(SaveTest, InconsistentSetRecordsHaltTheWriterAndAreLogged) {
    MakeStore(root, 'C', 2);
    tagFileHeader dat = DatHeader('C', 0);
    // One byte less is a believable value by itself. It is wrong only against the other records,
    // which show an empty set.
    dat.nFree -= 1;
    Write(SetFile(root, 'C', 0, "dat"), 0, dat);
    Start();
    // Starting succeeds, and the first frame finds the mismatch. From then on frames and sound are
    // turned away and a restart fails.
    EXPECT_EQ(Frame(0, t0), SAVE_HALTED);
    EXPECT_EQ(Frame(0, t0), SAVE_HALTED);
    EXPECT_EQ(Sound(0), SAVE_HALTED);
    EXPECT_EQ(save.Save_ReStart(1, 255), SAVE_FILE_ERROR);
    EXPECT_EQ(FileInfo('C', 0).nLast, -1);

    SYSTEMTIME today = oku::localTime();
    char name[32];
    std::snprintf(name, sizeof name, "%d%02d%02d.lgr", today.wYear, today.wMonth, today.wDay);
    auto log = oku::readWholeFile(oku::systemDir() / "MS" / name);
    ASSERT_TRUE(log);
    std::string text(log->begin(), log->end());
    // The third number is the free count lowered above, so the log shows which record disagreed;
    // an untouched empty .dat would have 67,108,736.
    EXPECT_NE(text.find("Save : SaveCurImage  65532  -1  67108735  128"), std::string::npos);
    EXPECT_NE(text.find("Save : m_bStopSave = 1(Save_ReStart)"), std::string::npos);
}

TEST_F(SaveTest, WithoutAStoreDriveTheWriterDoesNotStart) {
    // The drive exists but has no store on it, which is what the writer has to notice.
    root.makeDrive('C');
    save.SetBaseInfo(status, "OkuDat", 1, 99, -1, {});
    EXPECT_EQ(save.Save_RUN(), SAVE_NO_DRIVE);
    EXPECT_EQ(Frame(0, t0), SAVE_DONE);  // not open: ignored
    EXPECT_EQ(save.GetAmountOfDiskUsed(), 0);
}

TEST_F(SaveTest, CaptureThreadsWriteConcurrently) {
    MakeStore(root, 'C', 2);
    Start();
    std::vector<SYSTEMTIME> seconds;  // made here: the C library's local time is not for several threads
    for (int i = 0; i < 10; ++i) seconds.push_back(Plus(t0, i));
    std::vector<std::thread> threads;
    for (int cam = 0; cam < 4; ++cam) {
        threads.emplace_back([this, cam, &seconds] {
            // Dividing by 10 gives every second ten frames of each camera. The threads share one
            // writer and only read the prepared times.
            for (int i = 0; i < 100; ++i) EXPECT_EQ(Frame(cam, seconds[static_cast<size_t>(i / 10)]), 1);
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(save.Save_STP(), 1);
    EXPECT_EQ(FileInfo('C', 0).nCount, 400);
    int perCamera[4] = {};
    int framesInSeconds[4] = {};
    for (int i = 0; i < 400; ++i) {
        tagFrameInfo e = Entry('C', 0, i);
        ASSERT_LT(e.nCamera, 4);
        // The order of the cameras is left to chance, but the records are equally long, so the
        // offsets must follow the entry number without a gap or overlap.
        EXPECT_EQ(e.nOffset, 128 + 132 * i);
        perCamera[e.nCamera]++;
    }
    // Each camera's ten seconds carry ten frames each in their first entries.
    int seen[4][10] = {};
    // Only the first entry of a camera in a second holds a count; later ones hold real
    // milliseconds and are skipped. Ten seconds of ten frames add up to 100, the last second's
    // count having been stored by the stop.
    for (int i = 0; i < 400; ++i) {
        tagFrameInfo e = Entry('C', 0, i);
        if (seen[e.nCamera][e.time.wSecond]++ == 0) framesInSeconds[e.nCamera] += e.time.wMilliseconds;
    }
    for (int cam = 0; cam < 4; ++cam) {
        EXPECT_EQ(perCamera[cam], 100);
        EXPECT_EQ(framesInSeconds[cam], 100);
    }
    EXPECT_TRUE(SetValidOnDisk('C', 0));
}

}  // namespace
