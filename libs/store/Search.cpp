// CSearch: opening a store, drive order, ring tables and set times.
#include "libs/store/Search.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/LocalTime.h"

using namespace oku::store;

namespace {

// Orders drive entries by the date and then the time of their last write, compared as unsigned
// numbers. Entries with equal stamps count as neither older, so the stable sort in
// LoadOkuInformation leaves them in drive-letter order.
bool Older(const tagOkuInfo& a, const tagOkuInfo& b) {
    auto da = static_cast<uint32_t>(a.nLastDate), db = static_cast<uint32_t>(b.nLastDate);
    if (da != db) return da < db;
    return static_cast<uint32_t>(a.nLastTime) < static_cast<uint32_t>(b.nLastTime);
}

// The ring of a drive header can be walked.
bool SaneHeader(const StoreDriveHeader& h) {
    // The walking methods take remainders by nCount and index rings with nOldest and nCurrent, so
    // a header must pass here before it enters the drive list. The upper bound also limits how
    // much a ring table can allocate.
    return h.nCount > 0 && h.nCount <= kMaxSets && h.nOldest >= 0 && h.nOldest < h.nCount &&
           h.nCurrent >= 0 && h.nCurrent < h.nCount;
}

// Tells a drive without a store, which a load skips, from a drive that failed to open, which ends
// the load.
bool Missing(const StoreFile& f) {
    return f.cause() == kCauseFileNotFound || f.cause() == kCauseBadPath;
}

// Reads and checks a drive's header: 1 read, 0 no store there, -1 a header that breaks the format
// (`error` says why), -2 a file error (in `f`).
int ReadDriveHeader(const oku::VolumeTable& volumes, int drive, const char* folder, StoreFile& f,
                    StoreDriveHeader& h, std::string& error) {
    std::filesystem::path path = StoreFilePath(volumes, drive, folder, "oku.inx");
    if (path.empty()) return 0;
    if (!f.open(path, StoreFile::kRead, StoreFile::kShareAll)) return Missing(f) ? 0 : -2;
    // Only the first kDriveHeaderWritten bytes come from the file; clearing first keeps whatever
    // follows them in the struct at its default.
    h = StoreDriveHeader{};
    if (!f.readAt(0, &h, kDriveHeaderWritten)) {
        if (f.cause() != kCauseEndOfFile) return -2;
        error = "drive header cut short in " + path.string();
        return -1;
    }
    // A drive never written passes with its counts unchecked, so a result of 1 does not prove the
    // ring can be walked. LoadOkuInformation drops such drives by date, and GetDriveTime runs
    // SaneHeader again.
    if (h.nLastDate != kNeverDate && !SaneHeader(h)) {
        char text[160];
        std::snprintf(text, sizeof text, "bad drive header (sets %d, oldest %d, current %d) in ", h.nCount,
                      h.nOldest, h.nCurrent);
        error = text + path.string();
        return -1;
    }
    return 1;
}

}  // namespace

CSearch::CSearch() : m_Cells(oku::makeZeroed<Cell>(kReasonMapSize)), m_Reason(kReasonMapSize) {
    if (!m_Cells) throw std::bad_alloc();
    m_Volumes = Volumes();
    DetectUsableDrives(m_Volumes, m_Usable, true);
}

CSearch::~CSearch() = default;

std::filesystem::path CSearch::FilePath(int drive, std::string_view name) const {
    return StoreFilePath(m_Volumes, drive, m_Folder, name);
}

void CSearch::ClearError() {
    m_LastError[0] = 0;
    m_nLastCause = 0;
}

// Returns the result code so a caller can record the failure and leave in one statement. A cause
// of 0 becomes kCauseGeneric, so a recorded error never carries the cause of no error.
int CSearch::FileError(const StoreFile& f) {
    std::snprintf(m_LastError, sizeof m_LastError, "%s", f.errorText().c_str());
    m_nLastCause = f.cause() ? f.cause() : kCauseGeneric;
    return SEARCH_FILE_ERROR;
}

// For contents that break the format, where the file calls themselves succeeded or gave no useful
// cause; the caller supplies the text.
int CSearch::BadStore(const std::string& what, int cause) {
    std::snprintf(m_LastError, sizeof m_LastError, "%s", what.c_str());
    m_nLastCause = cause;
    return SEARCH_FILE_ERROR;
}

void CSearch::GetLastError(char* text, int* cause) const {
    if (text) std::snprintf(text, 256, "%s", m_LastError);
    if (cause) *cause = m_nLastCause;
}

