/*
 * Holds the main window's state for the recorder slots: connection, configuration bookkeeping,
 * camera and pane marks, relay reports, lock answers and timers. Setters ignore a slot out of
 * range, and getters answer it with an empty or default value. A slot is filled step by step, from
 * the chosen target through the connection to the login, and ResetSlot empties it again. The
 * connect steps, SwitchSlot, ResetState and Link take the dispatch section themselves; the other
 * methods take no lock of their own. Camera-loss marks live in two places, a working copy for the
 * current slot and a saved copy per slot, which SwitchSlot exchanges.
 */
#include "client/core/MainWindowModel.h"

#include <algorithm>
#include <cstring>

#include "client/core/ControlLock.h"
#include "client/core/MultiGroupList.h"
#include "client/core/ReceiveDispatcher.h"
#include "outside/display/SplitLayout.h"
#include "platform/Paths.h"

namespace oku::client {

ClientProgramData& programData() {
    static auto* data = new ClientProgramData;  // lives as long as any thread may dispatch
    return *data;
}

// Empty means no dial link and no live or audio link in any place; one pointer that is set is
// enough to make it false.
bool LinkTable::empty() const {
    return dial == nullptr &&
           std::all_of(live.begin(), live.end(), [](CLiveClient* l) { return l == nullptr; }) &&
           std::all_of(audio.begin(), audio.end(), [](CLiveClient* l) { return l == nullptr; });
}

// The setting is an index into the table: 2 gives timer 150 at 20 seconds. Anything past the last
// entry, 7 and up, falls back to timer 200 at 10 seconds.
TimerSetting AutoSequenceTimer(uint8_t setting) {
    static constexpr TimerSetting kTable[] = {{130, 10000}, {140, 15000},  {150, 20000}, {160, 30000},
                                              {170, 60000}, {180, 120000}, {190, 180000}};
    return setting < std::size(kTable) ? kTable[setting] : TimerSetting{200, 10000};
}

TimerHost::~TimerHost() = default;

// An alarm connection outranks the other states. For slot 2 the plain faces are 3105/3106 when
// current, 3106/3105 when only connected and 3104/3105 otherwise; with an alarm connection they
// are 3163/3172 when current and 3172 twice when not.
ButtonFaces ServerButtonFaces(int slot, bool current, bool connected, bool alarmConnected) {
    if (alarmConnected)
        return current ? ButtonFaces{3161 + slot, 3170 + slot} : ButtonFaces{3170 + slot, 3170 + slot};
    if (current) return {3099 + 3 * slot, 3100 + 3 * slot};
    if (connected) return {3100 + 3 * slot, 3099 + 3 * slot};
    return {3098 + 3 * slot, 3099 + 3 * slot};
}

ButtonFaces ConnectButtonFaces(bool connected) {
    return connected ? ButtonFaces{3028, 3029} : ButtonFaces{3029, 3028};
}

std::filesystem::path DefaultGroupListPath() {
    return oku::root() / "MultiGroupList.lgr";
}

MainWindowModel::MainWindowModel(ClientProgramData& data, KeyStore& store)
    : m_Data(data), m_Blocks(data.blocks), m_Registry(data.blocks, store) {
    // Zero is a real count, link or camera here, so "none" has to be -1 and is set by hand.
    for (auto& m : m_KeepAliveMisses) m = -1;
    for (auto& l : m_PaneLink) l = -1;
    for (auto& c : m_SingleCamera) c = -1;
    m_LinkSettings.messageLimit = ClientMessageLimit;
}

MainWindowModel::~MainWindowModel() = default;

// Puts the slots, panes and settings blocks back to their start values in one hold of the dispatch
// section. Timer ids and the configuration counters are not touched here, so running timers still
// need KillTimers.
void MainWindowModel::ResetState() {
    RecursiveLock lock(m_Data.dispatchSection);
    m_Blocks.ResetToStartup();
    m_CurrentSlot = 0;
    m_Connected = {};
    m_LinkKind = {};
    m_SiteRow = {};
    for (auto& s : m_strSiteAddress) s.clear();
    m_ModelCode = {};
    for (int s = 0; s < kSlots; ++s) {
        m_SingleCamera[size_t(s)] = -1;
        m_SplitMode[size_t(s)] = 0;
        m_SelectedCamera[size_t(s)] = 0;
        m_RecordFlag[size_t(s)] = 0;
    }
    m_CameraShown = {};
    m_CameraLossSaved = {};
    m_CapabilityA = {};
    m_CapabilityB = {};
    m_ManualRelayRight = {};
    for (auto& m : m_KeepAliveMisses) m = -1;
    m_KeyFrameRestart = {};
    m_PaneSizeClass = {};

    m_Links.clear();
    m_bAnswerCall = 0;
    for (auto& l : m_PaneLink) l = -1;
    m_MultiEntryStarting = 0;
    std::memset(m_PaneTitle, 0, sizeof m_PaneTitle);
    std::memset(m_PaneSiteName, 0, sizeof m_PaneSiteName);

    for (auto& r : m_LockReply) r = 0;
    m_CameraLoss = {};
    m_ConfigReceived = 0;
    m_bTwoWayAudio = 0;
    m_bLiveSound = 0;
    // This flag starts as 1, unlike its neighbours; ApplyLoginReply sets it to 0 once a login has
    // been answered.
    m_bShowNotFound = 1;
    m_FollowedSpeed = {};
}

// The group list is read with the registry's cipher, and the passwords it could not read are added
// to the registry's own count. The return value speaks for the registry sections only, so a failed
// group list does not show in it.
int MainWindowModel::LoadSettings(const std::filesystem::path& groupList) {
    int ok = m_Registry.LoadStartSections();
    int unreadable = 0;
    LoadMultiGroupList(groupList, m_Data.groups, m_Registry.ReadCipher(), &unreadable);
    m_Registry.AddUnreadablePasswords(unreadable);
    return ok;
}

void MainWindowModel::StartTimers(TimerHost& host) {
    m_BlinkTimer = host.SetTimer(kBlinkTimer, kBlinkPeriodMs);
    m_KeepAliveTimer = host.SetTimer(kKeepAliveTimer, m_KeepAlivePeriodMs);
    // -1 marks a timer that is not running; these two are set later by their own start methods.
    m_AutoTimer = -1;
    m_ReopenTimer = -1;
}

void MainWindowModel::FillPaneRects() {
    for (int layout = 0; layout < 2; ++layout)
        for (int mode = 0; mode < display::kSplitModes; ++mode) {
            // Mode 0 fills three rectangles whatever the pane table says; the other modes fill as
            // many as the table gives.
            const int panes = mode == 0 ? 3 : display::kSplitPanes[mode];
            for (int pane = 0; pane < panes; ++pane)
                m_PaneRect[layout][mode][pane] = display::paneRect(layout, mode, pane);
        }
}

std::vector<TimerAction> MainWindowModel::TimerActions(int id) const {
    std::vector<TimerAction> actions;
    // Stopped timers hold -1, so without this test an id of -1 would match each of them. The ids
    // are compared independently, so timers that share an id each give their action.
    if (id < 0) return actions;
    if (id == m_BlinkTimer) actions.push_back(TimerAction::StatusBlink);
    if (id == m_AutoTimer) actions.push_back(TimerAction::AutoStep);
    if (id == m_KeepAliveTimer) actions.push_back(TimerAction::KeepAlive);
    if (id == m_ReopenTimer) actions.push_back(TimerAction::DisplayReopen);
    return actions;
}

int MainWindowModel::StartAutoTimer(TimerHost& host) {
    const TimerSetting timer = AutoSequenceTimer(m_Blocks.system.autoSwitch);
    // The old timer is killed first, because a changed setting brings another id and the earlier
    // timer would go on firing unowned. A positive m_AutoPeriodMs replaces only the period:
    // setting 1 with 500 gives timer 140 at 500 ms, not 15000.
    StopAutoTimer(host);
    m_AutoTimer = host.SetTimer(timer.id, m_AutoPeriodMs > 0 ? m_AutoPeriodMs : timer.periodMs);
    return m_AutoTimer;
}

void MainWindowModel::StopAutoTimer(TimerHost& host) {
    if (m_AutoTimer != -1) host.KillTimer(m_AutoTimer);
    m_AutoTimer = -1;
}

int MainWindowModel::StartReopenTimer(TimerHost& host) {
    // A running timer is left alone, so repeated calls do not push its next tick back.
    if (m_ReopenTimer == -1) m_ReopenTimer = host.SetTimer(kReopenTimer, kReopenPeriodMs);
    return m_ReopenTimer;
}

void MainWindowModel::StopReopenTimer(TimerHost& host) {
    if (m_ReopenTimer != -1) host.KillTimer(m_ReopenTimer);
    m_ReopenTimer = -1;
}

bool MainWindowModel::KillTimers(TimerHost& host) {
    if (m_BlinkTimer != -1) host.KillTimer(m_BlinkTimer);
    m_BlinkTimer = -1;
    // Noted before StopAutoTimer sets the id to -1, so the caller can learn whether a sequence was
    // running.
    const bool autoRan = m_AutoTimer != -1;
    StopAutoTimer(host);
    if (m_KeepAliveTimer != -1) host.KillTimer(m_KeepAliveTimer);
    m_KeepAliveTimer = -1;
    StopReopenTimer(host);
    return autoRan;
}

// Counts one more silent period for each connected slot and returns those past three; MessageHeard
// sets the count back to 0. From 0 the fourth silent pass reports the slot, from the initial -1
// the fifth. The slot is reported again on later passes until it is heard, reset or disconnected.
std::vector<int> MainWindowModel::KeepAlivePass() {
    std::vector<int> lost;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!m_Connected[slot]) continue;
        if (++m_KeepAliveMisses[slot] > 3) lost.push_back(slot);
    }
    return lost;
}

