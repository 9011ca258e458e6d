// The frames of a remote backup as a recorder sends them, written into the folder tree: where leaves
// are named and opened when key-frame lead-ins come from slots already written, which frames count,
// the questions and roll-overs of a time selection, and a disk that fills up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "backup/core/RemoteBackupWriter.h"
#include "backup/core/tests/BackupTestUtil.h"
#include "backup/core/tests/RemoteTestTimes.h"
#include "platform/Process.h"

using namespace oku::backup;
using backuptest::Leaves;
using backuptest::ReadLeaf;
using remotetest::At;

namespace {

// A frame as the recorder sends it, its payload told apart by its time.
struct Sent {
    int camera;
    SYSTEMTIME time;
    std::vector<uint8_t> payload;
    uint8_t side[16];
};

Sent Make(int camera, const SYSTEMTIME& t, uint8_t kindByte, uint8_t codecByte = 0xA0) {
    Sent s{camera, t, {}, {}};
    s.payload = storetest::Filler(
        {codecByte, codecByte, codecByte, kindByte}, 200 + t.wMinute * 7 + t.wSecond,
        static_cast<uint32_t>(camera * 100000 + t.wDay * 10000 + t.wHour * 100 + t.wMinute));
    std::memset(s.side, camera + 1, sizeof s.side);
    return s;
}
Sent WaveKey(int c, const SYSTEMTIME& t) {
    return Make(c, t, 0xA0);
}
Sent WaveDelta(int c, const SYSTEMTIME& t) {
    return Make(c, t, 0xA1);
}
Sent Mpeg4Key(int c, const SYSTEMTIME& t) {
    return Make(c, t, 0xB0, 0);
}
Sent Mpeg4Delta(int c, const SYSTEMTIME& t) {
    return Make(c, t, 0xB6, 0);
}

class RemoteWriterTest : public ::testing::Test {
protected:
    int Put(const Sent& s) {
        RemoteFrame f;
        f.record = MakeIndexRecord(s.time, s.camera, 12345, static_cast<uint32_t>(s.payload.size()));
        f.time = s.time;
        f.camera = s.camera;
        f.payload = s.payload;
        f.side1 = s.side;
        f.side2 = s.side;
        return writer.Frame(f);
    }
    void PutAll(const std::vector<Sent>& frames) {
        for (const Sent& s : frames) ASSERT_EQ(Put(s), BACKUP_COMPLETED);
    }
    BackupRequest Tree() {
        BackupRequest r;
        r.target = target;
        r.trailer = MakeTrailerTemplate("", "Org", "Owner");
        return r;
    }
    // The leaf holds exactly these frames, in this order, byte for byte.
    static void ExpectFrames(const backuptest::Leaf& leaf, const std::vector<Sent>& want) {
        ASSERT_EQ(leaf.frames.size(), want.size()) << leaf.folder;
        for (size_t n = 0; n < want.size(); ++n) {
            const auto& f = leaf.frames[n];
            EXPECT_EQ(+f.record.camera, want[n].camera);
            EXPECT_EQ(+f.record.minute, want[n].time.wMinute);
            EXPECT_EQ(+f.record.second, want[n].time.wSecond);
            EXPECT_EQ(f.payload, want[n].payload) << leaf.folder << " frame " << n;
            EXPECT_EQ(std::memcmp(f.side1, want[n].side, 16), 0);
        }
        EXPECT_TRUE(leaf.trailer.present);
    }

    oku::testing::TempRoot root;
    std::filesystem::path target = root.path() / "target";
    backuptest::Owner owner;
    RemoteBackupWriter writer{&owner};
};

}  // namespace

