// CSearch: frame lookup by time and place, stepping, key-frame chains and sound.
#include <sys/uio.h>

#include <algorithm>
#include <cstring>

#include "libs/store/Search.h"
#include "platform/LocalTime.h"
#include "platform/Log.h"

using namespace oku::store;

namespace {

constexpr int kMinutesPerDay = 1440;

// Descriptor fields a frame read depends on.
bool ReadableEntry(const tagFrameInfo& e) {
    return IsReadableFrameTime(e.time) && e.nCamera < kCameras && e.nLength >= 0 &&
           e.nLength <= kDataBytesPerDat;
}

// Keys of the time searches: each packs a time into one number ordered like the time.
uint64_t RangeKey(const SYSTEMTIME& t) {
    return t.wMinute + t.wHour * 64ull + t.wDay * 2048ull + t.wMonth * 131072ull + t.wYear * 2097152ull;
}
uint64_t DayKey(const SYSTEMTIME& t) {
    return t.wDay + t.wMonth * 256ull + t.wYear * 4096ull;
}
uint64_t HourKey(const SYSTEMTIME& t) {
    return t.wHour + t.wDay * 32ull + t.wMonth * 2048ull + t.wYear * 32768ull;
}
uint64_t SlotKey(const SYSTEMTIME& t) {
    return t.wMinute / 5 + t.wHour * 64ull + t.wDay * 2048ull + t.wMonth * 131072ull + t.wYear * 2097152ull;
}

SYSTEMTIME Make(uint16_t year, uint16_t month, uint16_t day, uint16_t hour = 0, uint16_t minute = 0) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    return t;
}

}  // namespace

// --- sets ---------------------------------------------------------------------------------------------

// Opens a set and loads its index as it stands now; the reader sees the set so until it is reopened.
// An index cut short gives the entries it still holds. A ring may name one set at several positions:
// an index already loaded serves them all.
int CSearch::OpenSet(SetState& s, uint8_t list, int32_t position) {
    if (s.open() && s.list == list && s.position == position) return SEARCH_OK;
    if (!InRange(list, position)) {
        CloseSet(s);
        return BadStore("no such file set");
    }
    const int drive = m_DriveList[list].nDrive;
    const uint16_t file = FileNumber(list, position);
    const SetState& other = &s == &m_Open ? m_Key : m_Open;
    const bool mine = s.open() && s.drive == drive && s.file == file;
    const bool theirs = !mine && other.open() && other.drive == drive && other.file == file;
    if (theirs) {
        CloseSet(s);
        s.header = other.header;
        s.info = other.info;
        s.entries = other.entries;
        if (!s.dat.open(FilePath(drive, SetFileName(file, "dat")), StoreFile::kRead, StoreFile::kShareAll)) {
            const int r = FileError(s.dat);
            CloseSet(s);
            return r;
        }
        s.datSize = s.dat.size();
    } else if (!mine) {
        CloseSet(s);
        if (const int r = LoadSet(s, drive, file); r != SEARCH_OK) return r;
    }
    s.list = list;
    s.position = position;
    s.drive = drive;
    s.file = file;
    s.cursor = 0;
    s.datPos = kFirstRecordOffset;
    return SEARCH_OK;
}

// Reads a set's index and opens its data file.
int CSearch::LoadSet(SetState& s, int drive, uint16_t file) {
    const std::filesystem::path idxPath = FilePath(drive, SetFileName(file, "idx"));
    StoreFile idx;
    iovec head[2] = {{&s.header, sizeof s.header}, {&s.info, sizeof s.info}};
    if (!idx.open(idxPath, StoreFile::kRead, StoreFile::kShareAll) || !idx.readvAt(0, head, 2)) {
        const int r = FileError(idx);
        CloseSet(s);
        return r;
    }
    if (s.info.nCount < 0 || s.info.nCount > kEntriesPerIdx) {
        CloseSet(s);
        return BadStore("bad entry count in " + idxPath.string());
    }
    const int64_t size = idx.size();
    if (size < 0) {
        const int r = FileError(idx);
        CloseSet(s);
        return r;
    }
    const int64_t held = std::max<int64_t>(0, (size - kFirstRecordOffset) / kEntrySize);
    s.entries.resize(static_cast<size_t>(std::min<int64_t>(s.info.nCount, held)));
    if (!s.entries.empty() &&
        !idx.readAt(EntryOffset(0), s.entries.data(), s.entries.size() * sizeof(tagFrameInfo))) {
        const int r = FileError(idx);
        CloseSet(s);
        return r;
    }
    if (held < s.info.nCount) {
        ShortSet cut;
        cut.missing = static_cast<int32_t>(s.info.nCount - held);
        if (!s.entries.empty()) cut.after = s.entries.back().time;
        cut.newest = s.info.newest.time;
        m_ShortSets[{drive, file}] = cut;
        OKU_LOG_ERROR("store", "%s holds %lld of the %d entries its header counts", idxPath.c_str(),
                      static_cast<long long>(held), s.info.nCount);
    } else {
        m_ShortSets.erase({drive, file});
    }
    if (!s.dat.open(FilePath(drive, SetFileName(file, "dat")), StoreFile::kRead, StoreFile::kShareAll)) {
        const int r = FileError(s.dat);
        CloseSet(s);
        return r;
    }
    s.datSize = s.dat.size();
    return SEARCH_OK;
}

