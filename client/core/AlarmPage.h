// The recorder "Alarm" page without widgets: per camera the weekly alarm hours over the camera's record
// schedule, the alarm duration and sound; once for the recorder the network notification of alarms
// and its targets (up to three), with the rules of the notify dialog that edits a target.
//
// The page's bytes: section 1 byte 147 (notification use) and bytes 148-1647 (three 500-byte targets),
// and of each camera record bytes 825-955 (duration at 825, sound at 826) and 956-1123 (the alarm
// hours, one byte per hour of each day from Sunday). Camera use and the record schedule are read from
// the copies of the pages that edit them, so the grid follows their edits while the sheet is open.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/ClientPageModels.h"
#include "client/core/SetupDriver.h"

namespace oku::client::setup {

enum DvrAlarmControl : int {
    kIdcAlarmCameraGroup = 3528,
    kIdcAlarmCameraFirst = 3529,  // camera n: 3529 + n
    kIdcAlarmGridPlace = 3113,
    kIdcAlarmGrid = 3467,
    kIdcAlarmScheduleGroup = 3545,
    kIdcAlarmUse = 3550,
    kIdcAlarmUnUse = 3551,
    kIdcAlarmDuration = 3591,
    kIdcAlarmDurationLow = 3546,
    kIdcAlarmDurationHigh = 3547,
    kIdcAlarmDurationText = 3548,
    kIdcAlarmDurationUnit = 3549,
    kIdcAlarmSoundGroup = 3556,
    kIdcAlarmSound = 3557,
    kIdcAlarmConnectionGroup = 3558,
    kIdcAlarmConnection = 3559,
    kIdcAlarmTargetGroup = 3561,
    kIdcAlarmTargetList = 3555,
    kIdcAlarmTargetAdd = 3213,
    kIdcAlarmTargetMod = 3562,
    kIdcAlarmTargetDel = 3563,
    kIdcAlarmTitle = 3587,
};

// The notification targets in section 1.
namespace alarm_notify {
inline constexpr size_t kUse = 147;
inline constexpr size_t kEntries = 148, kEntrySize = 500, kEntryCount = 3;
inline constexpr size_t kKind = 0;  // 1 LAN, 2 DIAL, 3 ADSL; 0 in an empty entry
inline constexpr size_t kText = 1, kTextSize = 128;
inline constexpr size_t kPort = 129;  // u16; 0 for DIAL
inline constexpr uint8_t kLan = 1, kDial = 2, kAdsl = 3;
inline constexpr uint16_t kNewLanPort = 5824;
}  // namespace alarm_notify

// The alarm bytes of a camera record.
namespace camera_alarm {
inline constexpr size_t kDuration = 825;  // seconds
inline constexpr int kDurationLow = 2, kDurationHigh = 60;
inline constexpr size_t kSound = 826;
inline constexpr size_t kHours = 956;  // [day from Sunday][hour], 1 = alarms raised
}  // namespace camera_alarm

// Record modes of the schedule: 0-5 shown by the letters of skin strings 108-113, 6 pre-alarm "P",
// 7 "E"; 2-5 and 7 record on events, so only those hours can carry an alarm.
inline constexpr uint8_t kRecordModePre = 6, kRecordModeLast = 7;
bool AlarmableMode(uint8_t mode);

// The model that has one camera only.
inline constexpr uint32_t kModelOneCamera = 0x10001200;

// A cell of the alarm grid as the page shows it.
struct AlarmCell {
    int stringId = 0;  // the skin string shown, else `text`
    std::string text;
    bool alarmColour = false;  // RGB(255, 204, 0), else white
    bool operator==(const AlarmCell&) const = default;
};
inline constexpr uint32_t kAlarmColour = 0xFFCC00;  // 0xRRGGBB

// A target as stored.
struct NotifyTarget {
    uint8_t kind = 0;
    std::string text;  // code page 949
    uint16_t port = 0;
    bool operator==(const NotifyTarget&) const = default;
};

// The notify dialog's state and rules: the kind chosen (0 LAN, 1 DIAL, 2 ADSL), the target text, the
// port, and the targets already stored (for the duplicate test; the edited one, `m_nEditIndex`, is
// left out; 9 for a new target).
class AlarmNotifyModel {
public:
    static constexpr uint8_t kLanIndex = 0, kDialIndex = 1, kAdslIndex = 2;
    static constexpr uint8_t kNewEntry = 9;

    AlarmNotifyModel(std::vector<NotifyTarget> entries, uint8_t kind, std::string text, uint16_t port,
                     uint8_t editIndex);

    // The port edit's text: the port, or 5824 for none.
    std::string PortText() const;
    // OK with the texts of the current kind's edits (UTF-8; the port is not read for DIAL): refused with
    // the notice to show, or accepted and then the dialog's text and port hold the target.
    Notice Check(std::string_view textUtf8, std::string_view portText);
    // The stored kind of the dialog's kind.
    uint8_t StoredKind() const { return uint8_t(m_nKind + 1); }