TEST_F(RemoteWriterTest, ALeadInFromASlotAlreadyWrittenLeadsTheNextSlotsLeafAndTheFirstLeafStaysWhole) {
    DaySelectionMap map;
    for (int s = 0; s < 2; ++s) map.at[0][10][s] = map.at[1][10][s] = 1;
    writer.BeginRun(Tree());
    writer.BeginDay(At(5, 0, 0), map, false);
    // Slot 10:00-10:04, then the part ends.
    const std::vector<Sent> slot0 = {WaveKey(0, At(5, 10, 0)), Mpeg4Key(1, At(5, 10, 0, 30)),
                                     WaveDelta(0, At(5, 10, 2)), Mpeg4Delta(1, At(5, 10, 3)),
                                     WaveDelta(0, At(5, 10, 4))};
    PutAll(slot0);
    ASSERT_EQ(writer.EndPart(), BACKUP_COMPLETED);
    // Slot 10:05-10:09: each camera's lead-in from the slot before, then the slot's frames.
    const std::vector<Sent> leadIn0 = {slot0[0], slot0[2], slot0[4]};
    const std::vector<Sent> leadIn1 = {slot0[1]};
    const std::vector<Sent> own0 = {WaveDelta(0, At(5, 10, 5)), WaveDelta(0, At(5, 10, 8))};
    const std::vector<Sent> own1 = {Mpeg4Delta(1, At(5, 10, 6))};
    PutAll(leadIn0);
    PutAll(leadIn1);
    PutAll(own0);
    PutAll(own1);
    ASSERT_EQ(writer.EndPart(), BACKUP_COMPLETED);

    const auto leaves = Leaves(target);
    ASSERT_EQ(leaves.size(), 4u);  // no leaf was made twice, none under another's name
    const std::string day = "2003-01-05/";
    ExpectFrames(ReadLeaf(leaves.at(day + "Cam 1/10Hour/ 0- 4Minute")), {slot0[0], slot0[2], slot0[4]});
    ExpectFrames(ReadLeaf(leaves.at(day + "Cam 2/10Hour/ 0- 4Minute")), {slot0[1], slot0[3]});
    const auto next0 = ReadLeaf(leaves.at(day + "Cam 1/10Hour/ 5- 9Minute"));
    ExpectFrames(next0, {slot0[0], slot0[2], slot0[4], own0[0], own0[1]});
    // The lead-in is written uncounted: the leaf's minutes begin at its own first frame.
    ASSERT_EQ(next0.minutes.size(), 2u);
    EXPECT_EQ(+next0.minutes[0].frameIndex, 3u);
    EXPECT_EQ(+next0.minutes[0].minute, 5);
    const auto next1 = ReadLeaf(leaves.at(day + "Cam 2/10Hour/ 5- 9Minute"));
    ExpectFrames(next1, {slot0[1], own1[0]});
    ASSERT_EQ(next1.minutes.size(), 1u);
    EXPECT_EQ(+next1.minutes[0].frameIndex, 1u);
    EXPECT_EQ(writer.FramesCounted(), 8u);
    EXPECT_EQ(writer.FramesWritten(), 12u);
}

TEST_F(RemoteWriterTest, LeadInsFromTheDayBeforeAndFramesNoSlotTakesAreKept) {
    writer.BeginRun(Tree());
    writer.BeginDay(At(5, 0, 0), DaySelectionMap{}, true);  // the whole day
    const Sent key = WaveKey(0, At(4, 23, 59, 50));
    const Sent first = WaveDelta(0, At(5, 0, 0, 5));
    PutAll({key, first});
    // A frame of another day that no leaf takes before the part ends.
    const Sent stray = Mpeg4Key(3, At(6, 1, 0));
    PutAll({stray});
    ASSERT_EQ(writer.EndPart(), BACKUP_COMPLETED);

    const auto leaves = Leaves(target);
    ASSERT_EQ(leaves.size(), 2u);
    const auto leaf = ReadLeaf(leaves.at("2003-01-05/Cam 1/ 0Hour/ 0- 4Minute"));
    ExpectFrames(leaf, {key, first});
    ASSERT_EQ(leaf.minutes.size(), 1u);
    EXPECT_EQ(+leaf.minutes[0].frameIndex, 1u);
    // Nothing is lost: the stray frame has a leaf of its own, named after it.
    ExpectFrames(ReadLeaf(leaves.at("2003-01-06/Cam 4/ 1Hour/ 0- 4Minute")), {stray});
}

