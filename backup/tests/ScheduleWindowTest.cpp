// The window's schedule engine end to end, on a backup PC where OkuClient is not running: the
// schedule file read on WM_SCHEDULE_RELOAD, a once-a-day run at its time under a test clock, cut off
// and repeated, the backup store filled and closed, the temporary file and the log-on value gone; a
// run over a damaged store. Pictures go to build/backup/.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "backup/CBackupDlg.h"
#include "backup/core/BackupMessages.h"
#include "backup/core/BackupWindowModel.h"
#include "backup/core/tests/MadeStore.h"
#include "backup/core/tests/ScheduleFrames.h"
#include "backup/tests/WindowTestUtil.h"
#include "platform/Endpoint.h"
#include "platform/KeyStore.h"
#include "libs/store/StoreRecords.h"
#include "platform/LocalTime.h"
#include "platform/Process.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/testing/TempRoot.h"

namespace fs = std::filesystem;
using namespace oku::backup;
using namespace oku::backup::testing;
using oku::testing::pumpUntil;
using namespace backupwindowtest;

namespace {

constexpr int kSource = 3;  // D:
constexpr int kBackup = 4;  // E:
constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";



class ScheduleWindow : public ::testing::Test {
protected:
    void SetUp() override {
        backupSkin();
        root.makeDrive('C');
        source = root.makeDrive('D');
        backup = root.makeDrive('E');
        ASSERT_TRUE(MakeStore(source, {{"2024-05-16 21:58:00", 240, 3}, {"2024-05-17 01:00:00", 90, 3}}));
        ASSERT_EQ(RunStoreTool({"make", backup.string(), "--sets", "3", "--folder", "OkuBackup", "--sparse"}), 0);
        // Once a day at 02:00 into E:; cameras 1 and 2 on Thursday evening, camera 2 on Friday at 01:00.
        record.SetHeader();
        record.bytes[kScheduleUseAt] = 1;
        record.bytes[kScheduleModeAt] = kScheduleOnce;
        record.SetTime(2, 0);
        for (int c : {0, 1}) record.Table(c, 4, 21) = record.Table(c, 4, 22) = 1;
        record.Table(1, 5, 1) = 1;
        record.bytes[kScheduleDriveAt] = kBackup;
        ASSERT_TRUE(ScheduleFiles().WriteSettings(record));
    }
    CScheduleBackup::Options Options() {
        CScheduleBackup::Options o;
        o.clock = [this] { return oku::toSystemTime(now.load()); };
        o.tickMs = 5;
        o.copyBytesPerSecond = 0;
        o.runCommand = "OkuBackup 0 1";
        return o;
    }
    // A copy of the scheduled frames that takes about three seconds.
    CScheduleBackup::Options SlowCopy() {
        CScheduleBackup::Options o = Options();
        uint64_t bytes = 0;
        for (const auto& e : SetEntries(SourceIndex())) bytes += 56 + uint64_t(e.nLength);
        o.copyBytesPerSecond = std::max<uint64_t>(bytes * 570 / 990 / 3, 1);
        return o;
    }
    fs::path SourceIndex() const {
        for (const auto& e : fs::directory_iterator(source / "OkuDat"))
            if (e.path().extension() == ".idx" && !SetEntries(e.path()).empty()) return e.path();
        return {};
    }
    // 512-byte blocks the backup store's data files take.
    uint64_t BackupBlocks() const {
        uint64_t blocks = 0;
        for (const auto& e : fs::directory_iterator(backup / "OkuBackup")) {
            struct stat st {};
            if (e.path().extension() == ".dat" && ::stat(e.path().c_str(), &st) == 0) blocks += uint64_t(st.st_blocks);
        }
        return blocks;
    }
    void SetClock(const char* text) { now = oku::fromSystemTime(At(text)); }
    // The window opened, the schedule read as a controlling program's reload asks.
    void Open(CBackupDlg& dlg, CScheduleBackup::Options options) {
        dlg.SetScheduleOptions(std::move(options));
        dlg.OnInitDialog();
        ASSERT_TRUE(pumpUntil([&] { return dlg.Initialised(); }));
        const auto window = oku::Endpoint::find(kBackupWindowTitle);
        ASSERT_TRUE(window.has_value());
        oku::Endpoint::post(*window, WM_SCHEDULE_RELOAD, 0, 0);
        ASSERT_TRUE(pumpUntil([&] { return dlg.Text(IDC_STATUS_LABEL) == "Ready (time)"; }, 30000));
    }
    static bool RunValueSet() {
        return oku::KeyStore::machine().read(kRunKey, "OkuBackup").has_value();
    }

