/*
 * Raises the start and end events of scheduled entries from the local clock. TakeScheduleTimes
 * reduces the settings to seconds of the day, ScheduleWatch checks the seconds since its last look
 * against them, and ScheduleWatcher repeats that on its own executor. The `clock` and `post`
 * callbacks therefore run on that executor, not on the caller of Start.
 */
#include "client/core/ScheduleWatch.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/Bytes.h"
#include "platform/Cp949.h"

namespace oku::client {

namespace {
// The range of days a date-time value can name (years 100 to 9999).
constexpr double kFirstDay = -657434.0;
constexpr double kLastDay = 2958465.0;
}  // namespace

std::optional<int> ScheduleSecondOfDay(const uint8_t (&value)[12]) {
    if (bytes::loadLe32(value + 8) != 0) return std::nullopt;
    const double days = std::bit_cast<double>(bytes::loadLe64(value));
    if (!std::isfinite(days) || days < kFirstDay || days > kLastDay + 1.0) return std::nullopt;
    // Rounded to the nearest second away from the day's start; before 1899-12-30 the fraction still
    // counts forward from midnight (-1.25 is 06:00).
    const double half = 0.5 / kSecondsPerDay;
    // 0.25 becomes 21600.5 seconds and is cut to 21600, 06:00, even if it was stored a hair low. A
    // time in the last half second of a day wraps to second 0.
    const double rounded = days + (days >= 0 ? half : -half);
    const double fraction = std::fabs(rounded - std::trunc(rounded));
    const int second = static_cast<int>(fraction * kSecondsPerDay);
    return second >= kSecondsPerDay ? kSecondsPerDay - 1 : second;
}

std::array<uint8_t, 12> ScheduleDateTime(double dayCount, uint32_t status) {
    std::array<uint8_t, 12> out{};
    bytes::storeLe64(out.data(), std::bit_cast<uint64_t>(dayCount));
    bytes::storeLe32(out.data() + 8, status);
    return out;
}

ScheduleTimes TakeScheduleTimes(const ScheduleSettings& block) {
    ScheduleTimes times;
    for (int e = 0; e < kScheduleEntries; ++e) {
        const ScheduleEntry& entry = block.entries[e];
        if (entry.kind == 0) continue;
        // Keeps the entry's index in the settings, since skipped entries make the position in this
        // list differ from it.
        times.entries.push_back(
            {e, ScheduleSecondOfDay(entry.startTime), ScheduleSecondOfDay(entry.endTime)});
    }
    return times;
}

std::vector<ScheduleEvent> ScheduleWatch::Tick(int64_t localSeconds) {
    std::vector<ScheduleEvent> events;
    int64_t from = localSeconds;  // first second to check
    if (m_Last) {
        const int64_t passed = localSeconds - *m_Last;
        // Looking again within the same second must not raise its events twice.
        if (passed == 0) return events;
        // The last second was already checked: after 100, a look at 103 covers 101, 102 and 103.
        // On the first look, after a longer gap or when the clock was set back, only the current
        // second is checked.
        if (passed > 0 && passed <= kCatchUpSeconds) from = *m_Last + 1;
    }
    m_Last = localSeconds;
    for (int64_t t = from; t <= localSeconds; ++t) {
        // The second remainder brings times before the epoch into range: -1 becomes 86399.
        const int second = static_cast<int>(((t % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay);
        for (const auto& e : m_Times.entries) {
            // An entry without a valid time holds an empty optional, which equals no second and so
            // never fires.
            if (e.start == second) events.push_back({e.entry, false});
            if (e.end == second) events.push_back({e.entry, true});
        }
    }
    return events;
}

int64_t LocalClockSeconds() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!::localtime_r(&now, &local)) return now;
    // With the offset added, multiples of 86400 fall on local midnight, as the remainder in
    // ScheduleWatch::Tick needs.
    return static_cast<int64_t>(now) + local.tm_gmtoff;
}

ScheduleWatcher::~ScheduleWatcher() {
    Stop();
}

void ScheduleWatcher::Start(ScheduleTimes times, Post post, Clock clock, int periodMs) {
    Stop();
    // Set up before the executor gets its first task, because Tick reads it there.
    m_Reading = std::make_unique<Reading>(
        Reading{ScheduleWatch(std::move(times)), std::move(post), std::move(clock),
                std::chrono::milliseconds(std::max(1, periodMs))});
    m_Executor = std::make_unique<Executor>("client-sched");
    m_Executor->Start();
    m_Executor->Post([this] { Tick(); });
}

void ScheduleWatcher::Stop() {
    if (!m_Executor) return;
    // The executor goes before m_Reading, which its Tick tasks use.
    m_Executor->Shutdown();
    m_Executor.reset();
    m_Reading.reset();
}

void ScheduleWatcher::Tick() {
    for (const ScheduleEvent& e : m_Reading->watch.Tick(m_Reading->clock())) m_Reading->post(e);
    // The next look is booked only after the events are posted, so slow callbacks delay it; the
    // catch-up in ScheduleWatch covers seconds skipped that way.
    m_Executor->PostAfter(m_Reading->period, [this] { Tick(); });
}

int ScheduledSlot(int current, const std::array<uint8_t, kSlots>& connected) {
    if (current >= 0 && current < kSlots && !connected[size_t(current)]) return current;
    for (int s = 0; s < kSlots; ++s)
        if (!connected[size_t(s)]) return s;
    return -1;
}

uint16_t ScheduledPort(const SiteTable& sites, std::string_view address) {
    // The first LAN row with this address and a non-zero port wins; rows with port 0 are passed
    // over.
    for (int r = 0; r < SiteTable::kRows; ++r) {
        const SiteRecord* row = sites.row(r);
        if (row->type == kSiteLan && row->port != 0 &&
            fieldText(row->address, sizeof row->address) == address)
            return row->port;
    }
    return kRecorderPort;
}

}  // namespace oku::client
