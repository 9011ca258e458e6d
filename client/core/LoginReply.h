// The recorder's answer to a login (code 20) as the connect path needs it: the result and user index
// kept in the link that delivered it, and for an accepted login the recorder's model, capabilities,
// configuration and control-lock answers kept for the slot. A refused login is given up on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "client/core/MainWindowModel.h"
#include "client/core/RecorderLinkState.h"

namespace oku::client {

using oku::LoginReplyHead;

// Login results the recorder accepts.
constexpr bool LoginAccepted(uint16_t result) {
    return result >= 2 && result <= 4;
}
// The ClientSkin text of a refusal: 1 "Id is fail." (0), 3 "Password is wrong" (1), 1133, 1134, 1135
// (11, 12, 13 already logged in), 31 "Access Denied" (anything else).
int LoginRefusalText(uint16_t result);

struct LoginOutcome {
    bool accepted = false;
    int refusalText = 0;  // a refused login: the warning to show
    // An accepted login over a modem call: the request the window's modem link queues next (the main
    // data request in its modem form).
    std::vector<uint8_t> modemRequest;
};

// A login result no recorder sends, standing for an accepted reply the client cannot use.
constexpr uint16_t kUnusableLogin = 0xFFFF;

// Code 20 delivered on `slot` (0-7) by `link` (`modem` for either modem link, `answerCall` for the
// answer-side one), the whole message from its form byte. Nothing when the message is too short to
// hold its head: the message is then ignored. An accepted reply naming a user past the recorder's
// table is refused ("Access Denied"), and one without the whole configuration leaves the slot none.
std::optional<LoginOutcome> ApplyLoginReply(MainWindowModel& w, RecorderLinkState& link, int slot, bool modem,
                                            bool answerCall, std::span<const uint8_t> message)
    OKU_REQUIRES(w.DispatchSection());

// The main data request a modem slot sends after its login: mode 2 with the size class and camera mask.
std::vector<uint8_t> ModemMainDataRequest(uint8_t size, uint32_t cameraMask);

}  // namespace oku::client
