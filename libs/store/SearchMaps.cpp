// CSearch: day, minute and second maps.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "libs/store/Search.h"
#include "platform/LocalTime.h"

using namespace oku::store;

namespace {

constexpr int kMinutesPerDay = 1440;
constexpr int kWindowMinutes = 24;
constexpr int32_t kScanChunk = 4096;  // .idx entries read at once when scanning

uint32_t DayKey(uint32_t year, uint32_t month, uint32_t day) {
    return year * 4096 + month * 256 + day;
}
uint32_t DayKey(const SYSTEMTIME& t) {
    return DayKey(t.wYear, t.wMonth, t.wDay);
}
uint32_t MonthKey(uint32_t year, uint32_t month) {
    return year * 16 + month;
}
uint32_t MonthKey(const SYSTEMTIME& t) {
    return MonthKey(t.wYear, t.wMonth);
}

// An entry of the minute table that names a real camera-minute.
bool UsableMinute(const CameraMinuteEntry& e) {
    return e.camera < kCameras && e.hour < 24 && e.minute < 60 && e.month >= 1 && e.month <= 12 &&
           e.day >= 1 && e.day <= 31;
}

// A frame entry that can be placed in a map.
bool UsableFrame(const tagFrameInfo& e) {
    return e.nCamera < kCameras && IsReadableFrameTime(e.time) && e.time.wHour < 24 && e.time.wMinute < 60 &&
           e.time.wSecond < 60;
}

// The minute a camera was last seen in while scanning an index; none at first.
struct SeenMinute {
    uint8_t month = 13, day = 32, hour = 25, minute = 61;
    bool same(const SYSTEMTIME& t) const {
        return t.wMonth == month && t.wDay == day && t.wHour == hour && t.wMinute == minute;
    }
    void take(const SYSTEMTIME& t) {
        month = static_cast<uint8_t>(t.wMonth);
        day = static_cast<uint8_t>(t.wDay);
        hour = static_cast<uint8_t>(t.wHour);
        minute = static_cast<uint8_t>(t.wMinute);
    }
};

}  // namespace

void CSearch::ClearMaps() {
    std::fill(m_Reason.begin(), m_Reason.end(), 0);
    std::fill_n(m_Cells.get(), kReasonMapSize, Cell{kNoList, -1, -1});
}

void CSearch::NewMap(uint8_t mode, uint16_t year, uint16_t month, uint16_t day) {
    m_nMapMode = mode;
    ClearMaps();
    m_MapDay = SYSTEMTIME{};
    m_MapDay.wYear = year;
    m_MapDay.wMonth = month;
    m_MapDay.wDay = day;
}

// Record n of the drive's info.inx, keeping the file open while sets stay on one drive. 1 read, 0 a
// short record (the set is skipped), 3 the file could not be opened or read.
int CSearch::ReadIndexInfo(int list, int32_t position, StoreFile& info, int& infoDrive,
                           tagSimpleIndexInfo& record) {
    const int drive = m_DriveList[list].nDrive;
    if (drive != infoDrive || !info.isOpen()) {
        infoDrive = -1;
        if (!info.open(FilePath(drive, "info.inx"), StoreFile::kRead, StoreFile::kShareAll))
            return FileError(info);
        infoDrive = drive;
    }
    if (info.readAt(IndexInfoOffset(FileNumber(list, position)), &record, sizeof record)) return SEARCH_OK;
    return info.cause() == kCauseEndOfFile ? 0 : FileError(info);
}