void MainWindowModel::ResetSlot(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    const auto s = size_t(slot);
    // Must run before the link kind is set to free below. The pane site names are shared by all
    // slots, so they are wiped only when the slot being reset was the multi-connection one.
    if (m_LinkKind[s] == kLinkMulti) {
        std::memset(m_PaneSiteName, 0, sizeof m_PaneSiteName);
        m_CameraShown[s] = {};
    }
    m_RecordFlag[s] = 0;
    m_SplitMode[s] = 0;
    m_SelectedCamera[s] = 0;
    m_Connected[s] = 0;
    m_LinkKind[s] = kLinkFree;
    m_SiteRow[s] = 0;
    m_KeepAliveMisses[s] = -1;
    m_CameraShown[s] = {};
    m_CameraLossSaved[s] = {};
    m_FollowedSpeed[s] = 0;
    m_ModelCode[s] = 0;
    m_RelayState[s] = {};
    m_RelayReported[s] = 0;
    m_SingleCamera[s] = -1;
    // These are not kept per slot: resetting any slot moves both alarm slots to 0 and drops the
    // set-up lock's answer.
    m_AlarmDataSlot = 0;
    m_AlarmViewSlot = 0;
    m_LockReply[0] = 0;  // set-up
    ForgetSlotConfig(slot);
    // The slot's own connected mark is already 0 here, so this asks whether another slot is still
    // up. With the last one gone, no configuration counts as received.
    if (!AnySlotConnected()) m_ConfigReceived = 0;
}

