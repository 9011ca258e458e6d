#include "libs/store/Save.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "libs/store/DayLog.h"
#include "libs/store/FrameData.h"
#include "platform/LocalTime.h"
#include "platform/Log.h"

using namespace oku::store;

namespace {

constexpr int32_t kMillisecondsField = offsetof(tagFrameInfo, time) + offsetof(SYSTEMTIME, wMilliseconds);
constexpr uint8_t kKeepSetting = 255;
// Frame-time seconds after which frames stored within one minute are shown to readers.
constexpr int64_t kPublishSeconds = 5;
// Data handed to the disk's writeback in steps of this many bytes while a set fills.
constexpr int64_t kWritebackStep = 4 << 20;

bool IsZero(const tagFrameInfo& f) {
    static const tagFrameInfo zero{};
    return std::memcmp(&f, &zero, sizeof f) == 0;
}

uint64_t SecondKey(const SYSTEMTIME& t) {
    return (static_cast<uint64_t>(t.wYear) << 40) | (static_cast<uint64_t>(t.wMonth) << 32) |
           (static_cast<uint64_t>(t.wDay) << 24) | (static_cast<uint64_t>(t.wHour) << 16) |
           (static_cast<uint64_t>(t.wMinute) << 8) | t.wSecond;
}

// Frame time in seconds of a calendar of 31-day months: enough to tell minutes apart and to space the
// records written for readers.
int64_t RunningSeconds(const SYSTEMTIME& t) {
    const int64_t days = (static_cast<int64_t>(t.wYear) * 12 + t.wMonth) * 31 + t.wDay;
    return ((days * 24 + t.wHour) * 60 + t.wMinute) * 60 + t.wSecond;
}

bool IsKeyMarker(uint8_t b) {
    return b == 0xA0 || b == 0xB0;
}

}  // namespace

CSave::CSave() : m_Ring(kMaxSets, 0) {}

CSave::~CSave() {
    oku::RecursiveLock lock(m_Lock);
    if (m_bOpen) SaveStop();
}

void CSave::Post(uint32_t msg, int64_t wParam, int64_t lParam) const {
    if (m_StatusWnd) m_StatusWnd(msg, wParam, lParam);
}

int CSave::Halt(int result, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    CDayLog log(1);
    log.WriteLog("%s", text);
    OKU_LOG_ERROR("store", "writer stopped: %s (file error %d)", text, m_nFileError);
    m_bStopSave = true;
    return result;
}

void CSave::FileFailed(const StoreFile& f, const char* what) {
    m_nFileError = f.cause();
    OKU_LOG_ERROR("store", "%s: %s", what, f.errorText().c_str());
}

uint8_t CSave::CurDrive() const {
    return static_cast<uint8_t>(m_Drive.GetCurOkuInfo().nDrive);
}

void CSave::SetBaseInfo(StoreWindow status, const char* folder, uint8_t overwrite, uint8_t soundCamera,
                        int32_t drive, StoreWindow driveChange) {
    oku::RecursiveLock lock(m_Lock);
    m_StatusWnd = std::move(status);
    std::memset(m_Folder, 0, sizeof m_Folder);
    if (folder) std::strncpy(m_Folder, folder, sizeof m_Folder - 1);
    m_bOverwrite = overwrite;
    TakeSoundCamera(soundCamera);
    if (drive != m_nDrive) {
        for (Camera& c : m_Cam) {
            c.count = 0;
            c.second = 61;
        }
    }
    m_nDrive = drive;
    m_DriveWnd = std::move(driveChange);
}

void CSave::SetSoundCam(uint8_t camera) {
    oku::RecursiveLock lock(m_Lock);
    TakeSoundCamera(camera);
}

// A different sound camera drops the pending sound mark.
void CSave::TakeSoundCamera(uint8_t camera) {
    if (camera != m_nSoundCam) {
        m_nSoundCam = camera;
        m_Mark = SoundMark{};
    }
}

void CSave::SetDriveFull(StoreWindow driveChange) {
    oku::RecursiveLock lock(m_Lock);
    m_DriveWnd = std::move(driveChange);
}

// --- set files ---------------------------------------------------------------------------------------

void CSave::BuildPaths() {
    tagOkuInfo cur = m_Drive.GetCurOkuInfo();
    m_nFileNumber = m_Ring[static_cast<size_t>(cur.nCurrent) % m_Ring.size()];
    m_IdxPath = m_Drive.FilePath(cur.nDrive, SetFileName(m_nFileNumber, "idx"));
    m_DatPath = m_Drive.FilePath(cur.nDrive, SetFileName(m_nFileNumber, "dat"));
    m_InfoPath = m_Drive.FilePath(cur.nDrive, "info.inx");
    m_Info2Path = m_Drive.FilePath(cur.nDrive, "info2.inx");
}