// Calls fn(entry index, entry) for the set's .idx entries from `from` to its entry count: the minutes
// beyond the 960 the minute table holds. 1, or 3 with the last error set.
template <class Fn>
int CSearch::ScanIndex(int list, int32_t position, int32_t from, Fn&& fn) {
    StoreFile idx;
    const std::filesystem::path path =
        FilePath(m_DriveList[list].nDrive, SetFileName(FileNumber(list, position), "idx"));
    tagFileInfo info{};
    if (!idx.open(path, StoreFile::kRead, StoreFile::kShareAll) ||
        !idx.readAt(kFileInfoOffset, &info, sizeof info))
        return FileError(idx);
    if (info.nCount < 0 || info.nCount > kEntriesPerIdx)
        return BadStore("bad entry count in " + path.string());
    // An index cut short gives the entries it still holds.
    const int64_t size = idx.size();
    if (size < 0) return FileError(idx);
    const auto count = static_cast<int32_t>(
        std::min<int64_t>(info.nCount, std::max<int64_t>(0, (size - kFirstRecordOffset) / kEntrySize)));
    if (from < 0 || from >= count) return SEARCH_OK;
    std::vector<tagFrameInfo> chunk;
    for (int32_t at = from; at < count; at += kScanChunk) {
        chunk.resize(static_cast<size_t>(std::min(kScanChunk, count - at)));
        if (!idx.readAt(EntryOffset(at), chunk.data(), chunk.size() * sizeof(tagFrameInfo)))
            return FileError(idx);
        for (size_t i = 0; i < chunk.size(); ++i) fn(at + static_cast<int32_t>(i), chunk[i]);
    }
    return SEARCH_OK;
}

// Reads the info.inx record of every set, in chronological order, whose times `take` (list, position,
// times) accepts, and hands it to fn (list, position, times, record), which returns 1 to go on. A
// short record skips its set. A set that the ring names at several positions is read at the first
// only: what it holds is in the maps already. 1, 0 when an info.inx could not be read (the last error
// set), or fn's other result.
template <class Take, class Fn>
int CSearch::ForEachIndexInfo(Take&& take, Fn&& fn) {
    StoreFile info;
    int infoDrive = -1;
    tagSimpleIndexInfo record;
    std::unordered_set<uint32_t> visited;
    for (int list = 0; list < m_nDriveCount; ++list) {
        for (int32_t k = 0, span = Span(list); k < span; ++k) {
            const int32_t pos = PositionAt(list, k);
            const Info2Record& t = Times(list, pos);
            if (!take(list, pos, t)) continue;
            const uint32_t set =
                static_cast<uint32_t>(m_DriveList[list].nDrive) << 16 | FileNumber(list, pos);
            if (!visited.insert(set).second) continue;
            const int r = ReadIndexInfo(list, pos, info, infoDrive, record);
            if (r == SEARCH_FILE_ERROR) return 0;
            if (r != SEARCH_OK) continue;
            if (const int go = fn(list, pos, t, record); go != 1) return go;
        }
    }
    return 1;
}

int CSearch::Read_MinuteInfo(uint16_t year, uint16_t month, uint16_t day) {
    NewMap(SEARCH_MINUTE_MAP, year, month, day);
    const uint32_t want = DayKey(year, month, day);
    auto take = [&](int, int32_t, const Info2Record& t) {
        return DayKey(t.first) <= want && want <= DayKey(t.last);
    };
    return ForEachIndexInfo(
        take, [&](int list, int32_t pos, const Info2Record&, const tagSimpleIndexInfo& record) {
            // Earlier sets and earlier entries win a cell.
            auto place = [&](int camera, int minuteOfDay, uint8_t flags, int32_t entry) {
                const uint8_t masked = Masked(flags);
                const int cell = camera * kMinutesPerDay + minuteOfDay;
                if (masked == 0 || m_Reason[cell] != 0) return;
                m_Reason[cell] = masked;
                m_Cells[cell] = Cell{static_cast<uint8_t>(list), pos, entry};
            };
            const int32_t n = std::clamp(record.nCount, 0, kMinuteEntries);
            for (int32_t i = 0; i < n; ++i) {
                const CameraMinuteEntry& e = record.entries[i];
                if (UsableMinute(e) && e.month == month && e.day == day)
                    place(e.camera, e.hour * 60 + e.minute, e.flags, e.entry);
            }
            if (record.nCount <= kMinuteEntries) return 1;

            // Minutes beyond the table: scan the index from the table's last camera-minute on.
            SeenMinute seen[kCameras];
            const CameraMinuteEntry& last = record.entries[kMinuteEntries - 1];
            if (last.camera < kCameras) {
                SYSTEMTIME lt{};
                lt.wMonth = last.month;
                lt.wDay = last.day;
                lt.wHour = last.hour;
                lt.wMinute = last.minute;
                seen[last.camera].take(lt);
            }
            const int s = ScanIndex(list, pos, last.entry, [&](int32_t index, const tagFrameInfo& f) {
                if (!UsableFrame(f) || f.time.wYear != year || f.time.wMonth != month || f.time.wDay != day)
                    return;
                if (seen[f.nCamera].same(f.time)) return;
                seen[f.nCamera].take(f.time);
                place(f.nCamera, f.time.wHour * 60 + f.time.wMinute, f.nFlags, index);
            });
            return s == SEARCH_OK ? 1 : 0;
        });
}