// Marks the set closed by setting list to kNoList, which open() tests. The read-ahead buffer keeps
// its memory, but a size of 0 makes its window empty, so bytes of the old set cannot be served for
// the next one.
void CSearch::CloseSet(SetState& s) {
    s.dat.close();
    s.list = kNoList;
    s.position = -1;
    s.drive = -1;
    s.header = tagFileHeader{};
    s.info = tagFileInfo{};
    s.entries.clear();
    s.cursor = 0;
    s.datSize = 0;
    s.datPos = 0;
    s.aheadAt = s.aheadSize = 0;
    s.lastStart = s.lastEnd = -1;
}

// Both sets refer to the drive list by index, so they must go before that list is rebuilt or the
// folder changes.
void CSearch::ForgetSets() {
    CloseSet(m_Open);
    CloseSet(m_Key);
    m_bKeyFromKeySet = false;
}

// Changes settings without loading. FilePath uses the new folder at once while the drive list
// stays as last loaded, so LoadOkuInformation has to follow a change of folder or drive.
int CSearch::SetBaseInfo(uint32_t mask, void*, const char* folder, int32_t drive, uint8_t soundMode,
                         uint8_t option) {
    if ((mask & SEARCH_SET_FOLDER) && folder) {
        std::memset(m_Folder, 0, sizeof m_Folder);
        std::strncpy(m_Folder, folder, sizeof m_Folder - 1);
    }
    // A drive outside the letters becomes -1, which makes LoadOkuInformation take the usable
    // drives instead of a single one.
    if (mask & SEARCH_SET_DRIVE) m_nDrive = drive >= 0 && drive < kDriveLetters ? drive : -1;
    if (mask & SEARCH_SET_SOUND) m_nSoundMode = soundMode;
    if (mask & SEARCH_SET_OPTION) m_nOption = option;
    ForgetSets();
    return SEARCH_OK;
}

int CSearch::FindOkuInx() {
    for (int d = 0; d < kDriveLetters; ++d)
        if (m_Usable[d] && FindOkuInx(d)) return 1;
    return 0;
}

// Tests existence alone, without reading the header, so 1 does not promise that the store will
// load. It asks for the volumes afresh and therefore works before a load.
int CSearch::FindOkuInx(int32_t drive) {
    if (drive < 0 || drive >= kDriveLetters) return 0;
    std::filesystem::path p = StoreFilePath(Volumes(), drive, m_Folder, "Oku.inx");
    return !p.empty() && FindExisting(p) ? 1 : 0;
}

// Copies ring slots as stored: slot order, not chronological order, and without checking the
// header. The buffer must have room for `count` numbers. A missing file and a read error both give
// 0.
int CSearch::Read_FileInx(const char* folder, uint16_t* buffer, uint8_t drive, uint16_t first,
                          int32_t count) {
    if (!buffer || !folder || drive >= kDriveLetters || count < 0 || first + count > kMaxSets) return 0;
    StoreFile f;
    std::filesystem::path path = StoreFilePath(Volumes(), drive, folder, "oku.inx");
    if (path.empty() || !f.open(path, StoreFile::kRead, StoreFile::kShareAll)) return 0;
    return f.readAt(RingOffset(first), buffer, sizeof(uint16_t) * static_cast<size_t>(count)) ? 1 : 0;
}

// Goes from the header to the ring, which turns the oldest and current positions into file
// numbers, and then to those sets' records in info.inx. The two outputs are written only on
// success.
int CSearch::GetDriveTime(const char* folder, uint8_t drive, SYSTEMTIME& first, SYSTEMTIME& last) {
    if (!folder || drive >= kDriveLetters) return 0;
    oku::VolumeTable volumes = Volumes();
    StoreFile f;
    StoreDriveHeader h{};
    std::string error;
    if (ReadDriveHeader(volumes, drive, folder, f, h, error) != 1 || !SaneHeader(h)) return 0;
    uint16_t oldest = 0, current = 0;
    if (!f.readAt(RingOffset(h.nOldest), &oldest, sizeof oldest) ||
        !f.readAt(RingOffset(h.nCurrent), &current, sizeof current))
        return 0;
    StoreFile info;
    std::filesystem::path path = StoreFilePath(volumes, drive, folder, "info.inx");
    Info2Record a{}, b{};
    if (path.empty() || !info.open(path, StoreFile::kRead, StoreFile::kShareAll) ||
        !info.readAt(IndexInfoOffset(oldest) + kInfoTimesOffset, &a, sizeof a) ||
        !info.readAt(IndexInfoOffset(current) + kInfoTimesOffset, &b, sizeof b))
        return 0;
    first = a.first;
    last = b.last;
    return 1;
}

