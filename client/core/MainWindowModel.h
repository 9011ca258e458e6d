// The client main window's state without its widgets: the eight recorder slots, the link table, the
// timers, the pane rectangle tables and the start-up and shut-down steps that need no window. The main
// window (CClientMainDlg) owns one and adds its widgets and view state; tests drive the model alone.
//
// Private, changed by events and read through accessors or a locked snapshot (Link):
// - each slot's link, the keep-alive counts, the control lock answers, the alarm notice, the call and
//   sound state, the set-up sheet flag and the timers: link events (connect chosen / up / given up,
//   slot switched, login accepted, configuration arrived, message heard, lock answered, alarm
//   noticed, slot dropped);
// - the view the window chose (split, single and selected camera, record flag, pane links, alarm
//   slots, sound flags): the window thread sets them, dispatches read them; atomic;
// - what the recorders' messages show (shown cameras, loss marks, relay states, pane titles, key-frame
//   restarts, followed speed, relay right, login result): dispatches change them, the window thread
//   reads them; guarded by the dispatch section.
// The program data (the dispatch section, the settings blocks, the configurations, the groups) is
// reached through accessors. The link objects and their settings and the connect and search flags
// stay public fields:
// - GUI-thread state: read and written on the window thread only, no lock;
// - flags one side writes and the other reads without a lock: atomic.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/CClientRegistry.h"
#include "client/core/MotionPreview.h"
#include "client/core/RecorderConfig.h"
#include "common/core/ClientRegistryBlocks.h"
#include "libs/link/LinkTypes.h"
#include "libs/link/ModemLine.h"
#include "platform/ThreadSafety.h"
#include "platform/Win32Types.h"

// The link objects of the main window; each one is made and started by the connect code.
class CLiveClient;
class CDialLink;
class CAnswerLink;
class CAlarmClient;

namespace oku {
class KeyStore;
}

namespace oku::client {

inline constexpr int kSlots = 8;
inline constexpr int kCameras = 16;
inline constexpr int kPaneTextSize = 128;

enum LinkKind : uint8_t {
    kLinkFree = 0,
    kLinkTcp = 1,
    kLinkModem = 2,
    kLinkDynamic = 3,  // a Dynamic site: no connection is opened
    kLinkMulti = 4,    // up to 16 recorders shown together
};

// Program-wide data the main window works on: the settings blocks, each slot's recorder
// configuration, the saved multi-connection groups and the lock every receive callback takes before
// it touches slot state. Re-entrant: a dispatch may drop a slot, which takes it again.
struct ClientProgramData {
    ClientRegistryBlocks blocks;
    std::array<RecorderConfig, kSlots> configs;
    std::vector<MultiConnectGroup> groups;
    // Taken by the link threads around every dispatch (after LinkHost::ReceiveSection on TCP links) and
    // by the window thread when it drops or switches a slot.
    RecursiveMutex dispatchSection;
};
// The program's one instance.
ClientProgramData& programData();

// The link entries: 0-7 the TCP link of each slot, 10-25 the links of multi-connection entries 0-15,
// 27 the dial-out modem link; the two-way audio connections of slot s have a link of their own
// (audio[s]), whose messages come tagged audioTag(s), apart from every slot's. Entries are empty until
// the link objects are made.
struct LinkTable {
    static constexpr int kEntries = 28;
    static constexpr int kLiveEntries = 27;
    static constexpr int kMultiFirst = 10;
    static constexpr int kDialEntry = 27;
    static constexpr int slotEntry(int slot) { return slot; }
    static constexpr int multiEntry(int entry) { return kMultiFirst + entry; }
    static constexpr int kAudioTagFirst = 100;
    static constexpr int audioTag(int slot) { return kAudioTagFirst + slot; }
    // The slot whose sound connections carry `tag`, -1 for any other tag.
    static constexpr int audioSlotOf(int tag) {
        return tag >= kAudioTagFirst && tag < kAudioTagFirst + 8 ? tag - kAudioTagFirst : -1;
    }

    std::array<CLiveClient*, kLiveEntries> live{};
    std::array<CLiveClient*, 8> audio{};
    CDialLink* dial = nullptr;

