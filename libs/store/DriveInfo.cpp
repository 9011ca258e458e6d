/*
 * Loads the header of each store drive into a list ordered from oldest to newest data, and steps
 * the writer through it: set by set around a drive's ring, then on to the next drive in the list.
 * The current and oldest drives are list indexes, not drive letters. NextOku changes positions in
 * memory, and the header writers put them on disk. A written header's file stays open until it is
 * flushed, so a caller can flush several together. There is no lock here, so callers must
 * serialise their use.
 */
#include "libs/store/DriveInfo.h"

#include <algorithm>
#include <cstring>

#include "libs/store/StoreFile.h"

using namespace oku::store;

namespace {

// A header whose ring cannot be walked is no store at all.
bool SaneHeader(const StoreDriveHeader& h) {
    // The positions are used modulo nCount and as ring offsets, so a zero count or a position
    // outside the ring must be refused before the header enters the list.
    return h.nCount > 0 && h.nCount <= kMaxSets && h.nOldest >= 0 && h.nOldest < h.nCount &&
           h.nCurrent >= 0 && h.nCurrent < h.nCount;
}

bool Older(const tagOkuInfo& a, const tagOkuInfo& b) {
    auto da = static_cast<uint32_t>(a.nLastDate), db = static_cast<uint32_t>(b.nLastDate);
    if (da != db) return da < db;
    return static_cast<uint32_t>(a.nLastTime) < static_cast<uint32_t>(b.nLastTime);
}

}  // namespace

CDriveInfo::CDriveInfo() = default;
CDriveInfo::~CDriveInfo() = default;

std::filesystem::path CDriveInfo::FilePath(int drive, std::string_view name) const {
    return StoreFilePath(m_Volumes, drive, m_Folder, name);
}

void CDriveInfo::InitDrive(const char* folder, int32_t mode, int32_t drive) {
    std::memset(m_Folder, 0, sizeof m_Folder);
    if (folder) std::strncpy(m_Folder, folder, sizeof m_Folder - 1);
    // A drive number out of range becomes -1, which stands for all usable drives.
    m_nDrive = drive >= 0 && drive < kDriveLetters ? drive : -1;
    m_Volumes = oku::store::Volumes();
    DetectUsableDrives(m_Volumes, m_Usable, m_nDrive >= 0);
    if (mode == 2) LoadOkuInformation();
}

void CDriveInfo::LoadOkuInformation() {
    m_nDriveCount = 0;
    m_nCurDrive = 0;
    m_nOldDrive = 0;
    std::memset(m_DriveList, 0, sizeof m_DriveList);
    for (int d = 0; d < kDriveLetters; ++d) {
        // A chosen drive is tried even if it was not detected as usable; the usable flags count
        // only when all drives are searched.
        if (m_nDrive >= 0 ? d != m_nDrive : !m_Usable[d]) continue;
        StoreFile f;
        StoreDriveHeader h{};
        if (!f.open(FilePath(d, "oku.inx"), StoreFile::kRead, StoreFile::kShareAll)) continue;
        if (!f.readAt(0, &h, kDriveHeaderWritten) || !SaneHeader(h)) continue;
        tagOkuInfo& e = m_DriveList[m_nDriveCount++];
        e.nDrive = d;
        // The header on disk matches the entry from nFull onwards; nDrive lies outside it and is
        // set from the letter instead.
        std::memcpy(&e.nFull, &h, kDriveHeaderWritten);
    }
    // Oldest first, so index 0 is the oldest drive. Drives with equal times keep their letter
    // order.
    std::stable_sort(m_DriveList, m_DriveList + m_nDriveCount, Older);
    // The newest drive that holds a real date is the current one. Drives never written are passed
    // over, and if there are no others the index stays 0.
    for (int i = m_nDriveCount - 1; i >= 0; --i) {
        if (m_DriveList[i].nLastDate != kNeverDate && m_DriveList[i].nLastDate != 0) {
            m_nCurDrive = i;
            break;
        }
    }
}

int CDriveInfo::FindOkuInx() {
    if (m_nDrive >= 0) return FindOkuInx(m_nDrive);
    for (int d = 0; d < kDriveLetters; ++d)
        if (m_Usable[d] && FindOkuInx(d)) return 1;
    return 0;
}

int CDriveInfo::FindOkuInx(int32_t drive) {
    if (drive < 0 || drive >= kDriveLetters) return 0;
    return FindExisting(StoreFilePath(m_Volumes, drive, m_Folder, "Oku.inx")) ? 1 : 0;
}

