#include "libs/store/CheckFile.h"

#include <algorithm>
#include <cstring>

#include "libs/store/FrameData.h"
#include "platform/LocalTime.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Thread.h"

using namespace oku::store;

namespace {

thread_local const CCheckFile* t_checker = nullptr;  // the object whose worker runs on this thread

constexpr int32_t kChunk = 1024;    // entries read at a time
constexpr int64_t kTolerance = 60;  // seconds an entry may lie before the one accepted before it
constexpr uint32_t kMjpgFourcc = MAKEFOURCC('M', 'J', 'P', 'G');
// Payload bytes that tell a frame's kind: an MJPEG frame's BITMAPINFOHEADER up to its compression.
constexpr size_t kPayloadHead = offsetof(BITMAPINFOHEADER, biCompression) + sizeof(uint32_t);

// Seconds of a time counted as if it were UTC: only differences matter here.
int64_t Seconds(const SYSTEMTIME& t) {
    // Days from the civil date (proleptic Gregorian), March-based years.
    int64_t y = t.wYear - (t.wMonth <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t m = t.wMonth;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + t.wDay - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
}

// Reads a record; a file too short to hold it reads as zeros (records beyond the end were never written).
bool ReadOrZero(StoreFile& f, int64_t offset, void* data, size_t size) {
    if (f.readAt(offset, data, size)) return true;
    if (f.cause() != kCauseEndOfFile) return false;
    std::memset(data, 0, size);
    return true;
}

// The time a drive header keeps for its newest data, when it holds one.
bool HeaderTime(const tagOkuInfo& d, SYSTEMTIME& t) {
    if (d.nLastDate == kNeverDate || d.nLastDate <= 0 || d.nLastTime < 0) return false;
    t = SYSTEMTIME{};
    t.wYear = static_cast<uint16_t>(d.nLastDate / 10000);
    t.wMonth = static_cast<uint16_t>(d.nLastDate / 100 % 100);
    t.wDay = static_cast<uint16_t>(d.nLastDate % 100);
    t.wHour = static_cast<uint16_t>(d.nLastTime / 10000);
    t.wMinute = static_cast<uint16_t>(d.nLastTime / 100 % 100);
    t.wSecond = static_cast<uint16_t>(d.nLastTime % 100);
    return d.nLastDate / 10000 < 65536 && IsValidStoreTime(t);
}

bool SameBytes(const void* a, const void* b, size_t size) {
    return std::memcmp(a, b, size) == 0;
}

// A minute record that fits its set: count and last agree, no more camera-minutes than entries, valid
// times once it has any, and some camera-minute in a set that holds frames.
bool MinuteRecordSound(const tagSimpleIndexInfo& m, const tagFileInfo& set) {
    const int32_t entries = set.nCount;  // a copy: the record is packed
    if (m.nCount < 0 || m.nCount != static_cast<int64_t>(m.nLast) + 1 || m.nCount > std::max(entries, 0))
        return false;
    if (m.nCount == 0) return set.nCount <= 0;
    return IsValidStoreTime(m.first) && IsValidStoreTime(m.last);
}

}  // namespace

CCheckFile::CCheckFile() = default;

CCheckFile::~CCheckFile() {
    Stop();
}

void CCheckFile::SetBaseInfo(StoreWindow owner, const char* folder, int32_t drive) {
    oku::MutexLock lock(m_Lock);
    if (m_nState.load() == 1) return;
    m_Owner = std::move(owner);
    std::memset(m_Folder, 0, sizeof m_Folder);
    if (folder) std::strncpy(m_Folder, folder, sizeof m_Folder - 1);
    m_nDrive = drive >= 0 && drive < kDriveLetters ? drive : -1;
}

void CCheckFile::Start() {
    if (t_checker == this || m_nState.load() == 1) return;
    if (std::thread finished = TakeThread(); finished.joinable()) finished.join();
    oku::MutexLock lock(m_Lock);
    if (m_nState.load() == 1 || m_Thread.joinable()) return;  // another caller started it meanwhile
    m_bCancel = 0;
    m_nState = 1;
    m_Thread = oku::startThread("store-check", [this, owner = m_Owner] {
        t_checker = this;
        CheckFiles();
        m_bCancel = 1;
        m_nState = 4;
        if (owner) owner(WM_CHECKFILE_END, 0, 0);
    });
}

std::thread CCheckFile::TakeThread() {
    oku::MutexLock lock(m_Lock);
    return std::move(m_Thread);
}

void CCheckFile::Stop() {
    m_bCancel = 1;
    if (t_checker == this) return;
    if (std::thread worker = TakeThread(); worker.joinable()) worker.join();
}

void CCheckFile::InitHeader(tagFileHeader& idx, tagFileInfo& info, tagFileHeader& dat,
                            tagSimpleIndexInfo& minutes) {
    idx = NewIdxHeader();
    info = EmptyFileInfo();
    dat = NewDatHeader();
    minutes = EmptyIndexInfo();
}

// --- the walk ---------------------------------------------------------------------------------------------

void CCheckFile::CheckFiles() {
    m_bCompleted = 1;
    char folder[kFolderChars];
    int32_t drive;
    {
        oku::MutexLock lock(m_Lock);
        std::memcpy(folder, m_Folder, sizeof folder);
        drive = m_nDrive;
    }
    m_Drive.InitDrive(folder, 2, drive);
    std::vector<uint16_t> ring;
    for (int list = m_Drive.GetCurOku(); list >= 0 && m_Drive.GetTotalOkuDrive() > 0; --list) {
        if (Cancelled()) return;
        const tagOkuInfo d = m_Drive.GetOkuInfo(list);
        ring.assign(static_cast<size_t>(d.nCount), 0);
        if (!m_Drive.Read_FileInx(ring.data(), static_cast<uint8_t>(d.nDrive), 0, d.nCount)) {
            OKU_LOG_WARN("store", "check: the ring of drive %c could not be read", DriveLetter(d.nDrive));
            m_bCompleted = 0;
            return;
        }
        // Numbers run from 0 on each drive; the highest one in use bounds info2.inx all the same.
        const uint32_t numbers = std::max<uint32_t>(static_cast<uint32_t>(d.nCount),
                                                    *std::max_element(ring.begin(), ring.end()) + 1u);
        CheckInfo2(static_cast<uint8_t>(d.nDrive), numbers);
        if (!CheckDrive(list, ring)) return;
    }
}

// Walks one drive's ring from its current position back to its oldest, wrapping below position 0
// whenever the ring has wrapped (a wrapped tail holds data on every drive, not only in a single-drive
// store). A file number named at several positions is checked once. Afterwards the drive's header
// carries the time of its newest frame.
bool CCheckFile::CheckDrive(int list, const std::vector<uint16_t>& ring) {
    const tagOkuInfo d = m_Drive.GetOkuInfo(list);
    const bool currentDrive = list == m_Drive.GetCurOku();
    bool ok = true, repaired = false, haveNewest = false;
    SYSTEMTIME newest{};
    std::vector<uint8_t> seen(kMaxSets, 0);
    int32_t pos = d.nCurrent;
    for (int32_t step = 0; step < d.nCount; ++step) {
        if (Cancelled()) {
            ok = false;
            break;
        }
        const uint16_t file = ring[static_cast<size_t>(pos)];
        if (!seen[file]) {
            seen[file] = 1;
            StoreFile idx;
            tagFileInfo recorded{};
            tagFrameInfo first{};
            if (!idx.open(m_Drive.FilePath(d.nDrive, SetFileName(file, "idx")), StoreFile::kReadWrite,
                          StoreFile::kDenyWrite) ||
                !ReadOrZero(idx, kFileInfoOffset, &recorded, sizeof recorded) ||
                !ReadOrZero(idx, kFirstRecordOffset, &first, sizeof first)) {
                OKU_LOG_WARN("store", "check stopped at %c:%05u: %s", DriveLetter(d.nDrive), file,
                             idx.errorText().c_str());
                m_bCompleted = 0;
                ok = false;
                break;
            }
            const bool invalid = !IsValidStoreTime(recorded.newest.time) || !IsValidStoreTime(first.time);
            m_bRebuild = invalid;
            m_bCurrent = currentDrive && pos == d.nCurrent;
            // The writer stamps the drive header with a set's first frame time before storing that
            // frame, and writes the set's records only when it closes the set. A set at the current
            // position still holding the records of a reset was entered at that time: entries older
            // than it are the previous ring cycle's.
            m_bFloor =
                pos == d.nCurrent && recorded.nLast == -1 && recorded.nCount == 0 && HeaderTime(d, m_Floor);
            const int r = CheckFileSet(idx, static_cast<uint8_t>(d.nDrive), file);
            m_bRebuild = m_bFloor = false;
            m_bCurrent = true;
            if (!r) {
                OKU_LOG_WARN("store", "check stopped at %c:%05u: a file of the set failed",
                             DriveLetter(d.nDrive), file);
                m_bCompleted = 0;
                ok = false;
                break;
            }
            repaired |= m_bRewritten;
            recorded = m_FileInfo;
            if (!haveNewest && recorded.nLast >= 0 && IsValidStoreTime(recorded.newest.time)) {
                newest = recorded.newest.time;
                haveNewest = true;
            }
        }
        if (pos == d.nOldest || Cancelled()) {
            ok = !Cancelled();
            break;
        }
        pos = pos == 0 ? d.nCount - 1 : pos - 1;
    }
    const bool stale = DateNumber(newest) != d.nLastDate || TimeNumber(newest) != d.nLastTime;
    if (haveNewest && (repaired || stale) && !m_Drive.Write_OkuInx(list, &newest, nullptr)) {
        m_bCompleted = 0;
        ok = false;
    }
    return ok;
}

// --- one set ----------------------------------------------------------------------------------------------

// Accepts entries from scan.first on, one by one, until one fails: a valid time not more than a minute
// before the entry accepted before it, a camera, a data record exactly where the previous one ended
// and inside the .dat, and a payload that starts like a wavelet, MPEG-4 or MJPEG frame.
void CCheckFile::AcceptEntries(StoreFile& idx, StoreFile& dat, const SYSTEMTIME* earlier, int64_t next,
                               Scan& scan) {
    m_Entries.clear();
    m_Starts.clear();
    scan.accepted = 0;
    const int64_t idxSize = idx.size(), datSize = dat.size();
    if (idxSize < 0 || datSize < 0) {
        scan.failed = true;
        return;
    }
    const int64_t inFile = std::max<int64_t>(0, (idxSize - kFirstRecordOffset) / kEntrySize);
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(scan.limit, inFile));
    int64_t before = earlier ? Seconds(*earlier) : 0;
    bool haveBefore = earlier != nullptr;
    tagFrameInfo chunk[kChunk];
    for (int32_t at = scan.first; at < end; at += kChunk) {
        const int32_t n = std::min(kChunk, end - at);
        if (!idx.readAt(EntryOffset(at), chunk, sizeof(tagFrameInfo) * static_cast<size_t>(n))) {
            scan.failed = true;
            return;
        }
        for (int32_t i = 0; i < n; ++i) {
            if (Cancelled()) return;
            const tagFrameInfo& e = chunk[i];
            if (!IsValidStoreTime(e.time) || e.nCamera >= kCameras || e.nLength < 0 ||
                e.nLength > kDataBytesPerDat || e.nOffset != next || e.wSound > 1 ||
                (e.wSound == 1 && scan.version <= 3))
                return;
            const int64_t seconds = Seconds(e.time);
            if (haveBefore && seconds < before - kTolerance) return;
            const int64_t payloadAt = next + scan.side;
            const int64_t recordEnd = payloadAt + e.nLength + (e.wSound ? kSoundBlockSize : 0);
            if (recordEnd > kDatFileSize || recordEnd > datSize) return;
            uint8_t head[kPayloadHead] = {};
            const uint32_t have = static_cast<uint32_t>(std::min<int32_t>(e.nLength, sizeof head));
            if (have > 0 && !dat.readAt(payloadAt, head, have)) {
                scan.failed = dat.cause() != kCauseEndOfFile;
                return;
            }
            if (PayloadCodecType(head, have) == CODEC_MJPEG) {
                uint32_t fourcc = 0;
                if (have < sizeof head) return;
                std::memcpy(&fourcc, head + offsetof(BITMAPINFOHEADER, biCompression), sizeof fourcc);
                if (fourcc != kMjpgFourcc) return;
            }
            m_Entries.push_back(e);
            m_Starts.push_back(static_cast<uint8_t>(PayloadIsKeyFrame(head, have)));
            ++scan.accepted;
            before = seconds;
            haveBefore = true;
            next = recordEnd;
        }
    }
}

