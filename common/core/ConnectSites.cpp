/*
 * Keeps the connect list in one flat array of site rows: Load fills it from the settings object's
 * client blocks, Lines copies out the used rows with their row numbers, and Row turns such a
 * number back into its record. The free functions hold no state.
 */
#include "common/core/ConnectSites.h"

#include <cstring>

#include "common/core/CRegSettings.h"
#include "platform/Cp949.h"
#include "platform/Endpoint.h"

namespace oku {

int ConnectSiteTable::Load(CRegSettings& settings) {
    for (auto& row : m_Sites) row = {};
    ClientSystemSettings system;
    settings.ReadClientBlock(&system, sizeof system, CRegSettings::kClientSystem);
    // The read zeroes its buffer first, so a missing system block arrives here as 20 free rows.
    std::memcpy(m_Sites, system.sites, sizeof system.sites);
    int lists = 0;
    for (int i = 0; i < 5; ++i) {
        // List i starts at row 20 * (i + 1): the first list at row 20, the fifth at row 100.
        SiteRecord* rows = m_Sites + kSystemSiteRows * (i + 1);
        if (!settings.ReadClientBlock(rows, sizeof(SiteListBlock), CRegSettings::kClientNetworkList + i))
            break;
        ++lists;
    }
    return lists;
}

std::vector<ConnectSiteTable::Line> ConnectSiteTable::Lines() const {
    std::vector<Line> lines;
    for (int r = 0; r < kRows; ++r) {
        const SiteRecord& s = m_Sites[r];
        if (s.type == kSiteFree) continue;
        lines.push_back({r, std::string(fieldText(s.name, sizeof s.name)),
                         std::string(fieldText(s.address, sizeof s.address)), s.type});
    }
    return lines;
}

const SiteRecord* ConnectSiteTable::Row(int row) const {
    return row < 0 || row >= kRows ? nullptr : &m_Sites[row];
}

const char* SiteTypeText(uint8_t type) {
    switch (type) {
        case kSiteLan:
            return "Lan";
        case kSiteDial:
            return "Dial";
        case kSiteDynamic:
            return "ADSL";
        default:
            return "";
    }
}

std::array<int, 3> ConnectColumnWidths(int clientWidth) {
    const int eighth = clientWidth > 0 ? clientWidth / 8 : 0;
    // A width of 805 gives an eighth of 100 and a rest of 5, so the columns are 205, 400 and 200.
    const int rest = clientWidth > 0 ? clientWidth % 8 : 0;
    return {eighth * 2 + rest, eighth * 4, eighth * 2};
}

bool AnyProgramRuns(std::span<const char* const> titles) {
    for (const char* title : titles)
        if (Endpoint::find(title)) return true;
    return false;
}

bool DialUpRefused(const SiteRecord& site, uint8_t dialUpInUse, bool blockerRuns) {
    return site.type == kSiteDial && dialUpInUse != 0 && blockerRuns;
}

}  // namespace oku
