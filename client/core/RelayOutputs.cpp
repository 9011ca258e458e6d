/*
 * Decides how a recorder's relay outputs appear and builds the request that switches one. The
 * model code gives the number of outputs, RelayRects places those in use, and RelayOn chooses
 * between the live report and the stored configuration.
 */
#include "client/core/RelayOutputs.h"

#include <algorithm>

#include "libs/link/LinkMessage.h"

namespace oku::client {

int RelayCount(uint32_t model) {
    static constexpr uint32_t kSixteen[] = {0x20000000, 0x30000200, 0x40000000, 0x50000000, 0x50000100,
                                            0x50000200, 0x50000300, 0x50000400, 0x50006000, 0x50006100,
                                            0x50006200, 0x50006300, 0x50006400, 0x50009480};
    if (model == 0x30000100) return 8;
    if (std::find(std::begin(kSixteen), std::end(kSixteen), model) != std::end(kSixteen)) return 16;
    return 4;
}

std::array<int, kCameras> RelayRects(uint32_t model, const RecorderConfig& config) {
    std::array<int, kCameras> rects;
    rects.fill(-1);
    const int count = RelayCount(model);
    // Counts only outputs in use, so the buttons close up without gaps: outputs 0 and 2 in use on
    // a four-output model give 1111, 0, 1112, 0, then -1.
    int k = 0;
    for (int n = 0; n < count; ++n)
        rects[size_t(n)] = (config.sensor(n).u8(sensor_record::kOutputUse) & 1) ? kRelayFirstRect + k++ : 0;
    return rects;
}

bool RelayOn(const RecorderConfig& config, const std::array<uint8_t, kCameras>& states, uint16_t reported,
             int output) {
    if (output < 0 || output >= kCameras) return false;
    // A reported state of 0 wins over a configuration that says on.
    if (reported >> output & 1) return states[size_t(output)] != 0;
    return config.sensor(output).u8(sensor_record::kOutputState) == 1;
}

ButtonFaces RelayFaces(int output, bool on) {
    const int face = on ? 3207 + 3 * output : 3208 + 3 * output;
    return {face, face};
}

std::vector<uint8_t> RelayRequest(uint8_t output, uint8_t state) {
    const uint8_t body[2] = {output, state};
    return oku::link::MakeRequest(1, kCodeRelayRequest, body);
}

}  // namespace oku::client
