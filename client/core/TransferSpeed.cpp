/*
 * Turns plain values into decisions about transfer speed: which buttons show, what is stored and
 * what is sent. The functions keep no state and send nothing themselves; a plan's SpeedSend holds
 * the code and speed byte that SpeedRequest takes to build a message.
 */
#include "client/core/TransferSpeed.h"

#include "client/core/MainWindowModel.h"
#include "libs/link/LinkMessage.h"

namespace oku::client {

std::vector<uint8_t> SpeedRequest(uint16_t code, uint8_t speed) {
    const uint8_t body[1] = {speed};
    return oku::link::MakeRequest(oku::link::kKindRequest, code, body);
}

bool SpeedPopupApplies(uint8_t speedUse, bool connected, uint8_t compression) {
    return speedUse == 1 && connected && compression == 1;
}

SpeedButtons SpeedButtonsShown(uint8_t linkKind, uint8_t compression, uint8_t siteType) {
    if (linkKind == kLinkModem) return {true, true, true};
    if (compression == 1) return {true, siteType == kSiteDial, true};
    return {};
}

SpeedPressPlan SpeedButtonPlan(uint8_t speed, uint8_t storedSpeed, uint8_t siteType, uint8_t linkKind) {
    SpeedPressPlan plan{speed, linkKind == kLinkTcp && speed != storedSpeed, std::nullopt};
    // The link kind decides whether anything is sent, the site type which code is used. For other
    // link kinds the speed is still stored.
    if (linkKind == kLinkTcp || linkKind == kLinkModem)
        plan.send = SpeedSend{siteType == kSiteLan ? kCodeSpeedTcp : kCodeSpeedModem, speed};
    return plan;
}

TransferSpeedPlan TransferSpeedFor(uint8_t speed, uint8_t compression, uint8_t linkKind, bool popupOpen) {
    // Without compression the choice is replaced before the wire code is derived: speed 3 with
    // compression 0 stores 1 and sends 4 over TCP.
    TransferSpeedPlan plan{compression != 0 ? speed : uint8_t(kSpeedNormal), std::nullopt};
    if (!popupOpen) return plan;
    if (linkKind == kLinkModem) {
        plan.send = SpeedSend{kCodeSpeedModem, 1};
    } else if (linkKind == kLinkTcp) {
        // The recorder's own codes for the two ends of the range.
        const uint8_t wire = plan.store == kSpeedNormal ? 4 : plan.store == kSpeedVeryFast ? 5 : 1;
        plan.send = SpeedSend{kCodeSpeedTcp, wire};
    }
    return plan;
}

}  // namespace oku::client