void CSave::CloseFiles() {
    m_Idx.close();
    m_Dat.close();
    m_InfoFile.close();
    m_Info2File.close();
    m_bOpen = false;
}

int CSave::OpenSet() {
    if (m_bOpen) return SAVE_DONE;
    StoreFile* files[] = {&m_Idx, &m_Dat, &m_InfoFile, &m_Info2File};
    const std::filesystem::path* paths[] = {&m_IdxPath, &m_DatPath, &m_InfoPath, &m_Info2Path};
    for (int i = 0; i < 4; ++i) {
        if (!files[i]->open(*paths[i], StoreFile::kReadWrite, StoreFile::kDenyWrite)) {
            FileFailed(*files[i], "opening the set");
            CloseFiles();
            return SAVE_FILE_ERROR;
        }
    }
    bool ok = m_Idx.readAt(0, &m_IdxHeader, sizeof m_IdxHeader) &&
              m_Idx.readAt(kFileInfoOffset, &m_FileInfo, sizeof m_FileInfo) &&
              m_Dat.readAt(0, &m_DatHeader, sizeof m_DatHeader);
    if (ok && !m_InfoFile.readAt(IndexInfoOffset(m_nFileNumber), &m_Info, sizeof m_Info)) {
        FileFailed(m_InfoFile, "reading the set's records");
        ok = false;
    } else if (!ok) {
        FileFailed(m_Idx.cause() ? m_Idx : m_Dat, "reading the set's records");
    }
    if (!ok) {
        CloseFiles();
        return SAVE_FILE_ERROR;
    }
    if (IsZero(m_NewFrame)) m_NewFrame = m_FileInfo.newest;
    m_nWritePos = NextWritePosition(m_FileInfo, m_IdxHeader.nVersion);
    m_nWritebackFrom = m_nWritePos;
    m_nPublishedLast = m_FileInfo.nLast;
    m_bOpen = true;
    return SAVE_DONE;
}

// The one place the writer waits for the disk. Crash rules: data and entries reach the disk before
// the records that count them, a reused set's fresh records before anything new is stored in it, a
// closed set's records and the next set's fresh ones before the drive header names the next set, and
// that header before any of the set's data. The files of one call need no order among them: they are
// flushed at once, with the drive headers written since the last call.
bool CSave::SyncFiles(std::initializer_list<StoreFile*> files) {
    // Drive headers written since the last call go with the files.
    std::vector<StoreFile*> all(files);
    const size_t given = all.size();
    all.resize(given + kDriveLetters);
    all.resize(given + m_Drive.UnflushedHeaders(all.data() + given));
    StoreFile* failed = StoreFile::syncAll(all.data(), all.size());
    if (failed) FileFailed(*failed, "flushing the store");
    else m_Drive.HeadersFlushed();
    return failed == nullptr;
}

// The open set's headers, newest frame, minute record and times, as they stand.
bool CSave::WriteRecords() {
    m_FileInfo.nCount = m_FileInfo.nLast + 1;
    std::memset(m_FileInfo.reserved, 0, sizeof m_FileInfo.reserved);
    if (m_FileInfo.nCount <= 0) m_FileInfo.newest = tagFrameInfo{};
    m_Info.bSound = m_IdxHeader.bSound;
    m_Info.nCount = m_Info.nLast + 1;
    const Info2Record times{m_Info.first, m_Info.last};
    // The minute entries before the record's head that counts them, for a reader reading beside.
    constexpr size_t kHead = offsetof(tagSimpleIndexInfo, entries);
    const auto* info = reinterpret_cast<const uint8_t*>(&m_Info);
    const int64_t at = IndexInfoOffset(m_nFileNumber);
    StoreFile* failed = nullptr;
    if (!m_Idx.writeAt(0, &m_IdxHeader, sizeof m_IdxHeader) ||
        !m_Idx.writeAt(kFileInfoOffset, &m_FileInfo, sizeof m_FileInfo))
        failed = &m_Idx;
    else if (!m_Dat.writeAt(0, &m_DatHeader, sizeof m_DatHeader))
        failed = &m_Dat;
    else if (!m_InfoFile.writeAt(at + kHead, info + kHead, sizeof m_Info - kHead) ||
             !m_InfoFile.writeAt(at, info, kHead))
        failed = &m_InfoFile;
    else if (!m_Info2File.writeAt(Info2Offset(m_nFileNumber), &times, sizeof times))
        failed = &m_Info2File;
    if (failed) FileFailed(*failed, "writing the set's records");
    return failed == nullptr;
}