int CCheckFile::CheckFileSet(StoreFile& idx, uint8_t drive, uint16_t file) {
    m_bRewritten = false;
    StoreFile dat, info, info2;
    const auto open = [&](StoreFile& f, const std::string& name) {
        return f.open(m_Drive.FilePath(drive, name), StoreFile::kReadWrite, StoreFile::kDenyWrite);
    };
    if (!open(dat, SetFileName(file, "dat")) || !open(info, "info.inx") || !open(info2, "info2.inx"))
        return 0;

    tagFileHeader idxHeader{}, datHeader{};
    tagFileInfo fileInfo{};
    tagSimpleIndexInfo minutes{};
    Info2Record times{};
    if (!ReadOrZero(idx, 0, &idxHeader, sizeof idxHeader) ||
        !ReadOrZero(idx, kFileInfoOffset, &fileInfo, sizeof fileInfo) ||
        !ReadOrZero(dat, 0, &datHeader, sizeof datHeader) ||
        !ReadOrZero(info, IndexInfoOffset(file), &minutes, sizeof minutes) ||
        !ReadOrZero(info2, Info2Offset(file), &times, sizeof times))
        return 0;
    const int64_t idxSize = idx.size(), datSize = dat.size();
    if (idxSize < 0 || datSize < 0) return 0;
    m_IdxHeader = idxHeader;
    m_FileInfo = fileInfo;
    m_Info = minutes;

    // The set's own records (invariants 1 to 6) and its minute record are judged apart: either may be
    // sound while the other is not. Sound records whose entries or newest data lie beyond the end of
    // the files were cut short: the set keeps the entries the files still hold.
    const int32_t recordedVersion = idxHeader.nVersion;
    const bool sound = !m_bRebuild && SetRecordsValid(idxHeader, fileInfo, datHeader, EmptyIndexInfo());
    const bool cut = sound && (idxSize < EntryOffset(fileInfo.nCount) ||
                               datSize < NextWritePosition(fileInfo, recordedVersion));
    const bool minutesSound = MinuteRecordSound(minutes, fileInfo);
    const bool extend = m_bCurrent && sound && !cut && minutesSound && fileInfo.nLast >= 0;
    if (!m_bCurrent && sound && !cut && minutesSound) {
        // A closed set in order: at most its times in info2.inx are put right.
        const Info2Record own{minutes.first, minutes.last};
        if (SameBytes(&own, &times, sizeof own)) return 1;
        m_bRewritten = true;
        return info2.writeAt(Info2Offset(file), &own, sizeof own) && info2.sync() ? 1 : 0;
    }
    // Entries the sound records vouch for were complete when the set was closed; of the entries taken
    // up beyond them (stored after the last close) the last one is left out, as its data or sound may
    // not all have reached the files. A closed set with sound records is not scanned beyond them.
    const int32_t vouched = sound ? fileInfo.nCount : 0;
    const int32_t limit = m_bCurrent || !sound ? kEntriesPerIdx : vouched;

    // Scan: after the recorded last entry of sound records, else from entry 0. The layout of a set
    // rebuilt from nothing is the one its entries chain up with: versions up to 2 have no side blocks,
    // and a set that was never closed still has version 4 in its header whatever it holds.
    Scan scan;
    scan.limit = limit;
    if (extend) {
        scan.first = fileInfo.nLast + 1;
        scan.version = recordedVersion;
        scan.side = recordedVersion > 2 ? kSideBlocksSize : 0;
        AcceptEntries(idx, dat, &fileInfo.newest.time, NextWritePosition(fileInfo, recordedVersion), scan);
    } else {
        const auto layout = [&](bool sideBlocks) {
            Scan s;
            s.limit = limit;
            s.side = sideBlocks ? kSideBlocksSize : 0;
            if (sideBlocks)
                s.version = recordedVersion == 3 ? 3 : kNewestVersion;
            else
                s.version = recordedVersion == 1 ? 1 : 2;
            return s;
        };
        const bool sideFirst = recordedVersion > 2 || recordedVersion < 1;
        scan = layout(sideFirst);
        AcceptEntries(idx, dat, m_bFloor ? &m_Floor : nullptr, kFirstRecordOffset, scan);
        if (!sound && !scan.failed && scan.accepted < 2 && !Cancelled()) {
            Scan other = layout(!sideFirst);
            std::vector<tagFrameInfo> entries = std::move(m_Entries);
            std::vector<uint8_t> starts = std::move(m_Starts);
            AcceptEntries(idx, dat, m_bFloor ? &m_Floor : nullptr, kFirstRecordOffset, other);
            if (other.failed || other.accepted > scan.accepted) {
                scan = other;
            } else {
                m_Entries = std::move(entries);
                m_Starts = std::move(starts);
            }
        }
    }
    if (scan.failed) return 0;
    // A cancelled check leaves the set as it found it, for the next check to take up whole.
    if (Cancelled()) return 1;

    const int32_t vouchedHere = std::max(0, vouched - scan.first);
    const int32_t kept = scan.accepted <= vouchedHere ? scan.accepted : std::max(0, scan.accepted - 1);

    // Records: the sound ones carried on, or an empty set's. A set begins with no camera's minute
    // tracked, as the writer begins it; carried-on records go on from each camera's newest listed one.
    tagFileHeader newIdx{}, newDat{};
    tagFileInfo newInfo{};
    tagSimpleIndexInfo newMinutes{};
    uint8_t started[kCameras] = {};
    struct Minute {
        uint8_t month = 13, day = 32, hour = 25, minute = 61;
    } tracked[kCameras];
    if (extend) {
        newIdx = idxHeader;
        newInfo = fileInfo;
        newDat = datHeader;
        newMinutes = minutes;
        CameraMinuteEntry latest[kCameras];
        LatestMinutes(minutes, latest);
        for (int c = 0; c < kCameras; ++c)
            if (latest[c].month != 0)
                tracked[c] = Minute{latest[c].month, latest[c].day, latest[c].hour, latest[c].minute};
    } else {
        InitHeader(newIdx, newInfo, newDat, newMinutes);
        newIdx.nVersion = kept > 0 ? scan.version : kNewestVersion;
    }
    // The writer stored a camera's frames only after its first key frame, so in a set it wrote every
    // camera has started; in a set rebuilt from nothing a camera starts at its first key frame.
    if (sound) std::memset(started, 1, sizeof started);

    for (int32_t k = 0; k < kept; ++k) {
        const tagFrameInfo& e = m_Entries[static_cast<size_t>(k)];
        const int32_t index = scan.first + k;
        if (m_Starts[static_cast<size_t>(k)]) started[e.nCamera] = 1;
        if (scan.version > 3 && e.wSound == 1) {
            newIdx.bSound = 1;
            newMinutes.bSound = 1;
        }
        Minute& m = tracked[e.nCamera];
        const SYSTEMTIME& t = e.time;
        if (!started[e.nCamera] ||
            (t.wMonth == m.month && t.wDay == m.day && t.wHour == m.hour && t.wMinute == m.minute))
            continue;
        m = Minute{static_cast<uint8_t>(t.wMonth), static_cast<uint8_t>(t.wDay),
                   static_cast<uint8_t>(t.wHour), static_cast<uint8_t>(t.wMinute)};
        const int32_t slot = ++newMinutes.nLast;
        if (slot < kMinuteEntries)
            newMinutes.entries[slot] =
                CameraMinuteEntry{m.minute, m.hour, m.day, m.month, e.nCamera, e.nFlags, index};
        if (slot == 0) newMinutes.first = t;
        newMinutes.last = t;
    }

    const int32_t newLast = (extend ? fileInfo.nLast : -1) + kept;
    if (newLast >= 0) {
        if (kept > 0) newInfo.newest = m_Entries[static_cast<size_t>(kept - 1)];
        newInfo.nLast = newLast;
        newInfo.nCount = newLast + 1;
        std::memset(newInfo.reserved, 0, sizeof newInfo.reserved);
        newIdx.nFree = kEntriesPerIdx - 1 - newLast;
        newDat.nFree = static_cast<int32_t>(kDatFileSize - NextWritePosition(newInfo, newIdx.nVersion));
        newMinutes.nCount = newMinutes.nLast + 1;
    }
    if (!WriteRecords(idx, dat, info, info2, file, newIdx, newInfo, newDat, newMinutes)) return 0;
    m_IdxHeader = newIdx;
    m_FileInfo = newInfo;
    m_Info = newMinutes;
    return 1;
}

