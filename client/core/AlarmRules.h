// The rules of alarm reception on OkuClient's main window without its widgets: which reports are taken
// (only from recorders of the site table, and not faster than a flood could push them), which slot a
// recorder that reports an alarm is shown in, and which camera a report names.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "client/core/MainWindowModel.h"

namespace oku {
class SiteTable;
}

namespace oku::client {

// The network-site row (Lan or Dynamic) whose address is `peer` (an IPv4 address as the link gives it,
// network byte order), the first such row; none when no row names it.
std::optional<int> ListedSiteRow(const SiteTable& sites, uint32_t peer);

// Keeps pushed alarm reports apart: a report is taken at most once per `perPeerMs` from one recorder
// and once per `anyMs` from all of them; the rest are dropped. Window thread.
class AlarmGate {
public:
    static constexpr int64_t kPerPeerMs = 3000;
    static constexpr int64_t kAnyMs = 1000;
    explicit AlarmGate(int64_t perPeerMs = kPerPeerMs, int64_t anyMs = kAnyMs)
        : m_PerPeerMs(perPeerMs), m_AnyMs(anyMs) {}
    // True when the report of `peer` at `nowMs` is to be handled (and counted as taken).
    bool Admit(uint32_t peer, int64_t nowMs);

private:
    int64_t m_PerPeerMs, m_AnyMs;
    std::optional<int64_t> m_LastAny;
    std::map<uint32_t, int64_t> m_LastOf;
};

// The camera a report shows: the alarm number left by the notice when the report carries the recorder's
// server port (or anything that is no camera), else the camera the report carries.
int AlarmCamera(int64_t wParam, uint16_t serverPort, uint8_t alarmNumber);

// The slot for a recorder no slot is connected to: the first without a single camera; when every slot
// shows one, the slot whose alarm view is oldest (smallest positive time, slot 0 when none is positive).
int ChooseAlarmSlot(const std::array<int32_t, kSlots>& singleCamera,
                    const std::array<int32_t, kSlots>& alarmTime);

}  // namespace oku::client
