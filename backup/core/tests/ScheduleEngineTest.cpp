// The scheduled backup engine against stores the oku-store tool makes: a run at its time under a fake
// clock, read back frame for frame by the store reader and by OkuSearch's session; a reload stopping a
// copy; a run killed mid-copy and finished after a restart; the drive-full copies.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "backup/core/BackupWindowModel.h"
#include "backup/core/ScheduleBackup.h"
#include "backup/core/tests/MadeStore.h"
#include "backup/core/tests/ScheduleFrames.h"
#include "libs/store/DriveInfo.h"
#include "libs/store/FrameData.h"
#include "libs/store/Search.h"
#include "platform/Executor.h"
#include "platform/File.h"
#include "platform/LocalTime.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/ThreadSafety.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitFor.h"
#include "search/core/SearchSession.h"
#include "search/core/tests/SessionWindow.h"

namespace fs = std::filesystem;
using namespace oku::backup;
using namespace oku::backup::testing;

namespace {

constexpr int kSource = 3;  // D:
constexpr int kBackup = 4;  // E:

// The window's side, as the engine sees it: what it was told, and the answers to its questions.
class FakeHost : public ScheduleHost {
public:
    void SetStatus(int status) override {
        oku::MutexLock g(lock);
        statuses.push_back(status);
    }
    void PostError(int kind, int64_t detail) override {
        oku::MutexLock g(lock);
        errors.emplace_back(kind, detail);
    }
    void PostPrompt(int code) override {
        oku::MutexLock g(lock);
        prompts.push_back(code);
    }
    bool DriveFullMessage(int stringId, bool) override {
        oku::MutexLock g(lock);
        asked.push_back(stringId);
        return answer;
    }
    bool Saw(int status) {
        oku::MutexLock g(lock);
        return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
    }
    std::vector<std::pair<int, int64_t>> Errors() {
        oku::MutexLock g(lock);
        return errors;
    }

    oku::Mutex lock;
    std::vector<int> statuses OKU_GUARDED_BY(lock), prompts OKU_GUARDED_BY(lock), asked OKU_GUARDED_BY(lock);
    std::vector<std::pair<int, int64_t>> errors OKU_GUARDED_BY(lock);
    bool answer OKU_GUARDED_BY(lock) = true;
};


class ScheduleEngine : public ::testing::Test {
protected:
    void SetUp() override {
        root.makeDrive('C');
        source = root.makeDrive('D');
        backup = root.makeDrive('E');
    }
    // The recorder's store, and an empty backup store of three sets.
    void MakeStores(const std::vector<Fill>& fills) {
        ASSERT_TRUE(MakeStore(source, fills));
        ASSERT_EQ(RunStoreTool({"make", backup.string(), "--sets", "3", "--folder", "OkuBackup", "--sparse"}), 0);
    }
    // Once a day at 02:00 into E:; cameras 1 and 2 on Thursday evening, camera 2 on Friday at 01:00.
    BackupSetRecord Schedule() {
        BackupSetRecord r;
        r.SetHeader();
        r.bytes[kScheduleUseAt] = 1;
        r.bytes[kScheduleModeAt] = kScheduleOnce;
        r.SetTime(2, 0);
        for (int c : {0, 1}) r.Table(c, 4, 21) = r.Table(c, 4, 22) = 1;
        r.Table(1, 5, 1) = 1;
        r.bytes[kScheduleDriveAt] = kBackup;
        EXPECT_TRUE(ScheduleFiles().WriteSettings(r));
        return r;
    }
    CScheduleBackup::Options Options(uint64_t bytesPerSecond = 0) {
        CScheduleBackup::Options o;
        o.clock = [this] { return oku::toSystemTime(now.load()); };
        o.tickMs = 5;
        o.copyBytesPerSecond = bytesPerSecond;
        o.runCommand = "OkuBackup 0 1";
        return o;
    }
    void SetClock(const char* text) { now = oku::fromSystemTime(At(text)); }