uint64_t CSearch::EntriesMissing(const SYSTEMTIME& from, const SYSTEMTIME& to) const {
    uint64_t n = 0;
    for (const auto& [key, cut] : m_ShortSets) {
        // A header without a newest time may hide frames anywhere after the last entry.
        const bool beforeFrom = cut.newest.wYear != 0 && oku::compareTime(cut.newest, from) < 0;
        const bool afterTo = cut.after.wYear != 0 && oku::compareTime(cut.after, to) > 0;
        if (!beforeFrom && !afterTo) n += static_cast<uint64_t>(cut.missing);
    }
    return n;
}

int CSearch::OpenDatFile(uint8_t list, uint32_t position) {
    if (position > static_cast<uint32_t>(kMaxSets)) return 0;
    const bool same =
        m_Open.open() && m_Open.list == list && m_Open.position == static_cast<int32_t>(position);
    if (same) return 1;
    m_bKeyFromKeySet = false;
    return OpenSet(m_Open, list, static_cast<int32_t>(position)) == SEARCH_OK ? 1 : 0;
}

// 1 the next or previous set in chronological order is open, 0 the store ends there (or nothing is
// open), 3 it could not be opened.
int CSearch::MoveSet(uint8_t direction) {
    if (!m_Open.open()) return 0;
    SetRef ref{m_Open.list, m_Open.position};
    if (!(direction ? NextSet(ref) : PreviousSet(ref))) return 0;
    m_bKeyFromKeySet = false;
    return OpenSet(m_Open, static_cast<uint8_t>(ref.list), ref.position);
}

int CSearch::OpenNextDatFile(uint8_t direction) {
    return MoveSet(direction) == SEARCH_OK ? 1 : 0;
}

int CSearch::OpenKeyFile() {
    if (!m_Open.open()) return 0;
    SetRef ref{m_Open.list, m_Open.position};
    if (!PreviousSet(ref)) return 0;
    return OpenSet(m_Key, static_cast<uint8_t>(ref.list), ref.position) == SEARCH_OK ? 1 : 0;
}

CSearch::Place CSearch::Here() const {
    return Place{m_Open.list, m_Open.position, m_Open.cursor};
}

void CSearch::GoTo(const Place& p) {
    if (p.list == kNoList) {
        CloseSet(m_Open);
        return;
    }
    if (OpenSet(m_Open, p.list, p.position) == SEARCH_OK)
        m_Open.cursor = std::clamp(p.entry, 0, m_Open.count());
}

// The entry after (forward) or before (back) the cursor, crossing into the next or previous set: 1,
// 9 at the end of the store, 3 when a set could not be opened. After it the cursor is just after the
// entry returned, whichever way it went; `newSet` tells that the entry came from a newly opened set.
int CSearch::Step(uint8_t direction, tagFrameInfo& e, bool& newSet) {
    newSet = false;
    if (!m_Open.open()) return SEARCH_END;
    if (direction) {
        while (m_Open.cursor >= m_Open.count()) {
            const int r = MoveSet(1);
            if (r != SEARCH_OK) return r == 0 ? SEARCH_END : r;
            newSet = true;
        }
        e = m_Open.entries[static_cast<size_t>(m_Open.cursor++)];
        return SEARCH_OK;
    }
    if (m_Open.cursor >= 2) {
        m_Open.cursor = std::min(m_Open.cursor, m_Open.count() + 1) - 1;
        e = m_Open.entries[static_cast<size_t>(m_Open.cursor - 1)];
        return SEARCH_OK;
    }
    do {
        const int r = MoveSet(0);
        if (r != SEARCH_OK) return r == 0 ? SEARCH_END : r;
        newSet = true;
    } while (m_Open.count() == 0);
    m_Open.cursor = m_Open.count();
    e = m_Open.entries[static_cast<size_t>(m_Open.cursor - 1)];
    return SEARCH_OK;
}