// Closes the set, its records written after its data and entries are on disk. A clean close also
// flushes the records; a roll-over flushes them with the next set's fresh records (ResetSet), before
// the drive header moves on to that set.
bool CSave::CloseSet(bool rollingOver) {
    if (!m_bOpen) return true;
    bool ok = SyncFiles({&m_Dat, &m_Idx}) && WriteRecords();
    if (ok && !rollingOver) ok = SyncFiles({&m_Idx, &m_Dat, &m_InfoFile, &m_Info2File});
    if (ok && rollingOver) {
        m_ClosedIdx = std::move(m_Idx);
        m_ClosedDat = std::move(m_Dat);
        m_ClosedInfo = std::move(m_InfoFile);
        m_ClosedInfo2 = std::move(m_Info2File);
    }
    CloseFiles();
    return ok;
}

// The records of the set a roll-over closed, when no next set takes them into its flush.
bool CSave::FlushClosedSet() {
    const bool ok = SyncFiles({&m_ClosedIdx, &m_ClosedDat, &m_ClosedInfo, &m_ClosedInfo2});
    m_ClosedIdx.close();
    m_ClosedDat.close();
    m_ClosedInfo.close();
    m_ClosedInfo2.close();
    return ok;
}

// Shows readers the frames stored so far: the next frame does not begin before they are counted.
bool CSave::PublishDue(const SYSTEMTIME& next) const {
    if (!m_bOpen || m_FileInfo.nLast <= m_nPublishedLast) return false;
    if (m_Drive.GetCurOkuInfo().nLastDate == kNeverDate) return true;  // a new store: show it at once
    const int64_t at = RunningSeconds(next);
    if (at / 60 != m_nPublishedAt / 60 || at < m_nPublishedAt) return true;
    // Within a minute: every few seconds of frame time, and no oftener than once a second when frames
    // come faster than they were recorded (a copy, a test).
    return at - m_nPublishedAt >= kPublishSeconds && Now() - m_PublishedWall >= std::chrono::seconds(1);
}

std::chrono::steady_clock::time_point CSave::Now() const {
    return m_Now ? m_Now() : std::chrono::steady_clock::now();
}

void CSave::SetClock(WallClock now) {
    oku::RecursiveLock lock(m_Lock);
    m_Now = std::move(now);
}

int CSave::Publish(const SYSTEMTIME& next) {
    // A new store's drive header is flushed with the first frames it names.
    if (m_Drive.GetCurOkuInfo().nLastDate == kNeverDate && !WriteDriveHeader(&m_NewFrame.time))
        return Halt(SAVE_FILE_ERROR, "Save : Write_OkuInx(SaveCurImage)");
    if (!SyncFiles({&m_Dat, &m_Idx}) || !WriteRecords()) {
        m_bStopSave = true;
        return SAVE_FILE_ERROR;
    }
    m_nPublishedLast = m_FileInfo.nLast;
    m_nPublishedAt = RunningSeconds(next);
    m_PublishedWall = Now();
    return SAVE_DONE;
}

// Fresh records for a set about to be reused; the entries and data left in it are dead from here on.
bool CSave::ResetSet() {
    m_IdxHeader = NewIdxHeader();
    m_DatHeader = NewDatHeader();
    m_FileInfo = EmptyFileInfo();
    m_Info = EmptyIndexInfo();
    Info2Record times{};
    // The closed set's minute and time records share these files when it was on the same drive.
    if (m_ClosedInfo.path() == m_InfoPath) m_ClosedInfo.close();
    if (m_ClosedInfo2.path() == m_Info2Path) m_ClosedInfo2.close();
    StoreFile idx, dat, info, info2;
    enum { kNone, kIdx, kDat, kInfo, kInfo2 } failed = kNone;
    auto step = [&failed](decltype(kNone) file, bool done) {
        if (!done && failed == kNone) failed = file;
        return done;
    };
    bool ok = step(kIdx, idx.open(m_IdxPath, StoreFile::kReadWrite, StoreFile::kDenyWrite)) &&
              step(kDat, dat.open(m_DatPath, StoreFile::kReadWrite, StoreFile::kDenyWrite)) &&
              step(kInfo, info.open(m_InfoPath, StoreFile::kReadWrite, StoreFile::kDenyWrite)) &&
              step(kInfo2, info2.open(m_Info2Path, StoreFile::kReadWrite, StoreFile::kDenyWrite)) &&
              step(kInfo, info.writeAt(IndexInfoOffset(m_nFileNumber), &m_Info, sizeof m_Info)) &&
              step(kInfo2, info2.writeAt(Info2Offset(m_nFileNumber), &times, sizeof times)) &&
              step(kIdx, idx.writeAt(0, &m_IdxHeader, sizeof m_IdxHeader)) &&
              step(kIdx, idx.writeAt(kFileInfoOffset, &m_FileInfo, sizeof m_FileInfo)) &&
              step(kDat, dat.writeAt(0, &m_DatHeader, sizeof m_DatHeader)) &&
              step(kIdx, idx.size() == kIdxFileSize || idx.setSize(kIdxFileSize)) &&
              step(kDat, dat.size() == kDatFileSize || dat.setSize(kDatFileSize));
    // The fresh records on disk before anything new is stored over the old data, and a closed set's
    // records before the drive header names the next set.
    if (ok) {
        ok = SyncFiles(
            {&m_ClosedIdx, &m_ClosedDat, &m_ClosedInfo, &m_ClosedInfo2, &idx, &dat, &info, &info2});
    }
    m_ClosedIdx.close();
    m_ClosedDat.close();
    m_ClosedInfo.close();
    m_ClosedInfo2.close();
    StoreFile* files[] = {nullptr, &idx, &dat, &info, &info2};
    if (failed != kNone) FileFailed(*files[failed], "resetting the set");
    return ok && failed == kNone;
}