// For the whole ring the buffer needs room for nCount numbers of the current drive.
int CDriveInfo::Read_FileInx(uint16_t* buffer, int32_t single) {
    if (m_nDriveCount == 0 || !buffer) return 0;
    const tagOkuInfo& cur = m_DriveList[m_nCurDrive];
    if (single)
        return Read_FileInx(buffer, static_cast<uint8_t>(cur.nDrive), static_cast<uint16_t>(cur.nCurrent), 1);
    return Read_FileInx(buffer, static_cast<uint8_t>(cur.nDrive), 0, cur.nCount);
}

int CDriveInfo::Read_FileInx(uint16_t* buffer, uint8_t drive, uint16_t first, int32_t count) {
    if (!buffer || count < 0 || first + count > kMaxSets) return 0;
    StoreFile f;
    if (!f.open(FilePath(drive, "oku.inx"), StoreFile::kRead, StoreFile::kShareAll)) return 0;
    return f.readAt(RingOffset(first), buffer, sizeof(uint16_t) * static_cast<size_t>(count)) ? 1 : 0;
}

int CDriveInfo::Write_OkuInx(const SYSTEMTIME* time, int* cause) {
    return Write_OkuInx(m_nCurDrive, time, cause);
}

// WriteHeader leaves the file open in the drive's slot; this flushes and closes it at once, so it
// does not show up in UnflushedHeaders.
int CDriveInfo::Write_OkuInx(int32_t index, const SYSTEMTIME* time, int* cause) {
    if (!WriteHeader(index, time, cause)) return 0;
    StoreFile& f = m_Unflushed[m_DriveList[index].nDrive];
    const bool ok = f.sync();
    if (!ok && cause) *cause = f.cause();
    f.close();
    return ok ? 1 : 0;
}

int CDriveInfo::WriteHeader(int32_t index, const SYSTEMTIME* time, int* cause) {
    if (index < 0 || index >= m_nDriveCount) {
        if (cause) *cause = kCauseFileNotFound;
        return 0;
    }
    tagOkuInfo& cur = m_DriveList[index];
    // The entry takes the new time before the write, and keeps it if the write fails.
    if (time) {
        cur.nLastDate = DateNumber(*time);
        cur.nLastTime = TimeNumber(*time);
    }
    // There is one slot per drive letter, so a second write before the flush reuses the open file
    // instead of opening it again.
    StoreFile& f = m_Unflushed[cur.nDrive];
    bool ok = (f.isOpen() || f.open(FilePath(cur.nDrive, "oku.inx"), StoreFile::kReadWrite, StoreFile::kDenyWrite)) &&
              f.writeAt(0, &cur.nFull, kDriveHeaderWritten);
    // The cause is read before the close. Closing after a failure makes the next call open the
    // file afresh.
    if (!ok && cause) *cause = f.cause();
    if (!ok) f.close();
    return ok ? 1 : 0;
}

size_t CDriveInfo::UnflushedHeaders(StoreFile** files) {
    size_t n = 0;
    for (StoreFile& f : m_Unflushed)
        if (f.isOpen()) files[n++] = &f;
    return n;
}

// Call this after syncing the files from UnflushedHeaders: it only closes them, and the pointers
// handed out then refer to closed files.
void CDriveInfo::HeadersFlushed() {
    for (StoreFile& f : m_Unflushed) f.close();
}

