// The point-of-sale window's channel choice: the cameras whose point-of-sale input is on can be
// chosen, one at a time; clicking the chosen one again leaves none chosen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "client/core/MainWindowModel.h"
#include "client/core/RecorderConfig.h"

namespace oku::client {

class PosChannels {
public:
    // The channels of a recorder: a camera in use with its point-of-sale input on is offered, and the
    // first of them is chosen.
    void Init(const RecorderConfig& config);
    // A channel button clicked: it becomes the chosen one, or, when it was, none is.
    void Click(int channel);

    bool Offered(int channel) const {
        return channel >= 0 && channel < kCameras && m_Offered[size_t(channel)];
    }
    bool On(int channel) const { return channel >= 0 && channel < kCameras && m_ChannelOn[size_t(channel)]; }
    int Selected() const { return m_SelectedChannel; }  // the last channel clicked or chosen, -1 none
    // The chosen channel, -1 when none is.
    int Chosen() const;

private:
    int m_SelectedChannel = -1;
    std::array<uint8_t, kCameras> m_ChannelOn{};
    std::array<uint8_t, kCameras> m_Offered{};
};

// The point-of-sale viewer program, started from the install folder with the window number 0.
inline constexpr const char* kPosViewerProgram = "TillView";
std::vector<std::string> PosViewerArguments();

}  // namespace oku::client