// The current drive's header, flushed by the next SyncFiles.
int CSave::WriteDriveHeader(const SYSTEMTIME* time) {
    int cause = 0;
    int r = m_Drive.WriteHeader(m_Drive.GetCurOku(), time, &cause);
    if (!r) m_nFileError = cause;
    return r;
}

// --- running ------------------------------------------------------------------------------------------

int CSave::Save_RUN() {
    oku::RecursiveLock lock(m_Lock);
    m_nFileError = 0;
    m_bStopSave = false;
    m_bRingFull = false;
    if (m_bOpen) {
        for (Camera& c : m_Cam) StoreCount(c);
        CloseSet();
    }
    m_Drive.InitDrive(m_Folder, 2, m_nDrive);
    if (m_Drive.GetTotalOkuDrive() == 0) {
        m_bStopSave = true;
        OKU_LOG_ERROR("store", "no drive holds a store folder %s", m_Folder);
        return SAVE_NO_DRIVE;
    }
    int r = m_Drive.Read_FileInx(m_Ring.data(), 0) ? SAVE_DONE : SAVE_FILE_ERROR;
    if (r == SAVE_DONE) {
        BuildPaths();
        r = OpenSet();
    } else {
        m_nFileError = kCauseFileNotFound;
    }
    if (r != SAVE_DONE) return Halt(r, "Save : FileOpen(Save_RUN)  nResult = %d", r);
    // A restart within a minute begins no second entry for a camera's minute: a camera not tracking a
    // minute takes up its newest camera-minute of the open set, when it has one there.
    CameraMinuteEntry latest[kCameras];
    if (LatestMinutes(m_Info, latest)) {
        for (int i = 0; i < kCameras; ++i) {
            Camera& c = m_Cam[i];
            if (c.month != 13 || latest[i].month == 0) continue;
            c.month = latest[i].month;
            c.day = latest[i].day;
            c.hour = latest[i].hour;
            c.minute = latest[i].minute;
        }
    }
    m_bDiskFull = static_cast<uint8_t>(m_Drive.CheckDiskFull());
    Post(WM_DISK_USAGE, UsedPercent(), CurDrive());
    if (FullAndStopped()) {
        Post(WM_DISK_FULL, 0, 0);
        return SAVE_DISK_FULL;
    }
    for (Camera& c : m_Cam) {
        if (c.count != 0) continue;
        c.drive = CurDrive();
        c.file = m_nFileNumber;
    }
    return SAVE_DONE;
}

int CSave::Save_STP() {
    oku::RecursiveLock lock(m_Lock);
    return SaveStop();
}

int CSave::SaveStop() {
    for (Camera& c : m_Cam) StoreCount(c);
    if (!CloseSet()) return Halt(SAVE_FILE_ERROR, "Save : FileClose(Save_STP)");
    if (!IsZero(m_NewFrame) && m_Drive.GetTotalOkuDrive() > 0) WriteDriveHeader(&m_NewFrame.time);
    SyncFiles({});
    return SAVE_DONE;
}

int CSave::Save_ReStart(uint8_t overwrite, uint8_t soundCamera) {
    oku::RecursiveLock lock(m_Lock);
    if (m_bStopSave) return Halt(SAVE_FILE_ERROR, "Save : m_bStopSave = 1(Save_ReStart)");
    if (!CloseSet()) return Halt(SAVE_FILE_ERROR, "Save : FileCloseErr(Save_ReStart)");
    if (!IsZero(m_NewFrame)) WriteDriveHeader(&m_NewFrame.time);
    SyncFiles({});
    if (overwrite != kKeepSetting) m_bOverwrite = overwrite;
    if (soundCamera != kKeepSetting) TakeSoundCamera(soundCamera);
    m_nFileError = 0;
    if (FullAndStopped()) return SAVE_DISK_FULL;
    const int r = OpenSet();
    if (r != SAVE_DONE) return Halt(r, "Save : FileOpen(Save_ReStart)  nResult = %d", r);
    return r;
}

