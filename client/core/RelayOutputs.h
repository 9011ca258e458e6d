// The relay outputs of OkuClient's main window without its widgets: how many outputs a recorder model
// has, which of them get a button and where, the state each button shows, and the request that
// switches an output (code 152).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "client/core/LiveCodes.h"
#include "client/core/MainWindowModel.h"

namespace oku::client {

inline constexpr int kRelayFirstRect = 1111;  // ClientSkin rectangles of the relay column, in order

// 8 for 0x30000100, 16 for the sixteen-output models, 4 for 0x30000000 and every other code.
int RelayCount(uint32_t model);

// The buttons of the outputs 0-15: the ClientSkin rectangle of each output that is in use among the
// model's outputs (1111 + k for the k-th such output), 0 for an output in the model's range that is not
// in use (hidden), -1 beyond the model's outputs (left as they are).
std::array<int, kCameras> RelayRects(uint32_t model, const RecorderConfig& config);

// The state an output's button shows: the recorder's last report (code 157) when one came since the
// configuration was read (bit n of `reported`), else the configuration's switched state.
bool RelayOn(const RecorderConfig& config, const std::array<uint8_t, kCameras>& states, uint16_t reported,
             int output);

// The faces of output n's button: on 3207 + 3n for both images, off 3208 + 3n.
ButtonFaces RelayFaces(int output, bool on);

// Code 152 (9 bytes): the output and its new state, 1 on and 0 off.
std::vector<uint8_t> RelayRequest(uint8_t output, uint8_t state);

}  // namespace oku::client
