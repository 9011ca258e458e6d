// Requests the client's recorder links build themselves: the fields of the main data connection's
// first message (code 50) and the camera request (code 110) in its TCP and modem forms.
#pragma once

#include <cstdint>
#include <vector>

#include "client/core/LiveCodes.h"

namespace oku::client {

class MainWindowModel;

// The tools a control lock or state is about.
enum ControlTool : uint8_t { kToolSetup = 0, kToolColor = 1, kToolPtz = 2 };
inline constexpr uint16_t kMainDataModeSingle = 1;  // one recorder in the slot
inline constexpr uint16_t kMainDataModeMulti = 3;   // one recorder of a multi-connection
inline constexpr uint16_t kMainDataModeModem = 2;   // the dispatcher's request after a modem login

#pragma pack(push, 1)
// Bodies of code 110 after the request head: 11 payload bytes on TCP, 7 on a modem line.
struct CameraRequestTcpBody {
    uint32_t localAddress;
    uint16_t mask;
    uint16_t reserved;
};
struct CameraRequestModemBody {
    uint32_t mask;
};
#pragma pack(pop)
static_assert(sizeof(CameraRequestTcpBody) == 8 && sizeof(CameraRequestModemBody) == 4);

struct MainDataFields {
    uint16_t mode;
    uint8_t speedClass;
    uint32_t cameraMask;
    bool operator==(const MainDataFields&) const = default;
};

// What the type-16 first message of `slot` carries, read from the window's state as the connect code
// left it: a multi-connection slot asks in mode 3 at speed 1 for the cameras flagged in the entry being
// connected; any other slot in mode 1 at its site row's speed for its single camera, or for the cameras
// of the split-mode setting.
MainDataFields MainDataConnectFields(MainWindowModel& window, int slot);

// The cameras of the split-mode setting (ClientSystemSettings byte 1): 0 one, 1 four, 2 six, 4 nine,
// 5 ten, any other value all sixteen.
uint32_t SplitCameraMask(uint8_t splitSetting);
// Bit i for every camera i with cameras[i] non-zero.
uint16_t CameraMaskOf(const char cameras[16]);

// Code 110 as a TCP slot sends it (15 bytes, with the local address and two reserved bytes) and as a
// modem slot queues it (11 bytes).
std::vector<uint8_t> CameraRequestTcp(uint32_t localAddress, uint16_t mask);
std::vector<uint8_t> CameraRequestModem(uint32_t mask);

// Code 156: the tool's state, 1 open and 0 closed (9 bytes: the tool, then the state).
std::vector<uint8_t> ControlStateRequest(uint8_t tool, uint8_t state);

}  // namespace oku::client
