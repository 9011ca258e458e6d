/*
 * Turns the bytes of a login reply into changes of the link and the window model, and tells the
 * caller what to show or send next. The head is copied out first and decides between three ends:
 * refused, accepted but unusable, and accepted. Only the last one loads the configuration, records
 * the recorder in the model and, on a modem link, builds the follow-up request.
 */
#include "client/core/LoginReply.h"

#include <cstring>

#include "client/core/RecorderRequests.h"
#include "client/core/SiteValue.h"
#include "libs/link/LinkMessage.h"
#include "platform/Log.h"

namespace oku::client {

int LoginRefusalText(uint16_t result) {
    switch (result) {
        case 0:
            return 1;
        case 1:
            return 3;
        case 11:
            return 1133;
        case 12:
            return 1134;
        case 13:
            return 1135;
        default:
            return 31;
    }
}

std::vector<uint8_t> ModemMainDataRequest(uint8_t size, uint32_t cameraMask) {
    const oku::link::MainDataBody f{kMainDataModeModem, size, cameraMask};
    return oku::link::MakeConnectRequest(oku::link::kCodeMainDataConnect, 0, oku::link::RecordBytes(f));
}

std::optional<LoginOutcome> ApplyLoginReply(MainWindowModel& w, RecorderLinkState& link, int slot, bool modem,
                                            bool answerCall, std::span<const uint8_t> message) {
    LoginReplyHead head{};
    constexpr size_t kHeadAt = oku::link::kRequestHeadSize;
    // The length is checked before the copy below, which would otherwise read past the message.
    if (slot < 0 || slot >= kSlots || message.size() < kHeadAt + sizeof head) return std::nullopt;
    std::memcpy(&head, message.data() + kHeadAt, sizeof head);
    LoginOutcome out;
    if (!LoginAccepted(head.result)) {
        link.m_LoginResult.store(head.result);
        w.LoginResultHeard(head.result);
        w.m_bShowNotFound = 0;
        out.refusalText = LoginRefusalText(head.result);
        return out;
    }
    if (head.userIndex >= kUserCount) {
        // Accepted for a user the recorder's table does not hold: nothing of the slot could be shown
        // for it, so the login counts as refused.
        OKU_LOG_WARN("client", "slot %d: the login reply accepts user %u, outside the recorder's %d users",
                     slot, unsigned(head.userIndex), int(kUserCount));
        // On this path the link keeps its earlier result and user index. kUnusableLogin matches no
        // case of LoginRefusalText, so the text is 31.
        w.m_bShowNotFound = 0;
        out.refusalText = LoginRefusalText(kUnusableLogin);
        return out;
    }
    link.m_LoginResult.store(head.result);
    link.m_UserIndex.store(head.userIndex);
    w.LoginResultHeard(head.result);
    w.m_bShowNotFound = 0;
    out.accepted = true;

    RecorderConfig& config = w.Config(slot);
    // A reply too short for the sections leaves the slot with no configuration at all: whatever it
    // held belonged to another recorder, or was never sent.
    const bool whole = config.LoadFromLoginReply(message) != 0;
    // The lock answers are read straight from the message by position, so they are taken only once
    // the load has accepted the reply as whole.
    if (whole) {
        for (int tool = 0; tool < 3; ++tool) w.LockAnswered(tool, message[kLoginReplyLocksAt + size_t(tool)]);
    }
    w.RecorderLoggedIn(slot, head.model, head.capabilityA, head.capabilityB, whole);
    if (!whole) {
        config.Clear();
        OKU_LOG_WARN("client", "slot %d: the login reply carries no configuration (%zu bytes)", slot,
                     message.size());
    }
    // After a Clear this reads the emptied configuration, so the right never comes from the slot's
    // previous recorder.
    const uint8_t relay = config.user(static_cast<int>(head.userIndex)).u8(user_record::kManualOutput);
    w.RelayRightRead(slot, relay);

    if (modem) {
        const int32_t single = w.SingleCamera(slot);
        const uint8_t size =
            answerCall
                ? 1
                : static_cast<uint8_t>(
                      SiteValue(w.Blocks().sites, w.SiteRow(slot), 0, kSiteColumnSpeed).number);
        // An answered call asks for its single camera: camera 5 gives mask 0x20. With no single
        // camera (-1), or on a dialled call, the mask is 1, camera 0 alone.
        const uint32_t mask = answerCall && single >= 0 && single < kCameras ? 1u << single : 1u;
        out.modemRequest = ModemMainDataRequest(size, mask);
    }
    return out;
}

}  // namespace oku::client