// Callers step with the same limit many times over: it is converted once for each value it takes.
const SYSTEMTIME& CSearch::LimitTime(std::time_t limit) {
    if (!m_bLimitKnown || limit != m_LimitValue) {
        m_LimitTime = oku::toSystemTime(limit);
        m_LimitValue = limit;
        m_bLimitKnown = true;
    }
    return m_LimitTime;
}

bool CSearch::PastLimit(uint8_t direction, const SYSTEMTIME& t, const SYSTEMTIME& limit) const {
    const int c = oku::compareTime(t, limit);
    return direction ? c > 0 : c < 0;
}

// Stopping a step: the cursor goes back the other way to the caller's current frame (the camera's
// frame at that time), so that the next step in either direction continues from it. The entry last
// read counts first (a step that found nothing has not moved); entries beyond that time on the far
// side bound the search, and without the frame the cursor returns to where the step began. Always 9.
int CSearch::StopAt(uint8_t direction, const tagFrameInfo& current, const Place& start) {
    if (!ReadableEntry(current)) {
        GoTo(start);
        return SEARCH_END;
    }
    const uint8_t back = direction ? 0 : 1;
    // 1 the entry is the frame, 0 go on, -1 the search has passed it.
    auto test = [&](const tagFrameInfo& e) {
        if (!IsReadableFrameTime(e.time)) return 0;
        const int c = oku::compareTime(e.time, current.time);
        const bool reached = back ? c >= 0 : c <= 0;
        if (reached && e.nCamera == current.nCamera) return 1;
        return reached && c != 0 ? -1 : 0;
    };
    if (m_Open.open() && m_Open.cursor >= 1 && m_Open.cursor <= m_Open.count() &&
        test(m_Open.entries[static_cast<size_t>(m_Open.cursor - 1)]) == 1)
        return SEARCH_END;
    for (;;) {
        tagFrameInfo e;
        bool newSet = false;
        if (Step(back, e, newSet) != SEARCH_OK) break;
        const int t = test(e);
        if (t == 1) return SEARCH_END;
        if (t < 0) break;
    }
    GoTo(start);
    return SEARCH_END;
}

// --- reading frames -----------------------------------------------------------------------------------

int CSearch::ReadRecord(SetState& s, const tagFrameInfo& e, CFrameData* frame, uint8_t soundMode) {
    if (!ReadableEntry(e)) return SEARCH_NO_FRAME;
    const int64_t side = s.header.nVersion > 2 ? kSideBlocksSize : 0;
    const bool sound = e.wSound == 1;
    const int64_t size = side + e.nLength + (sound ? kSoundBlockSize : 0);
    if (e.nOffset < kFirstRecordOffset || e.nOffset + size > kDatFileSize) return SEARCH_NO_FRAME;
    if (!s.dat.isOpen()) return BadStore("no file set is open");
    if (!frame) {
        s.datPos = e.nOffset + size;
        return SEARCH_OK;
    }
    // A record beyond the end of the file is not read (nor its buffer grown for it).
    if (e.nOffset + size > s.datSize && (s.datSize = s.dat.size()) < e.nOffset + size) {
        if (s.datSize < 0) return FileError(s.dat);
        return BadStore("frame beyond the end of " + FilePath(s.drive, SetFileName(s.file, "dat")).string(),
                        kCauseEndOfFile);
    }
    const auto length = static_cast<uint32_t>(e.nLength);
    if (!frame->AllocBuffer(length)) return SEARCH_NO_FRAME;
    iovec parts[4];
    int n = 0;
    if (side) {
        parts[n++] = {frame->m_SideBlock1, kSideBlockSize};
        parts[n++] = {frame->m_SideBlock2, kSideBlockSize};
    } else {
        std::memset(frame->m_SideBlock1, 0, sizeof frame->m_SideBlock1);
        std::memset(frame->m_SideBlock2, 0, sizeof frame->m_SideBlock2);
    }
    const bool payload = soundMode != 1;
    const bool withSound = sound && soundMode != 0;
    bool ok = true;
    if (payload) {
        parts[n++] = {frame->GetDataBuff(), length};
        if (withSound) parts[n++] = {frame->GetSoundBuff(), kSoundBlockSize};
        ok = ReadData(s, e.nOffset, parts, n);
    } else {
        ok = (n == 0 || s.dat.readvAt(e.nOffset, parts, n)) &&
             (!withSound ||
              s.dat.readAt(e.nOffset + side + e.nLength, frame->GetSoundBuff(), kSoundBlockSize));
    }
    frame->m_SideBlock1[kSideBlockSize] = 0;
    frame->m_SideBlock2[kSideBlockSize] = 0;
    if (!ok) return FileError(s.dat);
    if (payload) frame->SetDataLength(length);
    s.datPos = e.nOffset + size;
    return SEARCH_OK;
}

