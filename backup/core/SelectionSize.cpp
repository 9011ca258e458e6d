/*
 * Estimates how many bytes a selection will take by walking frame headers through the store reader
 * and adding a fixed overhead to each payload. A day is walked once into a table of five-minute
 * slots, and SelectionEstimator keeps these tables so that later selections of the day need just
 * additions. A free time range has no table and is walked each time. The stop check is asked once
 * per frame, and a stopped walk gives no partial result.
 */
#include "backup/core/SelectionSize.h"

#include "libs/store/Search.h"
#include "platform/LocalTime.h"

namespace oku::backup {

namespace {

constexpr uint8_t kAllCameras[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

uint64_t FrameBytes(const tagFrameInfo& f) {
    // A 1,000-byte payload counts as 1,056. A length of zero or below counts as the bare 56, since
    // a negative one would become huge as unsigned.
    return f.nLength > 0 ? uint64_t(f.nLength) + kFrameOverhead : kFrameOverhead;
}

}  // namespace

std::optional<DaySlotSizes> SizeDaySlots(CSearch& reader, uint32_t packedDay, const StopCheck& stop) {
    DaySlotSizes sizes{};
    const uint16_t year = uint16_t(PackedDay::Year(packedDay)), month = uint16_t(PackedDay::Month(packedDay)),
                   day = uint16_t(PackedDay::Day(packedDay));
    tagFrameInfo frame{};
    if (reader.FindFrameData(year, month, day, &frame, nullptr) != 1) return sizes;
    SYSTEMTIME last{};
    last.wYear = year;
    last.wMonth = month;
    last.wDay = day;
    last.wHour = 23;
    last.wMinute = 59;
    last.wSecond = 59;
    const std::time_t end = oku::fromSystemTime(last);
    const uint32_t key = TimeKey(last, kDayLevel);
    do {
        if (stop && stop()) return std::nullopt;
        const SYSTEMTIME& t = frame.time;
        // These tests keep the table index in range and leave out frames of another day. A frame
        // at 13:47 goes to hour 13, slot 9.
        if (TimeKey(t, kDayLevel) == key && frame.nCamera < kBackupCameras && t.wHour < kHours &&
            t.wMinute < 60)
            sizes[SelectionIndex(frame.nCamera, t.wHour, t.wMinute / 5)] += FrameBytes(frame);
    } while (reader.NextFrameData(1, kAllCameras, end, &frame, nullptr, 0) == 1);
    return sizes;
}

std::optional<uint64_t> SizeOfTimeRange(CSearch& reader, const SYSTEMTIME& start, const SYSTEMTIME& end,
                                        const std::array<uint8_t, 16>& cameras, const StopCheck& stop) {
    tagFrameInfo frame{};
    if (reader.FindFrameData(&start, &end, &frame, nullptr) != 1) return 0;
    SYSTEMTIME from = start, to = end;
    // Frames are compared by their minute, so the start must lose its seconds too: with a start of
    // 10:07:30, a frame at 10:07:40 is compared as 10:07:00 and would otherwise drop out.
    from.wSecond = 0;
    from.wMilliseconds = 0;
    to.wMilliseconds = 0;
    const std::time_t limit = oku::fromSystemTime(to);
    uint8_t mask[16];
    for (int c = 0; c < 16; ++c) mask[c] = cameras[size_t(c)] ? 1 : 0;
    uint64_t sum = 0;
    do {
        if (stop && stop()) return std::nullopt;
        SYSTEMTIME minute = frame.time;
        minute.wSecond = 0;
        minute.wMilliseconds = 0;
        if (frame.nCamera < kBackupCameras && mask[frame.nCamera] && oku::compareTime(minute, from) >= 0 &&
            oku::compareTime(minute, to) <= 0)
            sum += FrameBytes(frame);
    } while (reader.NextFrameData(1, mask, limit, &frame, nullptr, 0) == 1);
    return sum;
}

uint64_t SumSelected(const DaySlotSizes& sizes, const DaySelectionMap& map) {
    uint64_t sum = 0;
    for (size_t i = 0; i < kDaySelectionSize; ++i)
        if (map[i]) sum += sizes[i];
    return sum;
}

DaySelectionMap SlotsWithFrames(const DaySlotSizes& sizes) {
    DaySelectionMap map;
    // Non-zero is enough as a test, because FrameBytes adds at least 56 for each frame, even one
    // without payload.
    for (size_t i = 0; i < kDaySelectionSize; ++i) map[i] = sizes[i] != 0;
    return map;
}

// The pointer stays valid while other days are added, as std::map does not move its elements, but
// Forget ends it. A stopped walk gives null and stores nothing, so that day is walked from the
// start next time.
const DaySlotSizes* SelectionEstimator::Table(CSearch& reader, uint32_t day, const StopCheck& stop) {
    auto it = m_Tables.find(day);
    if (it != m_Tables.end()) return &it->second;
    auto sizes = SizeDaySlots(reader, day, stop);
    if (!sizes) return nullptr;
    return &m_Tables.emplace(day, *sizes).first->second;
}

std::optional<uint64_t> SelectionEstimator::Size(CSearch& reader, const std::vector<DaySelection>& days,
                                                 const StopCheck& stop) {
    uint64_t sum = 0;
    for (const DaySelection& d : days) {
        const DaySlotSizes* table = Table(reader, PackDay(d.day), stop);
        // Days finished before the stop keep their tables, so a repeated call soon gets past them.
        if (!table) return std::nullopt;
        sum += SumSelected(*table, d.map);
    }
    return sum;
}

}  // namespace oku::backup
