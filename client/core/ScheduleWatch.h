// Scheduled connections: the daily start and end times of the 20 schedule entries, the watch that
// turns clock readings into start and end events, and the watcher that feeds it on its own thread.
//
// Times are 12-byte date-time values (a little-endian double day count whose fraction is the time of
// day, then a 4-byte status, 0 when valid); only the time of day counts, rounded to the nearest
// second. An event fires when its second has been passed since the previous reading, so a late
// reading still catches it; a reading that goes back, or jumps ahead by more than kCatchUpSeconds,
// is a clock change and only its own second is checked.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "client/core/MainWindowModel.h"
#include "common/core/ClientRegistryBlocks.h"
#include "common/core/SiteTable.h"
#include "platform/Executor.h"

namespace oku::client {

inline constexpr int kSecondsPerDay = 86400;
inline constexpr int kCatchUpSeconds = 120;
inline constexpr uint16_t kRecorderPort = 5823;

// The second of the day (0-86399) of a date-time value; none when its status is not valid or its
// day count is not a finite number inside the date range.
std::optional<int> ScheduleSecondOfDay(const uint8_t (&value)[12]);
// A date-time value: `dayCount` days after 1899-12-30 (the fraction is the time of day), `status`.
std::array<uint8_t, 12> ScheduleDateTime(double dayCount, uint32_t status = 0);

struct ScheduleEvent {
    int entry = 0;
    bool end = false;
    bool operator==(const ScheduleEvent&) const = default;
};

// The times of the entries in use, taken from the schedule block once.
struct ScheduleTimes {
    struct Entry {
        int entry;
        std::optional<int> start, end;
    };
    std::vector<Entry> entries;  // entries whose kind is not 0, in order
};
ScheduleTimes TakeScheduleTimes(const ScheduleSettings& block);

class ScheduleWatch {
public:
    explicit ScheduleWatch(ScheduleTimes times) : m_Times(std::move(times)) {}
    // `localSeconds`: the local wall clock in seconds (its remainder by a day is the time of day).
    // The events of every second passed since the previous reading, second by second, and within a
    // second entry by entry, start before end.
    std::vector<ScheduleEvent> Tick(int64_t localSeconds);

private:
    ScheduleTimes m_Times;
    std::optional<int64_t> m_Last;
};

// The local wall clock in seconds: Unix time plus the zone's offset at that time.
int64_t LocalClockSeconds();

// The watch on its own executor ("client-sched"), reading `clock` every `periodMs` and handing each
// event to `post` (on that thread; it must only pass the event on). The owner's thread starts and
// stops it; Stop joins the thread.
class ScheduleWatcher {
public:
    using Clock = std::function<int64_t()>;
    using Post = std::function<void(ScheduleEvent)>;
    ~ScheduleWatcher();
    void Start(ScheduleTimes times, Post post, Clock clock = LocalClockSeconds, int periodMs = 400);
    void Stop();
    bool Running() const { return m_Executor && m_Executor->Running(); }

private:
    // What the executor's thread alone touches while it runs.
    struct Reading {
        ScheduleWatch watch;
        Post post;
        Clock clock;
        std::chrono::milliseconds period;
    };
    void Tick();
    std::unique_ptr<Reading> m_Reading;
    std::unique_ptr<Executor> m_Executor;  // one per Start: a shut executor does not start again
};

// The slot a scheduled start connects: the current slot when it is free, else the first free slot
// (an operator's session is never cut); -1 when every slot is taken.
int ScheduledSlot(int current, const std::array<uint8_t, kSlots>& connected);
// The port of a Lan entry's recorder: the port of the first Lan site row with the entry's address,
// else the recorder's default port.
uint16_t ScheduledPort(const SiteTable& sites, std::string_view address);

}  // namespace oku::client