// A failed load leaves no store behind, so later calls see nothing rather than half a store.
int CSearch::LoadFailure(int result) {
    // With a count of 0, InRange refuses any list index.
    m_nDriveCount = 0;
    for (auto& r : m_Ring) r.clear();
    for (auto& t : m_Times) t.clear();
    return result;
}

// The first and last time of one set from the time source (info2.inx record or info.inx bytes 8 to
// 39). A record beyond the end of the file reads as an empty set. `f` stays open for the next call.
bool CSearch::ReadSetTimes(bool info2, int drive, uint16_t file, Info2Record& times, StoreFile& f) {
    times = Info2Record{};
    // Once `f` is open the drive and the source are no longer looked at, so one StoreFile must
    // serve a single drive and a single time source.
    if (!f.isOpen() &&
        !f.open(FilePath(drive, info2 ? "info2.inx" : "info.inx"), StoreFile::kRead, StoreFile::kShareAll))
        return false;
    int64_t at = info2 ? Info2Offset(file) : IndexInfoOffset(file) + kInfoTimesOffset;
    if (!f.readAt(at, &times, sizeof times)) {
        // A short read may have filled part of the record, so it is cleared again before it passes
        // as an empty set.
        times = Info2Record{};
        return f.cause() == kCauseEndOfFile;
    }
    return true;
}

// The steps depend on each other: headers give the order, rings give the file numbers
// SplitNewestDrive needs, and the split must come before LoadTimeTables because times are kept by
// list entry while rings are kept by drive.
int CSearch::LoadOkuInformation(SYSTEMTIME* last) {
    ForgetSets();
    ClearError();
    m_nDriveCount = 0;
    ClearMaps();
    // Both times start at the present and keep that value when no store is found or the load fails
    // early.
    m_FirstRecorded = m_LastRecorded = oku::localTime();
    for (auto& r : m_Ring) r.clear();
    for (auto& t : m_Times) t.clear();
    m_Volumes = Volumes();

    // Drive headers; drives never written take no part.
    for (int d = 0; d < kDriveLetters; ++d) {
        // A drive chosen through SetBaseInfo is tried even if it is not marked usable; a missing
        // store there is simply skipped.
        if (m_nDrive >= 0 ? d != m_nDrive : !m_Usable[d]) continue;
        StoreFile f;
        StoreDriveHeader h{};
        std::string error;
        int r = ReadDriveHeader(m_Volumes, d, m_Folder, f, h, error);
        if (r == -2) return LoadFailure(FileError(f));
        if (r == -1) return LoadFailure(BadStore(error));
        if (r == 0 || h.nLastDate == kNeverDate) continue;
        tagOkuInfo& e = m_DriveList[m_nDriveCount++];
        e.nDrive = d;
        // Copies the header in one block, so the fields of tagOkuInfo from nFull on must keep the
        // layout of StoreDriveHeader.
        std::memcpy(&e.nFull, &h, kDriveHeaderWritten);
    }

    // Set times come from info2.inx when every store drive has one; otherwise from info.inx, which every
    // drive has (a store copied together from drives of different ages may lack some info2.inx).
    int withInfo2 = 0;
    for (int i = 0; i < m_nDriveCount; ++i)
        if (FindExisting(FilePath(m_DriveList[i].nDrive, "info2.inx"))) ++withInfo2;
    m_bUseInfo2 = withInfo2 == m_nDriveCount;

    std::stable_sort(m_DriveList, m_DriveList + m_nDriveCount, Older);

    for (int i = 0; i < m_nDriveCount; ++i) {
        const tagOkuInfo& e = m_DriveList[i];
        std::vector<uint16_t>& ring = m_Ring[e.nDrive];
        ring.assign(static_cast<size_t>(e.nCount), 0);
        StoreFile f;
        if (!f.open(FilePath(e.nDrive, "oku.inx"), StoreFile::kRead, StoreFile::kShareAll) ||
            !f.readAt(RingOffset(0), ring.data(), ring.size() * sizeof(uint16_t)))
            return LoadFailure(FileError(f));
    }
    if (m_nDriveCount == 0) return SEARCH_NO_STORE;

    if (int r = SplitNewestDrive(m_bUseInfo2); r != SEARCH_OK) return LoadFailure(r);
    if (int r = LoadTimeTables(m_bUseInfo2); r != SEARCH_OK) return LoadFailure(r);

    m_FirstRecorded = Times(0, m_DriveList[0].nOldest).first;
    // The newest set may still be empty: then the set before it holds the newest recordings.
    SetRef newest{m_nDriveCount - 1, m_DriveList[m_nDriveCount - 1].nCurrent};
    // Steps back one set at most. If there is no earlier set, PreviousSet leaves the reference
    // alone and the empty time is then refused below, so m_LastRecorded stays at the time of the
    // load.
    if (Times(newest.list, newest.position).first.wYear == 0) PreviousSet(newest);
    const SYSTEMTIME& t = Times(newest.list, newest.position).last;
    if (IsReadableFrameTime(t)) m_LastRecorded = t;
    if (last) *last = m_LastRecorded;
    return SEARCH_OK;
}

