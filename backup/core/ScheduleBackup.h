// The scheduled backup engine: once a day at a set time, every 10, 30 or 60 minutes, in real time
// while a controlling program records for backup, or, when a recorder's store drive is full, a copy of
// that drive's whole store into the backup store "<drive>:\OkuBackup\" on the backup drive.
//
// Time-based runs read the recorder's store ("OkuDat" on every drive) with a store reader and write
// the frames of the run's window whose camera, weekday and hour the schedule table marks into the
// backup store with a store writer. "BackupTemp.cfg" marks a run in progress; the first start after a
// program start that finds one checks the backup store (CCheckFile) before anything else, and the
// next run continues after the newest frame the backup store holds.
//
// Threads: one engine thread ("backup-sched", an executor) owns the schedule and the run state. It
// takes the window's requests (reload, real time) as tasks and ticks every 33 ms while armed, so a
// request never overlaps a tick; a reload or shutdown also tells a running frame copy to end after its
// frame. The host's operations are called on the engine thread. Tests may drive the steps directly
// (Reload, Tick) without starting the thread. The schedule's time and the tick's pace come from
// injectable clocks.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backup/core/ScheduleFiles.h"
#include "libs/store/CheckFile.h"
#include "platform/Executor.h"
#include "platform/ThreadSafety.h"
#include "platform/Win32Types.h"

namespace oku::backup {

// ScheduleStamp: year << 21 | month << 17 | day << 11 | hour << 6 | low, low the minute, or in multi
// mode the minute divided by the interval. Kept 64 bits wide: the year 2048 no longer fits 32.
using ScheduleStamp = uint64_t;
struct StampFields {
    int year = 0, month = 0, day = 0, hour = 0, low = 0;
};
ScheduleStamp PackStamp(int year, int month, int day, int hour, int low);
StampFields UnpackStamp(ScheduleStamp stamp);
// The stamp of a time in `mode`, and back (second 0; in multi mode low x interval is the minute).
ScheduleStamp StampOf(const SYSTEMTIME& t, uint8_t mode, int interval);
SYSTEMTIME TimeOfStamp(ScheduleStamp stamp, uint8_t mode, int interval);

// The due test of once and multi mode.
struct DueState {
    ScheduleStamp due = 0;      // 0: not computed since the last start
    ScheduleStamp lastEnd = 0;  // end of the last time-based run
};
struct DueRun {
    SYSTEMTIME start{}, last{};  // first and last second of the window
    ScheduleStamp nextDue = 0;   // the due stamp once the run is over
};
// Whether a run is due at `now`; moves `state` on (lastEnd when a run is due, due when nothing is
// scheduled in the window). Before any run ended the window starts where a first run's would.
std::optional<DueRun> CheckDue(const BackupSetRecord& record, const SYSTEMTIME& now, DueState& state);

// The backup store's time range after the message that asks to replace the media:
// "\n\n(yyyy-mm-dd hh:mm ~ yyyy-mm-dd hh:mm)", empty when the engine has none.
std::string StoreRangeText(const SYSTEMTIME& first, const SYSTEMTIME& last);

// WM_BACKUP_ERROR kind after a time-based run: lParam scheduled frames could not be read.
constexpr int kErrorFramesUnread = 12;

// What the engine needs of its window; called on the engine thread.
class ScheduleHost {
public:
    virtual ~ScheduleHost() = default;
    virtual void SetStatus(int status) = 0;                // BackupStatusCode
    virtual void PostError(int kind, int64_t detail) = 0;  // WM_BACKUP_ERROR
    virtual void PostPrompt(int code) {}                   // WM_BACKUP_STATUS (2051, code) to a controller
    // A drive-full question (BackupSkin string, "OkuBackup - Drive full"); true for Yes or OK. The
    // engine thread waits for the answer.
    virtual bool DriveFullMessage(int stringId, bool question) = 0;
    virtual void Beeping(bool on) {}  // timer 150
    virtual void QueryClientProgram() {}
    virtual void CloseStatusBox() {}
};

class CScheduleBackup {
public:
    using Clock = std::function<SYSTEMTIME()>;
    struct Options {
        ScheduleFiles files;
        Clock clock;  // local time unless set
        int tickMs = 33;
        // What the ticks' pace is measured with: the steady clock unless set (a test steps it).
        oku::Executor::NowFn tickClock;
        // The time-based copy's pace, so the recorder's own writing keeps the disk: at most this many
        // bytes a second on average (0: no limit). 64 MiB/s copies 16 cameras of 25 frames a second
        // of large frames many times faster than they are recorded.
        uint64_t copyBytesPerSecond = uint64_t(64) << 20;
        std::string sourceFolder = "OkuDat";
        std::string backupFolder = "OkuBackup";
        // The log-on Run value's command; "<runProgram> 0 1" unless set.
        std::string runCommand;
        // The program the log-on entry starts (with "0 1"): this program unless set.
        std::filesystem::path runProgram;
    };