// Frames stepped through in order lie back to back in the .dat: one read call then brings in several
// of them. A record that does not follow (or precede) the last one read is read on its own, so that
// stepping one camera of many reads no more than before.
bool CSearch::ReadData(SetState& s, int64_t offset, const iovec* parts, int count) {
    constexpr int64_t kWindow = 256 * 1024;
    int64_t size = 0;
    for (int i = 0; i < count; ++i) size += static_cast<int64_t>(parts[i].iov_len);
    const int64_t end = offset + size;
    const bool inWindow = offset >= s.aheadAt && end <= s.aheadAt + s.aheadSize;
    if (!inWindow) {
        const bool forward = offset == s.lastEnd, backward = end == s.lastStart;
        s.aheadSize = 0;
        if ((forward || backward) && size <= kWindow / 2 && end <= s.datSize) {
            const int64_t from = forward ? offset : std::max<int64_t>(kFirstRecordOffset, end - kWindow);
            const int64_t to = forward ? std::min(offset + kWindow, s.datSize) : end;
            s.ahead.resize(static_cast<size_t>(kWindow));
            if (s.dat.readAt(from, s.ahead.data(), static_cast<size_t>(to - from))) {
                s.aheadAt = from;
                s.aheadSize = to - from;
            }
        }
    }
    s.lastStart = offset;
    s.lastEnd = end;
    if (offset < s.aheadAt || end > s.aheadAt + s.aheadSize) return s.dat.readvAt(offset, parts, count);
    const uint8_t* from = s.ahead.data() + (offset - s.aheadAt);
    for (int i = 0; i < count; ++i) {
        std::memcpy(parts[i].iov_base, from, parts[i].iov_len);
        from += parts[i].iov_len;
    }
    return true;
}

int CSearch::ReadFrameData(const tagFrameInfo* info, CFrameData* frame, uint8_t soundMode) {
    if (!info) return SEARCH_NO_FRAME;
    return ReadRecord(m_Open, *info, frame, soundMode);
}

int CSearch::GetFrameSound(uint8_t seek, const tagFrameInfo* info, uint8_t* sound) {
    if (!info || !sound) return SEARCH_FILE_ERROR;
    if (info->wSound != 1) return SEARCH_OK;
    if (!m_Open.dat.isOpen()) return BadStore("no file set is open");
    if (seek == 1) {
        if (!ReadableEntry(*info) || info->nOffset < kFirstRecordOffset) return BadStore("bad frame entry");
        m_Open.datPos = info->nOffset + info->nLength + (m_Open.header.nVersion > 2 ? kSideBlocksSize : 0);
    }
    if (m_Open.datPos < kFirstRecordOffset || m_Open.datPos + kSoundBlockSize > kDatFileSize)
        return BadStore("bad frame entry");
    if (!m_Open.dat.readAt(m_Open.datPos, sound, kSoundBlockSize)) return FileError(m_Open.dat);
    m_Open.datPos += kSoundBlockSize;
    return SEARCH_OK;
}

