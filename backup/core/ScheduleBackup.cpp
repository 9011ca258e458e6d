/*
 * Runs scheduled copies into the backup store on one engine thread. Launch starts a tick that
 * repeats itself, and settings changes and real-time notices are posted to the same thread, so the
 * due state and the recovery state carry no lock of their own. Start arms the tick for the mode in
 * the settings record. A tick then either asks CheckDue for a time window and copies it frame by
 * frame with CopyWindow, or copies the files of a full drive. A temp record written before a copy
 * and deleted after it lets the next start recognise a run that was cut off.
 */
#include "backup/core/ScheduleBackup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "backup/core/BackupStoreInfo.h"
#include "backup/core/BackupWindowModel.h"
#include "libs/store/DriveInfo.h"
#include "libs/store/FrameData.h"
#include "libs/store/Save.h"
#include "libs/store/Search.h"
#include "platform/Autostart.h"
#include "platform/KeyStore.h"
#include "platform/LocalTime.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Thread.h"

namespace oku::backup {

namespace fs = std::filesystem;

namespace {

constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kRunName[] = "OkuBackup";
constexpr size_t kRunValueBytes = 260;
// BackupSkin strings of the drive-full questions and messages.
constexpr int kStringReplaceMedia = 59;
constexpr int kStringInsufficient = 61;
constexpr int kStringNotEnoughSpace = 20;
constexpr int kStringDriveInUse = 62;
constexpr int kErrorCopyDone = 30;

// Goes through a count of seconds, so day, month and year carry: one second before 2004-03-01
// 00:00:00 is 2004-02-29 23:59:59.
SYSTEMTIME AddSeconds(const SYSTEMTIME& t, int64_t seconds) {
    return oku::toSystemTime(oku::fromSystemTime(t) + static_cast<std::time_t>(seconds));
}

SYSTEMTIME AtMinute(SYSTEMTIME t, int hour, int minute) {
    t.wHour = uint16_t(hour);
    t.wMinute = uint16_t(minute);
    t.wSecond = 0;
    t.wMilliseconds = 0;
    return t;
}

int Weekday(const SYSTEMTIME& t) {
    return oku::dayOfWeek(t.wYear, t.wMonth, t.wDay);
}

bool HourScheduled(const BackupSetRecord& r, int weekday, int hour) {
    for (int c = 0; c < int(kScheduleCameras); ++c)
        if (r.Table(c, weekday, hour)) return true;
    return false;
}

}  // namespace

// --- stamps and the due test ------------------------------------------------------------------------

ScheduleStamp PackStamp(int year, int month, int day, int hour, int low) {
    // The fields go from the year down to the minute, each in bits wide enough for its range
    // (month 4, day 6, hour 5, low 6), so comparing two stamps as numbers compares their times. No
    // real date packs to 0, which DueState uses for "not set".
    return ScheduleStamp(uint32_t(year)) << 21 | ScheduleStamp(month & 0xF) << 17 |
           ScheduleStamp(day & 0x3F) << 11 | ScheduleStamp(hour & 0x1F) << 6 | ScheduleStamp(low & 0x3F);
}

StampFields UnpackStamp(ScheduleStamp s) {
    return {int(s >> 21), int((s >> 17) & 0xF), int((s >> 11) & 0x3F), int((s >> 6) & 0x1F), int(s & 0x3F)};
}

ScheduleStamp StampOf(const SYSTEMTIME& t, uint8_t mode, int interval) {
    // With an interval the low field is the slot in the hour, not the minute: 14:47 at interval 30
    // gives slot 1, which TimeOfStamp turns back into 14:30. The interval must not be 0 here.
    const int low = mode == kScheduleMulti ? t.wMinute / interval : t.wMinute;
    return PackStamp(t.wYear, t.wMonth, t.wDay, t.wHour, low);
}

SYSTEMTIME TimeOfStamp(ScheduleStamp stamp, uint8_t mode, int interval) {
    const StampFields f = UnpackStamp(stamp);
    SYSTEMTIME t{};
    t.wYear = uint16_t(f.year);
    t.wMonth = uint16_t(f.month);
    t.wDay = uint16_t(f.day);
    t.wHour = uint16_t(f.hour);
    t.wMinute = uint16_t(mode == kScheduleMulti ? f.low * interval : f.low);
    return t;
}

// Decides whether a run is due at now and which window it copies. With state.due set, any time
// past that stamp is due, so a late tick still catches the run; without it, the first run has to
// meet the set minute or an interval boundary at second 0. With nothing due the result is empty,
// but state.due may have moved on to skip an unscheduled window.
std::optional<DueRun> CheckDue(const BackupSetRecord& r, const SYSTEMTIME& now, DueState& state) {
    const uint8_t mode = r.Mode();
    const int interval = r.Interval();
    const int setHour = r.Hour(), setMinute = r.Minute();
    const ScheduleStamp nowStamp = StampOf(now, mode, interval);
    DueRun run;
    ScheduleStamp remembered = nowStamp;
    if (state.due) {
        if (nowStamp <= state.due) return std::nullopt;
        if (state.lastEnd)
            run.start = TimeOfStamp(state.lastEnd, mode, interval);
        else
            run.start = AddSeconds(AtMinute(now, now.wHour, now.wMinute),
                                   mode == kScheduleOnce ? -86400 : -60 * interval);
    } else if (mode == kScheduleOnce) {
        if (now.wSecond != 0 || now.wHour != setHour || now.wMinute != setMinute) return std::nullopt;
        const SYSTEMTIME minute = AtMinute(now, setHour, setMinute);
        run.start = AddSeconds(minute, -86400);
        const SYSTEMTIME last = AddSeconds(minute, -1);
        bool any = false;
        // The 24 hours touch two days, each with its own hours in the table: set to 02:30, hours 2
        // to 23 of yesterday are looked at, then 0 to 2 of today.
        for (int h = run.start.wHour; h < 24 && !any; ++h) any = HourScheduled(r, Weekday(run.start), h);
        for (int h = 0; h <= last.wHour && !any; ++h) any = HourScheduled(r, Weekday(last), h);
        if (!any) {
            state.due = StampOf(AddSeconds(last, 86400), mode, interval);
            return std::nullopt;
        }
    } else {
        const int m = now.wMinute;
        // Interval 60 starts at minute 0, interval 30 also at minute 30, and anything under 30 at
        // every tenth minute.
        const bool slot = m == 0 || (m == 30 && interval < 60) || ((m % 10) == 0 && m != 30 && interval < 30);
        if (now.wSecond != 0 || !slot) return std::nullopt;
        run.start = AddSeconds(AtMinute(now, now.wHour, now.wMinute), -60 * interval);
        if (!HourScheduled(r, Weekday(run.start), run.start.wHour)) {
            // Minute 59 falls into the hour's last slot, so nothing is due again before the next
            // hour: at interval 10 this is slot 5, which 14:50 to 14:59 do not exceed and 15:00
            // does.
            state.due = StampOf(AtMinute(now, now.wHour, 59), mode, interval);
            return std::nullopt;
        }
    }
    run.start.wSecond = 0;
    run.start.wMilliseconds = 0;
    // The window's end: the most recent set time, or now rounded down to the interval.
    SYSTEMTIME end;
    if (mode == kScheduleOnce) {
        end = AtMinute(now, setHour, setMinute);
        // A late run before today's set time belongs to yesterday's: set to 23:00 and run at
        // 01:15, the window ends at 23:00 the day before.
        if (setHour * 60 + setMinute > now.wHour * 60 + now.wMinute) end = AddSeconds(end, -86400);
    } else {
        end = AtMinute(now, now.wHour, now.wMinute / interval * interval);
    }
    run.last = AddSeconds(end, -1);
    state.lastEnd = StampOf(end, mode, interval);
    // For a daily run the next stamp is one minute short of tomorrow's set time: set to 02:30,
    // last is 02:29:59, and 02:30 tomorrow is the first stamp above 02:29. With an interval the
    // present slot is enough, as the next slot's stamp is already greater.
    run.nextDue = mode == kScheduleOnce ? StampOf(AddSeconds(run.last, 86400), mode, interval) : remembered;
    return run;
}

std::string StoreRangeText(const SYSTEMTIME& first, const SYSTEMTIME& last) {
    if (first.wYear == 0) return {};
    char text[80];
    std::snprintf(text, sizeof text, "\n\n(%04d-%02d-%02d %02d:%02d ~ %04d-%02d-%02d %02d:%02d)", first.wYear,
                  first.wMonth, first.wDay, first.wHour, first.wMinute, last.wYear, last.wMonth, last.wDay,
                  last.wHour, last.wMinute);
    return text;
}

// --- the engine -------------------------------------------------------------------------------------

CScheduleBackup::CScheduleBackup(ScheduleHost& host) : CScheduleBackup(host, Options{}) {}

CScheduleBackup::CScheduleBackup(ScheduleHost& host, Options options)
    : host_(host), options_(std::move(options)), copyBytesPerSecond_(options_.copyBytesPerSecond) {
    if (!options_.clock) options_.clock = [] { return oku::localTime(); };
    if (options_.runProgram.empty()) {
        std::error_code ec;
        options_.runProgram = fs::read_symlink("/proc/self/exe", ec);
    }
    if (options_.runCommand.empty()) options_.runCommand = options_.runProgram.string() + " 0 1";
    engine_ = std::make_unique<oku::Executor>("backup-sched", options_.tickClock);
}

CScheduleBackup::~CScheduleBackup() {
    Shutdown();
}

void CScheduleBackup::Launch() {
    if (engine_->Running()) return;
    // Requests posted before the launch wait for it; after a shutdown the engine starts afresh.
    if (engine_->IsShut()) engine_ = std::make_unique<oku::Executor>("backup-sched", options_.tickClock);
    shutdown_ = false;
    ticks_ = 0;
    TickLater();
    engine_->Start();
}

void CScheduleBackup::TickLater() {
    // Each tick queues the next once its own work is done, so ticks cannot pile up behind a long
    // copy. Returning on shutdown_ without queuing ends the chain.
    engine_->PostAfter(std::chrono::milliseconds(options_.tickMs), [this] {
        if (shutdown_) return;
        if (armed_) Tick();
        ++ticks_;
        TickLater();
    });
}

void CScheduleBackup::ClockMoved() {
    engine_->Wake();
}

void CScheduleBackup::Post(std::function<void()> request) {
    // The flag is tested when the request's turn comes, not when it is posted, so requests still
    // queued at a shutdown do nothing.
    engine_->Post([this, request = std::move(request)] {
        if (!shutdown_) request();
    });
}

void CScheduleBackup::PostReload() {
    // Raised at once on the caller's thread, since a copy in progress keeps the engine busy and
    // the reload waits behind it. It is lowered on the engine just before the reload, so that runs
    // under the new settings are not cut short.
    interrupt_ = true;
    Post([this] {
        interrupt_ = false;
        Reload();
    });
}
void CScheduleBackup::PostRealtimeStarted(int64_t w, int64_t l) {
    Post([this, w, l] { OnRealtimeStarted(w, l); });
}
void CScheduleBackup::PostRealtimeStopped(int64_t w, int64_t l) {
    Post([this, w, l] { OnRealtimeStopped(w, l); });
}

void CScheduleBackup::Shutdown() {
    if (!engine_->Running()) return;
    // Has to come first: the file copy loops and the wait in CheckBackupStore watch this flag, and
    // the engine's shutdown would otherwise wait for them to run their course.
    shutdown_ = true;
    check_.Stop();
    // The request or tick in progress ends (a copy after its frame); the rest are dropped.
    engine_->Shutdown();
    // The engine thread is gone: its state is this thread's now.
    check_.Stop();
    Stop();
}

BackupSetRecord CScheduleBackup::Record() const {
    oku::MutexLock lock(recordLock_);
    return record_;
}

void CScheduleBackup::SetRecord(const BackupSetRecord& record) {
    oku::MutexLock lock(recordLock_);
    record_ = record;
}

void CScheduleBackup::StoreTimes(SYSTEMTIME& first, SYSTEMTIME& last) const {
    oku::MutexLock lock(recordLock_);
    first = storeFirst_;
    last = storeLast_;
}

void CScheduleBackup::Reload() {
    // Stop chooses what to undo by the mode in the record, so it has to run before the new
    // settings replace that record.
    Stop();
    SetRecord(options_.files.ReadSettings());
    Start();
}

void CScheduleBackup::Start() {
    const BackupSetRecord r = Record();
    if (!r.Use()) {
        host_.SetStatus(kStatusNothing);
        DeleteTemp();
        return;
    }
    const uint8_t mode = r.Mode();
    if (mode != kScheduleDriveFull && !r.AnyScheduled()) {
        host_.SetStatus(kStatusNothing);
        return;
    }
    // Back to the first-run test, as an old stamp may have been packed for another mode or
    // interval.
    due_.due = 0;
    // recovery_ at -1 means no start has looked for a leftover record yet. One found now comes
    // from a run that did not reach its DeleteTemp, so the backup store may be half written; it is
    // checked if the drive has one, and the record is deleted either way.
    if (mode <= kScheduleRealTime && recovery_ == -1) {
        recovery_ = 0;
        std::array<uint8_t, kTempTimeBytes> temp{};
        if (ReadTemp(temp)) {
            OKU_LOG_INFO("backup", "a scheduled run did not finish: checking the backup store");
            CDriveInfo drives;
            drives.InitDrive(options_.backupFolder.c_str(), 1, -1);
            if (drives.FindOkuInx(r.Drive())) CheckBackupStore();
            DeleteTemp();
        }
    }
    switch (mode) {
        case kScheduleOnce:
        case kScheduleMulti:
            host_.SetStatus(kStatusReadyTime);
            HasBackupStore();
            armed_ = true;
            break;
        case kScheduleRealTime:
            recovery_ = 0;
            host_.SetStatus(kStatusReadyRealTime);
            recording_ = false;
            DeleteTemp();  // no real-time source window is known
            break;
        case kScheduleDriveFull: {
            host_.SetStatus(kStatusReadyDriveFull);
            if (recovery_ != -1) break;
            recovery_ = 0;
            std::array<uint8_t, kTempDriveFullBytes> temp{};
            if (!ReadTemp(temp)) break;
            const TempDriveFullRecord rec = UnpackTempDriveFull(temp);
            CDriveInfo drives;
            drives.InitDrive(options_.sourceFolder.c_str(), 2, rec.drive);
            const tagOkuInfo info = drives.GetDriveOkuInfo(rec.drive);
            // The record is used when set count, last date and last time all agree with the drive;
            // another disk under the same letter must not be copied in its place.
            if (uint32_t(info.nCount) != rec.setCount || uint32_t(info.nLastDate) != rec.date ||
                uint32_t(info.nLastTime) != rec.time) {
                OKU_LOG_INFO("backup", "drive-full record names another store on %c:", 'A' + rec.drive);
                break;
            }
            driveFull_ = temp;
            sourceDrive_ = rec.drive;
            driveInUse_ = 0;
            // CopyStoreFresh sets the copying mark just before its first file, so here it makes
            // the tick carry on that copy; without it the tick starts from the beginning,
            // questions included.
            if (rec.copying) recovery_ = 1;
            armed_ = true;
            break;
        }
        default:
            break;
    }
}

void CScheduleBackup::Stop() {
    const BackupSetRecord r = Record();
    // Before the first settings (or with scheduling off) nothing runs; the record of a run cut off
    // before the program started stays for the start to find.
    if (!r.Use()) return;
    switch (r.Mode()) {
        case kScheduleOnce:
        case kScheduleMulti:
            armed_ = false;
            DeleteTemp();
            break;
        case kScheduleRealTime:
            recording_ = false;  // no source window to ask
            DeleteTemp();
            break;
        case kScheduleDriveFull:
            DeleteTemp();
            break;
        default:
            break;
    }
}

void CScheduleBackup::Tick() {
    if (Record().Mode() == kScheduleDriveFull)
        TickDriveFull();
    else
        TickTime();
}

void CScheduleBackup::TickDriveFull() {
    host_.CloseStatusBox();
    int r;
    if (recovery_ == 1) {
        r = CopyStoreContinue();
    } else {
        r = CopyStoreFresh();
        ReportPrompt(0);
    }
    recovery_ = 0;
    lastResult_ = r;
    if (r == 1) {
        SYSTEMTIME first{}, last{};
        CSearch::GetDriveTime(options_.backupFolder.c_str(), Record().Drive(), first, last);
        {
            // The drive is searched before the lock is taken, so a reader of the times waits for
            // two assignments and not for the disk.
            oku::MutexLock lock(recordLock_);
            storeFirst_ = first;
            storeLast_ = last;
        }
        host_.PostError(kErrorCopyDone, 0);
    }
    ++runs_;
    host_.SetStatus(kStatusReadyDriveFull);
    armed_ = false;
}

void CScheduleBackup::TickTime() {
    const BackupSetRecord record = Record();
    const SYSTEMTIME now = options_.clock();
    DueState next = due_;
    const auto run = CheckDue(record, now, next);
    due_ = next;
    if (!run) return;
    if (!HasBackupStore()) {
        // Abandoned: the due test repeats on the next tick.
        return;
    }
    host_.SetStatus(kStatusRecording);
    const auto temp = PackTempTime({record.Mode(), run->start, run->last});
    WriteTemp(0, temp);
    host_.QueryClientProgram();
    int fileError = 0;
    const int r = CopyWindow(run->start, run->last, fileError);
    lastResult_ = r;
    DeleteTemp();
    host_.PostError(r, fileError);
    if (const uint64_t unread = lastUnread_.load()) host_.PostError(kErrorFramesUnread, int64_t(unread));
    if (r == 1) host_.SetStatus(kStatusReadyTime);
    // Moved on whatever the result, so a failed window is not tried again on the next tick. When a
    // reload broke off the copy, Start sets the stamp back to 0 for the new settings.
    due_.due = run->nextDue;
    ++runs_;
}

namespace {

constexpr uint8_t kAllCameras[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// The frames of each camera a store holds in one second (its milliseconds 0).
std::array<uint32_t, kScheduleCameras> FramesInSecond(const std::string& folder, int drive,
                                                      const SYSTEMTIME& second) {
    std::array<uint32_t, kScheduleCameras> counts{};
    CSearch reader;
    reader.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE, nullptr, folder.c_str(), drive, 0, 0);
    if (reader.LoadOkuInformation() != SEARCH_OK) return counts;
    tagFrameInfo info{};
    const std::time_t at = oku::fromSystemTime(second);
    int found = reader.FindFrameData(&second, &second, &info, nullptr);
    while (found == 1) {
        SYSTEMTIME t = info.time;
        t.wMilliseconds = 0;
        if (oku::fromSystemTime(t) == at && info.nCamera < kScheduleCameras) ++counts[info.nCamera];
        found = reader.NextFrameData(1, kAllCameras, at, &info, nullptr, 0);
    }
    return counts;
}

// Keeps a copy under an average rate: waits only once it is ahead of the rate, in pieces that let a
// stop through.
class CopyPace {
public:
    explicit CopyPace(uint64_t bytesPerSecond) : rate_(bytesPerSecond), began_(Clock::now()) {}
    template <class Stop>
    void Copied(uint64_t bytes, Stop&& stop) {
        if (rate_ == 0) return;
        bytes_ += bytes;
        // The moment by which this many bytes may have been copied. At 1,000,000 bytes a second,
        // 500,000 bytes are due after 0.5 s; a copy that is there after 0.3 s waits the remaining
        // 0.2 s in naps of at most 20 ms, asking stop before each.
        const auto due = began_ + std::chrono::microseconds(bytes_ * 1000000 / rate_);
        while (!stop()) {
            const auto ahead = due - Clock::now();
            if (ahead < std::chrono::milliseconds(2)) break;
            std::this_thread::sleep_for(std::min<Clock::duration>(ahead, std::chrono::milliseconds(20)));
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    uint64_t rate_;
    uint64_t bytes_ = 0;
    Clock::time_point began_;
};

}  // namespace

// Copies the scheduled frames from start to last into the backup store. Returns 1 at the end of
// the window, 2 when interrupted, otherwise the writer's code, with its file error in fileError.
// Frames that cannot be read are counted in lastUnread_ and do not end the copy.
int CScheduleBackup::CopyWindow(SYSTEMTIME start, const SYSTEMTIME& last, int& fileError) {
    fileError = 0;
    lastUnread_ = 0;
    const BackupSetRecord record = Record();
    CSearch reader;
    reader.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE | SEARCH_SET_SOUND, nullptr,
                       options_.sourceFolder.c_str(), -1, 2, 0);
    if (reader.LoadOkuInformation() != SEARCH_OK) return 1;
    CSave writer;
    writer.SetBaseInfo({}, options_.backupFolder.c_str(), record.Overwrite() ? 1 : 0, 99, record.Drive(), {});
    int r = writer.Save_RUN();
    // A halted store is checked and tried once more; whatever the second try gives counts. The
    // check shows its own status, so the recording status is set again.
    if (r == SAVE_HALTED) {
        CheckBackupStore();
        r = writer.Save_RUN();
        host_.SetStatus(kStatusRecording);
    }
    if (r != SAVE_DONE) {
        fileError = writer.GetFileError();
        return r;
    }
    // Continue after the newest frame already copied: its second again, passing over the frames each
    // camera already has in it.
    SYSTEMTIME newest{};
    uint8_t newestCamera = 0;
    writer.GetNewDataTime(&newest, &newestCamera);
    newest.wMilliseconds = 0;
    std::array<uint32_t, kScheduleCameras> held{};
    std::time_t heldSecond = -1;
    // The newest second may be partly copied, so the search starts at it again. If it is 14:12:07
    // and a camera already has 3 frames there, the first 3 found are passed over and the fourth is
    // copied. This counts on both stores giving a camera's frames of one second in the same order.
    // A newest frame after last leaves from greater than to, and nothing is copied.
    if (newest.wYear && oku::compareTime(newest, start) >= 0) {
        start = newest;
        held = FramesInSecond(options_.backupFolder, record.Drive(), newest);
        heldSecond = oku::fromSystemTime(newest);
    }
    const std::time_t from = oku::fromSystemTime(start), to = oku::fromSystemTime(last);
    int result = 1;
    uint64_t unread = 0;
    tagFrameInfo info{};
    CFrameData frame;
    CopyPace pace(copyBytesPerSecond_.load());
    int found = from <= to ? reader.FindFrameData(&start, &last, &info, nullptr) : 0;
    uint8_t lastSoundCamera = 99;
    while (found == 1) {
        SYSTEMTIME t = info.time;
        t.wMilliseconds = 0;
        const std::time_t at = oku::fromSystemTime(t);
        // The camera number is tested before it is used as an index; held below is reached through
        // the same flag, so a number beyond the array never gets there.
        const bool scheduled = at >= from && at <= to && info.nCamera < kScheduleCameras &&
                               record.Table(info.nCamera, Weekday(t), t.wHour);
        if (scheduled && at == heldSecond && held[info.nCamera] > 0) {
            --held[info.nCamera];  // copied by the run before
        } else if (scheduled) {
            uint32_t version = 0;
            reader.GetFileVersion(version);
            // The length is compared as well, so a frame that does not come back with the length
            // the search announced is left out like an unreadable one.
            if (reader.ReadFrameData(&info, &frame, 2) == SEARCH_OK &&
                frame.GetDataLength() == uint32_t(info.nLength)) {
                tagFrameInfo out = info;
                out.time = t;
                int saved;
                if (version < 3) {
                    saved = writer.SaveCurImage(&out, nullptr, nullptr, frame.GetDataBuff(), version);
                } else {
                    saved = writer.SaveCurImage(&out, frame.m_SideBlock1, frame.m_SideBlock2,
                                                frame.GetDataBuff(), version);
                    if (saved == SAVE_DONE && info.wSound == 1) {
                        // 99 is no camera, so the first sound always names its camera; after that
                        // it is named again when it changes.
                        if (info.nCamera != lastSoundCamera) writer.SetSoundCam(info.nCamera);
                        lastSoundCamera = info.nCamera;
                        saved = writer.SaveCurSound(frame.GetSoundBuff(), info.nCamera);
                    }
                }
                // SAVE_WAIT_KEY lets the copy go on with the next frame; any other code but
                // SAVE_DONE ends it and becomes the result.
                if (saved != SAVE_DONE && saved != SAVE_WAIT_KEY) {
                    result = saved;
                    break;
                }
                pace.Copied(uint64_t(frame.GetDataLength()) + 56, [this] { return Interrupted(); });
            } else {
                // The first failure is logged with its cause and the others are counted for the
                // total at the end, so a damaged stretch does not flood the log.
                if (unread++ == 0) {
                    char text[256] = {};
                    int cause = 0;
                    reader.GetLastError(text, &cause);
                    OKU_LOG_WARN("backup", "a frame of camera %d could not be read (%s); left out",
                                 info.nCamera + 1, text);
                }
            }
        }
        if (Interrupted()) {
            result = 2;
            break;
        }
        found = reader.NextFrameData(1, kAllCameras, to, &info, nullptr, 0);
    }
    // Every way out of the loop comes through here, so the writer is also stopped after an
    // interruption or a failed save. The file error is read afterwards to take in a failure while
    // stopping.
    writer.Save_STP();
    fileError = writer.GetFileError();
    unread += reader.EntriesMissing(start, last);
    if (unread != 0)
        OKU_LOG_WARN("backup", "%llu scheduled frames could not be read from the store",
                     static_cast<unsigned long long>(unread));
    lastUnread_ = unread;
    return result;
}

bool CScheduleBackup::HasBackupStore() {
    if (GetBackupStoreFileCount(Record().Drive()) >= 1) return true;
    host_.SetStatus(kStatusMakeFile);
    return false;
}

void CScheduleBackup::CheckBackupStore() {
    // Cleared before the check starts; otherwise an end reported at once would be wiped out and
    // the wait would go on until a shutdown.
    checkDone_ = false;
    host_.SetStatus(kStatusChecking);
    check_.Stop();
    check_.SetBaseInfo(
        [this](uint32_t msg, int64_t, int64_t) {
            if (msg == WM_CHECKFILE_END) checkDone_ = true;
        },
        options_.backupFolder.c_str(), Record().Drive());
    check_.Start();
    while (!checkDone_ && !shutdown_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!check_.IsCompleted()) OKU_LOG_WARN("backup", "the backup store check did not complete");
}

fs::path CScheduleBackup::DriveFolder(int drive, const std::string& folder) const {
    return oku::nativePath(std::string(1, char('A' + drive)) + ":\\" + folder);
}

// Deletes the files of the backup folder (never a folder, never through a link), each logged.
bool CScheduleBackup::EmptyBackupFolder(const fs::path& folder) {
    std::error_code ec;
    bool ok = true;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        // is_regular_file follows a link, hence the second test. Each entry has its own error
        // code, so one that fails does not end the walk.
        if (!it->is_regular_file(e) || it->is_symlink(e)) continue;
        if (fs::remove(it->path(), e)) {
            OKU_LOG_INFO("backup", "overwrite: deleted %s", it->path().c_str());
        } else {
            OKU_LOG_WARN("backup", "overwrite: cannot delete %s: %s", it->path().c_str(),
                         e.message().c_str());
            ok = false;
        }
    }
    return ok;
}

// Copies the files of the full source drive, after putting the obstacles to the operator in turn:
// data on the target, too little space, drive in use. Returns 1 after the copy and 0 when it is
// given up. ReportPrompt tells the host which message stands, 0 for none.
int CScheduleBackup::CopyStoreFresh() {
    const BackupSetRecord record = Record();
    const int drive = record.Drive();
    const fs::path backup = DriveFolder(drive, options_.backupFolder);
    auto holdsData = [&] {
        std::error_code ec;
        // is_empty gives false on an error, so a folder that cannot be read counts as holding
        // data.
        const bool entries = fs::is_directory(backup, ec) && !fs::is_empty(backup, ec);
        return entries || GetBackupStoreFileCount(drive) != 0;
    };
    if (holdsData()) {
        if (!record.Overwrite()) {
            host_.Beeping(true);
            ReportPrompt(1);
            const bool yes = host_.DriveFullMessage(kStringReplaceMedia, true);
            host_.Beeping(false);
            if (!yes) return 0;
            ReportPrompt(0);
            // Yes means the media was replaced; without Overwrite nothing is deleted.
            if (holdsData()) {
                OKU_LOG_WARN("backup", "%s still holds backups and Overwrite is off: nothing copied",
                             backup.c_str());
                return 0;
            }
        } else {
            OKU_LOG_INFO("backup", "Overwrite is on: emptying %s", backup.c_str());
            EmptyBackupFolder(backup);
        }
    }
    const fs::path root = DriveFolder(drive, "");
    // Measured after the target was emptied, so the space won counts. After the operator's answer
    // the free space is measured once more, the need is not.
    const double need = GetBackupStoreSizeMB(sourceDrive_, options_.sourceFolder);
    if (GetFreeMegabytes(root) < need) {
        ReportPrompt(2);
        if (!host_.DriveFullMessage(kStringInsufficient, true)) return 0;
        ReportPrompt(0);
        if (GetFreeMegabytes(root) < need) {
            ReportPrompt(3);
            host_.DriveFullMessage(kStringNotEnoughSpace, false);
            return 0;
        }
    }
    if (sourceDrive_ == driveInUse_) {
        ReportPrompt(4);
        host_.DriveFullMessage(kStringDriveInUse, false);
        return 0;
    }
    host_.SetStatus(kStatusRecording);
    // The mark reaches the disk before the first file does, which is how a later start knows to go
    // on with CopyStoreContinue instead of asking, and perhaps emptying the folder, again.
    driveFull_[kTempCopyingAt] = 1;
    WriteTemp(1, driveFull_);
    std::error_code ec;
    fs::create_directories(backup, ec);
    const fs::path source = DriveFolder(sourceDrive_, options_.sourceFolder);
    int copied = 0;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end && !shutdown_; it.increment(ec)) {
        std::error_code e;
        // Subfolders are passed over. The count takes in files whose copy failed, so 0 means that
        // none was found.
        if (it->is_directory(e)) continue;
        ++copied;
        if (!fs::copy_file(it->path(), backup / it->path().filename(), fs::copy_options::overwrite_existing,
                           e))
            OKU_LOG_WARN("backup", "cannot copy %s: %s", it->path().c_str(), e.message().c_str());
    }
    if (copied == 0 || shutdown_) return 0;
    DeleteTemp();
    return 1;
}

