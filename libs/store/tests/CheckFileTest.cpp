#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "libs/store/CheckFile.h"
#include "libs/store/Save.h"
#include "libs/store/Search.h"
#include "libs/store/tests/StoreTestUtil.h"
#include "platform/LocalTime.h"

using namespace oku::store;
using namespace storetest;

namespace {

enum class Kind { kMjpeg, kWaveletKey, kWaveletDelta, kMpeg4Key, kMpeg4Delta };

// A payload of a kind: its classifying bytes, then bytes of its own.
std::vector<uint8_t> Payload(Kind kind, int length, uint32_t seed) {
    std::vector<uint8_t> p(static_cast<size_t>(length));
    uint32_t x = seed * 2654435761u + 7;
    for (uint8_t& b : p) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    const auto head = [&](std::initializer_list<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), p.begin());
    };
    switch (kind) {
        case Kind::kMjpeg:  // a BITMAPINFOHEADER: biSize 40, ..., biCompression "MJPG" at 16
            head({40, 0, 0, 0});
            std::memcpy(&p[16], "MJPG", 4);
            break;
        case Kind::kWaveletKey:
            head({0xA0, 0xA0, 0xA0, 0xA0});
            break;
        case Kind::kWaveletDelta:
            head({0xA0, 0xA0, 0xA0, 0xA1});
            break;
        case Kind::kMpeg4Key:
            head({0, 0, 1, 0xB0});
            break;
        case Kind::kMpeg4Delta:
            head({0, 0, 1, 0xB6});
            break;
    }
    return p;
}

struct Shot {
    int camera;
    SYSTEMTIME time;
    std::vector<uint8_t> payload;
    uint32_t version;
    bool sound;
};

// The records of one set and its drive header, as a crash would leave them: taken after a close,
// written back after more frames were stored.
struct SetRecords {
    std::vector<uint8_t> idx, dat, info, info2, oku;
};

