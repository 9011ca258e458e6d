/*
 * Turns actions on the pan/tilt panel into request messages and keeps track of which buttons are
 * enabled. SetCamera comes first: it takes the camera number and protocol that later sends and
 * button rules use, and restarts the modes recorded as running. The mode flags and the speed live
 * in the camera record that the caller passes in, not in the model. Requests leave through the
 * sender given at construction.
 */
#include "client/core/PtzPanelModel.h"

#include <algorithm>

#include "platform/Bytes.h"

namespace oku::client {

namespace {
constexpr int kFirstId = kPtzLeftUp;
constexpr int kDiagonals[] = {kPtzLeftUp, kPtzRightUp, kPtzLeftDown, kPtzRightDown};
constexpr uint8_t kKindHold = 2, kKindMode = 1;

bool SpeedProtocol(uint8_t p) {
    return p == 7 || p == 11 || p == 16 || p == 18 || p == 19;
}
}  // namespace

// Little-endian layout: bytes 0-3 hold 8, the count of bytes after them, then the kind, the code
// in 5-6, the camera in 7 and the function in 8-11.
std::vector<uint8_t> PtzFunctionRequest(uint8_t kind, uint8_t camera, uint32_t function) {
    std::vector<uint8_t> m(12);
    oku::bytes::storeLe32(m.data(), 8);
    m[4] = kind;
    oku::bytes::storeLe16(m.data() + 5, kCodePtz);
    m[7] = camera;
    oku::bytes::storeLe32(m.data() + 8, function);
    return m;
}

// The value is the button's place in kPtzHoldButtons, so reordering that array changes what is
// sent.
uint32_t PtzMotionOf(int controlId) {
    auto it = std::find(kPtzHoldButtons.begin(), kPtzHoldButtons.end(), controlId);
    return it == kPtzHoldButtons.end() ? kPtzNoMotion : uint32_t(it - kPtzHoldButtons.begin());
}

// Right is motion 3 and its release sends 33; kPtzNoMotion lies outside the table and passes
// through.
uint32_t PtzReleaseValue(uint32_t motion) {
    return motion < kPtzHoldButtons.size() ? motion + kPtzStopOffset : motion;
}

PtzPanelModel::PtzPanelModel(Sender send) : m_Send(std::move(send)) {
    Set(kPtzAux, true);  // only the protocol rules change it
}

void PtzPanelModel::Set(int id, bool on) {
    if (id >= kFirstId && id < kFirstId + int(m_Enabled.size())) m_Enabled[size_t(id - kFirstId)] = on;
}

bool PtzPanelModel::Enabled(int controlId) const {
    if (controlId < kFirstId || controlId >= kFirstId + int(m_Enabled.size())) return false;
    return m_Enabled[size_t(controlId - kFirstId)];
}

int PtzPanelModel::ModeFace(int controlId, bool running) {
    switch (controlId) {
        case kPtzScan:
            return running ? 3436 : 3426;
        case kPtzAux:
            return running ? 3409 : 3410;
        case kPtzAuto:
            return running ? 3421 : 3408;
        default:
            return 0;
    }
}

// `mode` names the mode button to leave alone, 1 for Auto or 2 for Scan, so a running mode can
// still be pressed off while the rest is disabled. The protocol rules come last because they
// override `enable`.
void PtzPanelModel::EnableButtons(bool enable, int mode) {
    for (int id : kPtzHoldButtons) Set(id, enable);
    Set(kPtzPower, enable);
    Set(kPtzPreset, false);
    if (mode != 2) Set(kPtzScan, enable);
    if (mode != 1) Set(kPtzAuto, enable);
    if (m_Protocol == 7 || m_Protocol == 11) {
        for (int id : kDiagonals) Set(id, false);
        Set(kPtzAuto, false);
    } else if (m_Protocol == 19) {
        Set(kPtzFocusIn, false);
        Set(kPtzFocusOut, false);
    } else if (m_Protocol == 21) {
        Set(kPtzPreset, false);
        Set(kPtzScan, false);
    }
}

void PtzPanelModel::SetCamera(uint8_t camera, RecordRef record) {
    m_Camera = camera;
    m_Protocol = record.u8(ptz_byte::kProtocol);
    m_SpeedChanged = false;
    EnableButtons(true, 0);
    // Running modes are switched on again, Auto first: with Auto and Scan both set, Scan ends off.
    const std::pair<size_t, int> modes[] = {{ptz_byte::kAutoRunning, kPtzAuto},
                                            {ptz_byte::kScanRunning, kPtzScan},
                                            {ptz_byte::kAuxRunning, kPtzAux}};
    // PressMode toggles, so the flags are read and cleared first: a flag left set would make the
    // press send the off value, and Scan still set would block Auto.
    bool running[3];
    for (size_t i = 0; i < 3; ++i) {
        running[i] = record.u8(modes[i].first) != 0;
        record.setU8(modes[i].first, 0);
    }
    for (size_t i = 0; i < 3; ++i)
        if (running[i]) PressMode(modes[i].second, record);
    // EnableButtons does not touch Speed or Aux, so their protocol rules are settled here.
    Set(kPtzSpeed, SpeedProtocol(m_Protocol));
    if (m_Protocol == 7 || m_Protocol == 11) {
        for (int id : kDiagonals) Set(id, false);
        Set(kPtzAuto, false);
    } else if (m_Protocol == 20) {
        Set(kPtzSpeed, true);
        Set(kPtzAux, false);
    } else if (m_Protocol == 21) {
        Set(kPtzSpeed, false);
        Set(kPtzScan, false);
        Set(kPtzPreset, false);
        Set(kPtzAux, true);
    }
}

void PtzPanelModel::PressMode(int controlId, RecordRef record) {
    if (!record.u8(ptz_byte::kInUse)) return;
    const uint8_t protocol = record.u8(ptz_byte::kProtocol);
    const bool autoOn = record.u8(ptz_byte::kAutoRunning) == 1;
    const bool scanOn = record.u8(ptz_byte::kScanRunning) == 1;
    switch (controlId) {
        case kPtzAuto:
            // Auto and Scan exclude each other: while one runs, pressing the other changes nothing
            // and sends nothing.
            if (protocol == 16 || scanOn) return;
            if (record.u8(ptz_byte::kAutoRunning)) {
                record.setU8(ptz_byte::kAutoRunning, 0);
                EnableButtons(true, 1);
                Send(kKindMode, kPtzAutoOff);
            } else {
                record.setU8(ptz_byte::kAutoRunning, 1);
                EnableButtons(false, 1);
                Send(kKindMode, kPtzAutoOn);
            }
            return;
        case kPtzAux:
            if (protocol == 19) return;
            if (record.u8(ptz_byte::kAuxRunning)) {
                record.setU8(ptz_byte::kAuxRunning, 0);
                Send(kKindMode, kPtzAuxOff);
            } else {
                record.setU8(ptz_byte::kAuxRunning, 1);
                Send(kKindMode, kPtzAuxOn);
            }
            return;
        case kPtzScan:
            if (protocol == 16 || autoOn) return;
            if (record.u8(ptz_byte::kScanRunning)) {
                record.setU8(ptz_byte::kScanRunning, 0);
                EnableButtons(true, 2);
                Send(kKindMode, kPtzScanOff);
            } else {
                record.setU8(ptz_byte::kScanRunning, 1);
                EnableButtons(false, 2);
                Send(kKindMode, kPtzScanOn);
            }
            return;
        default:
            return;
    }
}

// An id outside the twelve gives kPtzNoMotion, which is sent as it is for press and release alike.
void PtzPanelModel::Hold(int controlId, bool pressed) {
    const uint32_t motion = PtzMotionOf(controlId);
    Send(kKindHold, pressed ? motion : PtzReleaseValue(motion));
}

// Only stores the speed and marks it changed, so dragging the slider sends nothing until
// SpeedClosed.
void PtzPanelModel::SpeedMoved(RecordRef record, int speed) {
    record.setU8(ptz_byte::kSpeed, uint8_t(std::clamp(speed, 1, 5)));
    m_SpeedChanged = true;
}

// Speed 3 goes out as 22. SetCamera clears the mark, so a change not closed before a camera switch
// is not sent.
void PtzPanelModel::SpeedClosed(ConstRecordRef record) {
    if (!m_SpeedChanged) return;
    m_SpeedChanged = false;
    Send(kKindMode, record.u8(ptz_byte::kSpeed) + kPtzSpeedBase);
}

}  // namespace oku::client
