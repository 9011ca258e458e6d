/*
 * Edits one camera's pan/tilt settings directly in a copied byte block. A small table links each
 * combo's control id to a block byte and a list length, and counting, showing and selecting all go
 * through that table. Showing never writes, so a byte outside its list survives until a valid
 * selection replaces it; the caller reads the result back from the edited copy.
 */
#include "client/core/PtzSetting.h"

#include <algorithm>
#include <cstdio>

#include "client/core/SetupDriver.h"

namespace oku::client::setup {
namespace {

struct Choice {
    int control;
    size_t byte;  // in the block
    int count;
};

// The counts are the bounds that Shown and Select enforce, so a list that grows or shrinks needs
// its count changed here too. The address sits at byte 11, apart from the rest.
constexpr Choice kChoices[] = {
    {kIdcPtzProtocol, 0, 23}, {kIdcPtzComPort, 1, 4}, {kIdcPtzBaudRate, 2, 4},  {kIdcPtzParity, 3, 3},
    {kIdcPtzDataBit, 4, 2},   {kIdcPtzStopBit, 5, 2}, {kIdcPtzAddress, 11, 64},
};

const Choice* Find(int control) {
    for (const Choice& c : kChoices)
        if (c.control == control) return &c;
    return nullptr;
}

}  // namespace

// The position is the stored protocol value, so reordering the names would relabel existing
// settings.
const std::vector<std::string>& PtzSettingCore::ProtocolNames() {
    static const std::vector<std::string> names = {
        "Panasonic(WV-CS854)",
        "Pelco(D-Protocol)",
        "Niko(NK-97CHE)",
        "SungJin",
        "Vicon(V1311RB-3w)",
        "SDC125(SDH870)",
        "KORVO-DOME1",
        "PIH7000",
        "SAMSUNG(SCC-641)",
        "KALATEL",
        "DONGYANG(DRX-500)",
        "PIH820",
        "DAIWA(DMP23-H2)",
        "CHILSUNG(CRD-J6416)",
        "LG(LPT-A100L)",
        "SAMSUNG(SRX100B)",
        "Cannon(VC-C4)",
        "DONGYANG(DSC-230)",
        "LG(LPT-SD163)",
        "PelcoD(OEM)",
        "KVDN_RX1",
        "CRR_1600",
        "DONGYANG(D255RXB)",
    };
    return names;
}

std::vector<std::string> PtzSettingCore::AddressItems() {
    std::vector<std::string> out;
    for (int n = 0; n < 64; ++n) {
        char buf[12];
        std::snprintf(buf, sizeof buf, "%2d", n);
        out.push_back(buf);
    }
    return out;
}

const std::array<int, 7>& PtzSettingCore::Combos() {
    static const std::array<int, 7> ids = {kIdcPtzProtocol, kIdcPtzComPort, kIdcPtzBaudRate, kIdcPtzParity,
                                           kIdcPtzDataBit,  kIdcPtzStopBit, kIdcPtzAddress};
    return ids;
}

int PtzSettingCore::ItemCount(int control) {
    const Choice* c = Find(control);
    return c ? c->count : 0;
}

// For a parity byte of 7 with 3 items, this returns 2 and sets the flag while the block keeps 7.
// An unknown control gives -1, unflagged.
int PtzSettingCore::Shown(int control, bool* flagged) const {
    const Choice* c = Find(control);
    if (flagged) *flagged = false;
    if (!c) return -1;
    const int v = m_Data.block[c->byte];
    if (flagged) *flagged = v >= c->count;
    return std::min(v, c->count - 1);
}

void PtzSettingCore::Select(int control, int index) {
    const Choice* c = Find(control);
    if (!c || index < 0 || index >= c->count) return;
    m_Data.block[c->byte] = uint8_t(index);
}

// Without a spot output on the recorder's model the call does nothing and byte 12 keeps its value.
void PtzSettingCore::SetSpotView(bool on) {
    if (SpotViewEnabled()) m_Data.block[12] = on ? 1 : 0;
}

bool PtzSettingCore::SpotViewEnabled() const {
    return DvrSystemPageCore::SpotOutModel(m_Data.model);
}

}  // namespace oku::client::setup
