// The disc backup job over stores that oku-store makes, onto simulated recorders: the disc holds the
// folder backup's tree byte for byte with the viewer and AUTORUN.inf, each day a session of its own;
// failed and stopped writes end with the failure text and leave the earlier sessions readable; the
// temporary lists are gone after every run.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

#include "backup/core/DiscBackupJob.h"
#include "backup/core/SelectionSize.h"
#include "backup/core/tests/DiscBackupTestUtil.h"
#include "backup/disc/ScsiCommands.h"
#include "backup/disc/SimulatedDrive.h"
#include "platform/LocalTime.h"
#include "tools/oku-store/StoreRoot.h"

namespace oku::backup {
namespace {

using namespace disctest;
using oku::disc::SimProfile;
using oku::disc::SimulatedDrive;

// oku-disc of the build, run in the test's root.
int RunDiscTool(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv = {(BuildDir() / "bin" / "oku-disc").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, out);
}

// The store and the simulated disc oku-disc writes the days onto.
struct ToolRig {
    TwoDayStore s;
    fs::path medium = s.root.path() / "disc.img";
    std::string drive = "fake:" + medium.string() + ":cdr";

    int Backup(const std::string& day, std::string* out) {
        return RunDiscTool({"backup", s.store.string(), "--drive", drive, "--day", day}, out);
    }
    // The day's folder in the disc's first session.
    Tree FirstSessionDay(const std::string& day) {
        const auto starts = Sessions(medium);
        EXPECT_FALSE(starts.empty());
        if (starts.empty() || !Extract(medium, starts.front(), s.root.path() / "session1")) return {};
        return ReadTree(s.root.path() / "session1" / day);
    }
};

TEST(DiscBackup, ToolWritesADayAsASessionHoldingTheFolderBackupsTree) {
    if (!oku::disc::testing::haveProgram("xorriso")) GTEST_SKIP() << "xorriso is not installed";
    ToolRig t;
    ASSERT_TRUE(t.s.Make(kMay17));
    std::string out;
    ASSERT_EQ(t.Backup("2024-05-17", &out), 0) << out;
    EXPECT_NE(out.find("CD/DVD Backup is done!"), std::string::npos) << out;
    EXPECT_TRUE(TempLeftovers(t.s.root.path()).empty());
    ASSERT_TRUE(t.s.FolderBackup(t.s.root.path() / "folder", "2024-05-17"));
    const fs::path first = t.s.root.path() / "first";
    ASSERT_TRUE(ExtractLast(t.medium, first));
    const Tree folder = ReadTree(t.s.root.path() / "folder");
    ASSERT_EQ(folder.size(), 18u);  // three slots of two cameras
    EXPECT_EQ(ReadTree(first / "2024-05-17"), Below(folder, "2024-05-17"));
    EXPECT_EQ(readFile(first / "AUTORUN.inf"), std::string(kAutorunText));
#ifdef OKU_HAS_VIEWER_FOLDER
    EXPECT_EQ(ReadTree(first / "Viewer"), ReadTree(BuildDir() / "bin" / "Viewer"));
#endif

    // A day without frames writes nothing; usage errors are refused.
    EXPECT_EQ(t.Backup("2024-05-19", &out), 1);
    EXPECT_EQ(Sessions(t.medium).size(), 1u);
    EXPECT_EQ(RunDiscTool({"backup", t.s.store.string(), "--drive", t.drive}, &out), 2);
    EXPECT_EQ(t.Backup("2024-13-01", &out), 2);
}

// The next day is a second session that still shows the first.
TEST(DiscBackup, ToolWritesTheNextDayAsASecondSessionThatStillShowsTheFirst) {
    if (!oku::disc::testing::haveProgram("xorriso")) GTEST_SKIP() << "xorriso is not installed";
    ToolRig t;
    ASSERT_TRUE(t.s.Make(kMay17 | kMay18));
    std::string out;
    ASSERT_EQ(t.Backup("2024-05-17", &out), 0) << out;
    ASSERT_EQ(t.Backup("2024-05-18", &out), 0) << out;
    EXPECT_EQ(Sessions(t.medium).size(), 2u);
    const fs::path second = t.s.root.path() / "second";
    ASSERT_TRUE(ExtractLast(t.medium, second));
    ASSERT_TRUE(t.s.FolderBackup(t.s.root.path() / "folder2", "2024-05-18"));
    const Tree day1 = t.FirstSessionDay("2024-05-17");
    EXPECT_EQ(day1.size(), 18u);
    EXPECT_EQ(ReadTree(second / "2024-05-17"), day1);
    EXPECT_EQ(ReadTree(second / "2024-05-18"), ReadTree(t.s.root.path() / "folder2" / "2024-05-18"));
    EXPECT_TRUE(TempLeftovers(t.s.root.path()).empty());
}

// A wavelet day: the slot that begins between key frames starts with the same lead-in.
TEST(DiscBackup, ToolWritesAWaveletDayWithTheFolderBackupsLeadIn) {
    if (!oku::disc::testing::haveProgram("xorriso")) GTEST_SKIP() << "xorriso is not installed";
    ToolRig t;
    ASSERT_TRUE(t.s.Make(kMay17 | kMay20));
    std::string out;
    ASSERT_EQ(t.Backup("2024-05-17", &out), 0) << out;
    ASSERT_EQ(t.Backup("2024-05-20", &out), 0) << out;
    const fs::path last = t.s.root.path() / "last";
    ASSERT_TRUE(ExtractLast(t.medium, last));
    ASSERT_TRUE(t.s.FolderBackup(t.s.root.path() / "folder3", "2024-05-20"));
    const Tree wavelet = ReadTree(t.s.root.path() / "folder3" / "2024-05-20");
    EXPECT_EQ(ReadTree(last / "2024-05-20"), wavelet);
    const Tree day1 = t.FirstSessionDay("2024-05-17");
    EXPECT_EQ(day1.size(), 18u);
    EXPECT_EQ(ReadTree(last / "2024-05-17"), day1);
    const std::string& index = wavelet.at("Cam 1/ 8Hour/ 5- 9Minute/BackUpFile.idx");
    ASSERT_GE(index.size(), sizeof(BackupIndexRecord));
    EXPECT_EQ(reinterpret_cast<const BackupIndexRecord*>(index.data())->minute, 4);  // the lead-in
    EXPECT_TRUE(TempLeftovers(t.s.root.path()).empty());
}

// Takes what the job tells the window.
struct Owner : BackupRunOwner {
    std::vector<int> boxes;
    std::string fileError;
    uint64_t unread = 0;
    std::function<bool()> stop;
    void OnBackupFileError(const std::string& text) override { fileError = text; }
    void OnFramesUnread(uint64_t count) override { unread = count; }
    void OnStatusString(int id, bool box) override {
        if (box) boxes.push_back(id);
    }
    bool StopRequested() const override { return stop && stop(); }
};

// The job on one simulated recorder, reading the two-day store in this process.
struct JobRig {
    TwoDayStore s;
    fs::path medium = s.root.path() / "disc.img";
    std::shared_ptr<SimulatedDrive> drive;
    std::shared_ptr<ScsiDevice> device = std::shared_ptr<ScsiDevice>(ScsiOpenDevices());
    int index = -1;
    CSearch reader;