void CSave::Advance() {
    const int percent = UsedPercent();
    const int r = m_Drive.NextOku(&m_NewFrame.time, m_bOverwrite, &m_bDiskFull, m_Ring.data(), m_DriveWnd);
    Post(WM_DISK_USAGE, percent, CurDrive());
    m_bRingFull = r == SAVE_DISK_FULL;
    if (m_bRingFull) {
        SaveStop();
        Post(WM_DISK_FULL, 0, 0);
    }
}

void CSave::StoreCount(Camera& cam) {
    if (cam.count == 0) return;
    if (m_bOpen && cam.drive == CurDrive() && cam.file == m_nFileNumber) {
        if (!m_Idx.writeAt(cam.offset, &cam.count, sizeof cam.count))
            FileFailed(m_Idx, "storing a frame count");
    } else {
        StoreFile other;
        if (!other.open(m_Drive.FilePath(cam.drive, SetFileName(cam.file, "idx")), StoreFile::kReadWrite,
                        StoreFile::kDenyWrite) ||
            !other.writeAt(cam.offset, &cam.count, sizeof cam.count))
            FileFailed(other, "storing a frame count");
    }
    if (m_bOpen) {
        cam.drive = CurDrive();
        cam.file = m_nFileNumber;
    }
    cam.count = 0;
}

// --- storing a frame ----------------------------------------------------------------------------------

int CSave::SaveCurImage(const tagFrameInfo* info, const uint8_t* side1, const uint8_t* side2,
                        const uint8_t* payload, uint32_t version) {
    oku::RecursiveLock lock(m_Lock);
    if (!m_bOpen || FullAndStopped()) return SAVE_DONE;
    if (m_bStopSave) return SAVE_HALTED;
    if (!RecordsConsistent()) return SAVE_HALTED;

    // Arguments that would break the set's invariants are refused before anything is written.
    if (!info || !payload || info->nCamera >= kCameras || info->nLength < 0 || version > kNewestVersion ||
        !IsValidStoreTime(info->time))
        return SAVE_REFUSED;
    if (version == 0) version = kNewestVersion;
    const int64_t recordSize = info->nLength + (version > 2 ? kSideBlocksSize : 0);
    const int64_t room = recordSize + (version > 3 ? kSoundBlockSize : 0);
    if (room > kDataBytesPerDat) return SAVE_REFUSED;

    const uint32_t length = static_cast<uint32_t>(info->nLength);
    Camera& cam = m_Cam[info->nCamera];
    const int codec = PayloadCodecType(payload, length);
    const bool key = codec != CODEC_MJPEG && IsKeyMarker(payload[3]);
    if (codec != CODEC_MJPEG && cam.waitKey) {
        if (!key) return SAVE_WAIT_KEY;
        cam.waitKey = 0;
    }

    if (m_FileInfo.nLast == -1) m_IdxHeader.nVersion = static_cast<int32_t>(version);
    if (m_DatHeader.nFree < room || m_IdxHeader.nFree < 2 ||
        static_cast<int32_t>(version) != m_IdxHeader.nVersion) {
        if (const int r = RollOver(info->time, version); r != SAVE_DONE) return r;
    } else if (PublishDue(info->time)) {
        if (const int r = Publish(info->time); r != SAVE_DONE) return r;
    }

    const int32_t entry = m_FileInfo.nLast + 1;
    tagFrameInfo desc = *info;
    desc.wSound = 0;
    desc.nOffset = static_cast<int32_t>(m_nWritePos);
    if (key) cam.keyEntry = entry;
    desc.nKeyEntry = cam.keyEntry;
    if (const int r = WriteFrame(desc, side1, side2, payload, version); r != SAVE_DONE) return r;
    m_NewFrame = desc;
    m_FileInfo.newest = desc;
    m_FileInfo.nLast = entry;
    m_FileInfo.nCount = entry + 1;

    CountFrame(cam, info->time, entry);
    IndexMinute(cam, desc, entry);

    m_DatHeader.nFree -= static_cast<int32_t>(recordSize);
    m_IdxHeader.nFree -= 1;
    m_nWritePos += recordSize;
    // The data goes to the disk while the set fills, so the flush that closes it has little left.
    if (m_nWritePos - m_nWritebackFrom >= kWritebackStep) {
        m_Dat.startFlush(m_nWritebackFrom, m_nWritePos - m_nWritebackFrom);
        m_nWritebackFrom = m_nWritePos;
    }
    return SAVE_DONE;
}

// The writer's own test before every frame: data and entry bookkeeping agree with the write position.
bool CSave::RecordsConsistent() {
    const int64_t last = m_FileInfo.nLast;
    if (m_DatHeader.nFree + m_nWritePos == kDatFileSize && last + 1 <= kEntriesPerIdx - 1 && last + 1 >= 0 &&
        last + 1 + m_IdxHeader.nFree == kEntriesPerIdx)
        return true;
    Halt(SAVE_HALTED, "Save : SaveCurImage  %d  %d  %d  %d", m_IdxHeader.nFree, m_FileInfo.nLast,
         m_DatHeader.nFree, static_cast<int>(m_nWritePos));
    return false;
}