    bool empty() const;
    void clear() { *this = LinkTable{}; }
};

// Window timers: identifiers and periods.
inline constexpr int kBlinkTimer = 110;
inline constexpr int kBlinkPeriodMs = 300;
inline constexpr int kKeepAliveTimer = 120;
inline constexpr int kKeepAlivePeriodMs = 20000;
inline constexpr int kReopenTimer = 210;
inline constexpr int kReopenPeriodMs = 300;

struct TimerSetting {
    int id;
    int periodMs;
    bool operator==(const TimerSetting&) const = default;
};
// The auto-sequence timer for the auto switch interval setting (ClientSystemSettings byte 2): 0-6 give
// 130/10 s, 140/15 s, 150/20 s, 160/30 s, 170/60 s, 180/120 s, 190/180 s; anything else 200/10 s.
TimerSetting AutoSequenceTimer(uint8_t setting);

// SetTimer/KillTimer of the window the model belongs to.
class TimerHost {
public:
    virtual ~TimerHost();
    // Returns the identifier of the running timer.
    virtual int SetTimer(int id, int periodMs) = 0;
    virtual void KillTimer(int id) = 0;
};

enum class TimerAction : uint8_t { StatusBlink, AutoStep, KeepAlive, DisplayReopen };

// The two pictures of a bitmap button, as skin numbers.
struct ButtonFaces {
    int normal;
    int selected;
    bool operator==(const ButtonFaces&) const = default;
};
// Server button of slot s: alarm-connected (3161 + s, 3170 + s) when current, (3170 + s, 3170 + s)
// when not; otherwise current (3099 + 3s, 3100 + 3s), connected (3100 + 3s, 3099 + 3s), free
// (3098 + 3s, 3099 + 3s).
ButtonFaces ServerButtonFaces(int slot, bool current, bool connected, bool alarmConnected);
// The connect button: (3028, 3029) while connected or connecting, (3029, 3028) otherwise.
ButtonFaces ConnectButtonFaces(bool connected);

// Where the saved multi-connection groups are kept: MultiGroupList.lgr in the machine root.
std::filesystem::path DefaultGroupListPath();

class MainWindowModel {
public:
    MainWindowModel(ClientProgramData& data, KeyStore& store);
    virtual ~MainWindowModel();
    MainWindowModel(const MainWindowModel&) = delete;
    MainWindowModel& operator=(const MainWindowModel&) = delete;

    // Start, in this order: ResetState, LoadSettings, StartTimers, FillPaneRects.
    // Blocks as before anything is loaded (the alarm port 5824), every slot free, no links, no pane
    // shown by a multi-connection link, no single camera, current slot 0, keep-alive counts -1, lock
    // replies 0.
    void ResetState();
    // Registry sections 0-3, 5 and the site table (missing keys get their defaults; section 3 is written
    // back with byte 1 cleared), and the multi-connection groups. 1 when every write succeeded.
    int LoadSettings(const std::filesystem::path& groupList);
    // The status blink and keep-alive timers; the auto-sequence and display reopen timers stay off.
    void StartTimers(TimerHost& host);
    void FillPaneRects();
    // Schedules are switched on (ScheduleSettings byte 0).
    bool ScheduleWanted() const { return m_Blocks.schedule.use != 0; }

    // What a timer expiry does; several entries when identifiers coincide.
    std::vector<TimerAction> TimerActions(int id) const;
    // The auto-sequence timer of the current setting; returns its identifier.
    int StartAutoTimer(TimerHost& host);
    void StopAutoTimer(TimerHost& host);
    int StartReopenTimer(TimerHost& host);
    void StopReopenTimer(TimerHost& host);
    // Shut-down: every running timer killed. True when the auto sequence was running.
    bool KillTimers(TimerHost& host);

    // One keep-alive pass: each connected slot counts one more request without an answer; the slots
    // that are now past three are returned, to be given up.
    std::vector<int> KeepAlivePass();
    // The state part of dropping a slot: everything of the slot back at its free value (flags, kinds,
    // the single camera, counts, camera flags and marks, model code, multi-connection pane names), and
    // the window's alarm slots and set-up lock answer cleared; with no slot left connected no
    // configuration counts as received. The caller holds the dispatch section.
    void ResetSlot(int slot) OKU_REQUIRES(m_Data.dispatchSection);
    // A slot about to connect (or just dropped) holds no configuration: nothing of the recorder it
    // had before can be shown or sent to the next one.
    void ForgetSlotConfig(int slot) OKU_REQUIRES(m_Data.dispatchSection);

