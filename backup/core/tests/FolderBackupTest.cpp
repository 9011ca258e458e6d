#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <numeric>

#include "backup/core/tests/BackupTestUtil.h"

using namespace backuptest;
using storetest::Plus;
using storetest::Time;

namespace {

const SYSTEMTIME kDay = Time(2003, 1, 5, 0, 0, 0);
const SYSTEMTIME t0 = Time(2003, 1, 5, 10, 3, 0);

bool InSlot(const SYSTEMTIME& t, int hour, int slotMinute) {
    return t.wHour == hour && t.wMinute / 5 * 5 == slotMinute;
}

class FolderBackupTest : public BackupTest {
protected:
    // Three cameras of MJPEG frames, one a second each, 10:03:00 to 10:06:59: two slots.
    void RecordTwoSlots() {
        storetest::MakeStore(root, 'C', 3);
        rec.Start();
        for (int s = 0; s < 240; ++s)
            for (int c = 0; c < 3; ++c) rec.Add(c, Plus(t0, s), storetest::Mjpeg(300 + 7 * s + c, s * 3 + c));
        rec.Stop();
        Open();
    }
};

// Every selected frame lands in its camera's slot leaf byte for byte; the rest of the day does not.
TEST_F(FolderBackupTest, TreeSelectionCopiesTheSelectedSlotsByteForByte) {
    RecordTwoSlots();
    uint64_t sum = 0;
    for (const auto& s : rec.shots) sum += s.payload.size() + 56;

    BackupRequest all = DayRequest(kDay, AllOf({0, 1, 2}));
    all.estimate = sum;
    all.titles[1] = "Lobby";
    ASSERT_EQ(Run(all), BACKUP_COMPLETED);
    auto leaves = Leaves(target);
    ASSERT_EQ(leaves.size(), 6u);
    for (int c = 0; c < 3; ++c) {
        for (int slot : {0, 5}) {
            SCOPED_TRACE(testing::Message() << "camera " << c << " slot " << slot);
            const std::string name = "2003-01-05/" + CameraFolderName(c) + "/10Hour/" + SlotLeafName(slot);
            ASSERT_EQ(leaves.count(name), 1u);
            Leaf leaf = ReadLeaf(leaves[name]);
            auto shots = Shots(c, [&](const SYSTEMTIME& t) { return InSlot(t, 10, slot); });
            ASSERT_EQ(leaf.frames.size(), shots.size());
            for (size_t i = 0; i < shots.size(); ++i) ExpectFrame(leaf.frames[i], *shots[i]);
            // One minute record a minute, pointing at the minute's first frame.
            ASSERT_EQ(leaf.minutes.size(), 2u);
            EXPECT_EQ(uint32_t(leaf.minutes[0].frameIndex), 0u);
            EXPECT_EQ(uint32_t(leaf.minutes[1].frameIndex), 60u);
            EXPECT_EQ(leaf.minutes[1].minute, slot == 0 ? 4 : 6);
            ASSERT_TRUE(leaf.trailer.present);
            EXPECT_EQ(leaf.trailer.fields.camera, c);
            EXPECT_STREQ(leaf.trailer.fields.title, c == 1 ? "Lobby" : "");
            EXPECT_STREQ(leaf.trailer.fields.organisation, "Org");
        }
    }
    // Progress: the estimate's measure, one report a second of recording (at its first frame).
    EXPECT_EQ(backup->BytesDone(), sum);
    EXPECT_EQ(owner.progress.size(), 240u);
    EXPECT_EQ(owner.progress.back().percent, 99);
    const size_t n = rec.shots.size();
    EXPECT_EQ(owner.progress.back().bytesDone,
              sum - rec.shots[n - 1].payload.size() - rec.shots[n - 2].payload.size() - 2 * 56);
    EXPECT_EQ(owner.progress.front().text, "2003-01-05 10 : 03");
    EXPECT_TRUE(owner.errors.empty());

    // Only camera 2's slot 10:05-10:09: exactly one leaf. Without an estimate the share stays 0.
    fs::remove_all(target);
    owner.progress.clear();
    DaySelectionMap one;
    one.at[1][10][1] = 1;
    ASSERT_EQ(Run(DayRequest(kDay, one)), BACKUP_COMPLETED);
    leaves = Leaves(target);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves.begin()->first, "2003-01-05/Cam 2/10Hour/ 5- 9Minute");
    EXPECT_EQ(ReadLeaf(leaves.begin()->second).frames.size(), 120u);
    ASSERT_FALSE(owner.progress.empty());
    EXPECT_EQ(owner.progress.back().percent, 0);
}

