// The size of a selection as a backup writes it: 24 + 32 + payload bytes a frame (its index record,
// its two side blocks, its payload), without the minute index and the trailers. Sizes are read through
// the store reader, stepping frames without reading their data.
//
// A day's frames are summed once into a table of its slots; the size of any selection of that day is
// then a sum over the table. The tables are kept until the store is read again.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "backup/core/DaySelection.h"
#include "platform/Win32Types.h"

class CSearch;

namespace oku::backup {

inline constexpr uint64_t kFrameOverhead = 24 + 32;

// True when the computation is to end early.
using StopCheck = std::function<bool()>;

// Bytes a day's frames take, [camera][hour][slot].
using DaySlotSizes = std::array<uint64_t, kDaySelectionSize>;

// One walk over the day's frames. Nothing when stopped; a day without frames gives all zeros.
std::optional<DaySlotSizes> SizeDaySlots(CSearch& reader, uint32_t packedDay, const StopCheck& stop);

// The frames whose minute (second 0) lies in [start, end] and whose camera is set in `cameras`.
// Nothing when stopped.
std::optional<uint64_t> SizeOfTimeRange(CSearch& reader, const SYSTEMTIME& start, const SYSTEMTIME& end,
                                        const std::array<uint8_t, 16>& cameras, const StopCheck& stop);

uint64_t SumSelected(const DaySlotSizes& sizes, const DaySelectionMap& map);
// Every slot that holds frames, of every camera: a whole day as the day tree checks it.
DaySelectionMap SlotsWithFrames(const DaySlotSizes& sizes);

// The tables of the days asked so far. For one thread at a time (the worker's).
class SelectionEstimator {
public:
    // Sum over the days; nothing when stopped (the tables made so far are kept).
    std::optional<uint64_t> Size(CSearch& reader, const std::vector<DaySelection>& days,
                                 const StopCheck& stop);
    // The table of one day, made when missing.
    const DaySlotSizes* Table(CSearch& reader, uint32_t day, const StopCheck& stop);
    // The store was read again: every table goes.
    void Forget() { m_Tables.clear(); }

private:
    std::map<uint32_t, DaySlotSizes> m_Tables;
};

}  // namespace oku::backup