int CDriveInfo::NextOku(const SYSTEMTIME* time, uint8_t overwrite, uint8_t* full, uint16_t* ring,
                        const StoreWindow& wnd) {
    if (m_nDriveCount == 0 || !full) return 4;
    tagOkuInfo* cur = &m_DriveList[m_nCurDrive];
    const int32_t n = cur->nCount;
    // On the last drive the store is full once the next set is the oldest: with nCurrent 4 and
    // nOldest 5, *full becomes 1.
    if (*full == 0 && IsLast(m_nCurDrive) && cur->nCurrent + 1 == cur->nOldest) *full = 1;
    // The ring's end was reached, so this drive is marked full, its header is written and the
    // writer goes on to the next drive in the list, wrapping to index 0.
    if (cur->nCurrent >= n - 1) {
        if (*full == 0 && IsLast(m_nCurDrive)) *full = 1;
        cur->nFull = 1;
        WriteHeader(m_nCurDrive, time, nullptr);
        int next = (m_nCurDrive + 1) % m_nDriveCount;
        if (wnd && m_nDriveCount > 1) wnd(WM_DRIVE_CHANGE, cur->nDrive, m_DriveList[next].nDrive);
        if (*full == 1 && overwrite == 0) return 4;
        m_nCurDrive = next;
        // Entering the oldest drive reuses its data, so the next one becomes the oldest: with
        // three drives, going from 2 to 0 moves the oldest from 0 to 1.
        if (m_nCurDrive == m_nOldDrive) m_nOldDrive = (m_nOldDrive + 1) % m_nDriveCount;
        cur = &m_DriveList[m_nCurDrive];
        if (cur->nFull == 1) cur->nOverwrite++;
        // Read after m_nCurDrive has changed, so the caller gets the new drive's ring.
        if (ring) Read_FileInx(ring, 0);
        // A drive with data restarts at set 0, which makes set 1 its oldest, or set 0 in a ring of
        // one. A never written drive keeps the positions from its header.
        if (cur->nLastDate != kNeverDate) {
            cur->nCurrent = 0;
            cur->nOldest = cur->nCount < 2 ? 0 : 1;
        }
    } else {
        int32_t next = (cur->nCurrent + 1) % n;
        // The set ahead holds this drive's oldest data: without overwrite, stop rather than reuse it.
        if (next == cur->nOldest && overwrite == 0) {
            *full = 1;
            return 4;
        }
        cur->nCurrent = next;
        // The set about to be reused was the oldest, so the oldest moves on: in a ring of 5, going
        // from 3 to 4 with nOldest 4 gives nOldest 0.
        if (next == cur->nOldest) cur->nOldest = (cur->nOldest + 1) % n;
    }
    cur->nFull = 0;
    return 1;
}

int CDriveInfo::CheckDiskFull() {
    if (m_nDriveCount == 0 || !IsLast(m_nCurDrive)) return 0;
    const tagOkuInfo& cur = m_DriveList[m_nCurDrive];
    // Before the first overwrite the drive is full when its last set is marked full; later, when
    // the next set in the ring is the oldest.
    if (cur.nOverwrite == 0) return cur.nFull == 1 && cur.nCurrent == cur.nCount - 1 ? 1 : 0;
    return (cur.nCurrent + 1) % cur.nCount == cur.nOldest ? 1 : 0;
}

int CDriveInfo::Compare_DriveTime(int32_t a, int32_t b) {
    if (a < 0 || b < 0 || a >= m_nDriveCount || b >= m_nDriveCount) return 0;
    if (Older(m_DriveList[a], m_DriveList[b])) return -1;
    return Older(m_DriveList[b], m_DriveList[a]) ? 1 : 0;
}

void CDriveInfo::Change_DriveTime(int32_t a, int32_t b) {
    if (a < 0 || b < 0 || a >= m_nDriveCount || b >= m_nDriveCount) return;
    // The current and oldest indexes are not adjusted, so they refer to whichever entry now stands
    // at their position.
    std::swap(m_DriveList[a], m_DriveList[b]);
}

// Steps back through the list with wrap-around: current 0 of 3 drives gives 2. The oldest drive
// has none before it, hence -1.
int CDriveInfo::GetPreOku() const {
    if (m_nCurDrive == m_nOldDrive) return -1;
    return m_nCurDrive == 0 ? m_nDriveCount - 1 : m_nCurDrive - 1;
}

tagOkuInfo CDriveInfo::GetOkuInfo(int32_t index) const {
    if (index < 0 || index >= m_nDriveCount) return tagOkuInfo{};
    return m_DriveList[index];
}

tagOkuInfo CDriveInfo::GetDriveOkuInfo(int32_t drive) const {
    for (int i = 0; i < m_nDriveCount; ++i)
        if (m_DriveList[i].nDrive == drive) return m_DriveList[i];
    return tagOkuInfo{};
}

void CDriveInfo::GetDriveState(uint8_t* state) const {
    if (state) std::memcpy(state, m_Usable, sizeof m_Usable);
}

void CDriveInfo::GetTotalCount(uint32_t* used, uint32_t* total) const {
    uint32_t u = 0, t = 0;
    for (int i = 0; i < m_nDriveCount; ++i) {
        const tagOkuInfo& e = m_DriveList[i];
        t += static_cast<uint32_t>(e.nCount);
        if (i < m_nCurDrive) {
            u += static_cast<uint32_t>(e.nCount);
        } else if (i == m_nCurDrive) {
            u += static_cast<uint32_t>(e.nCurrent + 1);
            // The ring has wrapped, so the sets from the oldest to the end count too: nCount 10,
            // nCurrent 3 and nOldest 5 give 4 + 5 = 9.
            if (e.nCurrent < e.nOldest) u += static_cast<uint32_t>(e.nCount - e.nOldest);
        }
    }
    if (used) *used = u;
    if (total) *total = t;
}