    explicit CScheduleBackup(ScheduleHost& host);
    CScheduleBackup(ScheduleHost& host, Options options);
    ~CScheduleBackup();
    CScheduleBackup(const CScheduleBackup&) = delete;
    CScheduleBackup& operator=(const CScheduleBackup&) = delete;

    // --- from the window's thread: queued for the engine thread ---
    void Launch();  // starts the engine thread, idle until the first reload
    void PostReload();
    void PostRealtimeStarted(int64_t wParam, int64_t lParam);
    void PostRealtimeStopped(int64_t wParam, int64_t lParam);
    // Stops the engine (as a reload would) and joins its thread; a running copy ends after its frame,
    // a store check is cancelled.
    void Shutdown();

    // The record the set-up dialog edits: a copy, and replacing it (the dialog's OK).
    BackupSetRecord Record() const;
    void SetRecord(const BackupSetRecord& record);
    bool Armed() const { return armed_.load(); }
    int LastResult() const { return lastResult_.load(); }
    // Scheduled frames the last time-based run could not read from the recorder's store.
    uint64_t LastUnread() const { return lastUnread_.load(); }
    int Runs() const { return runs_.load(); }
    // Tick turns the engine thread has taken since Launch (each ticks when armed).
    uint64_t Ticks() const { return ticks_.load(); }
    // A stepped tick clock moved: a tick whose time has come is taken now.
    void ClockMoved();
    // The time-based copy's pace from the next run on, as Options::copyBytesPerSecond; any thread.
    void SetCopyBytesPerSecond(uint64_t bytesPerSecond) { copyBytesPerSecond_ = bytesPerSecond; }
    // The backup store's first and last recorded time after a drive-full copy.
    void StoreTimes(SYSTEMTIME& first, SYSTEMTIME& last) const;

    // --- the steps, on the engine thread (or a test's, without Launch) ---
    void Reload();  // Stop, ReadSettings, Start
    void Start();
    void Stop();
    void Tick();
    void OnRealtimeStarted(int64_t wParam, int64_t lParam);
    void OnRealtimeStopped(int64_t wParam, int64_t lParam);

    // Pieces, public for tests.
    bool HasBackupStore();
    void CheckBackupStore();
    int CopyStoreFresh();
    int CopyStoreContinue();
    // Copies the frames of [start, last] into the backup store: 1 done, 2 stopped, else the writer's
    // result. `fileError` gets the writer's file error. A run continues after the newest frame the
    // backup store holds: within that frame's second, the frames a camera already has there are
    // passed over. Frames the recorder's store cannot give are counted (LastUnread), never written.
    int CopyWindow(SYSTEMTIME start, const SYSTEMTIME& last, int& fileError);
    void ReportPrompt(int code);
    bool SetRunValue(bool on);
    int ReadTemp(std::span<uint8_t> buffer) { return options_.files.ReadTemp(buffer); }
    bool WriteTemp(uint8_t value, std::span<const uint8_t> data);
    bool DeleteTemp();

private:
    // On the engine thread: a request, unless the engine is shutting down.
    void Post(std::function<void()> request);
    void TickLater();
    bool Interrupted() const { return interrupt_.load() || shutdown_.load(); }
    void TickDriveFull();
    void TickTime();
    std::filesystem::path DriveFolder(int drive, const std::string& folder) const;
    bool EmptyBackupFolder(const std::filesystem::path& folder);

    ScheduleHost& host_;
    Options options_;

    mutable oku::Mutex recordLock_;
    BackupSetRecord record_ OKU_GUARDED_BY(recordLock_);
    SYSTEMTIME storeFirst_ OKU_GUARDED_BY(recordLock_){}, storeLast_ OKU_GUARDED_BY(recordLock_){};

    // Engine thread only.
    DueState due_;
    int recovery_ = -1;  // -1 not examined since the program started, 0 examined, 1 continue a copy
    bool recording_ = false;
    int sourceDrive_ = 0;
    int driveInUse_ = 0;
    std::array<uint8_t, kTempDriveFullBytes> driveFull_{};
    int lastPrompt_ = 0;
    uint8_t soundCamera_ = 99;
    CCheckFile check_;

    std::atomic<bool> armed_{false};
    std::atomic<bool> checkDone_{false};
    std::atomic<bool> interrupt_{false};  // a reload is queued: a running copy ends
    std::atomic<bool> shutdown_{false};
    std::atomic<int> lastResult_{0};
    std::atomic<uint64_t> lastUnread_{0};
    std::atomic<int> runs_{0};
    std::atomic<uint64_t> ticks_{0};
    std::atomic<uint64_t> copyBytesPerSecond_{0};

    // Started by Launch, shut by Shutdown; both on the window's thread.
    std::unique_ptr<oku::Executor> engine_;
};

}  // namespace oku::backup
