// The control lock a tool asks the recorder for before it opens (code 155), as a state that is looked
// at again until the answer or the deadline, so the window never waits for it.
#pragma once

#include <cstdint>
#include <vector>

#include "client/core/LiveCodes.h"

namespace oku::client {

inline constexpr int kControlLockDeadlineMs = 3000;
inline constexpr uint8_t kLockWaiting = 255;
inline constexpr uint8_t kLockGranted = 0;
inline constexpr uint8_t kLockRefused = 1;

// Code 155 (8 bytes): the tool alone.
std::vector<uint8_t> ControlLockRequest(uint8_t tool);

// The tools that ask; the set-up sheet and the advanced dialog share tool 0.
enum class LockCaller : uint8_t { SetupSheet, AdvancedDialog, ColorDialog, PtzPanel };
uint8_t ToolOf(LockCaller caller);

enum class LockOutcome : uint8_t {
    Pending,    // no answer yet, deadline not passed
    Open,       // the tool opens
    Refused,    // the tool stays closed ("On Setting by Admin(Main)")
    NotAsked,   // the slot cannot be asked (no administrator login, multi-connection, no link)
    Abandoned,  // the slot changed or went while the answer was awaited
};

// The decision for a reply byte (255 waiting, 0 granted, 1 refused) seen `elapsedMs` after the
// request: the set-up sheet and the advanced dialog open without an answer, the colour dialog and the
// pan/tilt panel take no answer as a refusal.
LockOutcome LockDecision(LockCaller caller, uint8_t reply, int64_t elapsedMs);

// The lock can be asked for: not a multi-connection slot, and its link holds login result 2.
bool LockAskable(uint8_t linkKind, int loginResult);

}  // namespace oku::client
