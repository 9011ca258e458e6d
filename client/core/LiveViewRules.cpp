/*
 * Answers the live view's button and camera questions from the state passed in and keeps nothing
 * between calls. Camera numbers serve as bit and array positions, split modes index the button
 * arrays, and the link kind narrows what a slot may do.
 */
#include "client/core/LiveViewRules.h"

#include "client/core/MainWindowModel.h"
#include "libs/link/LinkMessage.h"
#include "outside/display/SplitView.h"

namespace oku::client {

uint16_t CameraRequestMask(int mode, int selected, const std::array<uint8_t, 16>& shown) {
    oku::display::SplitView view;
    view.select(selected);
    view.setMode(mode);
    uint8_t status[kCameras] = {};
    view.status(status);
    // A camera needs both marks: if only 0 and 5 have them, the mask is 0x0021.
    uint16_t mask = 0;
    for (int n = 0; n < kCameras; ++n)
        if (shown[size_t(n)] && status[n]) mask = uint16_t(mask | 1u << n);
    return mask;
}

bool SplitButtonActs(int mode, bool autoRunning, uint8_t linkKind) {
    if (mode < 0 || mode > 7 || autoRunning) return false;
    return linkKind != kLinkModem || mode == 0;
}

ButtonRules LiveButtonRules(bool enable, const std::array<uint8_t, 16>& shown, uint32_t model) {
    ButtonRules r;
    const bool offered = model != kSinglePaneModel;
    // Modes 3 and 6 are left out and keep the false they start with.
    for (int mode : {0, 1, 2, 4, 5, 7}) {
        r.splitShown[size_t(mode)] = mode == 0 || offered;
        r.splitEnabled[size_t(mode)] = enable && r.splitShown[size_t(mode)];
    }
    for (size_t n = 0; n < shown.size(); ++n) r.cameraEnabled[n] = shown[n] != 0;
    r.autoShown = offered;
    r.autoEnabled = enable && offered;
    r.toolsEnabled = enable;
    return r;
}

AutoPress AutoButtonPress(int mode, bool running) {
    if (mode == kSplitFullMode) return AutoPress::Ignored;
    return running ? AutoPress::Stop : AutoPress::Start;
}

RecordPress RecordButtonPress(int slot, const std::array<uint8_t, 8>& recordFlags) {
    if (slot < 0 || slot >= kSlots) return RecordPress::Refused;
    // The slot's own flag is tested first, or a recording slot would refuse its own turn-off. With
    // only slot 1 recording, slot 1 gives TurnOff and slot 0 Refused.
    if (recordFlags[size_t(slot)]) return RecordPress::TurnOff;
    for (uint8_t f : recordFlags)
        if (f) return RecordPress::Refused;
    return RecordPress::TurnOn;
}

std::vector<uint8_t> SiteMapRequest() {
    return oku::link::MakeRequest(oku::link::kKindRequest, kCodeSiteMapRequest, {});
}

bool SiteMapAllowed(uint8_t linkKind, bool answerCall, int answerLoginResult, bool userHasRight) {
    if (linkKind == kLinkMulti) return false;
    // For an answered modem call the login result decides alone; the user's right is not looked
    // at.
    if (linkKind == kLinkModem && answerCall) return answerLoginResult == 2;
    return userHasRight;
}

}  // namespace oku::client
