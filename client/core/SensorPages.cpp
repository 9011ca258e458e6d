/*
 * Lets an operator edit the sensor inputs and digital outputs held in a recorder's configuration,
 * reading and writing record bytes through the working copy that Copy() returns. A sensor or
 * output has to be chosen first; until then its edits do nothing. View works out what the controls
 * show from the stored bytes, and the camera and input checks can be changed only where View
 * enables them. Use, location and contact type go through Store with a form built for the chosen
 * record, while the other edits write their bytes directly. Edits that are stored set m_bModified.
 * The two pages share the sensor records but report separate byte ranges of them.
 */
#include "client/core/SensorPages.h"

#include <algorithm>
#include <cstdio>

#include "client/core/RelayOutputs.h"
#include "platform/Log.h"

namespace oku::client::setup {
namespace {

namespace sen = oku::sensor_record;
namespace cam = oku::camera_record;

constexpr int kSensorBlock = BlockOfTag(kTagSensors);
constexpr int kCameraBlock = BlockOfTag(kTagCameras);

// The sensor page's bytes of a record: use, location, contact type, related cameras.
constexpr size_t kSensorPageBytes = sen::kOutputs;  // 0-131

// A digital output's bytes in the SensorRecord with its number.
constexpr size_t kOutputMode = sen::kOutputUse;  // 266: bits 0-2
// Start, end and dwell are byte pairs with the larger unit first; View and the setters reach the
// second byte as offset + 1.
constexpr size_t kOutputStart = 268;             // hour, minute
constexpr size_t kOutputEnd = 270;               // hour, minute
constexpr size_t kOutputDwell = 272;             // minutes, seconds
constexpr size_t kOutputType = 277;              // 0 N/O, 1 N/C

// In a CameraRecord: the MotionBlock's outputs driven by motion (u16) and the bytes after them the DO
// page edits (MotionBlock bytes 68-73), and its byte taking the output's dwell.
constexpr size_t kMotionOutputs = cam::kMotionBlock + 68;  // 565
// Six bytes, so that the range also takes in kMotionDwell at 569, which SetDwell writes.
constexpr size_t kMotionOutputBytes = 6;                   // 565-570
constexpr size_t kMotionDwell = cam::kMotionBlock + 72;    // 569
// The signal-loss mask (two bytes) and the dwell byte that SetDwell writes after it.
constexpr size_t kCameraOutputBytes = 3;                   // 1262-1264

// Both ends count as inside. When high is below low nothing is in range, which is how ChooseOutput
// refuses every output of a model with a count of 0.
bool InRange(int v, int low, int high) {
    return v >= low && v <= high;
}

// The contact-type list of both pages: two items, stored as their index; any other stored value shows
// as the first item.
FieldBinding TypeBinding(int control, size_t offset, const char* name) {
    // The offset counts from the start of the whole sensor block, so callers add the record's own
    // start to it.
    return {control, kSensorBlock, offset, 1, FieldKind::kChoice, 0, 0, {0, 1}, 0, 0, name};
}

}  // namespace

// ---- the Sensor page ------------------------------------------------------------------------------

const Form& SensorPageCore::PageForm() const {
    // A binding holds a fixed offset, so each sensor needs its own form. They are built once, on
    // the first call, and the returned reference stays valid when another sensor is chosen.
    static const std::array<Form, kSensorCount> forms = [] {
        std::array<Form, kSensorCount> f;
        for (size_t n = 0; n < kSensorCount; ++n) {
            const size_t at = n * kSensorRecordSize;
            f[n] = Form({
                {kIdcSensorUse, kSensorBlock, at + sen::kInUse, 1, FieldKind::kCheck},
                {kIdcSensorLocation,
                 kSensorBlock,
                 at + sen::kLocation,
                 sen::kLocationSize,
                 FieldKind::kText,
                 0,
                 0,
                 {},
                 0,
                 0,
                 "Sensor Location"},
                TypeBinding(kIdcSensorType, at + sen::kContactType, "Type"),
            });
        }
        return f;
    }();
    // Before a choice m_nSensor is -1, which max turns into index 0.
    return forms[size_t(std::max(m_nSensor, 0))];
}

// Each range ends just before the output mask at byte 132, because that mask belongs to the DO
// page's ranges.
std::vector<ByteRange> SensorPageCore::Ranges() const {
    std::vector<ByteRange> out;
    for (size_t n = 0; n < kSensorCount; ++n)
        out.push_back({kSensorBlock, n * kSensorRecordSize, kSensorPageBytes});
    return out;
}

bool SensorPageCore::UvvUse() const {
    return Copy().systemConfig().u8(dvr_system::kUvvUse) != 0;
}

// Loads the sensor's two masks into members. SetCamera later edits the loaded camera mask, so a
// choice must come before it. Nothing is stored here, and a refused number leaves the previous
// choice in place.
bool SensorPageCore::ChooseSensor(int n) {
    if (!InRange(n, 0, int(kSensorCount) - 1)) return false;
    m_nSensor = n;
    const auto r = Copy().sensor(n);
    m_nOutputMask = r.u16(sen::kOutputs);
    m_nCameraMask = r.u16(sen::kCameras);
    // A stored kind above 1 matches neither radio, so the kind shown before stays.
    if (const uint8_t kind = r.u8(sen::kAlarmKind); kind <= 1) m_nAlarmKind = kind;
    if (r.u8(sen::kContactType) > 1)
        OKU_LOG_INFO("client", "sensor %d: stored contact type is out of range; shown as the first item",
                     n + 1);
    return true;
}

// Before a choice only the UVV flag and the alarm kind are filled in; the rest keeps its defaults.
SensorView SensorPageCore::View() const {
    SensorView v;
    v.uvv = UvvUse();
    v.alarmKind = m_nAlarmKind;
    if (m_nSensor < 0) return v;
    const auto r = Copy().sensor(m_nSensor);
    v.sensor = m_nSensor;
    v.editEnabled = r.u8(sen::kInUse) != 0;
    v.typeOutOfRange = r.u8(sen::kContactType) > 1;
    for (int c = 0; c < kPageCameras; ++c) {
        // A camera not in use shows unrelated and cannot be changed; its stored bit stays as it is.
        v.cameraChecked[size_t(c)] = m_CameraUse[size_t(c)] && (m_nCameraMask >> c & 1);
        // Both conditions are needed: a sensor not in use disables all its camera checks, though
        // they still show their stored state.
        v.cameraEnabled[size_t(c)] = v.editEnabled && m_CameraUse[size_t(c)];
    }
    return v;
}

// The related-camera mask is left alone, so the same cameras are there when the sensor is put back
// in use.
void SensorPageCore::SetUse(bool on) {
    if (m_nSensor < 0) return;
    Store({{kIdcSensorUse, {on ? 1 : 0, {}}}});
    m_bModified = 1;
}

// An empty refusal means the text was stored, but it is also the answer before a choice. A refused
// text leaves m_bModified as it was.
FormRefusal SensorPageCore::SetLocation(std::string_view utf8) {
    if (m_nSensor < 0) return {};
    FormRefusal r = Store({{kIdcSensorLocation, {0, std::string(utf8)}}});
    if (!r) m_bModified = 1;
    return r;
}

FormRefusal SensorPageCore::SetType(int index) {
    if (m_nSensor < 0) return {};
    FormRefusal r = Store({{kIdcSensorType, {index, {}}}});
    if (!r) m_bModified = 1;
    return r;
}

void SensorPageCore::SetCamera(int camera, bool checked) {
    if (m_nSensor < 0 || !InRange(camera, 0, kPageCameras - 1)) return;
    // Asks View, so the rule for changing a check is the one that enabled it on the page.
    if (!View().cameraEnabled[size_t(camera)]) return;
    const auto bit = uint16_t(1u << camera);
    // Only this camera's bit changes, so stored bits of cameras not in use survive. With mask
    // 0x0005, checking camera index 1 gives 0x0007.
    m_nCameraMask = checked ? uint16_t(m_nCameraMask | bit) : uint16_t(m_nCameraMask & ~bit);
    Copy().sensor(m_nSensor).setU16(sen::kCameras, m_nCameraMask);
    m_bModified = 1;
}

// ---- the DO page ----------------------------------------------------------------------------------

OutputPageCore::OutputPageCore(uint32_t model) {
    // For a model without these pages both counts stay 0, so ChooseOutput refuses every number and
    // the edits remain without effect.
    if (!SensorPagesShown(model)) return;
    m_nOutputCount = uint8_t(RelayCount(model));
    m_nInputCount = model == 0x30000000 ? 8 : 16;
}

const Form& OutputPageCore::PageForm() const {
    static const std::array<Form, kSensorCount> forms = [] {
        std::array<Form, kSensorCount> f;
        for (size_t n = 0; n < kSensorCount; ++n)
            f[n] = Form({TypeBinding(kIdcOutputType, n * kSensorRecordSize + kOutputType, "Type")});
        return f;
    }();
    // The value 255 before a choice would index past the array, so it falls back to the first
    // form.
    return forms[m_nOutput < kSensorCount ? m_nOutput : 0];
}

// Covers every place an output's data lives: three masks spread over camera and sensor records,
// the output's own block, and the camera bytes that take its dwell.
std::vector<ByteRange> OutputPageCore::Ranges() const {
    std::vector<ByteRange> out;
    for (size_t n = 0; n < kCameraCount; ++n) {
        const size_t at = n * kCameraRecordSize;
        out.push_back({kCameraBlock, at + cam::kOutputBits, kCameraOutputBytes});
        out.push_back({kCameraBlock, at + kMotionOutputs, kMotionOutputBytes});
    }
    for (size_t n = 0; n < kSensorCount; ++n) {
        const size_t at = n * kSensorRecordSize;
        out.push_back({kSensorBlock, at + sen::kOutputs, 2});
        out.push_back({kSensorBlock, at + sen::kOutputBlock, sen::kOutputBlockSize});
    }
    return out;
}

bool OutputPageCore::ChooseOutput(int o) {
    if (!InRange(o, 0, int(m_nOutputCount) - 1)) return false;
    m_nOutput = uint8_t(o);
    // Each newly chosen output starts with the sensor inputs listed; this comes before View so
    // that the view matches.
    m_nInputKind = 0;
    // The view is taken only to report odd stored values; the stored bytes are not corrected.
    const OutputView v = View();
    if (v.timesOutOfRange || v.dwellOutOfRange || v.typeOutOfRange)
        OKU_LOG_INFO("client", "output %d: stored%s%s%s out of the controls' range; shown clamped", o + 1,
                     v.timesOutOfRange ? " schedule" : "", v.dwellOutOfRange ? " dwell" : "",
                     v.typeOutOfRange ? " type" : "");
    return true;
}

// The masks are kept per input, not per output, so finding what drives one output means reading
// one bit from each input's mask.
uint16_t OutputPageCore::InputMask(InputKind kind, int k) const {
    switch (kind) {
        case InputKind::kSensor:
            return Copy().sensor(k).u16(sen::kOutputs);
        case InputKind::kMotion:
            return Copy().camera(k).u16(kMotionOutputs);
        case InputKind::kSignalLoss:
            return Copy().camera(k).u16(cam::kOutputBits);
    }
    return 0;
}

// Inputs count only while the output's gear mode is on. The check for a chosen output comes first
// because 255 is no valid record number.
bool OutputPageCore::InputEnabled(int k) const {
    if (m_nOutput >= kSensorCount || !(Copy().sensor(m_nOutput).u8(kOutputMode) & kModeGear)) return false;
    // Sensor inputs the model has; cameras that are in use.
    if (InputKind(m_nInputKind) == InputKind::kSensor) return k < m_nInputCount;
    return m_CameraUse[size_t(k)];
}

OutputView OutputPageCore::View() const {
    OutputView v;
    if (m_nOutput >= kSensorCount) return v;
    const int o = m_nOutput;
    const auto r = Copy().sensor(o);
    v.output = o;
    v.modes = r.u8(kOutputMode) & (kModeManual | kModeSchedule | kModeGear);
    v.timesEnabled = v.modes & kModeSchedule;
    v.coworkEnabled = v.modes & kModeGear;

    auto time = [&](size_t at, int& hour, int& minute) {
        // Hour and minute are limited separately, so a stored 25:10 shows as 23:10 and is flagged.
        const int h = r.u8(at), m = r.u8(at + 1);
        if (h > 23 || m > 59) v.timesOutOfRange = true;
        hour = std::min(h, 23);
        minute = std::min(m, 59);
    };
    time(kOutputStart, v.startHour, v.startMinute);
    time(kOutputEnd, v.endHour, v.endMinute);

    const int minutes = r.u8(kOutputDwell), seconds = r.u8(kOutputDwell + 1);
    const int dwell = 60 * minutes + seconds;
    // Seconds above 59 are flagged even if the total fits: 1 minute 75 seconds is 135 seconds,
    // shown as "02 : 15". A stored 0:00 is flagged too and shown as "00 : 01".
    v.dwellOutOfRange = seconds > 59 || !InRange(dwell, kDwellLowest, kDwellHighest);
    v.dwellSeconds = std::clamp(dwell, kDwellLowest, kDwellHighest);
    char text[16];
    std::snprintf(text, sizeof text, "%02d : %02d", v.dwellSeconds / 60, v.dwellSeconds % 60);
    v.dwellText = text;

    v.inputKind = m_nInputKind;
    v.inputGroupString = m_nInputKind == 0 ? kSelectSensorString : kSelectCameraString;
    for (int k = 0; k < kPageCameras; ++k) {
        // The shift binds before the AND, so this picks bit o: mask 0x0004 checks the input for
        // output index 2 only.
        v.inputChecked[size_t(k)] = InputMask(InputKind(m_nInputKind), k) >> o & 1;
        v.inputEnabled[size_t(k)] = InputEnabled(k);
    }
    v.typeOutOfRange = r.u8(kOutputType) > 1;
    v.type = v.typeOutOfRange ? 0 : r.u8(kOutputType);
    return v;
}

// Bits 0, 1 and 2 stand for manual, schedule and gear. They are independent, and the other bits of
// the byte are kept.
void OutputPageCore::SetMode(int bit, bool on) {
    if (m_nOutput >= kSensorCount || !InRange(bit, 0, 2)) return;
    auto r = Copy().sensor(m_nOutput);
    const auto mask = uint8_t(1u << bit);
    r.setU8(kOutputMode, on ? uint8_t(r.u8(kOutputMode) | mask) : uint8_t(r.u8(kOutputMode) & ~mask));
    m_bModified = 1;
}

// Changes only which inputs the page lists, so m_bModified is not set.
bool OutputPageCore::SetInputKind(int kind) {
    if (!InRange(kind, 0, kInputKinds - 1)) return false;
    m_nInputKind = uint8_t(kind);
    return true;
}

void OutputPageCore::SetInput(int k, bool on) {
    if (m_nOutput >= kSensorCount || !InRange(k, 0, kPageCameras - 1) || !InputEnabled(k)) return;
    // The bit is the output's and the record is the input's. For output index 2, switching on an
    // input whose mask is 0x0001 stores 0x0005 and leaves output index 0 driven as before.
    const auto bit = uint16_t(1u << m_nOutput);
    const InputKind kind = InputKind(m_nInputKind);
    const uint16_t mask = on ? uint16_t(InputMask(kind, k) | bit) : uint16_t(InputMask(kind, k) & ~bit);
    if (kind == InputKind::kSensor)
        Copy().sensor(k).setU16(sen::kOutputs, mask);
    else
        Copy().camera(k).setU16(kind == InputKind::kMotion ? kMotionOutputs : cam::kOutputBits, mask);
    m_bModified = 1;
}

// The dwell is kept in three places that must change together. For 20 seconds the output gets 0
// and 20, and both camera bytes get 200.
void OutputPageCore::SetDwell(int seconds) {
    if (m_nOutput >= kSensorCount) return;
    const int s = std::clamp(seconds, kDwellLowest, kDwellHighest);
    auto r = Copy().sensor(m_nOutput);
    r.setU8(kOutputDwell, uint8_t(s / 60));
    r.setU8(kOutputDwell + 1, uint8_t(s % 60));
    auto c = Copy().camera(m_nOutput);
    c.setU8(kMotionDwell, uint8_t(s * 10));
    c.setU8(cam::kOutputByte, uint8_t(s * 10));
    m_bModified = 1;
}

// Checks both numbers before writing either, so a refused time leaves the stored one whole. The
// offset is that of the hour byte.
bool OutputPageCore::SetTime(size_t offset, int hour, int minute) {
    if (m_nOutput >= kSensorCount || !InRange(hour, 0, 23) || !InRange(minute, 0, 59)) return false;
    auto r = Copy().sensor(m_nOutput);
    r.setU8(offset, uint8_t(hour));
    r.setU8(offset + 1, uint8_t(minute));
    m_bModified = 1;
    return true;
}

bool OutputPageCore::SetStart(int hour, int minute) {
    return SetTime(kOutputStart, hour, minute);
}

bool OutputPageCore::SetEnd(int hour, int minute) {
    return SetTime(kOutputEnd, hour, minute);
}

// The form's two items allow index 0 or 1 as the stored byte; m_bModified is set only when the
// form accepts the value.
FormRefusal OutputPageCore::SetType(int index) {
    if (m_nOutput >= kSensorCount) return {};
    FormRefusal r = Store({{kIdcOutputType, {index, {}}}});
    if (!r) m_bModified = 1;
    return r;
}

}  // namespace oku::client::setup