// The frame a map cell points at, if the set still holds it: the camera's frame of the map's day at
// the cell's minute (and second). A set overwritten since the map was read gives 11.
int CSearch::ReadCell(int cell, tagFrameInfo* info, CFrameData* frame, uint8_t camera,
                      const SYSTEMTIME& when) {
    const Cell c = m_Cells[static_cast<size_t>(cell)];
    if (c.list >= m_nDriveCount) return SEARCH_NO_FRAME;
    if (OpenDatFile(c.list, static_cast<uint32_t>(c.position)) != 1) return SEARCH_FILE_ERROR;
    if (c.entry < 0 || c.entry >= m_Open.count()) return SEARCH_NO_FRAME;
    const tagFrameInfo& e = m_Open.entries[static_cast<size_t>(c.entry)];
    const SYSTEMTIME& t = e.time;
    if (e.nCamera != camera || t.wYear != m_MapDay.wYear || t.wMonth != m_MapDay.wMonth ||
        t.wDay != m_MapDay.wDay || t.wHour != when.wHour || t.wMinute != when.wMinute ||
        (m_nMapMode == SEARCH_SECOND_MAP && t.wSecond != when.wSecond))
        return SEARCH_NO_FRAME;
    m_Open.cursor = c.entry + 1;
    const tagFrameInfo found = e;
    const int r = ReadRecord(m_Open, found, frame, m_nSoundMode);
    if (r == SEARCH_OK && info) *info = found;
    return r;
}

int CSearch::GetFrameData(const SYSTEMTIME* time, uint8_t camera, tagFrameInfo* info, CFrameData* frame) {
    if (!time || camera >= kCameras || time->wHour >= 24 || time->wMinute >= 60) return SEARCH_NO_FRAME;
    int column = time->wHour * 60 + time->wMinute;
    if (m_nMapMode == SEARCH_SECOND_MAP) {
        const int row = column - m_nBaseMinute;
        if (row < 0 || row >= 24 || time->wSecond >= 60) return SEARCH_NO_FRAME;
        column = row * 60 + time->wSecond;
    }
    const int cell = camera * kMinutesPerDay + column;
    if (m_Reason[static_cast<size_t>(cell)] == 0) return SEARCH_NO_FRAME;
    return ReadCell(cell, info, frame, camera, *time);
}

// The drive-list entry of a drive whose ring range holds the position (a split drive has two).
int CSearch::ListOfPlace(int drive, int32_t position) const {
    for (int i = 0; i < m_nDriveCount; ++i)
        if (m_DriveList[i].nDrive == drive && InRange(i, position)) return i;
    return -1;
}

int CSearch::GetFrameData(uint8_t mode, uint8_t drive, uint16_t file, uint32_t entry, tagFrameInfo* info,
                          CFrameData* frame, const tagFrameInfo* expected) {
    int list = -1;
    int32_t position = -1;
    if (mode == 0) {
        list = drive;
        position = file;
        if (!InRange(list, position)) return SEARCH_NO_FRAME;
    } else {
        if (drive >= kDriveLetters) return SEARCH_NO_FRAME;
        int first = -1;
        for (int i = 0; i < m_nDriveCount && first < 0; ++i)
            if (m_DriveList[i].nDrive == drive) first = i;
        if (first < 0) return SEARCH_NO_FRAME;
        const tagOkuInfo& e = m_DriveList[first];
        const std::vector<uint16_t>& ring = m_Ring[drive];
        for (int32_t k = 0; k < e.nCount && position < 0; ++k) {
            const int32_t pos = (e.nCurrent + k) % e.nCount;
            if (ring[static_cast<size_t>(pos)] == file) position = pos;
        }
        // A set no longer in the ring, or outside the recorded range, holds no frame of the place.
        if (position < 0 || (list = ListOfPlace(drive, position)) < 0) return SEARCH_NO_FRAME;
    }
    if (OpenDatFile(static_cast<uint8_t>(list), static_cast<uint32_t>(position)) != 1)
        return SEARCH_FILE_ERROR;
    if (entry >= static_cast<uint32_t>(m_Open.count())) return SEARCH_NO_FRAME;
    const tagFrameInfo e = m_Open.entries[entry];
    if (expected && (e.nCamera != expected->nCamera || oku::compareTime(e.time, expected->time) != 0))
        return SEARCH_NO_FRAME;
    m_Open.cursor = static_cast<int32_t>(entry) + 1;
    const int r = ReadRecord(m_Open, e, frame, m_nSoundMode);
    if (r == SEARCH_OK && info) *info = e;
    return r;
}