    oku::testing::TempRoot root;
    fs::path source, backup;
    BackupSetRecord record;
    std::atomic<std::time_t> now{0};
};

// The copy is cut off by a reload and the run repeated: it continues after the newest frame the
// backup store holds, so the backup is the scheduled frames, none lost and none twice.
TEST_F(ScheduleWindow, ARunWithoutTheClientProgramCutOffAndRepeatedFillsAndClosesTheBackupStore) {
    BoxLog boxes(root.path() / "boxes.log");
    ASSERT_FALSE(oku::Endpoint::find(kClientTitle).has_value());
    SetClock("2024-05-17 01:59:58");
    CBackupDlg dlg(&backupSkin());
    Open(dlg, SlowCopy());
    dlg.show();
    const uint64_t before = BackupBlocks();
    SetClock("2024-05-17 02:00:00");
    // While the run copies, its temporary file and the log-on value mark it.
    ASSERT_TRUE(pumpUntil([&] { return dlg.Text(IDC_STATUS_LABEL) == "Recording for backup..."; }, 30000));
    EXPECT_TRUE(pumpUntil([&] { return ScheduleFiles().TempExists() && RunValueSet(); }, 30000));
    saveShot(dlg, "schedule-run-copying.png");
    ASSERT_TRUE(pumpUntil([&] { return BackupBlocks() > before + 64; }, 60000));
    // The repeated run copies at full speed.
    dlg.Schedule()->SetCopyBytesPerSecond(0);
    const auto window = oku::Endpoint::find(kBackupWindowTitle);
    ASSERT_TRUE(window.has_value());
    oku::Endpoint::post(*window, WM_SCHEDULE_RELOAD, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return dlg.Schedule()->Runs() >= 1; }, 60000));
    EXPECT_EQ(dlg.Schedule()->LastResult(), 2) << "the copy ended before it was cut off";
    // Still 02:00:00: the run is due again at once and takes up where the first stopped.
    ASSERT_TRUE(pumpUntil([&] { return dlg.Schedule()->Runs() == 2; }, 120000));
    ASSERT_TRUE(pumpUntil([&] { return dlg.Text(IDC_STATUS_LABEL) == "Ready (time)"; }, 30000));
    saveShot(dlg, "schedule-run-done.png");
    EXPECT_EQ(dlg.Schedule()->LastResult(), 1);
    EXPECT_FALSE(ScheduleFiles().TempExists());
    EXPECT_FALSE(RunValueSet());
    EXPECT_TRUE(boxes.Lines().empty()) << boxes.Last();

    // A fresh reader finds the scheduled frames in the backup store byte for byte, each once.
    const auto expected = Scheduled(
        ReadFrames("OkuDat", kSource, At("2024-05-16 02:00:00"), At("2024-05-17 01:59:59")), record);
    ASSERT_EQ(expected.size(), size_t(120 * 2 + 120 * 2 + 90));
    const auto copied = ReadFrames("OkuBackup", kBackup, At("2024-05-16 00:00:00"), At("2024-05-18 00:00:00"));
    EXPECT_EQ(copied.size(), expected.size());
    EXPECT_TRUE(copied == expected);
    dlg.EndProgram();
}

// Frames the recorder's store cannot give are left out, and the window says how many.
TEST_F(ScheduleWindow, ARunOverADamagedStoreSaysHowManyFramesItCouldNotRead) {
    BoxLog boxes(root.path() / "boxes.log");
    // The data file cut in the middle of the scheduled frames.
    fs::path idx;
    for (const auto& e : fs::directory_iterator(source / "OkuDat"))
        if (e.path().extension() == ".idx" && !SetEntries(e.path()).empty()) idx = e.path();
    const auto entries = SetEntries(idx);
    const int64_t cut = entries[entries.size() / 2].nOffset + 100;
    const SYSTEMTIME from = At("2024-05-16 02:00:00"), last = At("2024-05-17 01:59:59");
    uint64_t lost = 0;
    for (const auto& e : entries) {
        SYSTEMTIME t = e.time;
        t.wMilliseconds = 0;
        if (e.nOffset + 32 + e.nLength > cut && oku::compareTime(t, from) >= 0 &&
            oku::compareTime(t, last) <= 0 && record.Table(e.nCamera, oku::dayOfWeek(t.wYear, t.wMonth, t.wDay), t.wHour))
            ++lost;
    }
    ASSERT_GT(lost, 0u);
    fs::resize_file(fs::path(idx).replace_extension(".dat"), uint64_t(cut));

    SetClock("2024-05-17 01:59:58");
    CBackupDlg dlg(&backupSkin());
    Open(dlg, Options());
    SetClock("2024-05-17 02:00:00");
    ASSERT_TRUE(pumpUntil([&] { return dlg.Schedule()->Runs() == 1; }, 120000));
    ASSERT_TRUE(pumpUntil([&] { return !boxes.Lines().empty(); }));
    EXPECT_EQ(dlg.Schedule()->LastUnread(), lost);
    EXPECT_EQ(boxes.Lines(),
              std::vector<std::string>{
                  "OkuBackup - Status\tFrames of the selection that could not be read from the recordings: " +
                  std::to_string(lost) +
                  ".\\nThey are not in the backup. The recordings may be damaged: please check them (oku-store "
                  "check repairs the store)."});
    const auto copied = ReadFrames("OkuBackup", kBackup, At("2024-05-16 00:00:00"), At("2024-05-18 00:00:00"));
    EXPECT_EQ(copied.size(), size_t(120 * 2 + 120 * 2 + 90) - lost);
    dlg.EndProgram();
}

}  // namespace
