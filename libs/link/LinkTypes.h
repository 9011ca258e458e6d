// Connection types, connection groups and the tunable periods and limits of the recorder link.
#pragma once

#include <cstdint>

namespace oku::link {

// Odd types 17 to 27 are command connections (the client sends on them); every other type carries
// data to the client.
constexpr bool IsCommandType(int type) {
    return type >= 17 && type <= 27 && (type & 1) == 1;
}

// The command type that owns a type's group: 18/19 -> 19, 20/21 -> 21 ... 26/27 -> 27, and 17 owns
// every type outside 18 to 27.
constexpr int GroupCommandType(int type) {
    return type >= 18 && type <= 27 ? (type | 1) : 17;
}

constexpr bool InSameGroup(int a, int b) {
    return GroupCommandType(a) == GroupCommandType(b);
}

// Data connections whose loss ends the client's whole session (16, 18, 20, 22, 24, 26).
constexpr bool EndsSession(int type) {
    return type >= 16 && type <= 26 && (type & 1) == 0;
}

// Periods and limits of one link object. The defaults are the protocol's; tests shorten them.
struct LinkSettings {
    int connectTimeoutMs = 5000;      // TCP connect deadline
    int answerTimeoutMs = 5000;       // first message, its answer, and a pushed alarm
    int sendWaitMs = 2000;            // how long a send may wait for buffer space
    int handshakeWaitMs = 2000;       // worker start and stop handshake
    uint32_t maxMessage = 16u << 20;  // largest payload accepted on a connection
    uint32_t maxAlarmMessage = 1000;  // largest payload accepted as a pushed alarm
    int ageingPeriodMs = 20000;       // recorder side idle ageing tick; 0 = no timer (ticks driven by hand)
};

// Idle ticks after which the recorder side closes a silent connection (closed on the fourth).
constexpr long kIdleTicksAllowed = 3;
// Alarms the recorder side keeps queued, and the bytes of one queued alarm message.
constexpr int kMaxPendingAlarms = 7;
constexpr uint32_t kAlarmSlotSize = 1000;

}  // namespace oku::link