// Clears the configuration and raises the slot's epoch. Link hands the epoch out, so a reader that
// kept an earlier value can tell that what it read has since been dropped.
void MainWindowModel::ForgetSlotConfig(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    const auto s = size_t(slot);
    m_Data.configs[s].Clear();
    m_ConfigWhole[s] = 0;
    ++m_ConfigEpoch[s];
}

bool MainWindowModel::AnySlotConnected() const {
    return std::any_of(m_Connected.begin(), m_Connected.end(), [](uint8_t c) { return c != 0; });
}

void MainWindowModel::ConnectTargetChosen(int slot, uint8_t kind, int siteRow) {
    if (!Valid(slot)) return;
    RecursiveLock lock(m_Data.dispatchSection);
    m_LinkKind[size_t(slot)] = kind;
    // The row is kept as one byte, so it must lie within 0-255 to come back unchanged.
    m_SiteRow[size_t(slot)] = static_cast<uint8_t>(siteRow);
}

void MainWindowModel::ConnectAddressChosen(int slot, std::string address) {
    if (!Valid(slot)) return;
    RecursiveLock lock(m_Data.dispatchSection);
    m_strSiteAddress[size_t(slot)] = std::move(address);
}

// Kind and address change in one hold of the lock, so Link cannot return the new address with the
// old kind.
void MainWindowModel::ConnectReachedAt(int slot, std::string host) {
    if (!Valid(slot)) return;
    RecursiveLock lock(m_Data.dispatchSection);
    m_LinkKind[size_t(slot)] = kLinkTcp;
    m_strSiteAddress[size_t(slot)] = std::move(host);
}