    bool AnySlotConnected() const;

    // ---- program-wide data --------------------------------------------------------------------------
    // The lock every dispatch runs in (re-entrant); the window thread takes it to read or change what
    // dispatches write.
    RecursiveMutex& DispatchSection() const OKU_RETURN_CAPABILITY(m_Data.dispatchSection) {
        return m_Data.dispatchSection;
    }
    // The settings blocks: window thread; the schedule thread reads the schedule block.
    ClientRegistryBlocks& Blocks() { return m_Blocks; }
    const ClientRegistryBlocks& Blocks() const { return m_Blocks; }
    CClientRegistry& Registry() { return m_Registry; }  // window thread
    // A slot's recorder configuration: dispatches change it, the window thread reads or sends it
    // holding the dispatch section. `slot` is 0-7.
    RecorderConfig& Config(int slot) { return m_Data.configs[size_t(slot)]; }
    const RecorderConfig& Config(int slot) const { return m_Data.configs[size_t(slot)]; }
    // The saved multi-connection groups: window thread.
    std::vector<MultiConnectGroup>& Groups() { return m_Data.groups; }

    // ---- link events: each slot's connection ------------------------------------------------------
    // These take the dispatch section themselves (it is re-entrant) unless marked otherwise.
    //
    // What the slot is about to connect to: the link kind and the site table row (0 for a call that
    // came in); the address stays as it was.
    void ConnectTargetChosen(int slot, uint8_t kind, int siteRow);
    // The address the slot connects to (the remote library and the sibling programs get it).
    void ConnectAddressChosen(int slot, std::string address);
    // A lookup found the recorder: from now on a TCP recorder at `host`.
    void ConnectReachedAt(int slot, std::string host);
    // The slot's connection is up.
    void ConnectUp(int slot);
    // An attempt that ended without a connection: the slot's link kind is free again.
    void ConnectGaveUp(int slot);
    // The operator (or an alarm, a schedule) shows another slot: its camera loss marks come back and
    // the current slot's are kept for its return.
    void SwitchSlot(int next);
    // The recorder accepted the login: what it is, and whether the reply carried its whole
    // configuration (then the configuration counts as received).
    void RecorderLoggedIn(int slot, uint32_t model, uint8_t capabilityA, uint8_t capabilityB, bool configWhole)
        OKU_REQUIRES(m_Data.dispatchSection);
    // The recorder sent its whole configuration again.
    void WholeConfigArrived(int slot) OKU_REQUIRES(m_Data.dispatchSection);
    // A message came in on the slot's link: it is alive, whatever keep-alives went unanswered.
    void MessageHeard(int slot);
    // The control lock of a tool (ControlTool: set-up, colour, PTZ) was asked for; the recorder
    // answered (0 granted, 1 refused). Any thread.
    void LockAsked(int tool);
    void LockAnswered(int tool, uint8_t result);

    // ---- reading a slot's link ---------------------------------------------------------------------
    // Window thread, or a dispatch (the window thread changes them holding the dispatch section).
    // A slot number out of range reads as a free slot.
    int CurrentSlot() const { return m_CurrentSlot.load(); }
    uint8_t Connected(int slot) const { return Valid(slot) ? m_Connected[size_t(slot)] : 0; }
    std::array<uint8_t, kSlots> ConnectedSlots() const { return m_Connected; }
    uint8_t SlotKind(int slot) const { return Valid(slot) ? m_LinkKind[size_t(slot)] : uint8_t(kLinkFree); }
    int SiteRow(int slot) const { return Valid(slot) ? m_SiteRow[size_t(slot)] : 0; }
    const std::string& SiteAddress(int slot) const;
    // Some recorder sent its configuration since the last slot was dropped.
    uint32_t ConfigReceived() const { return m_ConfigReceived.load(); }
    // Written by dispatches: read holding the dispatch section.
    uint32_t ModelCode(int slot) const OKU_REQUIRES(m_Data.dispatchSection) {
        return Valid(slot) ? m_ModelCode[size_t(slot)] : 0;
    }
    uint8_t CapabilityA(int slot) const OKU_REQUIRES(m_Data.dispatchSection) {
        return Valid(slot) ? m_CapabilityA[size_t(slot)] : 0;
    }
    uint8_t CapabilityB(int slot) const OKU_REQUIRES(m_Data.dispatchSection) {
        return Valid(slot) ? m_CapabilityB[size_t(slot)] : 0;
    }
    uint8_t ConfigWhole(int slot) const OKU_REQUIRES(m_Data.dispatchSection) {
        return Valid(slot) ? m_ConfigWhole[size_t(slot)] : 0;
    }
    uint32_t ConfigEpoch(int slot) const OKU_REQUIRES(m_Data.dispatchSection) {
        return Valid(slot) ? m_ConfigEpoch[size_t(slot)] : 0;
    }