// Chronological order of a map cell's frame: drive-list entry, ring position from its oldest, entry.
uint64_t CSearch::Order(const Cell& c) const {
    const tagOkuInfo& e = m_DriveList[c.list];
    const auto k = static_cast<uint64_t>((c.position - e.nOldest + e.nCount) % e.nCount);
    return (static_cast<uint64_t>(c.list) << 40) | (k << 20) | static_cast<uint64_t>(c.entry & 0xFFFFF);
}

int CSearch::Read_SecondInfo(uint16_t year, uint16_t month, uint16_t day, uint16_t baseMinute) {
    if (baseMinute >= kMinutesPerDay) return 0;
    m_nBaseMinute = baseMinute;

    // The first minute of the window that any camera recorded in, and its earliest camera-minute:
    // the walk starts there so that no camera's seconds before another's first frame are missed.
    const Cell* start = nullptr;
    const int end = std::min(baseMinute + kWindowMinutes, kMinutesPerDay);
    for (int minute = baseMinute; minute < end && !start; ++minute) {
        for (int camera = 0; camera < kCameras; ++camera) {
            const int cell = camera * kMinutesPerDay + minute;
            if (m_Reason[cell] == 0 || m_Cells[cell].list >= m_nDriveCount) continue;
            if (!start || Order(m_Cells[cell]) < Order(*start)) start = &m_Cells[cell];
        }
    }
    if (!start) return 0;
    const Cell first = *start;
    if (OpenSet(m_Open, first.list, first.position) != SEARCH_OK) return 0;
    if (first.entry < 0 || first.entry >= m_Open.count()) return 0;
    m_Open.cursor = first.entry;

    NewMap(SEARCH_SECOND_MAP, year, month, day);
    const uint32_t want = DayKey(year, month, day);
    for (;;) {
        tagFrameInfo f;
        bool newSet = false;
        const int r = Step(1, f, newSet);
        if (r == SEARCH_END) break;
        if (r != SEARCH_OK) return 0;
        if (!UsableFrame(f)) continue;
        const uint32_t key = DayKey(f.time);
        if (key > want) break;
        if (key < want) continue;
        const int row = f.time.wHour * 60 + f.time.wMinute - baseMinute;
        if (row >= kWindowMinutes) break;
        if (row < 0) continue;
        const int cell = f.nCamera * kMinutesPerDay + row * 60 + f.time.wSecond;
        const uint8_t masked = Masked(f.nFlags);
        if (m_Reason[cell] == 0) {
            if (masked == 0) continue;
            m_Reason[cell] = masked;
            m_Cells[cell] = Cell{m_Open.list, m_Open.position, m_Open.cursor - 1};
        } else if (m_nSoundMode == 2 && !(m_Reason[cell] & kSoundFlag) && (masked & kSoundFlag)) {
            m_Reason[cell] = masked;
        }
    }
    return 1;
}