// --- time searches ------------------------------------------------------------------------------------

int CSearch::FindFrame(uint64_t from, uint64_t to, uint64_t (*key)(const SYSTEMTIME&), tagFrameInfo* info,
                       CFrameData* frame) {
    for (int list = 0; list < m_nDriveCount; ++list) {
        for (int32_t k = 0, span = Span(list); k < span; ++k) {
            const int32_t pos = PositionAt(list, k);
            const Info2Record& t = Times(list, pos);
            if (key(t.first) > to) break;
            if (key(t.last) < from) continue;
            if (OpenDatFile(static_cast<uint8_t>(list), static_cast<uint32_t>(pos)) != 1)
                return SEARCH_FILE_ERROR;
            for (int32_t i = 0; i < m_Open.count(); ++i) {
                const tagFrameInfo e = m_Open.entries[static_cast<size_t>(i)];
                if (!ReadableEntry(e)) continue;
                const uint64_t at = key(e.time);
                if (at > to) {
                    m_Open.cursor = i;
                    return 0;
                }
                if (at < from) continue;
                m_Open.cursor = i + 1;
                const int r = ReadRecord(m_Open, e, frame, m_nSoundMode);
                if (r == SEARCH_OK && info) *info = e;
                return r == SEARCH_OK ? 1 : r == SEARCH_FILE_ERROR ? SEARCH_FILE_ERROR : 0;
            }
        }
    }
    return 0;
}

int CSearch::FindFrameData(const SYSTEMTIME* from, const SYSTEMTIME* to, tagFrameInfo* info,
                           CFrameData* frame) {
    if (!from || !to) return 0;
    return FindFrame(RangeKey(*from), RangeKey(*to), RangeKey, info, frame);
}

int CSearch::FindFrameData(uint16_t year, uint16_t month, uint16_t day, tagFrameInfo* info,
                           CFrameData* frame) {
    const uint64_t k = DayKey(Make(year, month, day));
    return FindFrame(k, k, DayKey, info, frame);
}

int CSearch::FindFrameData(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, tagFrameInfo* info,
                           CFrameData* frame) {
    const uint64_t k = HourKey(Make(year, month, day, hour));
    return FindFrame(k, k, HourKey, info, frame);
}

int CSearch::FindFrameData(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                           tagFrameInfo* info, CFrameData* frame) {
    const uint64_t k = SlotKey(Make(year, month, day, hour, minute));
    return FindFrame(k, k, SlotKey, info, frame);
}

// --- stepping -----------------------------------------------------------------------------------------

// Both stepping forms. One camera (`frames` its buffer): only a newly opened set's edge and the
// camera's own frames are held against the limit. A camera set (`frames` 16 buffers): every entry is.
int CSearch::StepFrames(uint8_t direction, const uint8_t (&cameras)[16], bool cameraSet, std::time_t limit,
                        tagFrameInfo* info, CFrameData* frames, uint8_t soundMode) {
    const tagFrameInfo current = info ? *info : tagFrameInfo{};
    const Place start = Here();
    const SYSTEMTIME bound = LimitTime(limit);
    for (;;) {
        tagFrameInfo e;
        bool newSet = false;
        const int r = Step(direction, e, newSet);
        if (r == SEARCH_END) return StopAt(direction, current, start);
        if (r != SEARCH_OK) return r;
        const bool dated = IsReadableFrameTime(e.time);
        if (cameraSet) {
            if (e.nCamera >= kCameras || !dated) continue;
            if (PastLimit(direction, e.time, bound)) return StopAt(direction, current, start);
        } else if (newSet) {
            // A set that begins (going forward) or ends (going back) beyond the limit ends the step.
            const SYSTEMTIME& edge = direction ? e.time : m_Open.info.newest.time;
            if (IsReadableFrameTime(edge) && PastLimit(direction, edge, bound))
                return StopAt(direction, current, start);
        }
        if (e.nCamera >= kCameras || !cameras[e.nCamera]) continue;
        if (!cameraSet && dated && PastLimit(direction, e.time, bound))
            return StopAt(direction, current, start);
        CFrameData* target = frames && cameraSet ? &frames[e.nCamera] : frames;
        const int read = ReadRecord(m_Open, e, target, soundMode);
        if (read == SEARCH_OK && info) *info = e;
        return read;
    }
}