    // The running timers' identifiers, -1 while off.
    int BlinkTimer() const { return m_BlinkTimer; }
    int KeepAliveTimer() const { return m_KeepAliveTimer; }
    int AutoTimer() const { return m_AutoTimer; }
    int ReopenTimer() const { return m_ReopenTimer; }
    // Shorter periods for the keep-alive timer and the auto sequence (0: the setting's); they take
    // effect when the timer starts next.
    void SetKeepAlivePeriod(int ms) { m_KeepAlivePeriodMs = ms; }
    void SetAutoPeriod(int ms) { m_AutoPeriodMs = ms; }

    // The set-up sheet opened or closed: live pictures are not drawn while it is open. Any thread reads it.
    void SetupSheetOpened() { m_bSetupOpen = 1; }
    void SetupSheetClosed() { m_bSetupOpen = 0; }
    bool SetupOpen() const { return m_bSetupOpen.load() != 0; }

    // An alarm notice came (from a recorder's link or the alarm listener): the camera, the kind and
    // the sensor. Any thread.
    void AlarmNoticed(uint8_t camera, uint8_t kind, uint8_t sensor);
    uint8_t AlarmNumber() const { return m_AlarmNumber.load(); }
    uint8_t AlarmKind() const { return m_AlarmKind.load(); }
    uint8_t AlarmSensor() const { return m_AlarmSensor.load(); }
    // The modem call the messages come over was answered here (true) or dialled out (false); a call
    // that ended leaves it false. Any thread.
    void ModemCallAnswered(bool answered) { m_bAnswerCall = answered ? 1 : 0; }
    uint8_t AnswerCall() const { return m_bAnswerCall.load(); }
    // The sound state reported when audio stops. Any thread.
    void SetSoundState(uint8_t state) { m_SoundState = state; }
    uint8_t SoundState() const { return m_SoundState.load(); }
    // The camera whose sound the recorder sends; true when it changed.
    bool SoundCameraHeard(uint8_t camera) { return m_SoundCamera.exchange(camera) != camera; }
    uint8_t SoundCamera() const { return m_SoundCamera.load(); }

    // Keep-alive requests the slot left unanswered, -1 while the slot is idle.
    int32_t KeepAliveMisses(int slot) const { return Valid(slot) ? m_KeepAliveMisses[size_t(slot)].load() : -1; }
    // A tool's control lock: kLockWaiting (255) while asked, 0 granted, 1 refused.
    uint8_t LockReply(int tool) const { return tool >= 0 && tool < 3 ? m_LockReply[size_t(tool)].load() : 0; }

    // One slot's link as a whole, read under the dispatch section: what the window shows of it.
    struct SlotLink {
        uint8_t connected = 0;
        uint8_t kind = kLinkFree;
        int siteRow = 0;
        std::string address;
        uint32_t model = 0;
        uint8_t capabilityA = 0;
        uint8_t capabilityB = 0;
        bool configWhole = false;
        uint32_t configEpoch = 0;
        uint32_t configArrivals = 0;
    };
    SlotLink Link(int slot) const;

