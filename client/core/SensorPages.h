// The headless parts of the recorder's "Sensor" and "DO" pages of the set-up sheet.
//
// The Sensor page edits, for the chosen sensor input, its use, location, contact type and the cameras
// related to it (bytes 0-131 of its SensorRecord). The DO page edits, for the chosen digital output,
// its modes, schedule, dwell time and contact type (bytes 266-401 of the SensorRecord with the
// output's number) and which inputs drive it: one bit per output in each input's mask, kept in the
// sensors' records (bytes 132-133), the cameras' MotionBlocks (CameraRecord bytes 565-566) and the
// cameras' records (bytes 1262-1263).
//
// Both write each change into their copy at once. A check sets its bit from its state, so what the
// page shows and what it stores agree whatever the bits were. Values the recorder sent outside what a
// control can show are shown clamped (or as the first item) and reported in the view.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/SetupDriver.h"

namespace oku::client::setup {

inline constexpr int kPageCameras = 16;

// ---- the Sensor page ------------------------------------------------------------------------------

enum SensorPageControl : int {
    kIdcSensorFirst = 3474,  // radios "1"-"16": choose the sensor
    kIdcSensorUse = 3169,
    kIdcSensorLocation = 3105,
    kIdcSensorKey = 3077,
    kIdcSensorType = 3226,
    kIdcSensorCameraFirst = 3229,  // checks "1"-"16": related cameras
    kIdcSensorUvvGroup = 3901,
    kIdcSensorAlarmKind = 3902,  // radios 3902 "Alarm", 3903 "Suspicious"
};

// Characters the location edit takes from the physical keyboard (the on-screen keyboard may give more).
inline constexpr int kSensorLocationEditChars = 16;

struct SensorView {
    int sensor = -1;           // the chosen sensor, -1 before a choice
    bool editEnabled = false;  // location edit, "Key" and the type list: the sensor is in use
    std::array<bool, kPageCameras> cameraChecked{}, cameraEnabled{};
    bool uvv = false;  // the "UVV Set" group is shown
    int alarmKind = 0;
    bool typeOutOfRange = false;  // the stored contact type is no item of the list
};

class SensorPageCore : public RecorderPage {
public:
    // The chosen sensor's use, location and contact type (sensor 1's before a choice).
    const Form& PageForm() const override;
    ConfigChangeFlags::Index FlagIndex() const override { return ConfigChangeFlags::kSensorPage; }
    unsigned Sections() const override { return kSendSensors; }
    // Bytes 0-131 of each of the 16 records.
    std::vector<ByteRange> Ranges() const override;

    // Cameras in use as the System page has them; read again at each choice.
    std::array<bool, kPageCameras> m_CameraUse{};
    int m_nSensor = -1;
    int m_nAlarmKind = 0;
    uint16_t m_nCameraMask = 0, m_nOutputMask = 0;  // the chosen sensor's bytes 130-131, 132-133

    bool UvvUse() const;
    // False for a number outside 0-15.
    bool ChooseSensor(int n);
    SensorView View() const;