void PutBytes(const fs::path& p, int64_t at, const std::vector<uint8_t>& bytes) {
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    ASSERT_TRUE(f.good()) << p;
    f.seekp(at);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

SYSTEMTIME Later(const SYSTEMTIME& t, int seconds) {
    return oku::toSystemTime(oku::fromSystemTime(t) + seconds);
}

std::vector<size_t> Range(size_t from, size_t to) {
    std::vector<size_t> r;
    for (size_t i = from; i < to; ++i) r.push_back(i);
    return r;
}

std::vector<size_t> Join(std::vector<size_t> a, const std::vector<size_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const SYSTEMTIME t0 = Time(2003, 1, 5, 10, 0, 0);

// A machine root with stores, a writer, the frames it stored, and the check and the reader over them.
class Scene {
public:
    void Start(int32_t drive = -1) {
        save = std::make_unique<CSave>();
        save->SetBaseInfo({}, "OkuDat", 1, 0, drive, {});
        ASSERT_EQ(save->Save_RUN(), SAVE_DONE);
    }
    // Stores a frame of `kind` (with a sound block when asked) and keeps it in `shots`.
    void Add(int camera, const SYSTEMTIME& t, Kind kind, uint32_t version = 4, bool sound = false) {
        const uint32_t n = static_cast<uint32_t>(shots.size());
        Shot s{camera, t, Payload(kind, 300 + 17 * static_cast<int>(n), n), version, sound};
        tagFrameInfo info{};
        info.time = t;
        info.nCamera = static_cast<uint8_t>(camera);
        info.nFlags = 1;
        info.nLength = static_cast<int32_t>(s.payload.size());
        uint8_t side1[16], side2[16];
        std::memset(side1, 'a' + camera, sizeof side1);
        std::memset(side2, static_cast<int>(n), sizeof side2);
        ASSERT_EQ(save->SaveCurImage(&info, side1, side2, s.payload.data(), version), SAVE_DONE);
        if (sound) {
            uint8_t block[kSoundBlockSize];
            std::memset(block, 0x5A, sizeof block);
            ASSERT_EQ(save->SaveCurSound(block, static_cast<uint8_t>(camera)), SAVE_DONE);
        }
        shots.push_back(std::move(s));
    }
    void Stop() { ASSERT_EQ(save->Save_STP(), SAVE_DONE); }

    // Runs a check to its end and returns IsCompleted; the end message comes exactly once.
    int Check(CCheckFile* reuse = nullptr) {
        CCheckFile own;
        int ends = 0;
        const int completed = RunCheck(reuse ? *reuse : own, "OkuDat", -1, &ends);
        EXPECT_EQ(ends, 1);
        return completed;
    }

    fs::path Idx(char letter, uint16_t file) const { return SetFile(root, letter, file, "idx"); }
    fs::path Info(char letter) const { return StoreDir(root, letter) / "info.inx"; }
    fs::path Oku(char letter) const { return StoreDir(root, letter) / "oku.inx"; }

    // The records of a set and its drive header, to put back later as a crash would have left them.
    SetRecords Take(char letter, uint16_t file) const {
        SetRecords r;
        r.idx = ReadBytes(Idx(letter, file), 0, 128);
        r.dat = ReadBytes(SetFile(root, letter, file, "dat"), 0, 56);
        r.info = ReadBytes(Info(letter), int64_t{file} * kIndexInfoSize, kIndexInfoSize);
        r.info2 = ReadBytes(StoreDir(root, letter) / "info2.inx", int64_t{file} * kInfo2Size, kInfo2Size);
        r.oku = ReadBytes(Oku(letter), 0, 40);
        return r;
    }
    void Put(char letter, uint16_t file, const SetRecords& r) const {
        PutBytes(Idx(letter, file), 0, r.idx);
        PutBytes(SetFile(root, letter, file, "dat"), 0, r.dat);
        PutBytes(Info(letter), int64_t{file} * kIndexInfoSize, r.info);
        PutBytes(StoreDir(root, letter) / "info2.inx", int64_t{file} * kInfo2Size, r.info2);
        PutBytes(Oku(letter), 0, r.oku);
    }
    // What the writer writes into a set before reusing it.
    void ResetByHand(char letter, uint16_t file) const {
        Write(Idx(letter, file), 0, NewIdxHeader());
        Write(Idx(letter, file), kFileInfoOffset, EmptyFileInfo());
        Write(SetFile(root, letter, file, "dat"), 0, NewDatHeader());
        Write(Info(letter), int64_t{file} * kIndexInfoSize, EmptyIndexInfo());
        Write(StoreDir(root, letter) / "info2.inx", int64_t{file} * kInfo2Size, Info2Record{});
    }
    void ZeroNewestTime(char letter, uint16_t file) const {
        Write(Idx(letter, file), kNewestFrameOffset, SYSTEMTIME{});
    }

    tagFileHeader IdxHeader(char letter, uint16_t file) const {
        return Read<tagFileHeader>(Idx(letter, file), 0);
    }
    tagFileInfo FileInfo(char letter, uint16_t file) const {
        return Read<tagFileInfo>(Idx(letter, file), kFileInfoOffset);
    }
    tagFrameInfo Entry(char letter, uint16_t file, int i) const {
        return Read<tagFrameInfo>(Idx(letter, file), kFirstRecordOffset + 32 * i);
    }
    tagSimpleIndexInfo Minutes(char letter, uint16_t file) const {
        return Read<tagSimpleIndexInfo>(Info(letter), int64_t{file} * kIndexInfoSize);
    }
    bool SoundRecords(char letter, uint16_t file) const {
        return SetRecordsValid(IdxHeader(letter, file), FileInfo(letter, file),
                               Read<tagFileHeader>(SetFile(root, letter, file, "dat"), 0),
                               Minutes(letter, file));
    }

    // Every frame the reader steps to from the first entry of a set on, in order, with its payload.
    std::vector<Shot> ReadFrom(char letter, uint16_t file) const {
        std::vector<Shot> out;
        CSearch search;
        search.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE | SEARCH_SET_SOUND, nullptr, "OkuDat", -1, 0,
                           0);
        if (search.LoadOkuInformation() != SEARCH_OK) return out;
        const uint8_t all[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        CFrameData frames[16];
        tagFrameInfo info{};
        CFrameData first;
        int r =
            search.GetFrameData(1, static_cast<uint8_t>(DriveIndex(letter)), file, 0, &info, &first, nullptr);
        EXPECT_EQ(r, SEARCH_OK);
        for (bool atFirst = true; r == SEARCH_OK; atFirst = false) {
            const CFrameData& f = atFirst ? first : frames[info.nCamera];
            out.push_back(Shot{info.nCamera, info.time,
                               std::vector<uint8_t>(f.m_pData, f.m_pData + f.GetDataLength()), 0,
                               info.wSound == 1});
            r = search.NextFrameData(1, all, oku::fromSystemTime(Time(2030, 1, 1, 0, 0, 0)), &info, frames,
                                     0);
        }
        EXPECT_EQ(r, SEARCH_END);
        return out;
    }
    // From that set on, the reader hands back exactly these shots, in this order.
    void ExpectFrames(char letter, uint16_t file, const std::vector<size_t>& which) const {
        auto got = ReadFrom(letter, file);
        ASSERT_EQ(got.size(), which.size());
        for (size_t i = 0; i < which.size(); ++i) {
            const Shot& want = shots[which[i]];
            SCOPED_TRACE(which[i]);
            EXPECT_EQ(got[i].camera, want.camera);
            EXPECT_EQ(oku::compareTime(got[i].time, want.time), 0) << oku::dateTimeText(got[i].time);
            EXPECT_EQ(got[i].payload, want.payload);
        }
    }

    oku::testing::TempRoot root;
    std::unique_ptr<CSave> save;
    std::vector<Shot> shots;
};

// A closed set whose newest frame time is zero is rebuilt from entry 0, its last accepted entry left
// out; a wavelet camera's frames before its first key frame in the set begin no camera-minutes. The
// set keeps its version (3 here), and the drive header takes the newest frame kept.
TEST(CheckFile, ASetWithAZeroNewestTimeIsRebuiltFromItsEntries) {
    Scene s;
    MakeStore(s.root, 'D', 3);
    s.Start();
    s.Add(0, Later(t0, 0), Kind::kWaveletKey);
    s.Add(1, Later(t0, 10), Kind::kWaveletKey);
    s.Add(0, Later(t0, 20), Kind::kWaveletDelta);
    s.Add(1, Later(t0, 30), Kind::kWaveletDelta);
    // A new version begins set 1 with both cameras between key frames.
    s.Add(0, Later(t0, 40), Kind::kWaveletDelta, 3);   // entry 0
    s.Add(1, Later(t0, 60), Kind::kWaveletDelta, 3);   // 1
    s.Add(0, Later(t0, 70), Kind::kWaveletDelta, 3);   // 2
    s.Add(0, Later(t0, 120), Kind::kWaveletKey, 3);    // 3: camera 0 starts, 10:02
    s.Add(1, Later(t0, 130), Kind::kWaveletDelta, 3);  // 4
    s.Add(1, Later(t0, 180), Kind::kWaveletKey, 3);    // 5: camera 1 starts, 10:03
    s.Add(0, Later(t0, 190), Kind::kWaveletDelta, 3);  // 6: camera 0's 10:03
    s.Add(1, Later(t0, 200), Kind::kWaveletDelta, 3);  // 7: accepted last, not kept
    s.Stop();
    s.ZeroNewestTime('D', 1);

    ASSERT_EQ(s.Check(), 1);
    auto info = s.FileInfo('D', 1);
    EXPECT_EQ(info.nLast, 6);
    EXPECT_EQ(info.nCount, 7);
    auto e6 = s.Entry('D', 1, 6);
    EXPECT_EQ(std::memcmp(&info.newest, &e6, sizeof e6), 0);
    EXPECT_EQ(s.IdxHeader('D', 1).nVersion, 3);
    EXPECT_TRUE(s.SoundRecords('D', 1));
    auto m = s.Minutes('D', 1);
    ASSERT_EQ(m.nLast, 2);
    EXPECT_EQ(m.nCount, 3);
    const CameraMinuteEntry want[] = {{2, 10, 5, 1, 0, 1, 3}, {3, 10, 5, 1, 1, 1, 5}, {3, 10, 5, 1, 0, 1, 6}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(&m.entries[i], &want[i], sizeof want[i]), 0) << i;
    EXPECT_EQ(oku::compareTime(m.first, s.shots[7].time), 0);
    EXPECT_EQ(oku::compareTime(m.last, s.shots[10].time), 0);
    auto h = DriveHeader(s.root, 'D');
    EXPECT_EQ(h.nLastDate, 20030105);
    EXPECT_EQ(h.nLastTime, 100310);
    s.ExpectFrames('D', 0, Range(0, 11));
}

// The scan accepts an entry up to a minute older than the one before it, and ends at one two minutes
// older.
TEST(CheckFile, AnEntryTwoMinutesBeforeThePreviousOneEndsTheScan) {
    Scene s;
    MakeStore(s.root, 'D', 2);
    s.Start();
    for (int at : {300, 310, 270, 280, 290, 160, 170})
        s.Add(0, Later(t0, at), Kind::kMjpeg);  // 40 s, 130 s back
    s.Stop();
    s.ZeroNewestTime('D', 0);
    ASSERT_EQ(s.Check(), 1);
    EXPECT_EQ(s.FileInfo('D', 0).nLast, 3);  // entries 0 to 4 accepted, the last of them left out
    EXPECT_TRUE(s.SoundRecords('D', 0));
    s.ExpectFrames('D', 0, Range(0, 4));
}

// A first set that was never closed still has the records of a new set. MPEG-4 payloads and sets
// without side blocks are taken up like the others. Versions of one layout cannot be told apart
// there: an unclosed set with side blocks comes back as version 4, one without as 2.
TEST(CheckFile, UnclosedSetsOfEveryKindAndLayoutAreTakenUp) {
    const struct {
        const char* name;
        Kind key, delta;
        uint32_t version;
        int32_t comesBackAs;
    } cases[] = {
        {"mpeg4 v4 with sound", Kind::kMpeg4Key, Kind::kMpeg4Delta, 4, 4},
        {"mpeg4 v3", Kind::kMpeg4Key, Kind::kMpeg4Delta, 3, 4},
        {"mjpeg v2", Kind::kMjpeg, Kind::kMjpeg, 2, 2},
        {"wavelet v1", Kind::kWaveletKey, Kind::kWaveletDelta, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        MakeStore(s.root, 'D', 2);
        const SetRecords never = s.Take('D', 0);
        s.Start();
        for (int i = 0; i < 6; ++i)
            s.Add(i / 3, Later(t0, 20 * i), i % 3 == 0 ? c.key : c.delta, c.version,
                  c.version == 4 && i == 1);
        s.Stop();
        s.Put('D', 0, never);

        ASSERT_EQ(s.Check(), 1);
        EXPECT_EQ(s.FileInfo('D', 0).nLast, 4);
        EXPECT_EQ(s.IdxHeader('D', 0).nVersion, c.comesBackAs);
        EXPECT_EQ(s.IdxHeader('D', 0).bSound, c.version == 4 ? 1 : 0);
        EXPECT_TRUE(s.SoundRecords('D', 0));
        EXPECT_EQ(s.Minutes('D', 0).nLast, 1);  // camera 0's 10:00 and camera 1's 10:01, at their key frames
        EXPECT_EQ(DriveHeader(s.root, 'D').nLastTime, 100120);
        s.ExpectFrames('D', 0, Range(0, 5));
    }
}

// A set the writer reset for reuse holds the previous ring cycle's entries behind fresh records. Once
// the writer has entered it (the drive header points at it, stamped with the time of its first frame)
// those entries stay out; before that the set is still the oldest and keeps them.
TEST(CheckFile, AResetSetDoesNotBringBackThePreviousCycle) {
    enum Row { kEnteredNoFrame, kEnteredTwoFrames, kResetNotEntered };
    for (Row row : {kEnteredNoFrame, kEnteredTwoFrames, kResetNotEntered}) {
        SCOPED_TRACE(row);
        Scene s;
        MakeStore(s.root, 'D', 3);
        s.Start();
        const uint32_t versions[] = {4, 3, 4};  // a change of version begins the next set
        for (int i = 0; i < 12; ++i) s.Add(i % 2, Later(t0, 30 * i), Kind::kMjpeg, versions[i / 4]);
        const SYSTEMTIME next = Later(t0, 30 * 12);
        if (row == kEnteredTwoFrames) {
            s.Add(0, next, Kind::kMjpeg, 3);  // wraps onto set 0
            s.Add(1, Later(next, 30), Kind::kMjpeg, 3);
        }
        s.Stop();
        s.ResetByHand('D', 0);  // set 0's records as the writer left them until it would close the set
        if (row != kResetNotEntered) {
            Write(s.Oku('D'), 0, Header(0, 1, 3, 1, 0, DateNumber(next), TimeNumber(next)));
        }
        ASSERT_EQ(s.Check(), 1);
        switch (row) {
            case kEnteredNoFrame:
                EXPECT_EQ(s.FileInfo('D', 0).nLast, -1);
                s.ExpectFrames('D', 1, Range(4, 12));
                EXPECT_EQ(DriveHeader(s.root, 'D').nLastTime, TimeNumber(s.shots[11].time));
                break;
            case kEnteredTwoFrames:
                EXPECT_EQ(s.FileInfo('D', 0).nLast, 0);
                s.ExpectFrames('D', 1, Range(4, 13));
                EXPECT_EQ(DriveHeader(s.root, 'D').nLastTime, TimeNumber(s.shots[12].time));
                break;
            case kResetNotEntered:
                EXPECT_EQ(s.FileInfo('D', 0).nLast, 2);
                s.ExpectFrames('D', 0, Join(Range(0, 3), Range(4, 12)));
                break;
        }
        EXPECT_TRUE(s.SoundRecords('D', 0));
    }
}

// Repairs of several sets of a drive leave its header with the newest frame of the drive, not with the
// frame of whichever set was repaired last (the walk goes from the newest set back).
TEST(CheckFile, TheDriveHeaderCarriesTheNewestFrameOfItsDrive) {
    Scene s;
    MakeStore(s.root, 'D', 3);
    s.Start();
    for (int i = 0; i < 3; ++i) s.Add(0, Later(t0, 10 * i), Kind::kMjpeg, 4);
    for (int i = 3; i < 6; ++i) s.Add(0, Later(t0, 10 * i), Kind::kMjpeg, 3);
    s.Stop();
    const SetRecords closed = s.Take('D', 1);
    s.Start();
    for (int i = 6; i < 9; ++i) s.Add(0, Later(t0, 10 * i), Kind::kMjpeg, 3);
    s.Stop();
    s.Put('D', 1, closed);  // set 1 as a crash after frame 8 leaves it: closed at frame 5
    s.ZeroNewestTime('D', 0);

    ASSERT_EQ(s.Check(), 1);
    EXPECT_EQ(s.FileInfo('D', 1).nLast, 4);  // frames 6 and 7 taken up, 8 left out
    EXPECT_EQ(s.FileInfo('D', 0).nLast, 1);  // rebuilt, its last frame left out
    auto h = DriveHeader(s.root, 'D');
    EXPECT_EQ(h.nLastTime, TimeNumber(s.shots[7].time));
    EXPECT_EQ(h.nCurrent, 1);
    s.ExpectFrames('D', 0, Join(Range(0, 2), Range(3, 8)));
}

// In a store of several drives, a drive whose ring wrapped holds data below its current position and
// from the top of the ring down to its oldest position: that tail is walked as well.
TEST(CheckFile, TheWrappedTailOfADriveInAMultiDriveStoreIsChecked) {
    Scene s;
    MakeStore(s.root, 'C', 3);
    MakeStore(s.root, 'D', 2);
    s.Start();
    // C:0, C:1, C:2, D:0, D:1, then back to C:0 (current 0, oldest 1).
    for (int i = 0; i < 12; ++i) s.Add(i % 2, Later(t0, 20 * i), Kind::kMjpeg, i / 2 % 2 ? 3 : 4);
    s.Stop();
    auto c = DriveHeader(s.root, 'C');
    ASSERT_EQ(c.nCurrent, 0);
    ASSERT_EQ(c.nOldest, 1);
    s.ZeroNewestTime('C', 2);

    ASSERT_EQ(s.Check(), 1);
    EXPECT_EQ(s.FileInfo('C', 2).nLast, 0);
    EXPECT_TRUE(s.SoundRecords('C', 2));
    s.ExpectFrames('C', 1, Join(Range(2, 5), Range(6, 12)));
}

// The writer holds its set open: the check leaves it alone and reports that it did not complete. Once
// the writer has stopped, the same object checks the store again.
TEST(CheckFile, ASetTheWriterHoldsOpenIsNotTouched) {
    Scene s;
    MakeStore(s.root, 'D', 2);
    s.Start();
    for (int i = 0; i < 4; ++i) s.Add(0, Later(t0, i), Kind::kMjpeg);
    const SetRecords before = s.Take('D', 0);
    const auto entries = ReadBytes(s.Idx('D', 0), 128, 4 * 32);
    CCheckFile check;
    EXPECT_EQ(s.Check(&check), 0);
    const SetRecords after = s.Take('D', 0);
    EXPECT_EQ(after.idx, before.idx);
    EXPECT_EQ(after.info, before.info);
    EXPECT_EQ(after.oku, before.oku);
    EXPECT_EQ(ReadBytes(s.Idx('D', 0), 128, 4 * 32), entries);
    s.Stop();
    EXPECT_EQ(s.Check(&check), 1);
    EXPECT_EQ(s.FileInfo('D', 0).nLast, 3);
}

// Emptying a set's records leaves its entries and data where they are: the next check brings the set
// back from them.
TEST(CheckFile, AnEmptiedSetComesBackAtTheNextCheck) {
    Scene s;
    MakeStore(s.root, 'D', 2);
    s.Start();
    for (int i = 0; i < 4; ++i) s.Add(i % 2, Later(t0, 10 * i), Kind::kMjpeg);
    s.Stop();
    const auto entries = ReadBytes(s.Idx('D', 0), kFirstRecordOffset, 4 * 32);
    CCheckFile check;
    ASSERT_EQ(s.Check(&check), 1);
    {
        StoreFile idx;
        ASSERT_TRUE(idx.open(s.Idx('D', 0), StoreFile::kReadWrite, StoreFile::kDenyWrite));
        ASSERT_EQ(check.InitializeFile(idx, static_cast<uint8_t>(DriveIndex('D')), 0), 1);
    }
    EXPECT_EQ(s.FileInfo('D', 0).nLast, -1);
    EXPECT_EQ(s.Minutes('D', 0).nLast, -1);
    EXPECT_EQ(ReadBytes(s.Idx('D', 0), kFirstRecordOffset, 4 * 32), entries);
    EXPECT_TRUE(s.SoundRecords('D', 0));

    ASSERT_EQ(s.Check(&check), 1);
    EXPECT_EQ(s.FileInfo('D', 0).nLast, 2);
    EXPECT_EQ(s.Minutes('D', 0).nLast, 1);
    s.ExpectFrames('D', 0, Range(0, 3));
}

// A new store is left as it is (its drive header still says never written). A drive without
// info2.inx gets one copied from info.inx, 32 bytes per set.
TEST(CheckFile, ADriveWithoutInfo2GetsOneBuiltFromInfo) {
    Scene s;
    MakeStore(s.root, 'D', 10);
    const auto fresh = ReadBytes(s.Oku('D'), 0, 60);
    const auto freshIdx = ReadBytes(s.Idx('D', 0), 0, 256);
    ASSERT_EQ(s.Check(), 1);
    EXPECT_EQ(ReadBytes(s.Oku('D'), 0, 60), fresh);
    EXPECT_EQ(ReadBytes(s.Idx('D', 0), 0, 256), freshIdx);

    s.Start();
    for (int i = 0; i < 3; ++i) s.Add(0, Later(t0, 70 * i), Kind::kMjpeg, 4 - i % 2);
    s.Stop();
    const fs::path info2 = StoreDir(s.root, 'D') / "info2.inx";
    ASSERT_TRUE(fs::remove(info2));
    ASSERT_EQ(s.Check(), 1);
    ASSERT_EQ(fs::file_size(info2), 320u);
    for (uint16_t n = 0; n < 10; ++n)
        EXPECT_EQ(ReadBytes(info2, 32 * n, 32), ReadBytes(s.Info('D'), int64_t{n} * kIndexInfoSize + 8, 32))
            << n;
    EXPECT_EQ(Read<Info2Record>(info2, 32 * 2).first.wMinute, 2);

    // Stopped at once, a check still ends with its message.
    std::atomic<int> ends{0};
    CCheckFile check;
    check.SetBaseInfo([&](uint32_t msg, int64_t, int64_t) { ends += msg == WM_CHECKFILE_END; }, "OkuDat", -1);
    check.Start();
    check.Stop();
    check.Stop();
    EXPECT_EQ(ends.load(), 1);
}

// Read system calls of this process so far, from /proc/self/io (none where the kernel keeps no count).
std::optional<uint64_t> ReadCalls() {
    std::ifstream in("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (in >> key >> value)
        if (key == "syscr:") return value;
    return std::nullopt;
}

// A damaged oku.inx whose ring names one set at 3,000 positions: the reader's load, maps and a walk
// over every position, and the check, each read that set's index once, not once per position.
TEST(CheckFile, ARingNamingOneSetThousandsOfTimesReadsItOnce) {
    if (!ReadCalls()) GTEST_SKIP() << "no read count in /proc/self/io";
    Scene s;
    MakeStore(s.root, 'D', 1);
    s.Start();
    for (int i = 0; i < 10; ++i) s.Add(i % 2, Later(t0, i), Kind::kMjpeg);
    s.Stop();
    constexpr int kPositions = 3000;
    auto h = DriveHeader(s.root, 'D');
    h.nCount = kPositions;
    h.nCurrent = kPositions - 1;
    SetDriveHeader(s.root, 'D', h, std::vector<uint16_t>(kPositions, 0));

    const uint64_t before = *ReadCalls();
    CSearch search;
    search.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE, nullptr, "OkuDat", -1, 0, 0);
    ASSERT_EQ(search.LoadOkuInformation(), SEARCH_OK);
    ASSERT_EQ(search.Read_MinuteInfo(2003, 1, 5), 1);
    EXPECT_EQ(search.GetRecordedReason(1, 10, 0), 1);
    const uint8_t all[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const SYSTEMTIME from = t0;
    tagFrameInfo info{};
    ASSERT_EQ(search.FindFrameData(&from, &from, &info, nullptr), 1);
    int steps = 1;
    const std::time_t limit = oku::fromSystemTime(Later(t0, 60));
    while (search.NextFrameData(1, all, limit, &info, nullptr, 0) == SEARCH_OK) ++steps;
    EXPECT_EQ(steps, kPositions * 10);
    const uint64_t reading = *ReadCalls() - before;
    EXPECT_LT(reading, 100u);

    ASSERT_EQ(s.Check(), 1);
    EXPECT_LT(*ReadCalls() - before - reading, 200u);
    EXPECT_EQ(s.FileInfo('D', 0).nCount, 10);
}

}  // namespace