// The newest drive's ring may have wrapped within the drive while other drives were written after its
// tail (the sets from the oldest position to N - 1): then the tail goes into the drive order as an
// entry of its own, just above the newest drive entry older than it.
int CSearch::SplitNewestDrive(bool info2) {
    const int top = m_nDriveCount - 1;
    tagOkuInfo newest = m_DriveList[top];
    // Only a ring whose current position lies before its oldest has a tail to split off. With 10
    // sets, oldest 6 and current 3, the tail is positions 6 to 9 and the newer part starts at 0.
    if (newest.nFull == 1 || newest.nOldest == 0 || newest.nCurrent >= newest.nOldest) return SEARCH_OK;
    StoreFile f;
    Info2Record tail{};
    if (!ReadSetTimes(info2, newest.nDrive, m_Ring[newest.nDrive][static_cast<size_t>(newest.nCount - 1)],
                      tail, f))
        return FileError(f);
    const auto date = static_cast<uint32_t>(DateNumber(tail.last));
    const auto time = static_cast<uint32_t>(TimeNumber(tail.last));
    // Walks down past the drives written at or after the end of the tail; `below` stops at the
    // first older one, or at -1 when there is none.
    int below = top - 1;
    while (below >= 0) {
        auto d = static_cast<uint32_t>(m_DriveList[below].nLastDate);
        auto t = static_cast<uint32_t>(m_DriveList[below].nLastTime);
        if (d < date || (d == date && t < time)) break;
        --below;
    }
    // Nothing was written between the two parts, so the drive stays one entry and its ring is
    // walked across the wrap. A store on a single drive ends here too, with -1 on both sides.
    if (below == top - 1) return SEARCH_OK;
    // Moves from the top down so that no entry is overwritten before it is copied. The list has
    // one slot more than there are drive letters, which is the room this needs.
    for (int i = top; i > below; --i) m_DriveList[i + 1] = m_DriveList[i];
    tagOkuInfo& split = m_DriveList[below + 1];
    split = newest;
    // In the example the tail entry becomes 6 to 9 and the moved newest entry becomes 0 to 3. Both
    // keep nCount and the drive, so they share one ring table.
    split.nCurrent = newest.nCount - 1;
    split.nLastDate = static_cast<int32_t>(date);
    split.nLastTime = static_cast<int32_t>(time);
    m_DriveList[top + 1].nOldest = 0;
    ++m_nDriveCount;
    return SEARCH_OK;
}