// Closes the full set and moves on through the ring to fresh records of the next one. A new set tracks
// no camera's minute, so each camera's first frame in it begins a camera-minute entry: every set's
// minute index finds all of its frames, whatever minute the set began in.
int CSave::RollOver(const SYSTEMTIME& time, uint32_t version) {
    if (!CloseSet(true)) return Halt(SAVE_FILE_ERROR, "Save : FileClose(SaveCurImage)");
    Advance();
    if (FullAndStopped()) {
        FlushClosedSet();
        return SAVE_DISK_FULL;
    }
    if (!m_Drive.Read_FileInx(m_Ring.data(), 0)) {
        FlushClosedSet();
        m_nFileError = kCauseFileNotFound;
        return Halt(SAVE_FILE_ERROR, "Save : FileInit(SaveCurImage)");
    }
    BuildPaths();
    if (!ResetSet()) return Halt(SAVE_FILE_ERROR, "Save : FileInit(SaveCurImage)");
    const int r = OpenSet();
    if (r != SAVE_DONE) return Halt(r, "Save : FileOpen(SaveCurImage)  nResult = %d", r);
    // The header names the next set only once its fresh records are on disk, and is on disk before
    // any of its data: a flush of its own.
    if (!WriteDriveHeader(&time) || !SyncFiles({}))
        return Halt(SAVE_FILE_ERROR, "Save : Write_OkuInx(SaveCurImage)");
    m_IdxHeader.nVersion = static_cast<int32_t>(version);
    for (Camera& c : m_Cam) c.ForgetMinute();
    m_nPublishedAt = RunningSeconds(time);
    return SAVE_DONE;
}

// The side blocks (versions 3 and 4) and the payload at the write position, then the entry.
int CSave::WriteFrame(const tagFrameInfo& desc, const uint8_t* side1, const uint8_t* side2,
                      const uint8_t* payload, uint32_t version) {
    static const uint8_t zeroBlock[kSideBlockSize] = {};
    iovec parts[3];
    int n = 0;
    if (version > 2) {
        parts[n++] = {const_cast<uint8_t*>(side1 ? side1 : zeroBlock), kSideBlockSize};
        parts[n++] = {const_cast<uint8_t*>(side2 ? side2 : zeroBlock), kSideBlockSize};
    }
    parts[n++] = {const_cast<uint8_t*>(payload), static_cast<size_t>(desc.nLength)};
    const int32_t entry = m_FileInfo.nLast + 1;
    StoreFile* failed = nullptr;
    if (!m_Dat.writevAt(m_nWritePos, parts, n))
        failed = &m_Dat;
    else if (!m_Idx.writeAt(EntryOffset(entry), &desc, sizeof desc))
        failed = &m_Idx;
    if (!failed) return SAVE_DONE;
    FileFailed(*failed, "storing a frame");
    m_bStopSave = true;
    return SAVE_FILE_ERROR;
}

// Frames per second: the count goes into the second's first entry once the second is over.
void CSave::CountFrame(Camera& cam, const SYSTEMTIME& t, int32_t entry) {
    const uint64_t second = SecondKey(t);
    if (cam.count == 0 || second != cam.secondKey) {
        StoreCount(cam);
        cam.second = static_cast<uint8_t>(t.wSecond);
        cam.secondKey = second;
        cam.offset = static_cast<int32_t>(EntryOffset(entry) + kMillisecondsField);
        cam.drive = CurDrive();
        cam.file = m_nFileNumber;
    }
    cam.count++;
}