int CSearch::NextFrameData(uint8_t direction, uint8_t camera, std::time_t limit, tagFrameInfo* info,
                           CFrameData* frame, uint8_t soundMode) {
    if (camera >= kCameras) return SEARCH_NO_FRAME;
    uint8_t one[16] = {};
    one[camera] = 1;
    return StepFrames(direction, one, false, limit, info, frame, soundMode);
}

int CSearch::NextFrameData(uint8_t direction, const uint8_t (&cameras)[16], std::time_t limit,
                           tagFrameInfo* info, CFrameData* frames, uint8_t soundMode) {
    return StepFrames(direction, cameras, true, limit, info, frames, soundMode);
}

int CSearch::PlayFrameData(uint8_t direction, SYSTEMTIME* time, std::time_t limit, uint8_t camera,
                           tagFrameInfo* info, CFrameData* frame) {
    if (!time || camera >= kCameras || time->wHour >= 24 || time->wMinute >= 60 || time->wSecond >= 60)
        return SEARCH_NO_FRAME;
    const SYSTEMTIME requested = *time;
    const bool seconds = m_nMapMode == SEARCH_SECOND_MAP;
    int index = requested.wHour * 60 + requested.wMinute;
    if (seconds) index = (index - m_nBaseMinute) * 60 + requested.wSecond;
    // A time outside a second map's window starts from the window's near end.
    if (index < 0) {
        if (!direction) return SEARCH_NO_FRAME;
        index = 0;
    } else if (index >= kMinutesPerDay) {
        if (direction) return SEARCH_NO_FRAME;
        index = kMinutesPerDay - 1;
    }
    const uint8_t* cells = &m_Reason[static_cast<size_t>(camera) * kMinutesPerDay];
    while (index >= 0 && index < kMinutesPerDay && cells[index] == 0) index += direction ? 1 : -1;
    if (index < 0 || index >= kMinutesPerDay) return SEARCH_NO_FRAME;

    if (seconds) {
        const int minute = m_nBaseMinute + index / 60;
        time->wHour = static_cast<uint16_t>(minute / 60);
        time->wMinute = static_cast<uint16_t>(minute % 60);
        time->wSecond = static_cast<uint16_t>(index % 60);
    } else {
        time->wHour = static_cast<uint16_t>(index / 60);
        time->wMinute = static_cast<uint16_t>(index % 60);
        time->wSecond = 0;
    }
    time->wMilliseconds = 0;
    tagFrameInfo at{};
    if (GetFrameData(time, camera, &at, nullptr) != SEARCH_OK) return SEARCH_NO_FRAME;
    const SYSTEMTIME bound = LimitTime(limit);
    if (PastLimit(direction, at.time, bound)) return SEARCH_NO_FRAME;
    while (direction ? oku::compareTime(at.time, requested) < 0 : oku::compareTime(at.time, requested) > 0) {
        if (NextFrameData(direction, camera, limit, &at, nullptr, 0) != SEARCH_OK) return SEARCH_NO_FRAME;
    }
    const int r = ReadRecord(m_Open, at, frame, m_nSoundMode);
    if (r == SEARCH_OK && info) *info = at;
    return r;
}

int CSearch::LastFrameData(uint8_t direction, uint8_t camera, std::time_t reference, tagFrameInfo* info,
                           CFrameData* frame) {
    SYSTEMTIME t = LimitTime(reference);
    tagFrameInfo at{};
    int r = GetFrameData(&t, camera, &at, nullptr);
    if (r != SEARCH_OK) return r;
    while ((r = NextFrameData(direction, camera, reference, &at, nullptr, 0)) == SEARCH_OK) {
    }
    if (r != SEARCH_END) return r;
    r = ReadRecord(m_Open, at, frame, m_nSoundMode);
    if (r == SEARCH_OK && info) *info = at;
    return r;
}

// --- key frames ---------------------------------------------------------------------------------------

// 1 when the entry's payload is a key frame (payload byte 3), 0 when not, -1 when it cannot be read.
int CSearch::IsKeyEntry(SetState& s, const tagFrameInfo& e) {
    if (!ReadableEntry(e) || e.nOffset < kFirstRecordOffset) return -1;
    uint8_t head[4] = {};
    const uint32_t n = std::min<uint32_t>(4, static_cast<uint32_t>(e.nLength));
    const int64_t at = e.nOffset + (s.header.nVersion > 2 ? kSideBlocksSize : 0);
    if (at + n > kDatFileSize || !s.dat.readAt(at, head, n)) return -1;
    return PayloadIsKeyFrame(head, n);
}

