/*
 * Keeps the grid lines, the chosen row and the receive size of the site connect dialog, working on
 * registry blocks that it holds by reference and that must outlive it. Fill packs the rows or
 * entries in use from the top, and each line remembers the index of its source. Selection, OK and
 * double click go from a line number through that index back to the table. Size changes go
 * straight into the site table, with no separate save.
 */
#include "client/core/SiteConnectModel.h"

#include <string>

#include "client/core/SiteValue.h"
#include "platform/Cp949.h"

namespace oku::client {

SiteConnectModel::SiteConnectModel(ClientRegistryBlocks& blocks) : m_Blocks(blocks) {}

void SiteConnectModel::Init() {
    m_ConnectType = kConnectNormal;
    m_LastGroup = 0;
    Fill();
    m_ReceiveSize = kSizeNormal;
    m_Radios.enabled = {false, false, false};
}

void SiteConnectModel::Fill() {
    m_Lines.fill(Line{});
    size_t next = 0;
    if (m_ConnectType == kConnectMulti) {
        for (int e = 0; e < kMultiConnectEntries; ++e) {
            const MultiConnectEntry& entry = m_Blocks.multiConnect.entries[e];
            if (entry.type == 0) continue;
            m_Lines[next++] = {std::string(fieldText(entry.serverName, sizeof entry.serverName)),
                               std::string(fieldText(entry.address, sizeof entry.address)), entry.type, e};
        }
        return;
    }
    for (int row = 0; row < SiteTable::kRows; ++row) {
        const SiteRecord* r = m_Blocks.sites.row(row);
        if (r->type == 0) continue;
        m_Lines[next++] = {std::string(fieldText(r->name, sizeof r->name)),
                           std::string(fieldText(r->address, sizeof r->address)), r->type, row};
    }
}

void SiteConnectModel::SetConnectType(uint8_t type) {
    if (type == kConnectMulti) {
        m_ConnectType = kConnectMulti;
        m_Radios.enabled = {false, false, false};
    } else {
        m_ConnectType = kConnectNormal;
        if (m_ChosenRow >= 0) {
            // ApplyRowRadios also loads the row's stored size; the size in force has to outlast
            // the switch, so only the radio states are taken over.
            const uint8_t keep = m_ReceiveSize;
            ApplyRowRadios(m_ChosenRow);
            m_ReceiveSize = keep;
        }
    }
    Fill();
}

void SiteConnectModel::ApplyRowRadios(int row) {
    const int type = SiteValue(m_Blocks.sites, row, 0, kSiteColumnType).number;
    const int stored = SiteValue(m_Blocks.sites, row, 0, kSiteColumnSpeed).number;
    const bool speedUse = m_Blocks.system.speedUse != 0;
    if (type == kSiteDial) {
        m_Radios.enabled = {true, true, true};
        m_Radios.midiumHidden = false;
    } else if (type == kSiteLan) {
        m_Radios.enabled = {speedUse, false, speedUse};
        if (speedUse) m_Radios.midiumHidden = true;
    }
    // A row without a size of its own (a new row holds 0) shows Normal.
    m_ReceiveSize = static_cast<uint8_t>(stored >= kSizeNormal && stored <= kSizeFast ? stored : kSizeNormal);
}

void SiteConnectModel::SelectLine(int line) {
    m_ChosenRow = line >= 0 && line < kLines ? m_Lines[size_t(line)].index : -1;
    if (m_ChosenRow < 0) {
        m_Radios.enabled = {false, false, false};
        return;
    }
    // In Multi the index names an entry, not a site row, so no type or speed may be looked up with
    // it.
    if (m_ConnectType == kConnectMulti) return;
    ApplyRowRadios(m_ChosenRow);
}

void SiteConnectModel::SetReceiveSize(uint8_t size) {
    if (size < kSizeNormal || size > kSizeFast) return;
    m_ReceiveSize = size;
    // Without the Normal check an entry index would be used as a row number and change the speed
    // of an unrelated site.
    if (m_ConnectType == kConnectNormal && m_ChosenRow >= 0)
        SiteValue(m_Blocks.sites, m_ChosenRow, 1, kSiteColumnSpeed, std::to_string(size));
}

SiteConnectModel::Ending SiteConnectModel::OnOK(int focusedLine) {
    const int index = focusedLine >= 0 && focusedLine < kLines ? m_Lines[size_t(focusedLine)].index : -1;
    if (m_ConnectType == kConnectMulti) {
        m_ChosenRow = index;
        m_ChosenType = kChosenMulti;
        return Ending::Ok;
    }
    // The focused line is the one taken: an empty one chooses nothing.
    if (m_ChosenRow < 0 || index < 0) return Ending::NotSelected;
    m_ChosenRow = index;
    m_ChosenType = SiteValue(m_Blocks.sites, index, 0, kSiteColumnType).number;
    // The focused line may differ from the one selected before; the size in force is stored on the
    // row that is taken.
    SiteValue(m_Blocks.sites, index, 1, kSiteColumnSpeed, std::to_string(m_ReceiveSize));
    return Ending::Ok;
}

SiteConnectModel::Ending SiteConnectModel::OnDoubleClick(int line) {
    if (line < 0 || line >= kLines || m_Lines[size_t(line)].index < 0) return Ending::Stay;
    // OnOK refuses while no row is chosen, so the clicked row is chosen first.
    m_ChosenRow = m_Lines[size_t(line)].index;
    return OnOK(line);
}

int SiteConnectModel::FindRow(uint8_t kind, std::string_view text) const {
    for (int row = 0; row < SiteTable::kRows; ++row) {
        const SiteRecord* r = m_Blocks.sites.row(row);
        if (r->type == 0) continue;
        const std::string_view candidate = kind == kFindAddress ? fieldText(r->address, sizeof r->address)
                                                                : fieldText(r->name, sizeof r->name);
        if (candidate == text) return row;
    }
    return -1;
}

int SiteConnectModel::LineOf(int index) const {
    // Empty lines carry -1, so a search for -1 would otherwise find the first of them.
    if (index < 0) return -1;
    for (int line = 0; line < kLines; ++line)
        if (m_Lines[size_t(line)].index == index) return line;
    return -1;
}

}  // namespace oku::client
