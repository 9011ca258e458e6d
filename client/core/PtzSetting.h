// The pan/tilt protocol setting dialog without widgets: the protocol, the serial line and the head's
// address of one camera, and whether it shows on the spot monitor, in the camera's 36-byte pan/tilt
// settings block (camera record bytes 459-494). Values the block holds outside a list are shown
// clamped and flagged, and kept until the operator picks an entry.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace oku::client::setup {

// What the dialog edits: a copy in, the result out.
struct PtzSettingData {
    std::array<uint8_t, 36> block{};  // CameraRecord bytes 459-494
    uint8_t carried = 0;              // CameraRecord byte 495, handed back unchanged
    uint32_t model = 0;               // the recorder's model
};

enum PtzSettingControl : int {
    kIdcPtzStopBit = 3132,
    kIdcPtzComPort = 3196,
    kIdcPtzParity = 3130,
    kIdcPtzDataBit = 3131,
    kIdcPtzProtocol = 3190,
    kIdcPtzBaudRate = 3197,
    kIdcPtzAddress = 3035,
    kIdcPtzSpotView = 3036,
};

class PtzSettingCore {
public:
    explicit PtzSettingCore(const PtzSettingData& data) : m_Data(data) {}

    // The 23 protocol names, index = block byte 0; the address list "%2d" of 0-63.
    static const std::vector<std::string>& ProtocolNames();
    static std::vector<std::string> AddressItems();
    // The lists of the dialog's combos, in the order the dialog shows them.
    static const std::array<int, 7>& Combos();
    // How many items a combo holds; 0 for another control.
    static int ItemCount(int control);

    // The item a combo shows: its block byte, clamped into the list (`flagged` then set).
    int Shown(int control, bool* flagged = nullptr) const;
    // A new selection: stored at once; an index outside the list is ignored.
    void Select(int control, int index);
    bool SpotView() const { return m_Data.block[12] != 0; }
    void SetSpotView(bool on);
    bool SpotViewEnabled() const;

    const PtzSettingData& Data() const { return m_Data; }

private:
    PtzSettingData m_Data;
};

}  // namespace oku::client::setup