// Writes what differs from the files: the .dat header, the minute record and its times, then the .idx
// header with the set's entry bookkeeping in one write; the files get their full sizes.
bool CCheckFile::WriteRecords(StoreFile& idx, StoreFile& dat, StoreFile& info, StoreFile& info2,
                              uint16_t file, const tagFileHeader& idxHeader, const tagFileInfo& fileInfo,
                              const tagFileHeader& datHeader, const tagSimpleIndexInfo& minutes) {
    uint8_t idxHead[kFirstRecordOffset] = {};
    static_assert(sizeof(tagFileHeader) + sizeof(tagFileInfo) == kFirstRecordOffset);
    std::memcpy(idxHead, &idxHeader, sizeof idxHeader);
    std::memcpy(idxHead + kFileInfoOffset, &fileInfo, sizeof fileInfo);
    const Info2Record times{minutes.first, minutes.last};
    const int64_t infoAt = IndexInfoOffset(file);
    const int64_t info2At = Info2Offset(file);

    uint8_t oldIdx[kFirstRecordOffset];
    tagFileHeader oldDat{};
    tagSimpleIndexInfo oldMinutes{};
    Info2Record oldTimes{};
    if (!ReadOrZero(idx, 0, oldIdx, sizeof oldIdx) || !ReadOrZero(dat, 0, &oldDat, sizeof oldDat) ||
        !ReadOrZero(info, infoAt, &oldMinutes, sizeof oldMinutes) ||
        !ReadOrZero(info2, info2At, &oldTimes, sizeof oldTimes))
        return false;
    const int64_t idxSize = idx.size(), datSize = dat.size();
    if (idxSize < 0 || datSize < 0) return false;

    bool ok = true;
    const auto write = [&](StoreFile& f, int64_t at, const void* data, const void* old, size_t size) {
        if (!ok || SameBytes(data, old, size)) return;
        ok = f.writeAt(at, data, size) && f.sync();
        m_bRewritten = true;
    };
    write(dat, 0, &datHeader, &oldDat, sizeof datHeader);
    write(info, infoAt, &minutes, &oldMinutes, sizeof minutes);
    write(info2, info2At, &times, &oldTimes, sizeof times);
    write(idx, 0, idxHead, oldIdx, sizeof idxHead);
    if (ok && datSize != kDatFileSize) {
        ok = dat.setSize(kDatFileSize) && dat.sync();
        m_bRewritten = true;
    }
    if (ok && idxSize != kIdxFileSize) {
        ok = idx.setSize(kIdxFileSize) && idx.sync();
        m_bRewritten = true;
    }
    return ok;
}