void MainWindowModel::ConnectUp(int slot) {
    if (!Valid(slot)) return;
    RecursiveLock lock(m_Data.dispatchSection);
    m_Connected[size_t(slot)] = 1;
}

void MainWindowModel::ConnectGaveUp(int slot) {
    if (!Valid(slot)) return;
    RecursiveLock lock(m_Data.dispatchSection);
    // Only the kind is given back; the site row and address stay until they are chosen again or
    // the state is reset.
    m_LinkKind[size_t(slot)] = kLinkFree;
}

// Saves the working loss marks under the old slot before loading those of the next; the other way
// round the old slot's marks would be lost. Switching to the current slot saves and reloads the
// same marks. The alarm data slot follows the switch, the alarm view slot does not.
void MainWindowModel::SwitchSlot(int next) {
    if (!Valid(next)) return;
    RecursiveLock lock(m_Data.dispatchSection);
    const auto old = size_t(m_CurrentSlot.load());
    m_CameraLossSaved[old] = m_CameraLoss;  // kept for the slot's return
    m_CurrentSlot = static_cast<uint8_t>(next);
    m_CameraLoss = m_CameraLossSaved[size_t(next)];
    m_AlarmDataSlot = static_cast<uint8_t>(next);
}

void MainWindowModel::RecorderLoggedIn(int slot, uint32_t model, uint8_t capabilityA, uint8_t capabilityB,
                                    bool configWhole) {
    if (!Valid(slot)) return;
    const auto s = size_t(slot);
    m_ModelCode[s] = model;
    m_CapabilityA[s] = capabilityA;
    m_CapabilityB[s] = capabilityB;
    m_ConfigWhole[s] = configWhole ? 1 : 0;
    // Model and capabilities are kept even without a whole configuration, but the arrival is not
    // counted and m_ConfigReceived keeps its value.
    if (!configWhole) return;
    ++m_ConfigArrivals[s];
    m_ConfigReceived = 1;
}

// Does the same bookkeeping as a whole login reply, for a configuration that comes without one.
// The arrival count goes up each time, so a second configuration can be told from the first
// although the whole mark stays 1.
void MainWindowModel::WholeConfigArrived(int slot) {
    if (!Valid(slot)) return;
    m_ConfigWhole[size_t(slot)] = 1;
    ++m_ConfigArrivals[size_t(slot)];
    m_ConfigReceived = 1;
}

void MainWindowModel::AlarmNoticed(uint8_t camera, uint8_t kind, uint8_t sensor) {
    m_AlarmNumber = camera;
    m_AlarmKind = kind;
    m_AlarmSensor = sensor;
}

void MainWindowModel::MessageHeard(int slot) {
    if (Valid(slot)) m_KeepAliveMisses[size_t(slot)] = 0;
}

// Overwrites the tool's last answer with the waiting mark, so an old answer cannot be taken for
// the reply to a new request.
void MainWindowModel::LockAsked(int tool) {
    LockAnswered(tool, kLockWaiting);
}

void MainWindowModel::LockAnswered(int tool, uint8_t result) {
    if (tool >= 0 && tool < 3) m_LockReply[size_t(tool)] = result;
}

// Returns a reference into the model, so the text changes with the next address set for the slot.
// Link returns a copy made under the lock.
const std::string& MainWindowModel::SiteAddress(int slot) const {
    static const std::string none;
    return Valid(slot) ? m_strSiteAddress[size_t(slot)] : none;
}