// Sets of the older versions keep no side blocks: their frames get empty ones, the payload whole.
TEST_F(FolderBackupTest, FramesOfSetsWithoutSideBlocksGetEmptyOnes) {
    storetest::MakeStore(root, 'C', 3);
    rec.Start();
    for (int s = 0; s < 20; ++s) rec.Add(0, Plus(t0, s), storetest::Mjpeg(400 + s, s), s < 10 ? 2 : 4);
    rec.Stop();
    Open();
    ASSERT_EQ(Run(DayRequest(kDay, AllOf({0}))), BACKUP_COMPLETED);
    Leaf leaf = ReadLeaf(target / "2003-01-05/Cam 1/10Hour/ 0- 4Minute");
    ASSERT_EQ(leaf.frames.size(), 20u);
    const uint8_t zero[16] = {};
    for (size_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(leaf.frames[i].payload, rec.shots[i].payload);
        if (i < 10) {
            EXPECT_EQ(std::memcmp(leaf.frames[i].side1, zero, 16), 0);
            EXPECT_EQ(std::memcmp(leaf.frames[i].side2, zero, 16), 0);
        } else {
            ExpectFrame(leaf.frames[i], rec.shots[i]);
        }
    }
}

// A camera whose first frame in a slot is a delta frame: its leaf begins with what that frame needs,
// uncounted, and the other cameras' leaves hold each of their frames once.
TEST_F(FolderBackupTest, TheLeadInBeginsALeafWithWhatItsFirstFrameNeeds) {
    struct Kind {
        const char* name;
        std::vector<uint8_t> (*key)(int, uint32_t);
        std::vector<uint8_t> (*delta)(int, uint32_t);
        size_t leadIn;  // frames before the first selected one
    };
    const Kind kinds[] = {{"wavelet", storetest::WaveletKey, storetest::WaveletDelta, 10},
                          {"mpeg4", Mpeg4Key, Mpeg4Delta, 1}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        oku::testing::TempRoot fresh;
        target = fresh.path() / "target";
        storetest::Recording rec;
        storetest::MakeStore(fresh, 'C', 2);
        rec.Start();
        // Camera 2: a key frame at 10:04:50, then deltas; camera 0 MJPEG, each second before camera 2.
        const SYSTEMTIME from = Time(2003, 1, 5, 10, 4, 50);
        for (int s = 0; s < 30; ++s) {
            rec.Add(0, Plus(from, s), storetest::Mjpeg(200, s));
            rec.Add(2, Plus(from, s), s == 0 ? k.key(500, s) : k.delta(120 + s, s));
        }
        rec.Stop();
        Open();
        DaySelectionMap map;
        map.at[0][10][1] = map.at[2][10][1] = 1;
        ASSERT_EQ(Run(DayRequest(kDay, map)), BACKUP_COMPLETED);

        auto cam2 = rec.Of(2);
        Leaf leaf = ReadLeaf(target / "2003-01-05/Cam 3/10Hour/ 5- 9Minute");
        ASSERT_EQ(leaf.frames.size(), k.leadIn + 20);
        ExpectFrame(leaf.frames[0], *cam2[0]);  // the key frame
        for (size_t i = 1; i < k.leadIn; ++i) ExpectFrame(leaf.frames[i], *cam2[i]);
        for (size_t i = 0; i < 20; ++i) ExpectFrame(leaf.frames[k.leadIn + i], *cam2[10 + i]);
        ASSERT_FALSE(leaf.minutes.empty());
        EXPECT_EQ(uint32_t(leaf.minutes[0].frameIndex), k.leadIn);
        EXPECT_EQ(leaf.minutes[0].minute, 5);
        EXPECT_EQ(backup->FramesWritten(), 40u) << "lead-in frames are not counted";

        Leaf mjpeg = ReadLeaf(target / "2003-01-05/Cam 1/10Hour/ 5- 9Minute");
        auto cam0 = rec.Of(0);
        ASSERT_EQ(mjpeg.frames.size(), 20u);
        for (size_t i = 0; i < 20; ++i) ExpectFrame(mjpeg.frames[i], *cam0[10 + i]);
        reader.reset();
        backup.reset();
    }
}