int CCheckFile::InitializeFile(StoreFile& idx, uint8_t drive, uint16_t file) {
    StoreFile dat, info, info2;
    const auto open = [&](StoreFile& f, const std::string& name) {
        return f.open(m_Drive.FilePath(drive, name), StoreFile::kReadWrite, StoreFile::kDenyWrite);
    };
    if (!open(dat, SetFileName(file, "dat")) || !open(info, "info.inx") || !open(info2, "info2.inx"))
        return 0;
    tagFileHeader idxHeader, datHeader;
    tagFileInfo fileInfo;
    tagSimpleIndexInfo minutes;
    InitHeader(idxHeader, fileInfo, datHeader, minutes);
    if (!WriteRecords(idx, dat, info, info2, file, idxHeader, fileInfo, datHeader, minutes)) return 0;
    m_IdxHeader = idxHeader;
    m_FileInfo = fileInfo;
    m_Info = minutes;
    return 1;
}

// --- info2.inx --------------------------------------------------------------------------------------------

// Built whole from info.inx and put in place in one step, so that a crash leaves no partial file that
// later checks would take for a good one.
int CCheckFile::CheckInfo2(uint8_t drive, uint32_t count) {
    if (FindExisting(m_Drive.FilePath(drive, "info2.inx"))) return 1;
    StoreFile info;
    if (!info.open(m_Drive.FilePath(drive, "info.inx"), StoreFile::kRead, StoreFile::kShareAll)) return 0;
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * kInfo2Size);
    for (uint32_t n = 0; n < count; ++n) {
        if (!ReadOrZero(info, IndexInfoOffset(static_cast<uint16_t>(n)) + kInfoTimesOffset,
                        &bytes[n * kInfo2Size], kInfo2Size))
            return 0;
    }
    info.close();
    return CurrentFileLayer().replace(m_Drive.FilePath(drive, "info2.inx"), bytes) == 0 ? 1 : 0;
}