TEST_F(RemoteWriterTest, FramesBeforeACamerasFirstKeyFrameAreWrittenButNotCounted) {
    DaySelectionMap map;
    map.at[5][10][2] = 1;
    writer.BeginRun(Tree());
    writer.BeginDay(At(5, 0, 0), map, false);
    const std::vector<Sent> frames = {WaveDelta(5, At(5, 10, 10)), WaveDelta(5, At(5, 10, 11)),
                                      WaveKey(5, At(5, 10, 12)), WaveDelta(5, At(5, 10, 13))};
    PutAll(frames);
    ASSERT_EQ(writer.EndPart(), BACKUP_COMPLETED);
    const auto leaf = ReadLeaf(Leaves(target).at("2003-01-05/Cam 6/10Hour/10-14Minute"));
    ExpectFrames(leaf, frames);
    ASSERT_EQ(leaf.minutes.size(), 2u);
    EXPECT_EQ(+leaf.minutes[0].frameIndex, 2u);
    EXPECT_EQ(+leaf.minutes[0].minute, 12);
    EXPECT_EQ(writer.BytesDone(), frames[2].payload.size() + frames[3].payload.size() + 2 * 56);
}

TEST_F(RemoteWriterTest, ALeafOfAnEarlierBackupIsNeverWrittenInto) {
    DaySelectionMap map;
    map.at[0][10][0] = 1;
    const Sent a = WaveKey(0, At(5, 10, 1));
    for (int run = 0; run < 2; ++run) {
        writer.BeginRun(Tree());
        writer.BeginDay(At(5, 0, 0), map, false);
        PutAll({a});
        ASSERT_EQ(writer.EndPart(), BACKUP_COMPLETED);
    }
    const auto leaves = Leaves(target);
    ASSERT_EQ(leaves.size(), 2u);
    ExpectFrames(ReadLeaf(leaves.at("2003-01-05/Cam 1/10Hour/ 0- 4Minute")), {a});
    ExpectFrames(ReadLeaf(leaves.at("2003-01-05/Cam 1/10Hour/ 0- 4Minute (1)")), {a});
}

TEST_F(RemoteWriterTest, TimeSelectionAsksForASuffixedFirstLeafAndRollsOverWithoutAsking) {
    BackupRequest r = Tree();
    r.mode = SelectionMode::kTime;
    r.start = At(5, 10, 5);
    r.end = At(5, 10, 20, 59);
    r.cameras[0] = r.cameras[1] = 1;
    std::filesystem::create_directories(RangeLeafPath(target, r.start, 0));
    std::filesystem::create_directories(RangeLeafPath(target, r.start, 1));
    writer.BeginRun(r);
    writer.BeginRange();
    writer.SetRollOverLimit(700);

    // Camera 1 (0): asked; yes. Its lead-in from before the range is written uncounted.
    const Sent lead = WaveKey(0, At(5, 10, 4, 59));
    ASSERT_EQ(Put(lead), RemoteBackupWriter::kAskFirst);
    EXPECT_EQ(writer.QuestionLeaf().filename(), "From  5Minute (1)");
    // A recorder that does not wait: its frame follows the answer.
    const Sent d1 = WaveDelta(0, At(5, 10, 6));
    ASSERT_EQ(Put(d1), BACKUP_COMPLETED);
    ASSERT_EQ(writer.Answer(true), BACKUP_COMPLETED);
    // Camera 2 (1): asked; no. Its frames are left out.
    ASSERT_EQ(Put(Mpeg4Key(1, At(5, 10, 7))), RemoteBackupWriter::kAskFirst);
    ASSERT_EQ(writer.Answer(false), BACKUP_COMPLETED);
    ASSERT_EQ(Put(Mpeg4Delta(1, At(5, 10, 8))), BACKUP_COMPLETED);
    // A part ends; camera 1's next leaf takes the next free name without a question, and a leaf that
    // would pass the roll-over size rolls over the same way.
    ASSERT_EQ(writer.EndPart(), BACKUP_COMPLETED);
    const Sent k2 = WaveKey(0, At(5, 10, 10));
    const Sent d2 = WaveDelta(0, At(5, 10, 11));
    const Sent d3 = WaveDelta(0, At(5, 10, 12));
    const Sent d4 = WaveDelta(0, At(5, 10, 13));
    PutAll({k2, d2, d3, d4});
    ASSERT_EQ(writer.EndPart(), BACKUP_COMPLETED);

    const auto leaves = Leaves(target);
    const std::string cam1 = "2003-01-05/Cam 1/10Hour/From  5Minute";
    ASSERT_EQ(leaves.size(), 3u);
    const auto first = ReadLeaf(leaves.at(cam1 + " (1)"));
    ExpectFrames(first, {lead, d1});
    ASSERT_EQ(first.minutes.size(), 1u);
    EXPECT_EQ(+first.minutes[0].frameIndex, 1u);
    ExpectFrames(ReadLeaf(leaves.at(cam1 + " (2)")), {k2, d2});
    ExpectFrames(ReadLeaf(leaves.at(cam1 + " (3)")), {d3, d4});
    EXPECT_EQ(leaves.count("2003-01-05/Cam 2/10Hour/From  5Minute (1)"), 0u);
    EXPECT_EQ(writer.FramesDropped(), 2u);
}

