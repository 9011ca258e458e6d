// The client main window's state without its widgets: the eight recorder slots, the link table, the
// timers, the pane rectangle tables and the start-up and shut-down steps that need no window. The main
// window (CClientMainDlg) is this model plus its widgets; tests drive the model alone.
//
// Fields keep the names the rest of the client uses and fall into two groups:
// - GUI-thread state: read and written on the window thread only, no lock.
// - State shared with the link threads (TCP receive threads, the modem's serial thread, the alarm
//   listener, the schedule thread):
//   - flags and counts one side writes and the other reads without a lock: atomic;
//   - slot state the window thread sets (before a slot's links start, or holding the dispatch section)
//     and dispatches read: the window thread reads it without the lock;
//   - login and view state that dispatches write: guarded by the dispatch section, which the window
//     thread takes to read or change it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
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
    // the window's alarm slots and set-up lock answer cleared. The caller holds the dispatch section.
    void ResetSlot(int slot) OKU_REQUIRES(m_Data.dispatchSection);
    // A slot about to connect (or just dropped) holds no configuration: nothing of the recorder it
    // had before can be shown or sent to the next one.
    void ForgetSlotConfig(int slot) OKU_REQUIRES(m_Data.dispatchSection);

    bool AnySlotConnected() const;
    CClientRegistry& Registry() { return m_Registry; }

    // ---- program-wide data --------------------------------------------------------------------------
    ClientProgramData& m_Data;
    ClientRegistryBlocks& m_Blocks;  // window thread; the schedule thread reads the schedule block
    CClientRegistry m_Registry;      // window thread

    // ==== GUI-thread state ===========================================================================

    // ---- per slot -----------------------------------------------------------------------------------
    std::array<uint8_t, kSlots> m_AutoSequence{};
    std::array<uint8_t, kSlots> m_PtzOpen{};
    std::array<uint8_t, kSlots> m_ColorOpen{};
    std::array<uint8_t, kSlots> m_PosOpen{};
    std::array<uint8_t, kSlots> m_AlarmConnected{};
    std::array<uint8_t, kSlots> m_MultiState{};  // 4 up, 255 being stopped
    std::array<uint8_t, kSlots> m_FullScreen{};
    std::array<uint8_t, kSlots> m_ReopenSpeedPopup{};
    std::array<int32_t, kSlots> m_AlarmTime{};

    // ---- links: made, started and stopped by the window thread -------------------------------------
    LinkTable m_Links;
    CAnswerLink* m_pAnswerLink = nullptr;
    CAlarmClient* m_pAlarmClient = nullptr;

    // ---- pane rectangles by layout (normal, full screen), split mode and pane; filled once ----------
    RECT m_PaneRect[2][8][16] = {};

    // ---- timers: the running timer's identifier, -1 while off ---------------------------------------
    int m_BlinkTimer = -1;
    int m_KeepAliveTimer = -1;
    int m_AutoTimer = -1;
    int m_ReopenTimer = -1;

    // ---- periods and limits the window's links and timers use (tests shorten them) -----------------
    int m_KeepAlivePeriodMs = kKeepAlivePeriodMs;
    int m_AutoPeriodMs = 0;  // 0: the auto switch interval setting's period
    oku::link::LinkSettings m_LinkSettings;
    oku::link::ModemSettings m_ModemSettings;

    // ---- busy and state flags -----------------------------------------------------------------------
    uint8_t m_StopState = 0;  // 1 while a multi-connection slot is stopped, 2 once the window goes
    uint8_t m_bTrayIcon = 0;

    // ==== State shared with the link threads =========================================================

    // ---- atomic: written on one side, read on the other without a lock ----------------------------
    std::atomic<uint8_t> m_CurrentSlot{0};  // the answer-side modem link reads it on its line thread
    std::array<std::atomic<int32_t>, kSlots> m_KeepAliveMisses;  // -1 while idle; reset by every message
    std::atomic<uint8_t> m_bAnswerCall{0};  // written by the answer-side modem link's call events
    // Control lock replies: 255 waiting, 0 granted, 1 refused.
    std::atomic<uint8_t> m_SetupLockReply{0};
    std::atomic<uint8_t> m_ColorLockReply{0};
    std::atomic<uint8_t> m_PtzLockReply{0};
    // The last alarm notice.
    std::atomic<uint8_t> m_AlarmNumber{0};
    std::atomic<uint8_t> m_AlarmKind{0};
    std::atomic<uint8_t> m_AlarmSensor{0};
    std::atomic<uint32_t> m_ConfigReceived{0};
    std::atomic<uint8_t> m_bConnecting{0};
    std::atomic<uint8_t> m_bSetupOpen{0};  // live pictures are not drawn while the set-up sheet is open
    // Sound state reported when audio stops, and the camera whose sound the recorder sends.
    std::atomic<uint8_t> m_SoundState{0};
    std::atomic<uint8_t> m_SoundCamera{0};
    std::atomic<uint8_t> m_bSearchStarting{0};
    std::atomic<uint8_t> m_bScheduleRun{0};
    std::atomic<uint8_t> m_bShowNotFound{1};
    std::atomic<uint8_t> m_StoppingLinks{0};
    // The multi-connection entry whose connections are being opened (by the connect worker).
    std::atomic<int32_t> m_MultiEntryStarting{0};
    // The motion page's preview: its own lock; the dispatches ask it which camera it wants.
    motion::MotionPreview m_MotionPreview;

    // ---- set by the window thread (links not yet started, or holding the dispatch section), read by
    // ---- dispatches ---------------------------------------------------------------------------------
    std::array<uint8_t, kSlots> m_Connected{};
    std::array<uint8_t, kSlots> m_LinkKind{};
    std::array<uint8_t, kSlots> m_SiteRow{};
    std::array<std::string, kSlots> m_strSiteAddress;
    std::array<int32_t, kSlots> m_SingleCamera{};
    std::array<uint8_t, kSlots> m_SplitMode{};
    std::array<uint8_t, kSlots> m_SelectedCamera{};
    std::array<uint8_t, kSlots> m_RecordFlag{};
    std::array<int32_t, kCameras> m_PaneLink{};  // link entry 10-25 shown in each pane, -1 none
    uint8_t m_AlarmDataSlot = 0;
    uint8_t m_AlarmViewSlot = 0;
    uint8_t m_TransferSpeed = 0;
    uint8_t m_bTwoWayAudio = 0;
    uint8_t m_bLiveSound = 0;

    // ---- written by dispatches: guarded by the dispatch section -------------------------------------
    std::array<uint32_t, kSlots> m_ModelCode OKU_GUARDED_BY(m_Data.dispatchSection){};
    std::array<uint8_t, kSlots> m_CapabilityA OKU_GUARDED_BY(m_Data.dispatchSection){};
    std::array<uint8_t, kSlots> m_CapabilityB OKU_GUARDED_BY(m_Data.dispatchSection){};
    std::array<uint8_t, kSlots> m_ManualRelayRight OKU_GUARDED_BY(m_Data.dispatchSection){};
    std::array<std::array<uint8_t, kCameras>, kSlots> m_CameraShown OKU_GUARDED_BY(m_Data.dispatchSection){};
    uint16_t m_LastLoginResult OKU_GUARDED_BY(m_Data.dispatchSection) = 0;
    std::array<std::array<uint8_t, kCameras>, kSlots> m_KeyFrameRestart
        OKU_GUARDED_BY(m_Data.dispatchSection){};
    std::array<std::array<uint8_t, kCameras>, kSlots> m_PaneSizeClass
        OKU_GUARDED_BY(m_Data.dispatchSection){};
    char m_PaneTitle[kCameras][kPaneTextSize] OKU_GUARDED_BY(m_Data.dispatchSection) = {};
    char m_PaneSiteName[kCameras][kPaneTextSize] OKU_GUARDED_BY(m_Data.dispatchSection) = {};
    std::array<uint8_t, kCameras> m_CameraLoss OKU_GUARDED_BY(m_Data.dispatchSection){};
    // The loss marks of each slot while another slot is shown.
    std::array<std::array<uint8_t, kCameras>, kSlots> m_CameraLossSaved
        OKU_GUARDED_BY(m_Data.dispatchSection){};
    // The transfer speed a slot's frames were last seen at (speed follow-up), 0 before any.
    std::array<uint8_t, kSlots> m_FollowedSpeed OKU_GUARDED_BY(m_Data.dispatchSection){};
    // Relay states each slot's recorder reported (code 157), and which outputs it reported since its
    // configuration was read (bit n: output n).
    std::array<std::array<uint8_t, kCameras>, kSlots> m_RelayState OKU_GUARDED_BY(m_Data.dispatchSection){};
    std::array<uint16_t, kSlots> m_RelayReported OKU_GUARDED_BY(m_Data.dispatchSection){};
    // 1 once the slot's recorder sent its whole configuration (login reply or refresh) since the slot
    // last connected; until then the slot's configuration is empty and no page may send it back.
    std::array<uint8_t, kSlots> m_ConfigWhole OKU_GUARDED_BY(m_Data.dispatchSection){};
    // Counts the slot's connections, so that a page opened on one recorder sends nothing to the next.
    std::array<uint32_t, kSlots> m_ConfigEpoch OKU_GUARDED_BY(m_Data.dispatchSection){};
    uint8_t m_RelayCount OKU_GUARDED_BY(m_Data.dispatchSection) = 0;
};

}  // namespace oku::client
