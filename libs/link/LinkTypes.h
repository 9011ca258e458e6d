// Connection types, connection groups and the tunable periods and limits of the recorder link.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oku::link {

// The 16-bit type that the first message of every connection carries, saying what the connection
// carries. Odd types 17 to 27 are command connections (the client sends on them); every other type
// carries data to the client. Unscoped so that it passes as the `short` type of the link's calls.
enum ConnectionType : int16_t {
    kTypeCameraFirst = 0,  // 0-15: one camera's frames each
    kTypeCameraLast = 15,
    kTypeMainData = 16,  // frames, sound and replies of the main client
    kTypeMainCommand = 17,
    kTypeSearchData = 18,
    kTypeSearchCommand = 19,
    kTypeBackupData = 20,
    kTypeBackupCommand = 21,
    kTypeSpareData = 22,  // 22/23 and 26/27: no program of the suite opens them
    kTypeSpareCommand = 23,
    kTypeAudioData = 24,
    kTypeAudioCommand = 25,
    kTypeSpare2Data = 26,
    kTypeSpare2Command = 27,
    kTypeLast = kTypeSpare2Command,
    // The main client's login record carries type 0 over a modem line, where there are no connections.
    kTypeModemLogin = 0,
};
constexpr int kCameraTypes = kTypeCameraLast - kTypeCameraFirst + 1;

constexpr ConnectionType CameraType(int camera) {
    return static_cast<ConnectionType>(kTypeCameraFirst + camera);
}
constexpr bool IsCameraType(int type) {
    return type >= kTypeCameraFirst && type <= kTypeCameraLast;
}

constexpr bool IsCommandType(int type) {
    return type >= kTypeMainCommand && type <= kTypeLast && (type & 1) == 1;
}

// The command type that owns a type's group: 18/19 -> 19, 20/21 -> 21 ... 26/27 -> 27, and 17 owns
// every type outside 18 to 27.
constexpr int GroupCommandType(int type) {
    return type >= kTypeSearchData && type <= kTypeLast ? (type | 1) : kTypeMainCommand;
}

constexpr bool InSameGroup(int a, int b) {
    return GroupCommandType(a) == GroupCommandType(b);
}

// Data connections whose loss ends the client's whole session (16, 18, 20, 22, 24, 26).
constexpr bool EndsSession(int type) {
    return type >= kTypeMainData && type <= kTypeSpare2Data && (type & 1) == 0;
}

// Periods and limits of one link object. The defaults are the protocol's; tests shorten them.
struct LinkSettings {
    int connectTimeoutMs = 5000;      // TCP connect deadline
    int answerTimeoutMs = 5000;       // first message, its answer, and a pushed alarm
    int sendWaitMs = 2000;            // how long a send may wait for buffer space
    int handshakeWaitMs = 2000;       // worker start and stop handshake
    uint32_t maxMessage = 16u << 20;  // largest payload accepted on a connection
    // Largest payload by a message's kind and code (at most maxMessage); none: maxMessage for all.
    uint32_t (*messageLimit)(uint8_t kind, uint16_t code) = nullptr;
    uint32_t maxAlarmMessage = 1000;  // largest payload accepted as a pushed alarm
    // Largest payload the recorder side takes as a first message, before anything is known of the
    // peer. The largest the suite sends is 41 bytes (the main client's login).
    uint32_t maxFirstMessage = 128;
    int ageingPeriodMs = 20000;  // recorder side idle ageing tick; 0 = no timer (ticks driven by hand)
};

// Idle ticks after which the recorder side closes a silent connection (closed on the fourth).
constexpr long kIdleTicksAllowed = 3;
// Alarms the recorder side keeps queued, and the bytes of one queued alarm message.
constexpr int kMaxPendingAlarms = 7;
constexpr uint32_t kAlarmSlotSize = 1000;

// Connections the recorder side holds while it waits for their first message: at most this many in
// all, and at most kMaxPendingPerAddress from one peer address. A new connection over either limit
// takes the place of the oldest waiting one (of its address, or of all), so idle connections never
// lock out a peer that sends its first message at once.
constexpr size_t kMaxPendingHandshakes = 64;
constexpr size_t kMaxPendingPerAddress = 8;

}  // namespace oku::link
