/*
 * Creates the records of empty sets and new stores, and does the arithmetic and checks that tie a
 * set's .idx, .dat and minute records together. The empty records satisfy SetRecordsValid(), which
 * relies on NextWritePosition() to match the free data bytes against the newest frame.
 */
#include "libs/store/StoreRecords.h"

#include <algorithm>
#include <cstring>

#include "platform/LocalTime.h"

namespace oku::store {

tagFileHeader NewIdxHeader() {
    tagFileHeader h{};
    h.nMagic = kIdxMagic;
    h.nVersion = kNewestVersion;
    h.nFileSize = kIdxFileSize;
    h.nFree = kEntriesPerIdx;
    return h;
}

tagFileHeader NewDatHeader() {
    tagFileHeader h{};
    h.nMagic = kDatMagic;
    h.nVersion = kNewestVersion;
    h.nFileSize = kDatFileSize;
    h.nFree = kDataBytesPerDat;
    return h;
}

tagFileInfo EmptyFileInfo() {
    tagFileInfo i{};
    // With nCount 0 this keeps count = last + 1; a zero here would claim that entry 0 exists.
    i.nLast = -1;
    return i;
}

tagSimpleIndexInfo EmptyIndexInfo() {
    tagSimpleIndexInfo i{};
    i.nLast = -1;
    return i;
}

StoreDriveHeader NewDriveHeader(int32_t sets) {
    StoreDriveHeader h{};
    h.nCount = sets;
    h.nLastDate = kNeverDate;
    h.nLastTime = kNeverTime;
    return h;
}

bool LatestMinutes(const tagSimpleIndexInfo& minutes, CameraMinuteEntry (&latest)[kCameras]) {
    for (CameraMinuteEntry& e : latest) e = CameraMinuteEntry{};
    // Widened to 64 bits so that nLast at its maximum cannot overflow. The output is already
    // cleared, so a false return leaves no stale entries.
    if (minutes.nLast < -1 || minutes.nCount != static_cast<int64_t>(minutes.nLast) + 1) return false;
    const int32_t count = minutes.nCount;  // a copy: the record is packed
    // nCount may pass 960, but only 960 entries are stored.
    const int32_t listed = std::min(count, kMinuteEntries);
    for (int32_t i = 0; i < listed; ++i) {
        const CameraMinuteEntry& e = minutes.entries[i];
        // Later entries overwrite earlier ones, so a camera's last listed minute wins.
        if (e.camera < kCameras) latest[e.camera] = e;
    }
    return true;
}

// Example: newest frame at 128 with 1000 payload bytes and sound gives 128 + 1000 + 32 + 1625 =
// 2785 in version 4, but 1128 in version 2.
int64_t NextWritePosition(const tagFileInfo& info, int32_t version) {
    if (info.nLast < 0 || info.nCount == 0) return kFirstRecordOffset;
    int64_t pos = static_cast<int64_t>(info.newest.nOffset) + info.newest.nLength;
    if (version > 2) pos += kSideBlocksSize;
    if (version > 3 && info.newest.wSound == 1) pos += kSoundBlockSize;
    return pos;
}

int32_t PlanSetCount(double freeMB) {
    // Written as a negated comparison so that NaN also gives 0.
    if (!(freeMB > kKeptFreeMB)) return 0;
    double sets = ((freeMB - kKeptFreeMB) * 1048576.0 - kDriveHeaderSize) / static_cast<double>(kSetCost);
    // Capped before the cast, since converting a double too large for int32_t is undefined.
    // Fractions are dropped: 1156 MB free leaves 1024 MB, about 15.5 sets, so 15.
    if (sets >= kMaxSets) return kMaxSets;
    return sets < 0 ? 0 : static_cast<int32_t>(sets);
}

int32_t DateNumber(const SYSTEMTIME& t) {
    return t.wYear * 10000 + t.wMonth * 100 + t.wDay;
}
// Leading zeros vanish: 09:07:05 becomes 90705.
int32_t TimeNumber(const SYSTEMTIME& t) {
    return t.wHour * 10000 + t.wMinute * 100 + t.wSecond;
}

// Looser than IsValidStoreTime(): 31 February passes, and the time of day is not looked at.
bool IsReadableFrameTime(const SYSTEMTIME& t) {
    return t.wYear >= 1970 && t.wYear <= 2038 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
           t.wDay <= 31;
}

bool IsValidStoreTime(const SYSTEMTIME& t) {
    return t.wYear <= 2038 && isValidSystemTime(t);
}

bool SetRecordsValid(const tagFileHeader& idx, const tagFileInfo& info, const tagFileHeader& dat,
                     const tagSimpleIndexInfo& minutes) {
    // 1 and 2: entry bookkeeping.
    if (idx.nFree < 0 || idx.nFree > kEntriesPerIdx || idx.nVersion > kNewestVersion) return false;
    if (info.nCount < 0 || info.nCount > kEntriesPerIdx) return false;
    if (info.nCount != static_cast<int64_t>(info.nLast) + 1) return false;
    // Used and free entries must fill the .idx: with nLast 9, nFree must be 65522.
    if (static_cast<int64_t>(info.nLast) + 1 + idx.nFree != kEntriesPerIdx) return false;
    // 3 and 4: the newest frame.
    const tagFrameInfo& f = info.newest;
    if (f.nCamera >= kCameras || f.nLength < 0 || f.nLength > kDataBytesPerDat || f.nOffset < 0 ||
        f.nOffset > kDatFileSize)
        return false;
    // An empty set has a zeroed newest frame, whose time is therefore not checked.
    if (info.nCount != 0 && !isValidSystemTime(f.time)) return false;
    // 5 and 6: data bookkeeping.
    if (dat.nFree < 0 || dat.nFree > kDataBytesPerDat || dat.nVersion > kNewestVersion) return false;
    // The .idx version decides which trailing blocks count. A next position of 2785 requires nFree
    // to be 67106079.
    if (dat.nFree + NextWritePosition(info, idx.nVersion) != kDatFileSize) return false;
    // 7: the minute index record.
    if (minutes.nCount != 0 && (!isValidSystemTime(minutes.first) || !isValidSystemTime(minutes.last)))
        return false;
    return true;
}

}  // namespace oku::store