// One leaf per camera for the whole range, named after its start, below the start's day folder;
// an existing leaf makes the first one take a suffix after a question; a leaf rolls over when the
// next frame would pass the limit, into the next free suffix, beginning with its own key frame.
TEST_F(FolderBackupTest, TimeSelectionLeavesAreUniqueAndRollOver) {
    storetest::MakeStore(root, 'C', 2);
    rec.Start();
    const SYSTEMTIME start = Time(2003, 1, 5, 23, 58, 0);
    for (int s = 0; s < 14; ++s) {
        rec.Add(0, Plus(start, s * 20),
                s % 4 == 0 ? storetest::WaveletKey(100, s) : storetest::WaveletDelta(100, s));
        rec.Add(1, Plus(start, s * 20), storetest::Mjpeg(100, s));
    }
    rec.Stop();
    Open();
    const fs::path cam1 = target / "2003-01-05/Cam 1/23Hour/From 58Minute";
    const fs::path cam2 = target / "2003-01-05/Cam 2/23Hour/From 58Minute";
    fs::create_directories(cam1);
    fs::create_directories(cam2);
    owner.refuse = "Cam 2";
    backup->SetRollOverLimit(5 * 132);  // exactly five frames of 100 bytes
    ASSERT_EQ(Run(RangeRequest(start, Time(2003, 1, 6, 0, 2, 59), {0, 1})), BACKUP_COMPLETED);

    // Asked once a camera, for its first leaf only; camera 2 was refused and left out.
    ASSERT_EQ(owner.asked.size(), 2u);
    EXPECT_EQ(owner.asked[0].filename(), "From 58Minute (1)");
    EXPECT_FALSE(fs::exists(target / "2003-01-05/Cam 2/23Hour/From 58Minute (1)"));
    EXPECT_FALSE(fs::exists(target / "2003-01-06"));

    // Camera 1: frames 0-4 | lead-in 4, 5-8 | lead-in 8, 9-12 | lead-in 12, 13.
    auto shots = rec.Of(0);
    const std::vector<std::vector<int>> expected = {
        {0, 1, 2, 3, 4}, {4, 5, 6, 7, 8}, {8, 9, 10, 11, 12}, {12, 13}};
    for (size_t n = 0; n < expected.size(); ++n) {
        SCOPED_TRACE(n);
        fs::path leafPath = cam1;
        leafPath += " (" + std::to_string(n + 1) + ")";
        Leaf leaf = ReadLeaf(leafPath);
        ASSERT_EQ(leaf.frames.size(), expected[n].size());
        for (size_t i = 0; i < expected[n].size(); ++i) ExpectFrame(leaf.frames[i], *shots[expected[n][i]]);
        EXPECT_LE(leaf.frames.back().record.offset + 132u, 5u * 132u);
        ASSERT_TRUE(leaf.trailer.present);
        ASSERT_FALSE(leaf.minutes.empty());
        EXPECT_EQ(uint32_t(leaf.minutes[0].frameIndex), n == 0 ? 0u : 1u);
    }
    EXPECT_FALSE(fs::exists(cam1.string() + " (5)"));
    EXPECT_TRUE(fs::is_empty(cam1)) << "the earlier leaf is left alone";
}

// Stop between two frames: the run ends stopped, and every leaf it opened has its trailer.
TEST_F(FolderBackupTest, StopLeavesEveryOpenLeafClosedWithItsTrailer) {
    RecordTwoSlots();
    owner.stopAfter = 30;
    const int result = Run(RangeRequest(t0, Plus(t0, 239), {0, 1, 2}));
    EXPECT_EQ(result, BACKUP_STOPPED);
    EXPECT_EQ(BackupResultStringId(result), 39);
    auto leaves = Leaves(target);
    ASSERT_EQ(leaves.size(), 3u);
    for (const auto& [name, path] : leaves) {
        SCOPED_TRACE(name);
        Leaf leaf = ReadLeaf(path);
        EXPECT_TRUE(leaf.trailer.present);
        EXPECT_GE(leaf.frames.size(), 29u);
        EXPECT_LT(leaf.frames.size(), 240u);
    }
}