// Camera-minutes: a new minute of a camera begins an entry of the minute index.
void CSave::IndexMinute(Camera& cam, const tagFrameInfo& desc, int32_t entry) {
    const SYSTEMTIME& t = desc.time;
    if (t.wMonth == cam.month && t.wDay == cam.day && t.wHour == cam.hour && t.wMinute == cam.minute) return;
    cam.month = static_cast<uint8_t>(t.wMonth);
    cam.day = static_cast<uint8_t>(t.wDay);
    cam.hour = static_cast<uint8_t>(t.wHour);
    cam.minute = static_cast<uint8_t>(t.wMinute);
    const int64_t slot = static_cast<int64_t>(m_Info.nLast) + 1;
    if (desc.nCamera == m_nSoundCam && slot >= 0 && slot < kMinuteEntries)
        m_Mark = SoundMark{true, desc.nFlags, CurDrive(), m_nFileNumber, static_cast<int32_t>(slot)};
    m_Info.nLast = static_cast<int32_t>(slot);
    m_Info.nCount = m_Info.nLast + 1;
    if (slot >= 0 && slot < kMinuteEntries) {
        m_Info.entries[slot] =
            CameraMinuteEntry{cam.minute, cam.hour, cam.day, cam.month, desc.nCamera, desc.nFlags, entry};
    }
    if (slot == 0) m_Info.first = t;
    m_Info.last = t;
}
int CSave::SaveCurSound(const uint8_t* sound, uint8_t camera) {
    oku::RecursiveLock lock(m_Lock);
    if (!m_bOpen || FullAndStopped()) return SAVE_DONE;
    if (m_bStopSave) return SAVE_HALTED;
    if (!sound || m_FileInfo.nLast < 0) return SAVE_REFUSED;
    tagFrameInfo& newest = m_FileInfo.newest;
    if (camera != newest.nCamera) return SAVE_OTHER_CAMERA;
    // Only version 4 sets carry sound, one block per frame, in the room kept free for it.
    if (m_IdxHeader.nVersion < kNewestVersion || newest.wSound == 1 ||
        m_DatHeader.nFree < static_cast<int32_t>(kSoundBlockSize))
        return SAVE_REFUSED;

    newest.nFlags |= kSoundFlag;
    newest.wSound = 1;
    m_IdxHeader.bSound = 1;
    StoreFile* failed = nullptr;
    // The entry's flags and sound-follows fields, rewritten in place.
    constexpr size_t kFlagsAt = offsetof(tagFrameInfo, nFlags);
    constexpr size_t kFlagsSize = offsetof(tagFrameInfo, nKeyEntry) - kFlagsAt;
    if (!m_Idx.writeAt(EntryOffset(m_FileInfo.nLast) + kFlagsAt,
                       reinterpret_cast<const uint8_t*>(&newest) + kFlagsAt, kFlagsSize))
        failed = &m_Idx;
    else if (!m_Dat.writeAt(m_nWritePos, sound, kSoundBlockSize))
        failed = &m_Dat;
    if (!failed) {
        m_NewFrame = newest;
        m_nWritePos += kSoundBlockSize;
        m_DatHeader.nFree -= kSoundBlockSize;
        if (m_Mark.pending) {
            uint8_t flags = m_Mark.flags | kSoundFlag;
            if (m_Mark.drive == CurDrive() && m_Mark.file == m_nFileNumber) {
                m_Info.entries[m_Mark.entry].flags |= kSoundFlag;
            } else {
                // The entry lies in a closed set: through our own info.inx when it is on this drive.
                StoreFile other;
                StoreFile* info = &m_InfoFile;
                const int64_t at =
                    MinuteEntryOffset(m_Mark.file, m_Mark.entry) + offsetof(CameraMinuteEntry, flags);
                if (m_Mark.drive != CurDrive()) {
                    info = &other;
                    other.open(m_Drive.FilePath(m_Mark.drive, "info.inx"), StoreFile::kReadWrite,
                               StoreFile::kDenyWrite);
                }
                if (!info->writeAt(at, &flags, 1)) {
                    FileFailed(*info, "marking a sound minute");
                    m_bStopSave = true;
                    m_Mark = SoundMark{};
                    return SAVE_FILE_ERROR;
                }
            }
            m_Mark = SoundMark{};
        }
        return SAVE_DONE;
    }
    FileFailed(*failed, "storing a sound block");
    m_bStopSave = true;
    return SAVE_FILE_ERROR;
}

// --- queries ------------------------------------------------------------------------------------------

bool CSave::FullAndStopped() const {
    return m_bDiskFull && !m_bOverwrite && (m_Drive.GetCurOkuInfo().nFull == 1 || m_bRingFull);
}

int CSave::IsDiskFull() const {
    oku::RecursiveLock lock(m_Lock);
    return FullAndStopped() ? 1 : 0;
}

int CSave::GetDiskState() const {
    oku::RecursiveLock lock(m_Lock);
    if (!m_bDiskFull) return 0;
    return FullAndStopped() ? 1 : 2;
}

int CSave::GetAmountOfDiskUsed() const {
    oku::RecursiveLock lock(m_Lock);
    return UsedPercent();
}

int CSave::UsedPercent() const {
    if (m_bDiskFull) return 100;
    uint32_t used = 0, total = 0;
    m_Drive.GetTotalCount(&used, &total);
    if (total == 0) return 0;
    return static_cast<int>(static_cast<uint64_t>(used) * 100 / total);
}