    // ---- the view the window chose: each slot's split, cameras and flags ---------------------------
    // The window thread sets them (taking the dispatch section) and reads them without it; dispatches
    // read them. A slot or pane out of range changes nothing and reads as its start value.
    void SplitChosen(int slot, uint8_t mode);
    // The camera the slot shows alone, -1 none.
    void SingleCameraChosen(int slot, int32_t camera);
    void CameraSelected(int slot, uint8_t camera);
    // The recording label is drawn on the slot's single camera (an alarm's or a scheduled recording).
    void RecordFlagSet(int slot, uint8_t flag);
    // The multi-connection link entry (10-25, -1 none) shown in each pane.
    void PanesLinked(const std::array<int32_t, kCameras>& links);
    void PanesUnlinked();
    // The slot whose alarm data is shown and the slot whose alarm view is up.
    void AlarmDataShown(int slot);
    void AlarmViewShown(int slot);
    // The sound connections are up (two-way audio) and the sound devices run (live sound).
    void TwoWayAudioSet(bool on);
    void LiveSoundSet(bool on);
    uint8_t SplitMode(int slot) const { return Valid(slot) ? m_SplitMode[size_t(slot)].load() : 0; }
    int32_t SingleCamera(int slot) const { return Valid(slot) ? m_SingleCamera[size_t(slot)].load() : -1; }
    uint8_t SelectedCamera(int slot) const { return Valid(slot) ? m_SelectedCamera[size_t(slot)].load() : 0; }
    uint8_t RecordFlag(int slot) const { return Valid(slot) ? m_RecordFlag[size_t(slot)].load() : 0; }
    std::array<uint8_t, kSlots> RecordFlags() const;
    std::array<int32_t, kSlots> SingleCameras() const;
    int32_t PaneLink(int pane) const { return pane >= 0 && pane < kCameras ? m_PaneLink[size_t(pane)].load() : -1; }
    uint8_t AlarmDataSlot() const { return m_AlarmDataSlot.load(); }
    uint8_t AlarmViewSlot() const { return m_AlarmViewSlot.load(); }
    bool TwoWayAudio() const { return m_bTwoWayAudio.load() != 0; }
    bool LiveSound() const { return m_bLiveSound.load() != 0; }

    // ---- what the recorders' messages show: written by dispatches --------------------------------------
    // Changed and read holding the dispatch section (dispatches hold it; the window thread takes it).
    //
    // The login reply's result code, whatever the slot.
    void LoginResultHeard(uint16_t result) OKU_REQUIRES(m_Data.dispatchSection) { m_LastLoginResult = result; }
    uint16_t LastLoginResult() const OKU_REQUIRES(m_Data.dispatchSection) { return m_LastLoginResult; }
    // The logged-in user's manual relay right as the configuration gives it: 0, 1, or 2 for any other value.
    void RelayRightRead(int slot, uint8_t right) OKU_REQUIRES(m_Data.dispatchSection);
    uint8_t ManualRelayRight(int slot) const OKU_REQUIRES(m_Data.dispatchSection) {
        return Valid(slot) ? m_ManualRelayRight[size_t(slot)] : 0;
    }
    // The cameras (by pane) the slot shows.
    void CamerasShown(int slot, const std::array<uint8_t, kCameras>& shown) OKU_REQUIRES(m_Data.dispatchSection);
    void PaneShown(int slot, int pane, uint8_t shown) OKU_REQUIRES(m_Data.dispatchSection);
    const std::array<uint8_t, kCameras>& ShownCameras(int slot) const OKU_REQUIRES(m_Data.dispatchSection);
    // The slot's camera loss marks (by pane): the current slot's are the view's, the others' are kept
    // for their return.
    void CamerasLost(int slot, const std::array<uint8_t, kCameras>& marks) OKU_REQUIRES(m_Data.dispatchSection);
    const std::array<uint8_t, kCameras>& LossMarks(int slot) const OKU_REQUIRES(m_Data.dispatchSection);
    // A picture of the current slot's pane came: its loss mark goes. True when it was marked.
    bool PaneSeen(int pane) OKU_REQUIRES(m_Data.dispatchSection);
    // A multi-connection pane's camera title and site name (cut to kPaneTextSize - 1 bytes).
    void PaneTitled(int pane, std::string_view title, std::string_view site) OKU_REQUIRES(m_Data.dispatchSection);
    // Empty for a pane out of range.
    const char* PaneTitle(int pane) const OKU_REQUIRES(m_Data.dispatchSection);
    const char* PaneSiteName(int pane) const OKU_REQUIRES(m_Data.dispatchSection);
    // Each pane of the slot waits for its next key frame (the transfer speed changed).
    void KeyFramesRestarted(int slot) OKU_REQUIRES(m_Data.dispatchSection);
    // The pane's key frame came after a restart.
    void KeyFrameTaken(int slot, int pane) OKU_REQUIRES(m_Data.dispatchSection);
    bool KeyFrameAwaited(int slot, int pane) const OKU_REQUIRES(m_Data.dispatchSection);
    // The size class the pane's frames must have (0: any).
    uint8_t PaneSizeClass(int slot, int pane) const OKU_REQUIRES(m_Data.dispatchSection);
    // The transfer speed the slot's frames were last seen at (speed follow-up), 0 before any.
    void SpeedFollowedTo(int slot, uint8_t speed) OKU_REQUIRES(m_Data.dispatchSection);
    uint8_t FollowedSpeed(int slot) const OKU_REQUIRES(m_Data.dispatchSection) {
        return Valid(slot) ? m_FollowedSpeed[size_t(slot)] : 0;
    }
    // The recorder reported an output's relay state (code 157); its word holds until the slot's
    // configuration is read again (RelayReportsForgotten).
    void RelayReported(int slot, int output, uint8_t state) OKU_REQUIRES(m_Data.dispatchSection);
    void RelayReportsForgotten(int slot) OKU_REQUIRES(m_Data.dispatchSection);
    const std::array<uint8_t, kCameras>& RelayStates(int slot) const OKU_REQUIRES(m_Data.dispatchSection);
    // Bit n: output n was reported since the configuration was read.
    uint16_t RelaysReported(int slot) const OKU_REQUIRES(m_Data.dispatchSection) {
        return Valid(slot) ? m_RelayReported[size_t(slot)] : 0;
    }