// The target fills during the run (a file-size limit stands for the full disk): the run ends with the
// file-error result and the system's text, never as completed, and what was written reads whole.
TEST_F(FolderBackupTest, ATargetThatFillsEndsWithTheFileErrorResult) {
    storetest::MakeStore(root, 'C', 3);
    rec.Start();
    for (int s = 0; s < 600; ++s)
        for (int c = 0; c < 2; ++c) rec.Add(c, Plus(t0, s), storetest::Mjpeg(12000 + s, s * 2 + c));
    rec.Stop();
    Open();

    struct Limit {
        rlimit old{};
        void (*oldHandler)(int) = nullptr;
        explicit Limit(rlim_t bytes) {
            oldHandler = ::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &old);
            rlimit small = old;
            small.rlim_cur = bytes;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        ~Limit() {
            ::setrlimit(RLIMIT_FSIZE, &old);
            ::signal(SIGXFSZ, oldHandler);
        }
    };
    int result = 0;
    {
        Limit limit(1536 * 1024);  // a .sav of 1.5 MiB: a little over two slots of a camera
        result = Run(DayRequest(kDay, AllOf({0, 1})));
    }
    EXPECT_EQ(result, BACKUP_FILE_ERROR);
    EXPECT_EQ(BackupResultStringId(result), 40);
    ASSERT_EQ(owner.errors.size(), 1u);
    EXPECT_NE(owner.errors[0].find("BackUpFile.sav"), std::string::npos) << owner.errors[0];
    EXPECT_NE(owner.errors[0].find(std::strerror(EFBIG)), std::string::npos) << owner.errors[0];

    size_t frames = 0;
    for (const auto& [name, path] : Leaves(target)) {
        SCOPED_TRACE(name);
        LeafReader r;
        if (r.Open(path) == LeafOpen::kIndexRecord) continue;  // nothing reached the leaf
        Leaf leaf = ReadLeaf(path);
        const int camera = name.find("Cam 1") != std::string::npos ? 0 : 1;
        auto shots = Shots(camera, [](const SYSTEMTIME&) { return true; });
        size_t first = 0;
        while (first < shots.size() &&
               oku::compareTime(shots[first]->time, Time(2003, 1, 5, 10, leaf.frames[0].record.minute,
                                                         leaf.frames[0].record.second)) < 0)
            ++first;
        for (size_t i = 0; i < leaf.frames.size(); ++i) ExpectFrame(leaf.frames[i], *shots[first + i]);
        frames += leaf.frames.size();
    }
    EXPECT_GT(frames, 0u);
    EXPECT_LT(frames, rec.shots.size());
}

// A second backup of the same day into the same target keeps the first one whole and asks before
// writing beside it.
TEST_F(FolderBackupTest, AnEarlierLeafIsKeptWhenTheSameDayIsBackedUpAgain) {
    RecordTwoSlots();
    DaySelectionMap one;
    one.at[0][10][0] = 1;
    ASSERT_EQ(Run(DayRequest(kDay, one)), BACKUP_COMPLETED);
    const fs::path first = target / "2003-01-05/Cam 1/10Hour/ 0- 4Minute";
    Leaf before = ReadLeaf(first);
    ASSERT_EQ(Run(DayRequest(kDay, one)), BACKUP_COMPLETED);
    auto leaves = Leaves(target);
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(leaves.count("2003-01-05/Cam 1/10Hour/ 0- 4Minute (1)"), 1u);
    Leaf after = ReadLeaf(first);
    ASSERT_EQ(after.frames.size(), before.frames.size());
    EXPECT_EQ(std::memcmp(&after.trailer.fields, &before.trailer.fields, sizeof before.trailer.fields), 0);
    // Asked once, as a time selection asks.
    ASSERT_EQ(owner.asked.size(), 1u);
    EXPECT_EQ(owner.asked[0], target / "2003-01-05/Cam 1/10Hour/ 0- 4Minute (1)");
    // Refused: nothing is written beside the earlier leaves.
    owner.refuse = "Cam 1";
    ASSERT_EQ(Run(DayRequest(kDay, one)), BACKUP_COMPLETED);
    EXPECT_EQ(Leaves(target).size(), 2u);
}