void CSave::GetDiskSpace(uint64_t* freeBytes, uint64_t* totalBytes) const {
    oku::RecursiveLock lock(m_Lock);
    uint32_t used = 0, total = 0;
    m_Drive.GetTotalCount(&used, &total);
    const uint64_t all = static_cast<uint64_t>(total) * kDatFileSize;
    uint64_t left = 0;
    if (!m_bDiskFull && used > 0) {
        uint64_t spent = static_cast<uint64_t>(used - 1) * kDatFileSize + static_cast<uint64_t>(m_nWritePos);
        left = spent < all ? all - spent : 0;
    }
    if (freeBytes) *freeBytes = left;
    if (totalBytes) *totalBytes = all;
}

void CSave::GetCurImageInfo(uint8_t& drive, uint16_t& file, uint32_t& last) const {
    oku::RecursiveLock lock(m_Lock);
    drive = CurDrive();
    file = m_nFileNumber;
    last = static_cast<uint32_t>(m_FileInfo.nLast);
}

int CSave::GetFileError() const {
    oku::RecursiveLock lock(m_Lock);
    return m_nFileError;
}

void CSave::GetNewDataTime(SYSTEMTIME* time, uint8_t* camera) {
    oku::RecursiveLock lock(m_Lock);
    if (!m_bOpen) return;
    tagFrameInfo newest = m_NewFrame;
    if (IsZero(newest)) {
        // Before the first frame since start: the newest frame of the set before the current one.
        tagOkuInfo cur = m_Drive.GetCurOkuInfo();
        tagOkuInfo holder{};
        int32_t pos = -1;
        if (cur.nCurrent != cur.nOldest) {
            holder = cur;
            pos = cur.nCurrent == 0 ? cur.nCount - 1 : cur.nCurrent - 1;
        } else if (int pre = m_Drive.GetPreOku(); pre >= 0) {
            holder = m_Drive.GetOkuInfo(pre);
            pos = holder.nCurrent;
        }
        uint16_t file = 0;
        StoreFile idx;
        if (pos >= 0 &&
            m_Drive.Read_FileInx(&file, static_cast<uint8_t>(holder.nDrive), static_cast<uint16_t>(pos), 1) &&
            idx.open(m_Drive.FilePath(holder.nDrive, SetFileName(file, "idx")), StoreFile::kRead,
                     StoreFile::kShareAll)) {
            if (!idx.readAt(kNewestFrameOffset, &newest, sizeof newest)) newest = tagFrameInfo{};
        }
    }
    if (time) *time = newest.time;
    if (camera) *camera = newest.nCamera;
}

int CSave::GetPeriodOfData(uint16_t& oldYear, uint16_t& oldMonth, uint16_t& oldDay, uint16_t& newYear,
                           uint16_t& newMonth, uint16_t& newDay) {
    oku::RecursiveLock lock(m_Lock);
    tagOkuInfo cur = m_Drive.GetCurOkuInfo();
    tagOkuInfo oldest = cur.nOverwrite != 0 && cur.nFull == 0 ? cur : m_Drive.GetOkuInfo(m_Drive.GetOldOku());
    uint16_t file = 0;
    tagFrameInfo first{};
    StoreFile idx;
    if (!m_Drive.Read_FileInx(&file, static_cast<uint8_t>(oldest.nDrive),
                              static_cast<uint16_t>(oldest.nOldest), 1) ||
        !idx.open(m_Drive.FilePath(oldest.nDrive, SetFileName(file, "idx")), StoreFile::kRead,
                  StoreFile::kShareAll) ||
        !idx.readAt(kFirstRecordOffset, &first, sizeof first))
        return 0;
    bool known = first.time.wMonth < 13;
    oldYear = known ? first.time.wYear : 0;
    oldMonth = known ? first.time.wMonth : 0;
    oldDay = known ? first.time.wDay : 0;
    if (!IsZero(m_NewFrame)) {
        newYear = m_NewFrame.time.wYear;
        newMonth = m_NewFrame.time.wMonth;
        newDay = m_NewFrame.time.wDay;
    } else if (cur.nLastDate == kNeverDate) {
        newYear = newMonth = newDay = 0;
    } else {
        newYear = static_cast<uint16_t>(cur.nLastDate / 10000);
        newMonth = static_cast<uint16_t>(cur.nLastDate / 100 % 100);
        newDay = static_cast<uint16_t>(cur.nLastDate % 100);
    }
    return 1;
}

int32_t CSave::GetOverwriteCount(int32_t drive) const {
    oku::RecursiveLock lock(m_Lock);
    return m_Drive.GetDriveOkuInfo(drive).nOverwrite;
}

int CSave::CheckHeader() const {
    oku::RecursiveLock lock(m_Lock);
    if (!m_bOpen) return 0;
    tagFileInfo info = m_FileInfo;
    info.nCount = info.nLast + 1;
    if (NextWritePosition(info, m_IdxHeader.nVersion) != m_nWritePos) return 0;
    return SetRecordsValid(m_IdxHeader, info, m_DatHeader, m_Info) ? 1 : 0;
}
