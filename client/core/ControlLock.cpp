/*
 * Builds the lock request for a tool and judges the answer without blocking: the caller passes the
 * latest reply byte and the elapsed time to LockDecision until the outcome is no longer Pending.
 */
#include "client/core/ControlLock.h"

#include "client/core/MainWindowModel.h"
#include "client/core/RecorderRequests.h"
#include "libs/link/LinkMessage.h"

namespace oku::client {

std::vector<uint8_t> ControlLockRequest(uint8_t tool) {
    const uint8_t body[1] = {tool};
    return oku::link::MakeRequest(oku::link::kKindRequest, kCodeControlLock, body);
}

uint8_t ToolOf(LockCaller caller) {
    switch (caller) {
        case LockCaller::ColorDialog:
            return kToolColor;
        case LockCaller::PtzPanel:
            return kToolPtz;
        default:
            return kToolSetup;
    }
}

LockOutcome LockDecision(LockCaller caller, uint8_t reply, int64_t elapsedMs) {
    // The reply is looked at before the clock, so an answer seen after the deadline still counts.
    // Without one, 2999 ms is Pending and 3000 ms is settled by the caller's kind.
    if (reply == kLockGranted) return LockOutcome::Open;
    if (reply == kLockRefused) return LockOutcome::Refused;
    if (elapsedMs < kControlLockDeadlineMs) return LockOutcome::Pending;
    const bool opensWithoutAnswer = caller == LockCaller::SetupSheet || caller == LockCaller::AdvancedDialog;
    return opensWithoutAnswer ? LockOutcome::Open : LockOutcome::Refused;
}

bool LockAskable(uint8_t linkKind, int loginResult) {
    return (linkKind == kLinkTcp || linkKind == kLinkModem) && loginResult == 2;
}

}  // namespace oku::client