void CSearch::GetRecordedDay(uint16_t year, uint16_t month, uint8_t* days) {
    if (!days) return;
    std::memset(days, 0, 32);
    const uint32_t want = MonthKey(year, month);
    const bool soundOnly = m_nSoundMode == 1;
    auto mark = [&](uint32_t day) {
        if (day >= 1 && day <= 31) days[day] = 1;
    };
    auto oneDay = [](const Info2Record& t) { return DayKey(t.first) == DayKey(t.last); };
    auto take = [&](int, int32_t, const Info2Record& t) {
        if (MonthKey(t.first) > want || MonthKey(t.last) < want) return false;
        if (!oneDay(t) || soundOnly) return true;
        mark(t.first.wDay);
        return false;
    };
    ForEachIndexInfo(
        take, [&](int list, int32_t pos, const Info2Record& t, const tagSimpleIndexInfo& record) {
            if (soundOnly && record.bSound != 1) return 1;
            if (oneDay(t)) {
                mark(t.first.wDay);
                return 1;
            }
            const int32_t n = std::clamp(record.nCount, 0, kMinuteEntries);
            for (int32_t i = 0; i < n; ++i) {
                const CameraMinuteEntry& e = record.entries[i];
                if (e.month == month && (!soundOnly || (e.flags & kSoundFlag))) mark(e.day);
            }
            if (record.nCount <= kMinuteEntries) return 1;
            const int s = ScanIndex(list, pos, record.entries[kMinuteEntries - 1].entry,
                                    [&](int32_t, const tagFrameInfo& f) {
                                        if (!UsableFrame(f) || f.time.wYear != year || f.time.wMonth != month)
                                            return;
                                        if (!soundOnly || (f.nFlags & kSoundFlag)) mark(f.time.wDay);
                                    });
            return s == SEARCH_OK ? 1 : 0;
        });
}

void CSearch::ReadRecordedDayAll(std::vector<uint32_t>& days) {
    days.clear();
    auto add = [&days](uint32_t key) {
        if (days.empty() || days.back() < key) days.push_back(key);
    };
    auto take = [&](int, int32_t, const Info2Record& t) {
        const uint32_t first = DayKey(t.first), last = DayKey(t.last);
        if (first != last) return true;
        if (first != 0) add(first);
        return false;
    };
    ForEachIndexInfo(take,
                     [&](int list, int32_t pos, const Info2Record& t, const tagSimpleIndexInfo& record) {
                         // Entries carry no year: a set that runs into a new year has months below its first
                         // one.
                         const uint32_t year = t.first.wYear ? t.first.wYear : t.last.wYear;
                         const int32_t n = std::clamp(record.nCount, 0, kMinuteEntries);
                         for (int32_t i = 0; i < n; ++i) {
                             const CameraMinuteEntry& e = record.entries[i];
                             if (UsableMinute(e))
                                 add(DayKey(e.month < t.first.wMonth ? year + 1 : year, e.month, e.day));
                         }
                         if (record.nCount <= kMinuteEntries) return 1;
                         const int s = ScanIndex(list, pos, record.entries[kMinuteEntries - 1].entry,
                                                 [&](int32_t, const tagFrameInfo& f) {
                                                     if (UsableFrame(f)) add(DayKey(f.time));
                                                 });
                         return s == SEARCH_OK ? 1 : 0;
                     });
}

int CSearch::IsValidTime(uint16_t minute) {
    const int end = std::min(minute + kWindowMinutes, kMinutesPerDay);
    for (int m = minute; m < end; ++m)
        for (int camera = 0; camera < kCameras; ++camera)
            if (m_Reason[camera * kMinutesPerDay + m] != 0) return 1;
    return 0;
}

uint8_t CSearch::GetRecordedReason(int camera, int row, int column) const {
    if (camera < 0 || camera >= kCameras || row < 0 || row >= 24 || column < 0 || column >= 60) return 0;
    return m_Reason[camera * kMinutesPerDay + row * 60 + column];
}
