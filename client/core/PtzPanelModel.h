// The pan/tilt panel's rules without its widgets: which buttons a camera's protocol offers, the mode
// buttons' running flags in the camera's record and the code-190 requests each action sends.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "client/core/LiveCodes.h"
#include "common/core/RecordRef.h"

namespace oku::client {

inline constexpr uint32_t kPtzNoMotion = 0xFFFFFFFF;
inline constexpr uint32_t kPtzStopOffset = 30;
inline constexpr uint32_t kPtzAutoOn = 13, kPtzAuxOn = 14, kPtzScanOn = 15;
inline constexpr uint32_t kPtzAutoOff = 16, kPtzAuxOff = 17, kPtzScanOff = 18;
inline constexpr uint32_t kPtzSpeedBase = 19;  // speed 1-5 sends 20-24
inline constexpr uint32_t kPtzPanelClosed = 50, kPtzPanelOpened = 51;

// Bytes of a CameraRecord the panel reads and writes.
namespace ptz_byte {
inline constexpr size_t kInUse = 458, kProtocol = 459, kAuxRunning = 465, kAutoRunning = 467,
                        kScanRunning = 468, kPresetWindow = 469, kSpeed = 472;
}

// Code 190 (12 bytes): kind, camera and function value.
std::vector<uint8_t> PtzFunctionRequest(uint8_t kind, uint8_t camera, uint32_t function);

// Control ids of the panel.
enum PtzControl : int {
    kPtzLeftUp = 3048,
    kPtzUp = 3049,
    kPtzRightUp = 3050,
    kPtzLeft = 3051,
    kPtzRight = 3052,
    kPtzLeftDown = 3053,
    kPtzDown = 3054,
    kPtzRightDown = 3055,
    kPtzZoomIn = 3056,
    kPtzZoomOut = 3057,
    kPtzFocusIn = 3058,
    kPtzFocusOut = 3059,
    kPtzPreset = 3060,
    kPtzScan = 3061,
    kPtzAuto = 3062,
    kPtzAux = 3063,
    kPtzPower = 3064,
    kPtzSpeed = 3065,
};
// The twelve hold buttons in start-value order (UP 0 ... F_O 11).
inline constexpr std::array<int, 12> kPtzHoldButtons = {kPtzUp,     kPtzDown,    kPtzLeft,     kPtzRight,
                                                        kPtzLeftUp, kPtzRightUp, kPtzLeftDown, kPtzRightDown,
                                                        kPtzZoomIn, kPtzZoomOut, kPtzFocusIn,  kPtzFocusOut};
// The start value of a hold button, kPtzNoMotion for any other id (the hidden Power button included).
uint32_t PtzMotionOf(int controlId);
// What a release sends: the stop value for motions 0-11, anything else unchanged.
uint32_t PtzReleaseValue(uint32_t motion);

class PtzPanelModel {
public:
    using Sender = std::function<void(std::vector<uint8_t>)>;
    explicit PtzPanelModel(Sender send);

    // Makes `camera` the panel's camera: buttons by its protocol, running modes sent again.
    void SetCamera(uint8_t camera, RecordRef record);
    uint8_t Camera() const { return m_Camera; }

    // Auto, Aux and Scan (ids kPtzAuto, kPtzAux, kPtzScan).
    void PressMode(int controlId, RecordRef record);
    // A hold button pressed or released.
    void Hold(int controlId, bool pressed);
    // The speed popup's slider moved to `speed` (1-5).
    void SpeedMoved(RecordRef record, int speed);
    // The speed popup closed: the new speed goes out once when the slider moved.
    void SpeedClosed(ConstRecordRef record);

    bool Enabled(int controlId) const;
    // The one picture of a mode button by its running flag.
    static int ModeFace(int controlId, bool running);

    void EnableButtons(bool enable, int mode);

private:
    void Set(int id, bool on);
    void Send(uint8_t kind, uint32_t value) { m_Send(PtzFunctionRequest(kind, m_Camera, value)); }

    Sender m_Send;
    uint8_t m_Camera = 0;
    uint8_t m_Protocol = 0;
    bool m_SpeedChanged = false;
    std::array<bool, 18> m_Enabled{};  // by id - 3048
};

}  // namespace oku::client