// Copies all fields in one hold of the dispatch section, so they belong to the same moment as far
// as the locking setters go. A slot out of range gives the default SlotLink.
MainWindowModel::SlotLink MainWindowModel::Link(int slot) const {
    SlotLink link;
    if (!Valid(slot)) return link;
    const auto s = size_t(slot);
    RecursiveLock lock(m_Data.dispatchSection);
    link.connected = m_Connected[s];
    link.kind = m_LinkKind[s];
    link.siteRow = m_SiteRow[s];
    link.address = m_strSiteAddress[s];
    link.model = m_ModelCode[s];
    link.capabilityA = m_CapabilityA[s];
    link.capabilityB = m_CapabilityB[s];
    link.configWhole = m_ConfigWhole[s] != 0;
    link.configEpoch = m_ConfigEpoch[s];
    link.configArrivals = m_ConfigArrivals[s];
    return link;
}

void MainWindowModel::SplitChosen(int slot, uint8_t mode) {
    if (Valid(slot)) m_SplitMode[size_t(slot)] = mode;
}

void MainWindowModel::SingleCameraChosen(int slot, int32_t camera) {
    if (Valid(slot)) m_SingleCamera[size_t(slot)] = camera;
}

void MainWindowModel::CameraSelected(int slot, uint8_t camera) {
    if (Valid(slot)) m_SelectedCamera[size_t(slot)] = camera;
}

void MainWindowModel::RecordFlagSet(int slot, uint8_t flag) {
    if (Valid(slot)) m_RecordFlag[size_t(slot)] = flag;
}

// Each flag is loaded on its own, so the array is not one snapshot if another thread sets flags
// meanwhile.
std::array<uint8_t, kSlots> MainWindowModel::RecordFlags() const {
    std::array<uint8_t, kSlots> flags{};
    for (size_t s = 0; s < flags.size(); ++s) flags[s] = m_RecordFlag[s].load();
    return flags;
}

std::array<int32_t, kSlots> MainWindowModel::SingleCameras() const {
    std::array<int32_t, kSlots> cameras{};
    for (size_t s = 0; s < cameras.size(); ++s) cameras[s] = m_SingleCamera[s].load();
    return cameras;
}

void MainWindowModel::PanesLinked(const std::array<int32_t, kCameras>& links) {
    for (size_t p = 0; p < links.size(); ++p) m_PaneLink[p] = links[p];
}

void MainWindowModel::PanesUnlinked() {
    for (auto& l : m_PaneLink) l = -1;
}

void MainWindowModel::AlarmDataShown(int slot) {
    if (Valid(slot)) m_AlarmDataSlot = static_cast<uint8_t>(slot);
}

void MainWindowModel::AlarmViewShown(int slot) {
    if (Valid(slot)) m_AlarmViewSlot = static_cast<uint8_t>(slot);
}

void MainWindowModel::TwoWayAudioSet(bool on) {
    m_bTwoWayAudio = on ? 1 : 0;
}

void MainWindowModel::LiveSoundSet(bool on) {
    m_bLiveSound = on ? 1 : 0;
}

void MainWindowModel::RelayRightRead(int slot, uint8_t right) {
    // 0 and 1 are kept and any other value becomes 2, so a byte of 7 is stored as 2.
    if (Valid(slot)) m_ManualRelayRight[size_t(slot)] = right <= 1 ? right : 2;
}

void MainWindowModel::CamerasShown(int slot, const std::array<uint8_t, kCameras>& shown) {
    if (Valid(slot)) m_CameraShown[size_t(slot)] = shown;
}

void MainWindowModel::PaneShown(int slot, int pane, uint8_t shown) {
    if (Valid(slot) && pane >= 0 && pane < kCameras) m_CameraShown[size_t(slot)][size_t(pane)] = shown;
}

const std::array<uint8_t, kCameras>& MainWindowModel::ShownCameras(int slot) const {
    static const std::array<uint8_t, kCameras> none{};
    return Valid(slot) ? m_CameraShown[size_t(slot)] : none;
}

