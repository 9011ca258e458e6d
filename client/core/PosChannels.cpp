/*
 * Keeps which camera's point-of-sale input is chosen: Init has to run first to fill the offered
 * cameras from the configuration, after which Click toggles them and Chosen reads the result.
 */
#include "client/core/PosChannels.h"

#include "common/core/RecorderConfigLayout.h"

namespace oku::client {

void PosChannels::Init(const RecorderConfig& config) {
    *this = PosChannels{};
    for (int n = 0; n < kCameras; ++n) {
        const ConstRecordRef cam = config.camera(n);
        m_Offered[size_t(n)] = cam.u8(camera_record::kInUse) != 0 && cam.u8(camera_record::kPosUse) == 1;
        if (m_Offered[size_t(n)] && m_SelectedChannel < 0) {
            m_SelectedChannel = n;
            m_ChannelOn[size_t(n)] = 1;
        }
    }
}

void PosChannels::Click(int channel) {
    if (!Offered(channel)) return;
    m_SelectedChannel = channel;
    // The old state is read before the fill clears it; otherwise a second click could not switch
    // the channel off.
    const uint8_t on = m_ChannelOn[size_t(channel)] ? 0 : 1;
    m_ChannelOn.fill(0);
    m_ChannelOn[size_t(channel)] = on;
}

int PosChannels::Chosen() const {
    for (int n = 0; n < kCameras; ++n)
        if (m_ChannelOn[size_t(n)]) return n;
    return -1;
}

std::vector<std::string> PosViewerArguments() {
    return {"0"};
}

}  // namespace oku::client