    // ==== GUI-thread state ===========================================================================

    // ---- links: made, started and stopped by the window thread -------------------------------------
    LinkTable m_Links;
    CAnswerLink* m_pAnswerLink = nullptr;
    CAlarmClient* m_pAlarmClient = nullptr;

    // ---- pane rectangles by layout (normal, full screen), split mode and pane; filled once ----------
    RECT m_PaneRect[2][8][16] = {};

    // ---- settings of the window's links (tests shorten them) --------------------------------------
    oku::link::LinkSettings m_LinkSettings;
    oku::link::ModemSettings m_ModemSettings;

    // ==== State shared with the link threads =========================================================

    // ---- atomic: written on one side, read on the other without a lock ----------------------------
    std::atomic<uint8_t> m_bConnecting{0};
    std::atomic<uint8_t> m_bSearchStarting{0};
    std::atomic<uint8_t> m_bScheduleRun{0};
    std::atomic<uint8_t> m_bShowNotFound{1};
    std::atomic<uint8_t> m_StoppingLinks{0};
    // The multi-connection entry whose connections are being opened (by the connect worker).
    std::atomic<int32_t> m_MultiEntryStarting{0};
    // The motion page's preview: its own lock; the dispatches ask it which camera it wants.
    motion::MotionPreview m_MotionPreview;

private:
    static bool Valid(int slot) { return slot >= 0 && slot < kSlots; }

    ClientProgramData& m_Data;
    ClientRegistryBlocks& m_Blocks;
    CClientRegistry m_Registry;

    // ==== The window's view choices: the window thread writes them, dispatches read them ==============
    std::array<std::atomic<int32_t>, kSlots> m_SingleCamera;
    std::array<std::atomic<uint8_t>, kSlots> m_SplitMode{};
    std::array<std::atomic<uint8_t>, kSlots> m_SelectedCamera{};
    std::array<std::atomic<uint8_t>, kSlots> m_RecordFlag{};
    std::array<std::atomic<int32_t>, kCameras> m_PaneLink;  // -1 none
    std::atomic<uint8_t> m_AlarmDataSlot{0};
    std::atomic<uint8_t> m_AlarmViewSlot{0};
    std::atomic<uint8_t> m_bTwoWayAudio{0};
    std::atomic<uint8_t> m_bLiveSound{0};