int CSearch::GetKeyData(uint32_t keyEntry, uint8_t camera, tagFrameInfo* info, CFrameData* frame) {
    if (!m_Open.open() || m_Open.cursor <= 0 || m_Open.cursor > m_Open.count() || camera >= kCameras ||
        !frame)
        return -1;
    const int32_t c = m_Open.cursor - 1;
    const int32_t k = keyEntry > 0xfffb ? 0 : static_cast<int32_t>(keyEntry);
    m_bKeyFromKeySet = false;
    // The frame itself is the key frame: nothing to read.
    const tagFrameInfo& self = m_Open.entries[static_cast<size_t>(c)];
    if (k == c && self.nCamera == camera && IsKeyEntry(m_Open, self) == 1) return c;

    // Reads entry i of a set when it is the camera's key frame; leaves that set's cursor after it.
    auto take = [&](SetState& s, int32_t i) {
        const tagFrameInfo e = s.entries[static_cast<size_t>(i)];
        if (e.nCamera != camera || IsKeyEntry(s, e) != 1) return false;
        if (ReadRecord(s, e, frame, 0) != SEARCH_OK) return false;
        s.cursor = i + 1;
        if (info) *info = e;
        return true;
    };
    // The stored key entry is where the writer saw the camera's latest key frame: in the previous set
    // when above c. It is checked, since a small entry may also point into the previous set.
    bool found = false;
    if (k > c) {
        if (OpenKeyFile() && k < m_Key.count() && take(m_Key, k)) found = m_bKeyFromKeySet = true;
    } else if (k > 0 && k < c) {
        found = take(m_Open, k);
    }
    // Otherwise the camera's latest key frame before c, in this set or the one before.
    for (int32_t i = c - 1; !found && i >= 0; --i) found = take(m_Open, i);
    if (!found && OpenKeyFile()) {
        for (int32_t i = m_Key.count() - 1; !found && i >= 0; --i) found = m_bKeyFromKeySet = take(m_Key, i);
    }
    if (!found) {
        m_Open.cursor = c + 1;
        return -1;
    }
    if (frame->GetCodecMethod() == 0) {
        m_Open.cursor = c + 1;
        m_bKeyFromKeySet = false;
    }
    return c;
}

int CSearch::NextKeyData(uint8_t camera, int32_t end, tagFrameInfo* info, CFrameData* frame) {
    if (!m_Open.open() || camera >= kCameras) return 0;
    auto next = [&](SetState& s, int32_t stop) {
        while (s.cursor < stop) {
            const tagFrameInfo e = s.entries[static_cast<size_t>(s.cursor++)];
            if (e.nCamera != camera) continue;
            if (ReadRecord(s, e, frame, 0) != SEARCH_OK) continue;
            if (info) *info = e;
            return true;
        }
        return false;
    };
    if (m_bKeyFromKeySet) {
        if (m_Key.open() && next(m_Key, m_Key.count())) return 1;
        m_bKeyFromKeySet = false;
        m_Open.cursor = 0;
    }
    end = std::clamp(end, 0, m_Open.count());
    if (next(m_Open, end)) return 1;
    m_Open.cursor = std::min(end + 1, m_Open.count());
    return 0;
}

// --- where the cursor is ------------------------------------------------------------------------------

int CSearch::GetCurFrameFileInfo(uint8_t mode, uint8_t& drive, uint32_t& file, uint32_t& entry) const {
    if (!m_Open.open() || m_Open.cursor <= 0) return 0;
    if (mode) {
        drive = m_Open.list;
        file = static_cast<uint32_t>(m_Open.position);
    } else {
        drive = static_cast<uint8_t>(m_Open.drive);
        file = m_Open.file;
    }
    entry = static_cast<uint32_t>(m_Open.cursor - 1);
    return 1;
}

int CSearch::GetFileVersion(uint32_t& version) const {
    if (!m_Open.open()) return 0;
    version = static_cast<uint32_t>(m_Open.header.nVersion);
    return 1;
}