int CSearch::LoadTimeTables(bool info2) {
    for (int i = 0; i < m_nDriveCount; ++i) {
        const tagOkuInfo& e = m_DriveList[i];
        // Sized for the whole ring so that a ring position indexes it directly; positions outside
        // the entry's span stay empty.
        m_Times[i].assign(static_cast<size_t>(e.nCount), Info2Record{});
        const std::vector<uint16_t>& ring = m_Ring[e.nDrive];
        const int32_t span = Span(i);
        StoreFile f;
        if (info2) {
            // One read for the drive, as far as the highest file number in use.
            uint32_t highest = 0;
            for (int32_t k = 0; k < span; ++k)
                highest = std::max<uint32_t>(highest, ring[static_cast<size_t>(PositionAt(i, k))]);
            // Indexed by file number, not ring position. File numbers are 16 bits wide, so this
            // holds at most 65536 records.
            std::vector<Info2Record> records(highest + 1);
            if (!f.open(FilePath(e.nDrive, "info2.inx"), StoreFile::kRead, StoreFile::kShareAll))
                return FileError(f);
            const int64_t size = f.size();
            if (size < 0) return FileError(f);
            // Counts whole records only. If the highest file number is 7 but the file holds 5
            // records, files 5 to 7 keep zeroed times and read as empty sets.
            const size_t have = std::min<size_t>(records.size(), static_cast<size_t>(size / kInfo2Size));
            if (have > 0 && !f.readAt(0, records.data(), have * kInfo2Size)) return FileError(f);
            for (int32_t k = 0; k < span; ++k) {
                const auto pos = static_cast<size_t>(PositionAt(i, k));
                m_Times[i][pos] = records[ring[pos]];
            }
        } else {
            for (int32_t k = 0; k < span; ++k) {
                const auto pos = static_cast<size_t>(PositionAt(i, k));
                // `f` is declared per drive, so info.inx is opened on the first pass and reused
                // for the rest of the span.
                if (!ReadSetTimes(false, e.nDrive, ring[pos], m_Times[i][pos], f)) return FileError(f);
            }
        }
    }
    return SEARCH_OK;
}

// --- walking the store --------------------------------------------------------------------------------

int32_t CSearch::Span(int list) const {
    // Counts the sets from oldest to current, both included. With 10 sets, oldest 6 and current 3,
    // this is (3 - 6 + 10) % 10 + 1 = 8; adding nCount keeps the remainder from going negative.
    const tagOkuInfo& e = m_DriveList[list];
    return (e.nCurrent - e.nOldest + e.nCount) % e.nCount + 1;
}

int32_t CSearch::PositionAt(int list, int32_t k) const {
    // In the same ring k = 5 gives (6 + 5) % 10 = 1.
    const tagOkuInfo& e = m_DriveList[list];
    return (e.nOldest + k) % e.nCount;
}

bool CSearch::InRange(int list, int32_t position) const {
    if (list < 0 || list >= m_nDriveCount) return false;
    const tagOkuInfo& e = m_DriveList[list];
    if (position < 0 || position >= e.nCount) return false;
    // Compares distances from the oldest set, which works whether or not the ring has wrapped.
    // With oldest 6 and current 3 of 10, position 2 is 6 steps on and within the 7 allowed, while
    // position 5 is 9 steps on and refused.
    return (position - e.nOldest + e.nCount) % e.nCount <= (e.nCurrent - e.nOldest + e.nCount) % e.nCount;
}

uint16_t CSearch::FileNumber(int list, int32_t position) const {
    // Makes no check of its own, so the list and position must already be known to lie in range.
    return m_Ring[m_DriveList[list].nDrive][static_cast<size_t>(position)];
}

bool CSearch::NextSet(SetRef& ref) const {
    const tagOkuInfo& e = m_DriveList[ref.list];
    // The end of the entry is tested before the wrap, as the slot after the current set holds
    // older data or none. The two parts of a split drive are separate entries, so the walk visits
    // the drives between them. At the newest set the reference is left unchanged.
    if (ref.position == e.nCurrent) {
        if (ref.list + 1 >= m_nDriveCount) return false;
        ref.list += 1;
        ref.position = m_DriveList[ref.list].nOldest;
    } else {
        ref.position = (ref.position + 1) % e.nCount;
    }
    return true;
}

bool CSearch::PreviousSet(SetRef& ref) const {
    const tagOkuInfo& e = m_DriveList[ref.list];
    // Mirrors NextSet: leaving an entry at its oldest set lands on the current set of the entry
    // before, and the oldest set of the store gives false with the reference unchanged.
    if (ref.position == e.nOldest) {
        if (ref.list == 0) return false;
        ref.list -= 1;
        ref.position = m_DriveList[ref.list].nCurrent;
    } else {
        ref.position = ref.position == 0 ? e.nCount - 1 : ref.position - 1;
    }
    return true;
}

uint8_t CSearch::Masked(uint8_t flags) const {
    // Keeps the flags that the sound mode asks for: mode 0 drops the sound bit, mode 1 keeps
    // nothing else, and other modes pass all of them. A result of 0 means there is nothing of the
    // wanted kind.
    switch (m_nSoundMode) {
        case 0:
            return flags & static_cast<uint8_t>(~kSoundFlag);
        case 1:
            return flags & kSoundFlag;
        default:
            return flags;
    }
}