    bool Make(unsigned days = kMay17) {
        if (!s.Make(days)) return false;
        std::string error;
        drive = SimulatedDrive::load(medium, SimProfile::CdR, &error);
        index = drive ? oku::disc::addDevice(*device, drive, '?', 0, 0, 0) : -1;
        const auto letter = oku::storetool::DriveForRoot(s.store, error);
        if (index < 0 || !letter) return false;
        reader.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE | SEARCH_SET_SOUND, nullptr, "OkuDat",
                           *letter, 0, 0);
        return reader.LoadOkuInformation() == SEARCH_OK;
    }
    int Run(const BackupRequest& request, Owner& owner) {
        CDiscBurner burner(device);
        burner.Session().job.timings.retryDelay = std::chrono::milliseconds(1);
        burner.Session().job.timings.writeAttempts = 3;
        CDiscBackupJob job(burner, index);
        job.SetViewerFolder(s.root.path() / "no viewer");
        return job.Run(request, reader, owner);
    }
    // A whole day, as the day tree checks it.
    int Run(const std::string& day, Owner& owner) {
        BackupRequest request;
        DaySelection d;
        EXPECT_TRUE(oku::parseDateTime(day, d.day));
        const auto sizes = SizeDaySlots(reader, PackDay(d.day), {});
        EXPECT_TRUE(sizes);
        if (sizes) d.map = SlotsWithFrames(*sizes);
        request.days.push_back(d);
        request.trailer = MakeTrailerTemplate("", "", "");
        return Run(request, owner);
    }
    // Where the next session begins.
    uint32_t NextWritable() {
        auto dev = ScsiOpenDevices();
        const int i = oku::disc::addDevice(*dev, drive, '?', 0, 0, 0);
        EXPECT_EQ(ScsiSelectDevice(*dev, i), 1);
        EXPECT_NE(ScsiGetFreeBlocks(*dev), 0u);
        return dev->track.nextWritable;
    }
};

// A fault in the second day's write, one test per fault.
struct WriteFault {
    const char* name;
    int result;
    std::function<void(JobRig&, Owner&)> fault;
};
void PrintTo(const WriteFault& f, std::ostream* os) { *os << f.name; }

class DiscBackupFault : public ::testing::TestWithParam<WriteFault> {};

TEST_P(DiscBackupFault, FailedAndStoppedWritesEndWithTheFailureTextAndKeepTheEarlierSession) {
    if (!oku::disc::testing::haveProgram("xorriso")) GTEST_SKIP() << "xorriso is not installed";
    const WriteFault& c = GetParam();
    JobRig rig;
    ASSERT_TRUE(rig.Make(kMay17 | kMay18));
    Owner first;
    ASSERT_EQ(rig.Run("2024-05-17", first), BACKUP_COMPLETED) << first.fileError;
    EXPECT_EQ(first.boxes, std::vector<int>{CDiscBackupJob::kDoneString});
    ASSERT_TRUE(ExtractLast(rig.medium, rig.s.root.path() / "first"));
    const Tree day1 = ReadTree(rig.s.root.path() / "first");

    Owner failed;
    c.fault(rig, failed);
    EXPECT_EQ(rig.Run("2024-05-18", failed), c.result);
    EXPECT_EQ(failed.boxes, std::vector<int>{CDiscBackupJob::kAbortedString});
    EXPECT_EQ(failed.fileError.empty(), c.result == BACKUP_STOPPED) << failed.fileError;
    EXPECT_TRUE(TempLeftovers(rig.s.root.path()).empty());
    // The earlier session reads whole (the scan also finds the remains of the failed one).
    ASSERT_TRUE(Extract(rig.medium, 0, rig.s.root.path() / "after"));
    EXPECT_EQ(ReadTree(rig.s.root.path() / "after"), day1);

    // The disc takes the day again once the drive behaves.
    rig.drive->setWriteDelay(std::chrono::milliseconds(0));
    rig.drive->failNotReady(0);
    Owner again;
    ASSERT_EQ(rig.Run("2024-05-18", again), BACKUP_COMPLETED) << again.fileError;
    ASSERT_TRUE(ExtractLast(rig.medium, rig.s.root.path() / "last"));
    const Tree last = ReadTree(rig.s.root.path() / "last");
    EXPECT_EQ(Below(last, "2024-05-17"), Below(day1, "2024-05-17"));
    EXPECT_EQ(Below(last, "2024-05-18").size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    DiscBackup, DiscBackupFault,
    ::testing::Values(
        WriteFault{"MediumErrorMidWrite", BACKUP_FILE_ERROR,
                   [](JobRig& r, Owner&) { r.drive->failMediumErrorAt(r.NextWritable() + 200); }},
        WriteFault{"DriveNotReadyForWriting", BACKUP_FILE_ERROR,
                   [](JobRig& r, Owner&) { r.drive->failNotReady(1000, 0x2A); }},
        WriteFault{"StoppedWhileWriting", BACKUP_STOPPED,
                   [](JobRig& r, Owner& o) {
                       r.drive->setWriteDelay(std::chrono::milliseconds(2));
                       o.stop = [&r] {
                           return r.drive->medium().tracks.size() == 2 && r.drive->medium().tracks[1].written > 64;
                       };
                   }}),
    [](const ::testing::TestParamInfo<WriteFault>& info) { return std::string(info.param.name); });

// A data file cut in the middle of the day: the frames past the cut are left out of the disc as the
// folder writer leaves them out (never written as zeros), and the run is not done but incomplete.
TEST(DiscBackup, FramesTheStoreCannotGiveAreCountedNotWrittenAsZeros) {
    if (!oku::disc::testing::haveProgram("xorriso")) GTEST_SKIP() << "xorriso is not installed";
    JobRig rig;
    ASSERT_TRUE(rig.Make());
    const fs::path idx = rig.s.store / "OkuDat" / "00000.idx", dat = rig.s.store / "OkuDat" / "00000.dat";
    std::ifstream in(idx, std::ios::binary);
    tagFileInfo info{};
    in.seekg(oku::store::kFileInfoOffset);
    in.read(reinterpret_cast<char*>(&info), sizeof info);
    ASSERT_GT(info.nCount, 100);
    std::vector<tagFrameInfo> entries(static_cast<size_t>(info.nCount));
    in.seekg(oku::store::EntryOffset(0));
    in.read(reinterpret_cast<char*>(entries.data()), std::streamsize(entries.size() * sizeof(tagFrameInfo)));
    const int64_t cut = entries[entries.size() / 2].nOffset + 100;
    uint64_t lost = 0;
    for (const auto& e : entries)
        lost += e.time.wDay == 17 && e.nOffset + 32 + e.nLength > cut;
    ASSERT_GT(lost, 0u);
    fs::resize_file(dat, uint64_t(cut));

    Owner owner;
    EXPECT_EQ(rig.Run("2024-05-17", owner), BACKUP_FRAMES_UNREAD) << owner.fileError;
    EXPECT_EQ(owner.unread, lost);
    EXPECT_TRUE(owner.boxes.empty()) << "no done text for an incomplete disc";
    EXPECT_TRUE(TempLeftovers(rig.s.root.path()).empty());
    ASSERT_TRUE(ExtractLast(rig.medium, rig.s.root.path() / "disc"));
    const auto r = oku::storetool::testing::RunTool(
        rig.s.root, {"backup", rig.s.store.string(), (rig.s.root.path() / "folder").string() + "/", "--day",
                     "2024-05-17"});
    EXPECT_NE(r.err.find(std::to_string(lost) + " frames could not be read"), std::string::npos) << r.err;
    EXPECT_EQ(Below(ReadTree(rig.s.root.path() / "disc"), "2024-05-17"),
              Below(ReadTree(rig.s.root.path() / "folder"), "2024-05-17"));
}

// A time selection: one leaf a chosen camera below the range's start, as the folder writer makes it.
TEST(DiscBackup, ATimeSelectionGivesTheFolderBackupsLeaves) {
    if (!oku::disc::testing::haveProgram("xorriso")) GTEST_SKIP() << "xorriso is not installed";
    JobRig rig;
    ASSERT_TRUE(rig.Make());
    BackupRequest request;
    request.mode = SelectionMode::kTime;
    ASSERT_TRUE(oku::parseDateTime("2024-05-17 10:02:00", request.start));
    ASSERT_TRUE(oku::parseDateTime("2024-05-17 10:07:59", request.end));
    request.cameras[1] = 1;
    request.trailer = MakeTrailerTemplate("", "", "");
    Owner owner;
    ASSERT_EQ(rig.Run(request, owner), BACKUP_COMPLETED) << owner.fileError;
    ASSERT_TRUE(ExtractLast(rig.medium, rig.s.root.path() / "disc"));
    const fs::path folder = rig.s.root.path() / "folder";
    const auto r = oku::storetool::testing::RunTool(
        rig.s.root, {"backup", rig.s.store.string(), folder.string() + "/", "--from", "2024-05-17 10:02",
                     "--to", "2024-05-17 10:07", "--cameras", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Tree disc = Below(ReadTree(rig.s.root.path() / "disc"), "2024-05-17");
    ASSERT_EQ(disc.size(), 3u);
    EXPECT_EQ(disc.count("Cam 2/10Hour/From  2Minute/BackUpFile.sav"), 1u);
    EXPECT_EQ(disc, Below(ReadTree(folder), "2024-05-17"));
}

}  // namespace
}  // namespace oku::backup