// Finishes a copy that was cut off: files missing on the target are copied, and of those present
// the last one written is copied again, as it may be incomplete. With files 1 and 2 present, 2 the
// newer, and 3 missing, it copies 3 and then 2.
int CScheduleBackup::CopyStoreContinue() {
    const BackupSetRecord record = Record();
    const fs::path backup = DriveFolder(record.Drive(), options_.backupFolder);
    const fs::path source = DriveFolder(sourceDrive_, options_.sourceFolder);
    std::error_code ec;
    fs::create_directories(backup, ec);
    if (fs::is_empty(source, ec) || ec) return 0;
    host_.SetStatus(kStatusRecording);
    std::optional<fs::path> newest;
    fs::file_time_type newestTime{};
    for (fs::directory_iterator it(source, ec), end; !ec && it != end && !shutdown_; it.increment(ec)) {
        std::error_code e;
        if (it->is_directory(e)) continue;
        const fs::path target = backup / it->path().filename();
        if (fs::exists(target, e)) {
            // Present already: the newest of these is the one the cut-off copy was writing.
            const auto t = fs::last_write_time(target, e);
            if (!e && (!newest || t > newestTime)) {
                newest = it->path();
                newestTime = t;
            }
            continue;
        }
        if (!fs::copy_file(it->path(), target, fs::copy_options::none, e))
            OKU_LOG_WARN("backup", "cannot copy %s: %s", it->path().c_str(), e.message().c_str());
    }
    if (shutdown_) return 0;
    // Left until after the loop, when the newest is certain. Files copied in this pass are not
    // candidates, since the target is tested before the copy.
    if (newest) {
        std::error_code e;
        if (!fs::copy_file(*newest, backup / newest->filename(), fs::copy_options::overwrite_existing, e))
            OKU_LOG_WARN("backup", "cannot copy %s again: %s", newest->c_str(), e.message().c_str());
    }
    DeleteTemp();
    return 1;
}

