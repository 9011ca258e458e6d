/*
 * Decides what becomes of a reported alarm: whether its sender is a listed site, whether it comes
 * too soon, and which camera and slot show it. Only AlarmGate keeps state between calls; the other
 * functions work from their arguments alone.
 */
#include "client/core/AlarmRules.h"

#include <arpa/inet.h>

#include <string>

#include "common/core/SiteTable.h"
#include "platform/Cp949.h"

namespace oku::client {

std::optional<int> ListedSiteRow(const SiteTable& sites, uint32_t peer) {
    for (int r = 0; r < SiteTable::kRows; ++r) {
        const SiteRecord* row = sites.row(r);
        if (!row || (row->type != kSiteLan && row->type != kSiteDynamic)) continue;
        const std::string address(oku::fieldText(row->address, sizeof row->address));
        in_addr a{};
        // inet_pton accepts dotted numbers only, so a row holding a host name never matches. It
        // writes network byte order, as `peer` has it.
        if (inet_pton(AF_INET, address.c_str(), &a) == 1 && a.s_addr == peer) return r;
    }
    return std::nullopt;
}

bool AlarmGate::Admit(uint32_t peer, int64_t nowMs) {
    // Both limits are tested before either time is written, so a dropped report doesn't prolong
    // the wait: at 3000 ms per peer, reports at 0, 2000 and 3000 are taken, dropped, taken.
    if (m_LastAny && nowMs - *m_LastAny < m_AnyMs) return false;
    const auto it = m_LastOf.find(peer);
    if (it != m_LastOf.end() && nowMs - it->second < m_PerPeerMs) return false;
    m_LastAny = nowMs;
    m_LastOf[peer] = nowMs;
    return true;
}

int AlarmCamera(int64_t wParam, uint16_t serverPort, uint8_t alarmNumber) {
    if (wParam == serverPort || wParam < 0 || wParam >= kCameras)
        return alarmNumber < kCameras ? alarmNumber : 0;
    return int(wParam);
}

int ChooseAlarmSlot(const std::array<int32_t, kSlots>& singleCamera,
                    const std::array<int32_t, kSlots>& alarmTime) {
    for (int s = 0; s < kSlots; ++s)
        if (singleCamera[size_t(s)] == -1) return s;
    int oldest = 0;
    int32_t best = 0;
    for (int s = 0; s < kSlots; ++s) {
        const int32_t t = alarmTime[size_t(s)];
        // A `best` of 0 means none found yet. Times 0, 50, 20 and no other positive one give slot
        // 2; a tie keeps the lower slot.
        if (t > 0 && (best == 0 || t < best)) {
            best = t;
            oldest = s;
        }
    }
    return oldest;
}

}  // namespace oku::client