    uint8_t m_nKind = kDialIndex;
    std::string m_strText;  // code page 949
    uint16_t m_nPort = 0;
    uint8_t m_nEditIndex = kNewEntry;

private:
    std::vector<NotifyTarget> m_Entries;
};

// Skin strings the page and the dialog show.
enum AlarmPageString : int {
    kStrIdExisted = 4,
    kStrAlarmInputFail = 5,
    kStrPortRange = 7,
    kStrTargetLimit = 14,
    kStrAlarmIpFail = 72,
    kStrListPort = 80,
    kStrListType = 81,
    kStrKindLan = 82,      // 83 Dial, 84 Dynamic
    kStrDaySunday = 85,    // to 91 Saturday
    kStrModeLetter = 108,  // + mode 0-5
    kStrListIp = 123,
};

class DvrAlarmPageCore : public RecorderPage {
public:
    // The page binds no control through the form; its bytes are named by Ranges.
    const Form& PageForm() const override;
    ConfigChangeFlags::Index FlagIndex() const override { return ConfigChangeFlags::kAlarmPage; }
    unsigned Sections() const override { return kSendSystem | kSendCameras; }
    std::vector<ByteRange> Ranges() const override;
    // The alarm flag is the low byte of m_bModified (1 when only the bytes tell the change).
    void AddChange(ConfigChangeFlags& flags, unsigned& sections) const override;

    // The pages whose copies hold camera use (byte 130) and the record schedule (bytes 138-305), and
    // the recorder's model. Either may be null: no camera is then usable / every hour shows mode 0.
    void SetSources(const RecorderPage* system, const RecorderPage* camera, uint32_t model);
    // The driver's copy-in: as RecorderPage's, and the page starts unchanged with no camera chosen.
    void CopyIn(const RecorderConfig& slot);

    bool CameraEnabled(int camera) const;
    // The page shown again: the grid follows the schedule as the camera page now holds it.
    void OnSetActive();
    // A camera radio: false for a camera that cannot be chosen.
    bool ChooseCamera(int camera);

    // The schedule's record mode of an hour of the chosen camera (0 without one).
    uint8_t RecordMode(int day, int hour) const;
    bool AlarmHour(int day, int hour) const;
    const AlarmCell& Cell(int day, int hour) const;
    // Some hour of the chosen camera's schedule holds a mode no letter shows ("?").
    bool OddSchedule() const { return m_bOddSchedule; }

    // "Use" and "UnUse" over the selected days and hours (both ends included, clipped to the week).
    void Use(int firstDay, int firstHour, int lastDay, int lastHour);
    void UnUse(int firstDay, int firstHour, int lastDay, int lastHour);

    // The duration shown (2-60) and whether the stored byte lay outside that and was clamped.
    int Duration() const;
    bool DurationClamped() const;
    uint8_t StoredDuration() const;
    void SetDuration(int seconds);
    bool Sound() const;
    void ToggleSound();
    bool ConnectionUse() const;
    void ToggleConnection();

    // The targets: one list row for each stored entry with a text, in entry order.
    std::vector<int> TargetRows() const;
    NotifyTarget Target(int entry) const;
    // The list's kind text for a stored kind (0 for a kind none names).
    static int KindString(uint8_t kind);
    void SelectTarget(int row) { m_nSelectedTarget = row; }
    int SelectedTarget() const { return m_nSelectedTarget; }
    // The dialog for a new target, and for the selected row (none when no row is selected).
    AlarmNotifyModel AddDialog() const;
    std::optional<AlarmNotifyModel> ModDialog() const;
    // The dialog's OK: stored, or refused (the fourth target).
    Notice Add(const AlarmNotifyModel& dialog);
    void Modify(const AlarmNotifyModel& dialog);
    // "Del": the selected row's entry cleared and the later ones closed up.
    void Delete();

    void MarkModified();

    // The page's change flag; RecorderPage's byte flag follows it.
    uint32_t m_bModified = 0;
    int m_nCamera = -1;
    int m_nSelectedTarget = -1;

private:
    ConstRecordRef CameraRecord(int camera) const;
    RecordRef ChosenRecord();
    RecordRef Entry(int entry);
    ConstRecordRef Entry(int entry) const;
    std::vector<NotifyTarget> Entries() const;
    void StoreTarget(int entry, const AlarmNotifyModel& dialog);
    void ShowMode(AlarmCell& cell, uint8_t mode);
    void FillGrid();

    const RecorderPage* m_pSystem = nullptr;
    const RecorderPage* m_pCamera = nullptr;
    uint32_t m_nModel = 0;
    std::array<AlarmCell, 7 * 24> m_Cells{};
    bool m_bOddSchedule = false;
};

}  // namespace oku::client::setup