    // The operator's edits of the chosen sensor; nothing happens before a choice. The location and the
    // type go through the form (refused: nothing stored); a related camera only while the sensor is in
    // use and the camera in use.
    void SetUse(bool on);
    FormRefusal SetLocation(std::string_view utf8);
    FormRefusal SetType(int index);
    void SetCamera(int camera, bool checked);
};

// ---- the DO page ----------------------------------------------------------------------------------

enum OutputPageControl : int {
    kIdcOutputFirst = 3045,      // radios "1"-"16": choose the output
    kIdcOutputModeFirst = 3752,  // checks "Manual Do", "Schedule Do", "Gear": byte 266 bits 0-2
    kIdcOutputStart = 3633,
    kIdcOutputEnd = 3635,
    kIdcOutputDwell = 3269,
    kIdcOutputDwellText = 3628,
    kIdcOutputInputGroup = 3043,
    kIdcOutputInputFirst = 3061,  // checks "1"-"16": the inputs driving the output
    kIdcOutputInputKind = 3757,
    kIdcOutputType = 3226,
};

enum class InputKind : uint8_t { kSensor = 0, kMotion = 1, kSignalLoss = 2 };
inline constexpr int kInputKinds = 3;
// ClientSkin strings: the kinds' names, the input group's text for sensors and for cameras.
inline constexpr int kInputKindString[kInputKinds] = {1263, 1264, 75};
inline constexpr int kSelectSensorString = 1265, kSelectCameraString = 1266;
// The type list's items in order: "N/O" and "N/C".
inline constexpr int kOutputTypeString[2] = {151, 150};

enum OutputMode : uint8_t { kModeManual = 1, kModeSchedule = 2, kModeGear = 4 };
inline constexpr int kDwellLowest = 1, kDwellHighest = 600;  // seconds

struct OutputView {
    int output = -1;  // the chosen output, -1 before a choice
    uint8_t modes = 0;
    bool timesEnabled = false;   // the two pickers: "Schedule Do"
    bool coworkEnabled = false;  // input kind, dwell slider and text, input checks: "Gear"
    int startHour = 0, startMinute = 0, endHour = 0, endMinute = 0;
    int dwellSeconds = kDwellLowest;
    std::string dwellText;  // "MM : SS"
    int inputKind = 0;
    int inputGroupString = kSelectSensorString;
    std::array<bool, kPageCameras> inputChecked{}, inputEnabled{};
    int type = 0;
    // Stored values no control can show; the view shows them clamped or as the first item.
    bool timesOutOfRange = false, dwellOutOfRange = false, typeOutOfRange = false;
};

class OutputPageCore : public RecorderPage {
public:
    explicit OutputPageCore(uint32_t model = 0);

    // The chosen output's contact type (output 1's before a choice).
    const Form& PageForm() const override;
    // Its flag replaces the Sensor page's; a change sends the cameras and the sensors.
    ConfigChangeFlags::Index FlagIndex() const override { return ConfigChangeFlags::kSensorPage; }
    unsigned Sections() const override { return kSendCameras | kSendSensors; }
    // Of each camera bytes 1262-1264 and MotionBlock bytes 68-73; of each record 132-133 and 266-401.
    std::vector<ByteRange> Ranges() const override;

    uint8_t m_nOutputCount = 0;  // outputs the model has (the relay buttons' count)
    uint8_t m_nInputCount = 0;   // sensor inputs the model has
    uint8_t m_nOutput = 255;     // the chosen output, 255 before a choice
    uint8_t m_nInputKind = 0;
    std::array<bool, kPageCameras> m_CameraUse{};  // as the System page has them

    // False for an output the model does not have.
    bool ChooseOutput(int o);
    OutputView View() const;

    // The 16-bit mask of input k of a kind: bit o drives output o.
    uint16_t InputMask(InputKind kind, int k) const;

    // The operator's edits of the chosen output; nothing happens before a choice.
    void SetMode(int bit, bool on);
    // False for a kind outside 0-2.
    bool SetInputKind(int kind);
    // Input k of the current kind drives the chosen output or not; only while the check is enabled.
    void SetInput(int k, bool on);
    // Seconds 1-600 (others are kept to that range). Also writes camera o's MotionBlock byte 72 and
    // record byte 1264 (seconds x 10, low 8 bits), which the recorder takes with the output's dwell.
    void SetDwell(int seconds);
    // Start and end of the daily schedule; false for a time outside 00:00-23:59.
    bool SetStart(int hour, int minute);
    bool SetEnd(int hour, int minute);
    FormRefusal SetType(int index);

private:
    bool InputEnabled(int k) const;
    bool SetTime(size_t offset, int hour, int minute);
};

}  // namespace oku::client::setup
