// The headless part of the recorder camera page: the chosen camera's title, recording settings,
// pan/tilt use, hide-screen switch and weekly record schedule over the page's copy of the camera
// section, the "same setting for all cameras" rule, the lists the page offers for the recorder's
// model, and the results of the camera advanced sheet and the pan/tilt dialog (holiday list, pre/post
// frames, pan/tilt block) as they come back into the copy.
//
// Every handler writes into the copy at once. Nothing changes before a camera is chosen, and choosing
// one changes nothing by itself. A stored value that no list item has is shown clamped to the list
// and reported (OutOfRange); its byte stays as it is until the operator picks an item.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "client/core/RecordSchedule.h"
#include "client/core/SetupDriver.h"

namespace oku::client::setup {

class DvrCameraPageCore : public RecorderPage {
public:
    enum Control : int {
        kIdcCameraFirst = 3152,  // camera buttons 3152-3167
        kIdcSameSetting = 3168,
        kIdcHideScreen = 3171,
        kIdcPtzUse = 3174,
        kIdcPtzSetup = 3175,
        kIdcResolution = 3176,
        kIdcQuality = 3182,
        kIdcSpeed = 3183,
        kIdcPostFrames = 3185,
        kIdcPreFrames = 3188,
        kIdcAdvanced = 3371,
        kIdcTitle = 3396,
        kIdcTitleKey = 3077,
        kIdcProtocolName = 3469,
        kIdcScheduleGrid = 3467,
        kIdcModeWatch = 3442,
        kIdcModeContinuous = 3443,
        kIdcModeMotion = 3444,
        kIdcModeSensor = 3445,
        kIdcModeEvent = 3447,
        kIdcModeMotionSensor = 3193,
        kIdcModeCpl = 3045,
    };
    static constexpr int kTitleChars = 16;  // the title edit takes 16 bytes
    static constexpr int kProtocols = 23;

    // What the page knows of the slot besides its configuration.
    struct Slot {
        uint32_t model = 0;
        uint8_t capabilityA = 0;
        uint8_t capabilityB = 0;
    };

    // After CopyIn: the slot's model and capabilities; the video standard, compression and UVV use are
    // taken from the copy's system section, the quality words from the skin. The camera-use flags start
    // as the copy's (byte 130).
    void Configure(const Slot& slot, const std::function<std::string(int)>& skinString);
    // The System page's camera-use flags, each time the page is shown.
    void SetCameraUse(std::span<const uint8_t, kCameraCount> use);

    const Form& PageForm() const override { return m_Form; }
    ConfigChangeFlags::Index FlagIndex() const override { return ConfigChangeFlags::kCameraPage; }
    unsigned Sections() const override { return kSendCameras; }
    // Every camera's bytes this page and its dialogs edit, and the holiday list once it changed.
    std::vector<ByteRange> Ranges() const override;
    // The camera page's flag and the camera section; a changed holiday list sends the system section
    // along, so that the recorder's refresh after the change cannot take the list back.
    void AddChange(ConfigChangeFlags& flags, unsigned& sections) const override;

    // ---- lists and enabling -------------------------------------------------------------------------
    const std::vector<std::string>& ResolutionItems() const { return m_Resolutions; }
    const std::vector<std::string>& QualityItems() const { return m_Qualities; }
    int SpeedCount() const { return m_bNtsc ? 30 : 25; }
    bool PrePostShown() const { return m_Slot.capabilityA != 0; }
    uint32_t Model() const { return m_Slot.model; }
    // Whether camera button i can be pressed.
    bool CameraEnabled(int camera) const;
    // The "Sensor" and "Motion && Sensor" buttons stay off for some models.
    bool ModeButtonEnabled(int control) const;
    // The schedule mode a button stores (-1 for no button).
    int ModeOfButton(int control) const;

    // ---- the chosen camera --------------------------------------------------------------------------
    // Picks a camera (refused for one that cannot be chosen); the page then shows it.
    bool Choose(int camera);
    int Camera() const { return m_nCamera; }
    // The form's values for the chosen camera, stored values outside a list shown clamped.
    FormValues ShownValues() const;
    // The controls whose stored value is outside their list.
    std::vector<int> OutOfRange() const;
    // The chosen camera's pan/tilt protocol name; empty for an index no protocol has.
    std::string ProtocolName() const;
    uint8_t ProtocolIndex() const;
    schedule::WeekSchedule Schedule();

    // ---- handlers (each sets m_bModified when it writes) --------------------------------------------
    // A control's new value (a check state, an item index, the title's UTF-8 text). False when refused:
    // no camera chosen, an unknown control, an index outside the list, a text that cannot be stored.
    bool Set(int control, const FieldValue& value);
    // The title from the on-screen keyboard, as code page 949 bytes.
    bool SetTitleBytes(const std::string& cp949);
    // A mode button over the grid's selected cells; the number of hour cells set.
    int SetScheduleMode(int buttonControl, const schedule::CellRange& range);

    // ---- results of the dialogs the page opens ------------------------------------------------------
    // The pan/tilt block (record bytes 459-494) and the byte after it, as the pan/tilt dialog edits them.
    std::array<uint8_t, 37> PtzSetting() const;
    void ApplyPtzSetting(std::span<const uint8_t, 37> bytes);
    // The holiday list (system section bytes 1662-1821) as the advanced sheet takes and returns it.
    std::span<const uint8_t> Holidays() const;
    void ApplyHolidays(
        std::span<const uint8_t, oku::dvr_system::kHolidayCount * oku::dvr_system::kHolidaySize>);
    // The pre/post-frame bytes (1124-1126) of every camera from the advanced sheet's copy of the section.
    void ApplyPrePostFrames(std::span<const uint8_t, kDvrCameraConfigSize> cameras);

    uint8_t m_bHolidayChanged = 0;
    uint8_t m_bSameSetting = 0;
    uint8_t m_bNtsc = 1;
    std::array<uint8_t, kCameraCount> m_CameraUse{};

private:
    size_t RecordAt(int camera) const { return size_t(camera) * kCameraRecordSize; }
    std::span<uint8_t> Record(int camera);
    void BuildForm();
    // The same byte(s) of every other camera take the chosen camera's.
    void CopyToOthers(size_t offset, size_t size);

    Slot m_Slot;
    int m_nCamera = -1;
    uint8_t m_bUvv = 0;
    Form m_Form;
    std::vector<std::string> m_Resolutions, m_Qualities;
};

// The resolution list of a recorder model (empty for a model not known).
std::vector<std::string> CameraResolutions(uint32_t model, bool ntsc);
// The quality list: the capability's five words, else by the compression kind (0 MJPEG, 1 wavelet).
std::vector<std::string> CameraQualities(uint8_t capabilityA, uint8_t compression,
                                         const std::function<std::string(int)>& skinString);
// Pan/tilt protocol names by index (the pan/tilt dialog's list too); null above the last.
const char* PtzProtocolName(unsigned index);

}  // namespace oku::client::setup
