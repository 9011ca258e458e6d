// The main window's rules for the live view's buttons, without widgets: which cameras the recorder is
// asked for (code 110) in a split, which split buttons act, which buttons are offered and enabled for a
// state and a recorder model, the auto-sequence and record buttons, and the site-map request's right.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "client/core/LiveCodes.h"

namespace oku::client {

// The recorder model that shows one pane only: no split choice, no auto sequence.
inline constexpr uint32_t kSinglePaneModel = 0x10001200;
inline constexpr int kSplitFullMode = 7;  // 16 panes: no auto sequence

// Bit n for every camera n that is shown for the slot and has a pane on the page the split shows with
// `selected` the selected camera.
uint16_t CameraRequestMask(int mode, int selected, const std::array<uint8_t, 16>& shown);

// A split button (mode 0-7) acts unless the slot's auto sequence runs; on a modem slot only the
// one-pane button acts.
bool SplitButtonActs(int mode, bool autoRunning, uint8_t linkKind);

// The buttons of the live view for the current slot.
struct ButtonRules {
    std::array<bool, 8> splitShown{};  // by mode; 3 and 6 have no button
    std::array<bool, 8> splitEnabled{};
    std::array<bool, 16> cameraEnabled{};
    bool autoShown = false;
    bool autoEnabled = false;
    bool toolsEnabled = false;  // colour, pan/tilt, full screen, record, site map, point of sale
};
// `enable`: the slot is logged in. Camera buttons follow the shown cameras whatever `enable` says; the
// multi-pane splits and the auto button are offered unless the model shows one pane only.
ButtonRules LiveButtonRules(bool enable, const std::array<uint8_t, 16>& shown, uint32_t model);

// The auto-sequence button: what a press does in a split mode.
enum class AutoPress : uint8_t { Ignored, Start, Stop };
AutoPress AutoButtonPress(int mode, bool running);

// The record button on a slot: off -> on is refused (string 149 "Other Server Record Used.") while
// any slot already records.
enum class RecordPress : uint8_t { TurnOff, TurnOn, Refused };
RecordPress RecordButtonPress(int slot, const std::array<uint8_t, 8>& recordFlags);

// Code 370: the site-map request (7 bytes).
std::vector<uint8_t> SiteMapRequest();

// Who may ask for the site map: nobody on a multi-connection slot; during an answer-side call only a
// link logged in with result 2; otherwise a user with the site-map right.
bool SiteMapAllowed(uint8_t linkKind, bool answerCall, int answerLoginResult, bool userHasRight);

// How old a shown camera's newest picture may grow before its pane is marked as having none since: a
// modem call brings a picture every few seconds at best, a network link several a second.
inline constexpr int64_t StalePictureAfterMs(bool modem) {
    return modem ? 30000 : 5000;
}

}  // namespace oku::client