// What the disc job is told of each selected frame: the offsets its BackUpFile.sav will have (those of
// a folder backup of the same selection), the hour and slot, and the data record's place.
TEST_F(FolderBackupTest, DiscWalksGiveTheFolderBackupsOffsetsAndPlaces) {
    RecordTwoSlots();
    struct Sink : DiscFrameSink {
        struct Call {
            tagFrameInfo info;
            uint32_t offset;
            int hour, slot;
            FramePlace place;
            bool kept = false;  // handed over with its bytes (a lead-in, or a set without side blocks)
        };
        std::vector<Call> calls;
        void AddFrame(const tagFrameInfo& f, uint32_t offset, int hour, int slot,
                      const FramePlace& p) override {
            calls.push_back({f, offset, hour, slot, p});
        }
        void AddFrameBytes(const tagFrameInfo& f, uint32_t offset, int hour, int slot, const uint8_t*,
                           const uint8_t*, const uint8_t*, bool) override {
            calls.push_back({f, offset, hour, slot, {}, true});
        }
    };
    DaySelectionMap map;
    map.at[1][10][0] = map.at[1][10][1] = map.at[2][10][1] = 1;
    Sink day;
    backup->SetRequest(Request());
    ASSERT_EQ(backup->IndexDayForDisc(DaySelection{kDay, map}, day), BACKUP_COMPLETED);
    ASSERT_EQ(Run(DayRequest(kDay, map)), BACKUP_COMPLETED);
    auto leaves = Leaves(target);
    ASSERT_EQ(leaves.size(), 3u);
    size_t matched = 0;
    for (const auto& [name, path] : leaves) {
        Leaf leaf = ReadLeaf(path);
        std::vector<const Sink::Call*> mine;
        for (const auto& call : day.calls) {
            const int slot = call.info.time.wMinute / 5;
            if (name ==
                "2003-01-05/" + CameraFolderName(call.info.nCamera) + "/10Hour/" + SlotLeafName(slot * 5))
                mine.push_back(&call);
        }
        ASSERT_EQ(mine.size(), leaf.frames.size()) << name;
        for (size_t i = 0; i < mine.size(); ++i) {
            EXPECT_EQ(mine[i]->offset, leaf.frames[i].record.offset);
            EXPECT_EQ(static_cast<uint32_t>(mine[i]->info.nLength), leaf.frames[i].record.length);
            EXPECT_EQ(mine[i]->hour, 10);
            EXPECT_EQ(mine[i]->slot, mine[i]->info.time.wMinute / 5);
            // The place names the data file whose record holds the frame's side blocks.
            if (mine[i]->kept) {
                ++matched;
                continue;
            }
            const auto data =
                storetest::ReadBytes(storetest::SetFile(root, static_cast<char>('A' + mine[i]->place.drive),
                                                        mine[i]->place.file, "dat"),
                                     mine[i]->info.nOffset, 32);
            ASSERT_EQ(data.size(), 32u);
            EXPECT_EQ(std::memcmp(data.data(), leaf.frames[i].side1, 16), 0);
            ++matched;
        }
    }
    EXPECT_EQ(matched, day.calls.size());

    // The time-range walk: one running offset a camera, hour and slot 0, only the range's cameras.
    Sink range;
    backup->SetRequest(RangeRequest(Plus(t0, 60), Plus(t0, 179), {0, 2}));
    ASSERT_EQ(backup->IndexTimeRangeForDisc(range), BACKUP_COMPLETED);
    ASSERT_EQ(range.calls.size(), 240u);
    uint32_t next[16] = {};
    for (const auto& call : range.calls) {
        EXPECT_NE(call.info.nCamera, 1);
        EXPECT_EQ(call.offset, next[call.info.nCamera]);
        EXPECT_EQ(call.hour + call.slot, 0);
        next[call.info.nCamera] += static_cast<uint32_t>(call.info.nLength) + 32;
    }
    EXPECT_EQ(backup->IsCameraSelected(2), 1);
    EXPECT_EQ(backup->IsCameraSelected(1), 0);

    // A selected slot without frames, and a stop request.
    DaySelectionMap empty;
    empty.at[0][11][0] = 1;
    Sink none;
    EXPECT_EQ(backup->IndexDayForDisc(DaySelection{kDay, empty}, none), BACKUP_NO_FRAME);
    backup->RequestStop();
    EXPECT_EQ(backup->IndexDayForDisc(DaySelection{kDay, map}, none), BACKUP_STOPPED);
    EXPECT_TRUE(none.calls.empty());
}

}  // namespace