    // ==== Written by dispatches: guarded by the dispatch section =======================================
    std::array<uint8_t, kSlots> m_ManualRelayRight OKU_GUARDED_BY(m_Data.dispatchSection){};
    std::array<std::array<uint8_t, kCameras>, kSlots> m_CameraShown OKU_GUARDED_BY(m_Data.dispatchSection){};
    uint16_t m_LastLoginResult OKU_GUARDED_BY(m_Data.dispatchSection) = 0;
    std::array<std::array<uint8_t, kCameras>, kSlots> m_KeyFrameRestart
        OKU_GUARDED_BY(m_Data.dispatchSection){};
    std::array<std::array<uint8_t, kCameras>, kSlots> m_PaneSizeClass
        OKU_GUARDED_BY(m_Data.dispatchSection){};
    char m_PaneTitle[kCameras][kPaneTextSize] OKU_GUARDED_BY(m_Data.dispatchSection) = {};
    char m_PaneSiteName[kCameras][kPaneTextSize] OKU_GUARDED_BY(m_Data.dispatchSection) = {};
    // The current slot's loss marks, and each other slot's while another slot is shown.
    std::array<uint8_t, kCameras> m_CameraLoss OKU_GUARDED_BY(m_Data.dispatchSection){};
    std::array<std::array<uint8_t, kCameras>, kSlots> m_CameraLossSaved
        OKU_GUARDED_BY(m_Data.dispatchSection){};
    std::array<uint8_t, kSlots> m_FollowedSpeed OKU_GUARDED_BY(m_Data.dispatchSection){};
    std::array<std::array<uint8_t, kCameras>, kSlots> m_RelayState OKU_GUARDED_BY(m_Data.dispatchSection){};
    std::array<uint16_t, kSlots> m_RelayReported OKU_GUARDED_BY(m_Data.dispatchSection){};

    // ==== Window thread: timers ========================================================================
    // The running timer's identifier, -1 while off.
    int m_BlinkTimer = -1;
    int m_KeepAliveTimer = -1;
    int m_AutoTimer = -1;
    int m_ReopenTimer = -1;
    int m_KeepAlivePeriodMs = kKeepAlivePeriodMs;
    int m_AutoPeriodMs = 0;  // 0: the auto switch interval setting's period

    std::atomic<uint8_t> m_bSetupOpen{0};  // written by the window thread, read by dispatches

    // ==== Link events any thread reports: atomic =======================================================
    std::atomic<uint8_t> m_bAnswerCall{0};  // written by the answer-side modem link's call events
    // The last alarm notice.
    std::atomic<uint8_t> m_AlarmNumber{0};
    std::atomic<uint8_t> m_AlarmKind{0};
    std::atomic<uint8_t> m_AlarmSensor{0};
    // Sound state reported when audio stops, and the camera whose sound the recorder sends.
    std::atomic<uint8_t> m_SoundState{0};
    std::atomic<uint8_t> m_SoundCamera{0};

    // ==== Each slot's link: changed only through the link events above ================================
    // The window thread changes it holding the dispatch section (or before the slot's links start);
    // dispatches read it.
    std::atomic<uint8_t> m_CurrentSlot{0};  // the answer-side modem link reads it on its line thread
    std::atomic<uint32_t> m_ConfigReceived{0};
    std::array<std::atomic<int32_t>, kSlots> m_KeepAliveMisses;  // -1 while idle; reset by every message
    // Control lock replies by tool (set-up, colour, PTZ): 255 waiting, 0 granted, 1 refused.
    std::array<std::atomic<uint8_t>, 3> m_LockReply{};
    std::array<uint8_t, kSlots> m_Connected{};
    std::array<uint8_t, kSlots> m_LinkKind{};
    std::array<uint8_t, kSlots> m_SiteRow{};
    std::array<std::string, kSlots> m_strSiteAddress;
    // Written by dispatches (login reply, configuration refresh) and the window thread's link events.
    std::array<uint32_t, kSlots> m_ModelCode OKU_GUARDED_BY(m_Data.dispatchSection){};
    std::array<uint8_t, kSlots> m_CapabilityA OKU_GUARDED_BY(m_Data.dispatchSection){};
    std::array<uint8_t, kSlots> m_CapabilityB OKU_GUARDED_BY(m_Data.dispatchSection){};
    // 1 once the slot's recorder sent its whole configuration (login reply or refresh) since the slot
    // last connected; until then the slot's configuration is empty and no page may send it back.
    std::array<uint8_t, kSlots> m_ConfigWhole OKU_GUARDED_BY(m_Data.dispatchSection){};
    // Counts the slot's connections, so that a page opened on one recorder sends nothing to the next.
    std::array<uint32_t, kSlots> m_ConfigEpoch OKU_GUARDED_BY(m_Data.dispatchSection){};
    // Counts the whole configurations the slot's recorders sent (login replies and refreshes).
    std::array<uint32_t, kSlots> m_ConfigArrivals OKU_GUARDED_BY(m_Data.dispatchSection){};
};

}  // namespace oku::client