// Run in a mount namespace of its own with a 96 KiB file system mounted at OKU_TEST_SMALL_DISK: the
// first slot's leaf fits, the second's does not. The run ends as not enough space, and the leaf the
// disk could not take is not left behind without a frame.
TEST_F(RemoteWriterTest, FullDiskChild) {
    const char* small = std::getenv("OKU_TEST_SMALL_DISK");
    if (!small) GTEST_SKIP() << "run by AFullDiskIsNotEnoughSpace only";
    target = small;
    DaySelectionMap map;
    for (int s = 0; s < 3; ++s) map.at[0][10][s] = 1;
    writer.BeginRun(Tree());
    writer.BeginDay(At(5, 0, 0), map, false);
    int result = BACKUP_COMPLETED;
    for (int s = 0; s < 3 && result == BACKUP_COMPLETED; ++s) {
        for (int n = 0; n < 120 && result == BACKUP_COMPLETED; ++n)
            result = Put(Mpeg4Key(0, At(5, 10, s * 5 + n / 60, n % 60)));
        const int ended = writer.EndPart();
        if (result == BACKUP_COMPLETED) result = ended;
    }
    EXPECT_EQ(result, BACKUP_NO_SPACE);
    EXPECT_TRUE(owner.errors.empty()) << owner.errors.front();
    const auto leaves = Leaves(target);
    ASSERT_GE(leaves.size(), 1u);
    for (const auto& [name, folder] : leaves) EXPECT_GE(ReadLeaf(folder).frames.size(), 1u) << name;
    EXPECT_EQ(ReadLeaf(leaves.begin()->second).frames.size(), 120u);
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec))
        EXPECT_FALSE(it->is_directory() && it->path().filename().string().find("Minute") != std::string::npos &&
                     !std::filesystem::exists(it->path() / kIndexFileName))
            << it->path();
}

TEST_F(RemoteWriterTest, AFullDiskIsNotEnoughSpace) {
    if (std::getenv("OKU_TEST_SMALL_DISK")) GTEST_SKIP();
    if (std::system("unshare -Urm true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mount namespaces here";
    const std::filesystem::path mount = root.path() / "small";
    std::filesystem::create_directories(mount);
    ::setenv("OKU_TEST_SMALL_DISK", mount.c_str(), 1);
    const std::string script =
        "mount -t tmpfs -o size=96k oku-small \"$1\" && exec \"$0\" --gtest_filter=RemoteWriterTest.FullDiskChild";
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const pid_t child =
        oku::startProcess("/usr/bin/unshare", {"-Urm", "sh", "-c", script, self.string(), mount.string()});
    ::unsetenv("OKU_TEST_SMALL_DISK");
    ASSERT_GT(child, 0);
    EXPECT_EQ(oku::waitProcess(child, 120000), 0);
}
