// The transfer speed rules without widgets: when the speed popup is offered, which of its buttons are
// shown for a link kind, what a button press and a speed chosen elsewhere store and send (codes 160 on
// a TCP link, 290 on a modem call).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "client/core/LiveCodes.h"

namespace oku::client {

enum TransferSpeedValue : uint8_t { kSpeedNormal = 1, kSpeedFast = 2, kSpeedVeryFast = 3 };

// The speed request (8 bytes): code and speed byte.
std::vector<uint8_t> SpeedRequest(uint16_t code, uint8_t speed);

// The popup is offered with the speed setting on, the slot connected and a recorder whose
// DvrSystemConfig byte 1 (compression) is 1.
bool SpeedPopupApplies(uint8_t speedUse, bool connected, uint8_t compression);

struct SpeedButtons {
    bool normal = false, fast = false, veryFast = false;
    bool operator==(const SpeedButtons&) const = default;
};
// A modem slot shows all three; another slot with compression 1 shows Normal and Very Fast, and Fast
// only for a Dial site; otherwise none.
SpeedButtons SpeedButtonsShown(uint8_t linkKind, uint8_t compression, uint8_t siteType);

struct SpeedSend {
    uint16_t code;
    uint8_t speed;
    bool operator==(const SpeedSend&) const = default;
};

// A popup button press (new speed 1-3) on a slot whose stored speed and site type are given.
struct SpeedPressPlan {
    uint8_t store;
    bool restartKeyFrames;  // every camera waits for its next key frame
    std::optional<SpeedSend> send;
};
SpeedPressPlan SpeedButtonPlan(uint8_t speed, uint8_t storedSpeed, uint8_t siteType, uint8_t linkKind);

// A speed chosen elsewhere (the transmission set-up, the advanced dialog, the dispatcher): what is
// stored, and what is sent while the popup is open.
struct TransferSpeedPlan {
    uint8_t store;
    std::optional<SpeedSend> send;
};
TransferSpeedPlan TransferSpeedFor(uint8_t speed, uint8_t compression, uint8_t linkKind, bool popupOpen);

}  // namespace oku::client
