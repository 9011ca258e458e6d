// The set-up sheet's recorder side without widgets: the headless part every recorder page shares
// (RecorderPage: its copy of the slot's configuration, the bytes it edits, whether it changed), and
// the driver's write-back after OK: each changed page's bytes into the slot's configuration, the
// sections to send and the page flags of the configuration change request (code 170).
//
// A page's copy is the whole configuration image; the page edits only the bytes its form binds (and
// any further ranges it names). After OK only changed pages write back, and only their own bytes, so
// the sections sent differ from the slot's configuration exactly where the operator changed something
// (and a refresh the recorder sent while the sheet was open survives in every other byte).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "client/core/ConfigChangeRequest.h"
#include "client/core/RecorderConfig.h"
#include "client/core/SetupForm.h"

namespace oku::client::setup {

// A page's blocks are the four sections of its copy: block tag - 1.
inline constexpr int BlockOfTag(int tag) {
    return tag - 1;
}

class RecorderPage {
public:
    virtual ~RecorderPage();

    // The page's bound controls over the four sections of its copy.
    virtual const Form& PageForm() const = 0;
    // Its flag in ConfigChangeFlags, and the sections a change of it sends.
    virtual ConfigChangeFlags::Index FlagIndex() const = 0;
    virtual unsigned Sections() const = 0;
    // The bytes the page writes back: its form's, unless a page names more.
    virtual std::vector<ByteRange> Ranges() const { return PageForm().Ranges(); }
    // What a change of the page adds to the request (its flag and its sections, by default).
    virtual void AddChange(ConfigChangeFlags& flags, unsigned& sections) const;

    // The driver's copy-in before the sheet runs.
    void CopyIn(const RecorderConfig& slot);
    // Any bound byte differs from the copy-in, or a handler set the flag.
    bool Modified() const;
    // The page's bytes into the slot's configuration.
    void WriteBack(RecorderConfig& slot) const;

    // The form over the copy.
    FormValues Load() const;
    FormRefusal Store(const FormValues& values);

    RecorderConfig& Copy() { return *m_Config; }
    const RecorderConfig& Copy() const { return *m_Config; }
    uint8_t m_bModified = 0;  // for changes no form control shows (buttons, sub-dialogs)

protected:
    RecorderPage();
    // The configuration as copied in.
    const RecorderConfig& Original() const { return *m_Original; }

private:
    std::unique_ptr<RecorderConfig> m_Config, m_Original;
};

// The result of OK on the recorder side.
struct ConfigWriteBack {
    unsigned sections = 0;
    ConfigChangeFlags flags;
    bool Any() const { return sections != 0; }
};

// Writes every changed page back into `slot`, in the order given, and says what to send.
ConfigWriteBack WriteBackPages(std::span<RecorderPage* const> pages, RecorderConfig& slot);

// The sensor and digital-output pages are offered for every model but these two.
bool SensorPagesShown(uint32_t model);

// ---- the recorder system page's fields ------------------------------------------------------------

enum DvrSystemControl : int {
    kIdcSiteLocation = 3105,
    kIdcAdminName = 3032,
    kIdcAdminAddress = 3033,
    kIdcAdminTelephone = 3034,
    kIdcNetworkUse = 3116,
    kIdcServerPort = 3117,
    kIdcRecorderSoundUse = 3134,
    kIdcSoundCamera = 3136,
    kIdcBandwidthSet = 3441,
    kIdcScheduleReboot = 3121,
    kIdcRebootDay = 3122,
    kIdcRebootTime = 3123,
    kIdcWatchdog = 3120,
    kIdcAutoShutdown = 3114,
    kIdcOverwrite = 3115,
    kIdcShowRecordStatus = 3126,
    kIdcShowCameraLocation = 3127,
    kIdcInitialDisplay = 3128,
    kIdcRecorderAutoSwitch = 3129,
    kIdcIdPasswordUse = 3464,
    kIdcTimeLimitUse = 3098,
    kIdcTimeLimitDays = 3035,
    kIdcSearchWithoutLogin = 3465,
    kIdcCameraUseFirst = 3229,  // + camera index
    kIdcSpotOutFirst = 3444,    // + camera index
    kIdcKeySite = 3077,
    kIdcKeyAdminName = 3026,
    kIdcKeyAddress = 3027,
    kIdcKeyTelephone = 3028,
};

// What the system page enables and shows, from its copy and the recorder's model.
struct DvrSystemStates {
    std::array<bool, 16> cameraUse{};  // camera-use buttons enabled
    std::array<bool, 16> spotOut{};    // spot-out buttons enabled
    bool port = false;                 // port edit and bandwidth "Set"
    bool reboot = false;               // reboot day and time
    bool soundCamera = false;
    bool timeLimitDays = false;
    bool searchWithoutLogin = false;
    bool watchdogShown = true;
};

// A value the page shows: an item of its list (or a clock time), clamped into the list when the
// recorder holds a value the list has not; `flagged` then says so, and the stored byte stays as it
// was until the operator picks something.
struct ShownTime {
    int hour = 0, minute = 0, second = 0;
    bool flagged = false;
};

// The headless part of the recorder system page: the site texts, network, system, display and etc.
// groups, the reboot time and the bandwidth, and the camera-use and spot-out bytes (130 and 131 of
// each camera record; a change of them sends the camera section as well).
class DvrSystemPageCore : public RecorderPage {
public:
    DvrSystemPageCore();

    // The recorder's model and camera count (capability byte B); they decide the lists and states.
    void SetRecorder(uint32_t model, int cameras);
    uint32_t Model() const { return m_Model; }

    const Form& PageForm() const override { return m_Form; }
    ConfigChangeFlags::Index FlagIndex() const override { return ConfigChangeFlags::kSystemPage; }
    unsigned Sections() const override { return kSendSystem; }
    std::vector<ByteRange> Ranges() const override;
    void AddChange(ConfigChangeFlags& flags, unsigned& sections) const override;

    // The form's values with every list choice clamped into its list, and the controls so clamped.
    FormValues Shown(std::vector<int>* flagged = nullptr) const;
    // Stores the page's values; a clamped value the operator left as shown is not stored.
    FormRefusal StoreShown(const FormValues& values);

    DvrSystemStates States() const;
    // The initial display mode list and the sound camera list for the model.
    std::vector<std::string> InitialDisplayItems() const;
    std::vector<std::string> SoundCameraItems() const;

    // Bandwidth index 0-10 (byte 1648), reboot time (bytes 1651-1653).
    int Bandwidth(bool* flagged = nullptr) const;
    void SetBandwidth(int index);
    ShownTime RebootTime() const;
    void SetRebootTime(int hour, int minute, int second);

    // Camera use and spot out of camera `i` as the copy holds them.
    bool CameraUse(int i) const;
    bool SpotOut(int i) const;

    static bool SpotOutModel(uint32_t model);
    static bool WatchdogModel(uint32_t model);
    static constexpr uint32_t kSingleCameraModel = 0x10001200;
    static constexpr int kBandwidths = 11;

private:
    void BuildForm();
    bool CameraBytesChanged() const;

    uint32_t m_Model = 0;
    int m_nCameras = 16;
    Form m_Form;
};

}  // namespace oku::client::setup