// For the current slot the marks go to the working copy, because SwitchSlot writes that copy over
// the saved one on leaving and marks put there would vanish.
void MainWindowModel::CamerasLost(int slot, const std::array<uint8_t, kCameras>& marks) {
    if (!Valid(slot)) return;
    (slot == CurrentSlot() ? m_CameraLoss : m_CameraLossSaved[size_t(slot)]) = marks;
}

const std::array<uint8_t, kCameras>& MainWindowModel::LossMarks(int slot) const {
    static const std::array<uint8_t, kCameras> none{};
    if (!Valid(slot)) return none;
    return slot == CurrentSlot() ? m_CameraLoss : m_CameraLossSaved[size_t(slot)];
}

// Clears a loss mark of the current slot and returns true only when there was one, so a second
// call for the same pane returns false.
bool MainWindowModel::PaneSeen(int pane) {
    if (pane < 0 || pane >= kCameras || !m_CameraLoss[size_t(pane)]) return false;
    m_CameraLoss[size_t(pane)] = 0;
    return true;
}

void MainWindowModel::PaneTitled(int pane, std::string_view title, std::string_view site) {
    if (pane < 0 || pane >= kCameras) return;
    const auto put = [](char* to, std::string_view text) {
        // The buffer is zeroed and at most kPaneTextSize - 1 bytes are copied, so longer text is
        // cut by bytes and the end stays a zero. The text must not point into this same buffer, as
        // it would be wiped before the copy.
        std::memset(to, 0, kPaneTextSize);
        std::memcpy(to, text.data(), std::min(text.size(), size_t(kPaneTextSize - 1)));
    };
    put(m_PaneTitle[pane], title);
    put(m_PaneSiteName[pane], site);
}

const char* MainWindowModel::PaneTitle(int pane) const {
    return pane >= 0 && pane < kCameras ? m_PaneTitle[pane] : "";
}

const char* MainWindowModel::PaneSiteName(int pane) const {
    return pane >= 0 && pane < kCameras ? m_PaneSiteName[pane] : "";
}

// Marks each pane of the slot as waiting for a key frame. KeyFrameTaken clears the panes one by
// one, and KeyFrameAwaited tells which still wait.
void MainWindowModel::KeyFramesRestarted(int slot) {
    if (Valid(slot)) m_KeyFrameRestart[size_t(slot)].fill(1);
}

void MainWindowModel::KeyFrameTaken(int slot, int pane) {
    if (Valid(slot) && pane >= 0 && pane < kCameras) m_KeyFrameRestart[size_t(slot)][size_t(pane)] = 0;
}

bool MainWindowModel::KeyFrameAwaited(int slot, int pane) const {
    return Valid(slot) && pane >= 0 && pane < kCameras && m_KeyFrameRestart[size_t(slot)][size_t(pane)] != 0;
}

uint8_t MainWindowModel::PaneSizeClass(int slot, int pane) const {
    return Valid(slot) && pane >= 0 && pane < kCameras ? m_PaneSizeClass[size_t(slot)][size_t(pane)] : 0;
}

void MainWindowModel::SpeedFollowedTo(int slot, uint8_t speed) {
    if (Valid(slot)) m_FollowedSpeed[size_t(slot)] = speed;
}

void MainWindowModel::RelayReported(int slot, int output, uint8_t state) {
    if (!Valid(slot) || output < 0 || output >= kCameras) return;
    m_RelayState[size_t(slot)][size_t(output)] = state;
    // The bit records that this output has reported, which a state of 0 could not show: output 3
    // sets 0x0008.
    m_RelayReported[size_t(slot)] |= uint16_t(1u << output);
}

// Only the reported bits are cleared; the last states stay readable through RelayStates until new
// reports or a slot reset replace them.
void MainWindowModel::RelayReportsForgotten(int slot) {
    if (Valid(slot)) m_RelayReported[size_t(slot)] = 0;
}

const std::array<uint8_t, kCameras>& MainWindowModel::RelayStates(int slot) const {
    static const std::array<uint8_t, kCameras> none{};
    return Valid(slot) ? m_RelayState[size_t(slot)] : none;
}

}  // namespace oku::client