    oku::testing::TempRoot root;
    fs::path source, backup;
    std::atomic<std::time_t> now{0};
    FakeHost host;
};

const std::vector<Fill> kRecorded = {
    {"2024-05-16 21:58:00", 240, 3},  // Thursday across 22:00, three cameras
    {"2024-05-17 01:00:00", 90, 3},   // Friday 01:00
    {"2024-05-17 02:00:10", 30, 2},   // after the set time: not in the window
};

TEST_F(ScheduleEngine, RunsAtItsTimeAndTheBackupReadsBackFrameForFrame) {
    MakeStores(kRecorded);
    const BackupSetRecord record = Schedule();
    SetClock("2024-05-17 01:59:58");
    oku::ManualClock ticks;
    CScheduleBackup::Options options = Options();
    options.tickClock = ticks.Fn();
    CScheduleBackup engine(host, options);
    // One tick of the engine thread, taken once the tick clock moved on.
    auto tick = [&] {
        const uint64_t before = engine.Ticks();
        ticks.Advance(std::chrono::milliseconds(options.tickMs));
        engine.ClockMoved();
        return oku::testing::waitFor([&] { return engine.Ticks() > before; }, 120000);
    };
    engine.Launch();
    engine.PostReload();
    ASSERT_TRUE(oku::testing::waitFor([&] { return engine.Armed(); }, 30000));
    EXPECT_TRUE(host.Saw(kStatusReadyTime));
    SetClock("2024-05-17 01:59:59");
    ASSERT_TRUE(tick());
    EXPECT_EQ(engine.Runs(), 0);
    SetClock("2024-05-17 02:00:00");
    ASSERT_TRUE(tick());  // the run is the tick's
    EXPECT_EQ(engine.Runs(), 1);
    engine.Shutdown();
    EXPECT_EQ(engine.LastResult(), 1);
    EXPECT_TRUE(host.Saw(kStatusRecording));
    ASSERT_FALSE(host.Errors().empty());
    EXPECT_EQ(host.Errors().back(), std::make_pair(1, int64_t(0)));
    EXPECT_FALSE(ScheduleFiles().TempExists());

    const SYSTEMTIME from = At("2024-05-16 00:00:00"), to = At("2024-05-17 23:59:59");
    const auto expected = Scheduled(
        ReadFrames("OkuDat", kSource, At("2024-05-16 02:00:00"), At("2024-05-17 01:59:59")), record);
    ASSERT_EQ(expected.size(), size_t(120 * 2 + 120 * 2 + 90));
    const auto copied = ReadFrames("OkuBackup", kBackup, from, to);
    ASSERT_EQ(copied.size(), expected.size());
    for (size_t i = 0; i < copied.size(); ++i)
        ASSERT_EQ(copied[i], expected[i]) << i << " " << copied[i].time;

    // The search program's session plays the backup store through, every frame decoded.
    oku::search::testing::SessionWindow window;
    using oku::search::FrameResult;
    oku::search::SearchSession session(window.deliver());
    ASSERT_EQ(session.OpenDecoder(), 1);
    session.Start();
    session.SetBaseInfo(0x06, "OkuBackup", kBackup, 0);
    session.LoadStore(true, 2024, 5, [](const oku::search::StoreSummary&) {});
    session.ReadMapInfo(2024, 5, 16, 0, false, [](const oku::search::DayMap&) {});
    std::vector<std::pair<std::string, int>> played;
    bool still = false, ended = false;
    oku::search::StillRequest at;
    at.time = At(expected.front().time.c_str());
    at.camera = uint8_t(expected.front().camera);
    session.ShowStill(at, [&](const FrameResult& r) {
        still = true;
        EXPECT_TRUE(r.picture);
        SYSTEMTIME t = r.info.time;
        t.wMilliseconds = 0;
        played.emplace_back(oku::dateTimeText(t), r.info.nCamera);
    });
    ASSERT_TRUE(window.runUntil([&] { return still; }, 60000));
    auto& player = session.Player();
    ASSERT_EQ(player.Start(
                  [&](const FrameResult& r) {
                      EXPECT_TRUE(r.picture) << oku::dateTimeText(r.info.time);
                      SYSTEMTIME t = r.info.time;
                      t.wMilliseconds = 0;
                      played.emplace_back(oku::dateTimeText(t), r.info.nCamera);
                  },
                  [&](const FrameResult&) { ended = true; }),
              1);
    player.SetPeriod(1);
    oku::search::PlayRequest play;
    play.mode = 1;
    play.cameras.fill(1);
    play.rangeStart = oku::fromSystemTime(from);
    play.rangeEnd = oku::fromSystemTime(to);
    player.Resume(play);
    ASSERT_TRUE(window.runUntil([&] { return ended; }, 60000));
    session.Stop();
    std::vector<std::pair<std::string, int>> want;
    for (const Frame& f : expected) want.emplace_back(f.time, f.camera);
    EXPECT_EQ(played, want);
}

TEST_F(ScheduleEngine, AReloadStopsARunningCopyAfterItsFrame) {
    MakeStores(kRecorded);
    Schedule();
    SetClock("2024-05-17 02:00:00");
    CScheduleBackup engine(host, Options(64 << 10));
    engine.Launch();
    engine.PostReload();
    ASSERT_TRUE(oku::testing::waitFor([&] { return host.Saw(kStatusRecording); }, 60000));
    engine.PostReload();
    ASSERT_TRUE(oku::testing::waitFor([&] { return engine.Runs() == 1; }, 60000));
    engine.Shutdown();
    EXPECT_EQ(engine.LastResult(), 2);
    EXPECT_EQ(host.Errors().back().first, 2);
    EXPECT_LT(ReadFrames("OkuBackup", kBackup, At("2024-05-16 00:00:00"), At("2024-05-18 00:00:00")).size(),
              size_t(570));
}

// Without a backup store the run waits (status 4); with the schedule off nothing is armed.
TEST_F(ScheduleEngine, NoBackupStoreOrNothingScheduledMeansNoRun) {
    ASSERT_TRUE(MakeStore(source, kRecorded));
    BackupSetRecord r = Schedule();
    SetClock("2024-05-17 02:00:00");
    CScheduleBackup engine(host, Options());
    engine.Reload();
    EXPECT_TRUE(host.Saw(kStatusMakeFile));
    engine.Tick();
    EXPECT_EQ(engine.Runs(), 0);
    EXPECT_FALSE(ScheduleFiles().TempExists());

    for (auto change :
         {std::function<void(BackupSetRecord&)>([](BackupSetRecord& x) { x.bytes[kScheduleUseAt] = 0; }),
          std::function<void(BackupSetRecord&)>([](BackupSetRecord& x) {
              for (int c = 0; c < 16; ++c)
                  for (int d = 0; d < 7; ++d)
                      for (int h = 0; h < 24; ++h) x.Table(c, d, h) = 0;
          })}) {
        BackupSetRecord off = r;
        change(off);
        ASSERT_TRUE(ScheduleFiles().WriteSettings(off));
        FakeHost quiet;
        CScheduleBackup other(quiet, Options());
        other.Reload();
        EXPECT_FALSE(other.Armed());
        EXPECT_TRUE(quiet.Saw(kStatusNothing));
    }
}

// ---- a run killed mid-copy ----------------------------------------------------------------------------

// The child side: one engine start and one tick at the given time, as the program would run it.
TEST(ScheduleChild, RunOnce) {
    const char* at = std::getenv("OKU_SCHEDULE_CHILD_AT");
    if (!at) GTEST_SKIP() << "run as a child only";
    FakeHost host;
    CScheduleBackup::Options o;
    o.clock = [t = At(at)] { return t; };
    o.copyBytesPerSecond = 1 << 20;
    o.runCommand = "OkuBackup 0 1";
    CScheduleBackup engine(host, o);
    engine.Reload();
    engine.Tick();
    EXPECT_EQ(engine.Runs(), 1);
}

TEST_F(ScheduleEngine, AKilledRunIsCheckedAndFinishedAfterARestart) {
    MakeStores({{"2024-05-16 21:55:00", 300, 3}, {"2024-05-17 01:00:00", 90, 3}});
    const BackupSetRecord record = Schedule();
    ::setenv("OKU_SCHEDULE_CHILD_AT", "2024-05-17 02:00:00", 1);
    const pid_t child = oku::startProcess("/proc/self/exe", {"--gtest_filter=ScheduleChild.RunOnce"});
    ::unsetenv("OKU_SCHEDULE_CHILD_AT");
    ASSERT_GT(child, 0);
    const fs::path dat = backup / "OkuBackup" / "00000.dat";
    auto copiedBytes = [&] {
        std::error_code ec;
        return fs::exists(ScheduleFiles().TempPath(), ec) ? 1 : 0;
    };
    ASSERT_TRUE(oku::testing::waitFor([&] { return copiedBytes() == 1; }, 60000));
    // Some frames in (512 KiB of the backup store's data), far from all of them (690 frames of about
    // 8.6 KB at 1 MiB/s).
    auto dataBlocks = [&] {
        struct stat st {};
        return ::stat(dat.c_str(), &st) == 0 ? uint64_t(st.st_blocks) : 0;
    };
    ASSERT_TRUE(oku::testing::waitFor([&] { return dataBlocks() >= 1024; }, 60000));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    oku::waitProcess(child, 60000);
    ASSERT_TRUE(ScheduleFiles().TempExists()) << "the run ended before it was killed";
    // The log-on entry stays with the temporary file, so that the next log-on starts the program.
    const fs::path entry = root.path() / "config" / "autostart" / "OkuBackup.desktop";
    const auto desktop = oku::readWholeFile(entry).value_or(std::vector<uint8_t>{});
    EXPECT_NE(std::string(desktop.begin(), desktop.end())
                  .find("\nExec=\"" + fs::read_symlink("/proc/self/exe").string() + "\" \"0\" \"1\"\n"),
              std::string::npos);
    // A reader sees what the cut-off writer left before any check.
    const SYSTEMTIME from = At("2024-05-16 00:00:00"), to = At("2024-05-18 00:00:00");

    // The restart: the record of the cut-off run makes the first start check the backup store.
    SetClock("2024-05-17 02:00:00");
    {
        CScheduleBackup engine(host, Options());
        engine.Reload();
        EXPECT_TRUE(host.Saw(kStatusChecking));
        EXPECT_FALSE(ScheduleFiles().TempExists());
        EXPECT_FALSE(fs::exists(entry));
        // The check gave the cut-off set the frames stored after it was last saved.
        const size_t before = ReadFrames("OkuBackup", kBackup, from, to).size();
        EXPECT_GT(before, 0u);
        EXPECT_LT(before, size_t(300 * 2 + 90));
        std::printf("frames in the backup store after the killed run: %zu\n", before);
        engine.Tick();
        EXPECT_EQ(engine.Runs(), 1);
        EXPECT_EQ(engine.LastResult(), 1);
    }
    EXPECT_EQ(RunStoreTool({"check", backup.string(), "--folder", "OkuBackup"}), 0);

    const auto expected = Scheduled(
        ReadFrames("OkuDat", kSource, At("2024-05-16 02:00:00"), At("2024-05-17 01:59:59")), record);
    const auto copied = ReadFrames("OkuBackup", kBackup, from, to);
    // Every scheduled frame once, in order: the run went on after the newest frame the check kept,
    // not after its second.
    ASSERT_EQ(copied.size(), expected.size());
    for (size_t i = 0; i < copied.size(); ++i) ASSERT_EQ(copied[i], expected[i]) << i << " " << copied[i].time;
}

// ---- drive-full copies --------------------------------------------------------------------------------

class DriveFull : public ScheduleEngine {
protected:
    void SetUp() override {
        ScheduleEngine::SetUp();
        // One set: the copies are of whole store files, 64 MiB of data each.
        ASSERT_TRUE(MakeStore(source, {{"2024-05-17 10:00:00", 60, 2}}, 1));
        record.SetHeader();
        record.bytes[kScheduleUseAt] = 1;
        record.bytes[kScheduleModeAt] = kScheduleDriveFull;
        record.bytes[kScheduleDriveAt] = kBackup;
    }
    // The drive-full record of the source store as the recorder would write it.
    void WriteRecord(bool copying, int setCountChange = 0) {
        ASSERT_TRUE(ScheduleFiles().WriteSettings(record));
        CDriveInfo drives;
        drives.InitDrive("OkuDat", 2, kSource);
        const tagOkuInfo info = drives.GetDriveOkuInfo(kSource);
        ASSERT_GT(info.nCount, 0);
        ASSERT_TRUE(ScheduleFiles().WriteTemp(
            0, PackTempDriveFull({uint8_t(kSource), uint32_t(info.nCount + setCountChange),
                                  uint32_t(info.nLastDate), uint32_t(info.nLastTime), uint8_t(copying)})));
    }
    std::map<std::string, std::vector<uint8_t>> Files(const fs::path& folder) {
        std::map<std::string, std::vector<uint8_t>> out;
        for (const auto& e : fs::directory_iterator(folder))
            out[e.path().filename().string()] = *oku::readWholeFile(e.path(), 1u << 30);
        return out;
    }
    BackupSetRecord record;
};

TEST_F(DriveFull, ARecordOfAnotherStoreCopiesNothing) {
    WriteRecord(false, 1);
    CScheduleBackup engine(host, Options());
    engine.Reload();
    EXPECT_TRUE(host.Saw(kStatusReadyDriveFull));
    EXPECT_FALSE(engine.Armed());
    EXPECT_FALSE(fs::exists(backup / "OkuBackup"));
}

// Earlier backups go only with Overwrite set; each deletion is logged.
TEST_F(DriveFull, OverwriteEmptiesTheBackupDriveOnlyWhenSet) {
    fs::create_directories(backup / "OkuBackup");
    ASSERT_TRUE(oku::writeFileAtomic(backup / "OkuBackup" / "old.dat", std::vector<uint8_t>{1, 2, 3}));
    std::vector<std::string> logged;
    oku::log::configure("backup:info");
    auto previous = oku::log::setSink(
        [&](oku::log::Level, std::string_view, std::string_view m) { logged.emplace_back(m); });

    // Overwrite off: the operator says Yes, but the drive still holds the old backup: nothing goes.
    WriteRecord(false);
    {
        CScheduleBackup engine(host, Options());
        engine.Reload();
        ASSERT_TRUE(engine.Armed());
        engine.Tick();
        EXPECT_EQ(engine.LastResult(), 0);
    }
    EXPECT_TRUE(fs::exists(backup / "OkuBackup" / "old.dat"));
    {
        oku::MutexLock g(host.lock);
        EXPECT_EQ(host.asked, std::vector<int>{59});
        EXPECT_EQ(host.prompts, (std::vector<int>{1, 0}));
    }

    record.bytes[kScheduleOverwriteAt] = 1;
    WriteRecord(false);
    {
        CScheduleBackup engine(host, Options());
        engine.Reload();
        engine.Tick();
        EXPECT_EQ(engine.LastResult(), 1);
        // The backup store's recorded times, for the message that asks to replace the media.
        SYSTEMTIME first{}, last{};
        engine.StoreTimes(first, last);
        EXPECT_EQ(oku::dateTimeText(first), "2024-05-17 10:00:00");
        EXPECT_EQ(oku::dateTimeText(last).substr(0, 16), "2024-05-17 10:00");
    }
    oku::log::setSink(previous);
    EXPECT_FALSE(fs::exists(backup / "OkuBackup" / "old.dat"));
    EXPECT_NE(std::find_if(logged.begin(), logged.end(),
                           [](const std::string& m) {
                               return m.find("deleted") != std::string::npos &&
                                      m.find("old.dat") != std::string::npos;
                           }),
              logged.end());
    EXPECT_EQ(Files(backup / "OkuBackup"), Files(source / "OkuDat"));
    EXPECT_EQ(host.Errors().back(), std::make_pair(30, int64_t(0)));
    EXPECT_FALSE(ScheduleFiles().TempExists());
}

// A copy cut off half-way: the next start copies the missing files and the one being written again.
TEST_F(DriveFull, AnInterruptedCopyIsContinued) {
    const auto want = Files(source / "OkuDat");
    fs::create_directories(backup / "OkuBackup");
    auto it = want.begin();
    ASSERT_TRUE(oku::writeFileAtomic(backup / "OkuBackup" / it->first, it->second));
    ++it;
    std::vector<uint8_t> half(it->second.begin(), it->second.begin() + it->second.size() / 2);
    ASSERT_TRUE(oku::writeFileAtomic(backup / "OkuBackup" / it->first, half));
    WriteRecord(true);
    CScheduleBackup engine(host, Options());
    engine.Reload();
    ASSERT_TRUE(engine.Armed());
    engine.Tick();
    EXPECT_EQ(engine.LastResult(), 1);
    EXPECT_EQ(Files(backup / "OkuBackup"), want);
    EXPECT_FALSE(ScheduleFiles().TempExists());
}

}  // namespace