void CScheduleBackup::OnRealtimeStarted(int64_t wParam, int64_t lParam) {
    if (Record().Mode() != kScheduleRealTime) return;
    if (wParam == 1) {
        recording_ = true;
        host_.SetStatus(kStatusRecording);
        WriteTemp(0, PackTempTime({kScheduleRealTime, {}, {}}));
    } else {
        host_.PostError(int(wParam), lParam);
    }
}

void CScheduleBackup::OnRealtimeStopped(int64_t wParam, int64_t lParam) {
    if (Record().Mode() != kScheduleRealTime) return;
    DeleteTemp();
    recording_ = false;
    host_.PostError(int(wParam), lParam);
    if (wParam == 1) host_.SetStatus(kStatusReadyRealTime);
}

void CScheduleBackup::ReportPrompt(int code) {
    // Repeats are swallowed, so a caller may report 0 without knowing whether a prompt stands.
    if (code == lastPrompt_) return;
    lastPrompt_ = code;
    host_.PostPrompt(code);
}

// The key-store value as specified, and its Linux equivalent: the log-on autostart entry that starts
// this program with "0 1".
bool CScheduleBackup::SetRunValue(bool on) {
    auto& keys = oku::KeyStore::machine();
    if (!on) {
        const bool removed = oku::removeAutostartEntry(kRunName);
        if (!removed) OKU_LOG_WARN("backup", "the log-on entry %s cannot be removed", kRunName);
        if (keys.isOpen()) keys.remove(kRunKey, kRunName);
        return keys.isOpen() && removed;
    }
    // The log-on entry is written even when the key store is closed, but the result is true when
    // both places took the value.
    const bool entry = oku::writeAutostartEntry(kRunName, options_.runProgram, {"0", "1"});
    if (!entry)
        OKU_LOG_WARN("backup", "the log-on entry for %s cannot be written", options_.runProgram.c_str());
    if (!keys.isOpen()) return false;
    std::vector<uint8_t> text(options_.runCommand.begin(), options_.runCommand.end());
    if (text.size() >= kRunValueBytes) text.resize(kRunValueBytes - 1);
    text.push_back(0);
    return keys.write(kRunKey, kRunName, REG_SZ, text) && entry;
}

bool CScheduleBackup::WriteTemp(uint8_t value, std::span<const uint8_t> data) {
    const bool ok = options_.files.WriteTemp(value, data);
    // Value 0 marks the record of a timed or real-time run. It gets the log-on entry, so that the
    // program is started again and finds the record after a cut-off. Drive-full records (1) do not
    // set the entry.
    if (ok && value == 0 && !Record().KeepRunValue()) SetRunValue(true);
    return ok;
}

bool CScheduleBackup::DeleteTemp() {
    if (!Record().KeepRunValue()) SetRunValue(false);
    return options_.files.DeleteTemp();
}

}  // namespace oku::backup
