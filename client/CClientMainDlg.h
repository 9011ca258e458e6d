// OkuClient's main window: a 1024 x 768 skinned window with the live view, the recorder slots' server
// buttons, the split, camera, function and relay buttons, the clock and the status lamps. The slots'
// state lives in the window's MainWindowModel; the window holds the widgets, the view state, its
// message queue and timers, and the start-up and shut-down steps that touch them.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "client/CConnectLoginDlg.h"
#include "client/CSetupSheet.h"
#include "client/CSiteConnectDlg.h"
#include "client/CSpeedDlg.h"
#include "client/core/AlarmRules.h"
#include "client/core/CAudioLink.h"
#include "client/core/ConfigFile.h"
#include "client/core/ControlLock.h"
#include "client/core/ModelLinkHost.h"
#include "client/core/LivePipeline.h"
#include "client/core/MainWindowModel.h"
#include "client/core/ReceiveDispatcher.h"
#include "client/core/ScheduleWatch.h"
#include "client/core/SiblingPrograms.h"
#include "client/core/SlotConnect.h"
#include "common/core/DialUpLock.h"
#include "outside/display/COverlay.h"
#include "outside/sound/WaveSound.h"
#include "platform/Executor.h"
#include "platform/qt/ChildReaper.h"
#include "platform/qt/MessageWindow.h"
#include "platform/qt/WindowLoop.h"

class CClockCtrl;
class CPosDlg;
class CPtzPanelDlg;
class CDvrAdvancedDlg;
class CTransferSetupDlg;
class CEMapDlg;
class QFileDialog;
class CColorAdjustDlg;
class CServerAddressDlg;
class CVersionDlg;
class CMultiConnectPage;
class CDvrMotionPage;
class CSystemPage;
class CDateFormatDlg;
class CStripButton;
class QSystemTrayIcon;
class QTimer;
class QMenu;

namespace oku {
class SkinButton;
}
namespace oku::skin {
class Skin;
}
namespace oku::client {
class RecorderModemLink;
}
namespace oku::client::setup {
class RecorderPage;
}

class CClientMainDlg : public QDialog, private oku::client::DispatchOwner, private oku::client::TimerHost {
    Q_OBJECT
    // First: the dispatcher, the links' host and the pipeline's callbacks are built over it.
    oku::client::MainWindowModel m_Model;

public:
    static constexpr int kTemplate = 2001;
    // Controls of the window, by id.
    enum ControlId : int {
        IDC_VERSION = 2000,
        IDC_HELP = 2001,
        IDC_SETUP = 2002,
        IDC_SEARCH = 2003,
        IDC_COLOR = 2004,
        IDC_PTZ = 2005,
        IDC_CLOSE = 2006,
        IDC_SPLIT_FIRST = 2007,   // 2007-2014: 1, 4, 6, 8, 9, 10, 13 and 16 panes
        IDC_CAMERA_FIRST = 2015,  // 2015-2030
        IDC_CONNECT = 2031,
        IDC_SERVER_FIRST = 2032,  // 2032-2039, one per slot
        IDC_FULL = 2040,
        IDC_AUTO = 2041,
        IDC_RECORD = 2042,
        IDC_MINI = 2043,
        IDC_POS = 2044,
        IDC_BACKUP = 3000,
        IDC_LOG = 3020,
        IDC_EMAP = 3021,
        IDC_RELAY_FIRST = 3022,  // 3022-3037
        IDC_ADMIN = 3067,
    };
    static constexpr int kClockId = 2050;

    // `skin` is the program's resource source and must outlive the window.
    explicit CClientMainDlg(const oku::skin::Skin* skin,
                            oku::client::ClientProgramData& data = oku::client::programData(),
                            QWidget* parent = nullptr);
    ~CClientMainDlg() override;

    // Builds the window, runs it until it ends, then shuts it down. Returns the dialog's result.
    int DoModal();
    // The window's start-up: live view, settings, timers, controls, clock, status lamps. Also shows the
    // window; DoModal calls it, tests may call it alone.
    bool OnInitDialog();
    // The shut-down: live view and decoders closed, timers killed, the display handed to the search
    // program when it runs. Runs once.
    bool DestroyWindow();

    void OnTimer(int id);
    void OnCloseButton();
    // Ends the window's loop.
    void OnOK();
    void done(int result) override;
    void EnableButtons(int enable, int slot);
    // The split buttons beyond one pane and the auto-sequence button, offered unless the current
    // slot's recorder model shows one pane only.
    void LayoutModelButtons();

    // ---- recorder slots ----------------------------------------------------------------------------
    // The connect button: disconnects the current slot when it is connected; otherwise asks for a site
    // and a login and opens the slot's links. The connections open on a worker; the window runs on
    // and the outcome arrives as a message. Ignored while a connect is under way.
    void OnConnect();
    // A server button (2032-2039): makes its slot the current one.
    void OnServerButton(int id);
    // WM_LINK_LOST: stops what is left of the slot's links (reason 1) and drops the slot. A slot
    // outside 0-7 is ignored; a loss of the slot being connected waits for the connect's outcome.
    void OnLinkLost(int slot, int reason);
    // The one reset of a slot's state.
    void DropSlot(int slot);
    // The link objects: 27 TCP links, the dial-out modem link, and with the alarm server setting the
    // answer-side modem link and the alarm listener. 1.
    int CreateLinks();
    // Every link stopped and deleted; a connect under way is given up first.
    void StopAllLinks();
    // The alarm server: the answer-side modem link and the pushed-alarm listener made where missing,
    // or (stop) the ones asked for removed.
    void StartAlarmServer();
    void StopAlarmServer(bool answerLink, bool listener);
    // Code 156 for the current slot, by its link kind.
    void SendControlState(uint8_t tool, uint8_t state);
    // A request to the slot's recorder: on the command connection, or queued on the modem call.
    void SendToSlot(int slot, std::span<const uint8_t> request);
    // A ClientSkin string in a warning box over the live view; never waits.
    void ShowWarning(int stringId);
    // Code 155 for the current slot, by its link kind.
    void RequestControlLock(uint8_t tool);
    // Asks the current slot's recorder for the lock of `caller`'s tool without waiting: `done` gets the
    // outcome on the window thread once the answer is in, at the latest 3 s after the request. On Open
    // the tool's state 1 has been sent; on Refused "On Setting by Admin(Main)" has been shown; NotAsked
    // when the slot cannot be asked (the caller decides), Abandoned when the slot changed meanwhile or
    // the same tool's lock is being asked for already.
    void AskControlLock(oku::client::LockCaller caller, std::function<void(oku::client::LockOutcome)> done);
    // The clock the lock deadlines are measured on (tests step an oku::ManualClock); empty: the steady clock.
    void SetLockClock(oku::Executor::NowFn now) { m_LockClock = std::move(now); }
    // A connect (or disconnect) is under way.
    bool Connecting() const { return m_Model.m_bConnecting.load() != 0; }
    bool ConnectWorkRunning() const { return m_pConnectJob != nullptr; }
    CSiteConnectDlg* SiteDialog() const { return m_pSiteDlg; }
    CConnectLoginDlg* LoginDialog() const { return m_pLoginDlg; }

    // The slots' state the window shows.
    oku::client::MainWindowModel& Model() { return m_Model; }
    const oku::client::MainWindowModel& Model() const { return m_Model; }
    // The recorder links' way in: messages from link threads to the dispatcher, posts from any thread.
    oku::client::LinkHost& LinkHost() { return m_LinkHost; }

    // ---- scheduled connections (ClientMainSchedule.cpp) ---------------------------------------------
    // The watcher started anew from the schedule block when schedules are on, else stopped.
    void StartSchedule();
    void StopSchedule();
    // The local wall clock the watcher reads from the next StartSchedule on (tests step their own).
    void SetScheduleClock(oku::client::ScheduleWatcher::Clock clock) { m_ScheduleClock = std::move(clock); }
    bool ScheduleRunning() const { return m_ScheduleWatcher.Running(); }
    // WM_SCHEDULE_EVENT: a start connects the entry's recorder in the current slot, or in the first
    // free slot while the current one is in use; an end disconnects the slot its start connected.
    void OnScheduleEvent(int entry, int end);
    // The slot an entry's start connected and that is still its connection, -1 none.
    int ScheduledSlotOf(int entry) const { return m_ScheduleSlot[size_t(entry)]; }

    // ---- point of sale, version, remote library (ClientMainTools.cpp) ------------------------------
    // The POS button: opens the current slot's point-of-sale window, or closes it when open.
    void OnPos();
    void OnVersion();
    // Ctrl+R: a connected slot's address goes to the remote library; otherwise the server-address
    // window asks for one.
    void OnRemoteOpen();
    CPosDlg* PosDialog() const;
    CVersionDlg* VersionDialog() const;
    CServerAddressDlg* ServerAddressDialog() const;
    // ---- the set-up sheet (ClientMainSetup.cpp) ------------------------------------------------------
    // The set-up button: the sheet with the client's pages, and the recorder's pages once the recorder
    // granted its set-up control. Opens and returns; the sheet's end does the rest.
    void OnSetup();
    CSetupSheet* SetupSheet() const { return m_pSetupSheet; }

    // ---- the motion page's live preview (ClientMainMotion.cpp) -------------------------------------
    // While the set-up sheet is open the decoded pictures of `camera` go to the page's preview.
    void SetMotionPage(uint8_t camera, CDvrMotionPage* page);
    // One still picture for the page; the motion test on every picture; neither.
    void StartMotionView();
    void StartMotionTest();
    void StopMotionPreview();
    // The test's areas (in cells; copied), sensitivity and rate.
    void SetMotionAreas(uint8_t count, const oku::client::motion::AreaRect* areas);
    void SetMotionSensitivity(uint16_t value);
    void SetMotionRate(uint16_t value);
    // Code 110 asking the current slot's recorder for `camera` alone.
    void RequestMotionCamera(int camera);
    bool MotionCameraLost(int camera);
    // Pictures the test found motion in (each one beeps).
    uint64_t MotionDetections() const { return m_MotionDetections.load(); }
    // Beeps the sound device played (a beep still sounding lets the next detection pass silently).
    uint64_t MotionBeeps() const { return m_MotionBeep.Played(); }

    // ---- the live view -----------------------------------------------------------------------------
    // The current slot in split mode `mode` and, unless camera is -1, `camera` selected.
    void SetSplitCamera(int mode, int camera);
    void SelectCamera(int camera);
    void SetSplitButtonState(int mode, bool selected);
    // The window's buttons and the overlay's clicks (WM_OVERLAY_CAMERA, WM_OVERLAY_SPLIT).
    void OnSplitButton(int id);
    void OnCameraButton(int id);
    void OnOverlayCamera(int camera);
    void OnOverlaySplit(int mode);
    void OnAuto();
    // The live view over the whole window; Esc or a click in it brings the window back.
    void OnFull();
    void ExitFullScreen();
    void OnRecord();
    void OnSiteMapButton();
    // ---- the recorder's site map (ClientMainSiteMap.cpp) --------------------------------------------
    // The site map dialog of the current slot's recorder while it is open.
    CEMapDlg* SiteMapDialog() const;
    // The recorder's answers 380 and 400 on the GUI thread: 380 fills the item settings and shows the
    // dialog, 400 shows the map picture it asked for.
    void OnSiteMapAnswer(int slot, const std::vector<uint8_t>& message);
    // The dialog's messages: a map's picture wanted, a camera clicked, the dialog closing.
    void OnSiteMapMessage(uint32_t msg, int64_t wParam, int64_t lParam);
    void CloseSiteMap();
    // ---- pan/tilt panel and colour dialog (ClientMainToolWindows.cpp) -------------------------------
    // IDC_PTZ and IDC_COLOR: the tool opens or closes once the recorder granted its lock.
    void OnPtz();
    void OnColor();
    CPtzPanelDlg* PtzPanel() const;
    CColorAdjustDlg* ColorDialog() const;
    // ---- the advanced dialog and configuration files (ClientMainAdvanced.cpp) ---------------------
    // A double-click in the hidden area by the bottom: the advanced dialog once the set-up lock is in.
    void OnAdvancedArea();
    CDvrAdvancedDlg* AdvancedDialog() const;
    // The file dialog of Save or Restore while it is open.
    QFileDialog* ConfigFileDialog() const;
    // A double-click in the top-left corner: the transmission set-up for an administrator's session of
    // a recorder that offers it.
    void OnTransferSetupArea();
    CTransferSetupDlg* TransferSetupDialog() const;
    // ---- transfer speed ----------------------------------------------------------------------------
    // Closes the speed popup and reopens it when `show` and it applies to the current slot.
    void ShowSpeedDlg(bool show);
    // Stores and sends a speed chosen elsewhere for the current slot.
    void SendTransferSpeed(int speed);
    // A popup button: speed 1-3.
    void OnSpeedButton(int speed);
    CSpeedDlg* SpeedPopup() const { return m_pSpeedPopup; }
    // The speed popup of a modem call: from a successful dial to the call's end.
    CSpeedDlg* ModemSpeedPopup() const { return m_pModemSpeedPopup; }
    void OpenModemSpeedPopup(int slot);
    void CloseModemSpeedPopup();
    // The camera buttons of the current slot: lit for the shown cameras with a pane (lit 1), or all
    // unlit (0).
    void RefreshCameraButtons(int lit, int slot);
    // Code 110 for the cameras of the slot that are shown and have a pane in the view.
    void RequestShownCameras(int slot);
    // Code 110 for the cameras flagged (16 bytes), by the slot's link kind; only for a connected slot.
    void RequestCameras(int slot, const char cameras[oku::client::kCameras]);
    // The overlay's frame size for the current slot's model, standard and speed; then redraw and split.
    void ApplyDisplayResolution();
    // The view rebuilt for a new current slot.
    void SwitchDisplay();
    // The fast-image notice in the pane of `camera`.
    void DrawFastImageNotice(int camera);
    // Decoded pictures are given to the overlay as they come; tests may take them at once.
    void ShowPictures();
    // The decoding pipeline learns the size each camera's pane is shown at.
    void UpdatePaneSizes();
    oku::client::LivePipeline& Pipeline() { return m_Pipeline; }
    oku::client::ReceiveDispatcher& Dispatcher() { return m_Dispatcher; }
    // Where the recorder's sound blocks go, on the link thread (live sound plugs in here).
    std::function<void(std::span<const uint8_t>)> m_OnSoundBlock;

    // The desktop shows tray icons; without them hiding to the tray minimises the window instead, so
    // the operator can bring it back from the task bar.
    bool m_bTrayAvailable = false;

    // ---- view state of each slot (window thread) ----------------------------------------------------
    std::array<uint8_t, oku::client::kSlots> m_AutoSequence{};
    std::array<uint8_t, oku::client::kSlots> m_PtzOpen{};
    std::array<uint8_t, oku::client::kSlots> m_ColorOpen{};
    std::array<uint8_t, oku::client::kSlots> m_PosOpen{};
    std::array<uint8_t, oku::client::kSlots> m_AlarmConnected{};
    std::array<uint8_t, oku::client::kSlots> m_MultiState{};  // 4 up, 255 being stopped
    std::array<uint8_t, oku::client::kSlots> m_FullScreen{};
    std::array<uint8_t, oku::client::kSlots> m_ReopenSpeedPopup{};
    std::array<int32_t, oku::client::kSlots> m_AlarmTime{};  // -1 once the window starts
    uint8_t m_StopState = 0;  // 1 while a multi-connection slot is stopped, 2 once the window goes
    uint8_t m_bTrayIcon = 0;

    // ---- sibling programs and the display hand-over ------------------------------------------------
    // IDC_SEARCH: the search program for the current slot, in the slot's launch mode; a network
    // launch hands the slot's login over a pipe.
    void OnSearch();
    // IDC_BACKUP: the backup program, without arguments.
    void OnBackup();
    // IDC_HELP: the installation's help page in the desktop's browser; string 25 when it is missing.
    void OnHelp();
    oku::client::SiblingPrograms& Siblings() { return m_Siblings; }
    // Pauses (false) and resumes (true) the live sound's playback; set while live sound has its
    // audio object.
    std::function<void(bool play)> m_LiveSoundPlayback;

    // ---- alarms, relay outputs, live sound (ClientMainAlarms.cpp) -----------------------------------
    // WM_ALARM_REPORT as it arrives: taken only from a recorder of the site table and not faster than
    // the alarm gate lets reports through; then OnAlarmReport.
    void OnAlarmMessage(int64_t wParam, int64_t lParam);
    // A recorder reports an alarm: the window comes to the front with the alarm sound and shows the
    // reporting recorder's alarm camera alone, connecting a slot to that recorder when none is.
    // wParam: the recorder's port (or the camera, when the window repeats the report after connecting);
    // lParam: its IPv4 address.
    void OnAlarmReport(int64_t wParam, int64_t lParam);
    // WM_ALARM_DISPLAY: an alarm notice on the current slot's modem call.
    void OnAlarmDisplay(int camera, int slot);
    // The skin's alarm sound (WAVE 3143), played while the window goes on; string 1128 when missing.
    void PlayAlarmSound();
    uint64_t AlarmSoundsPlayed() const { return m_AlarmSound.Played(); }
    // The relay buttons of the current slot: counted by model, placed in the relay column, showing
    // their outputs' states.
    void LayoutRelayButtons();
    void RefreshRelayButtons();
    // A relay button (3022-3037): asks the recorder to switch the output; the button follows the
    // recorder's answer (code 157).
    void OnRelayButton(int id);
    // WM_TWOWAY_AUDIO: start (1) or stop (0) live sound and two-way audio with the current slot.
    void OnTwoWayAudio(int start);
    // The text of the sound state when audio ends; the sound flags cleared.
    void ReportSoundState(uint8_t state);
    CAudioLink* AudioLink() const { return m_pAudio.get(); }
    // The sound connections are up (two-way audio) and the devices run (live sound).
    bool TwoWayAudio() const { return m_Model.TwoWayAudio(); }
    bool LiveSound() const { return m_Model.LiveSound(); }

    // A control of the window by id; null for an id it does not have.
    QWidget* Control(int id) const;
    // The faces last given to a bitmap button by their skin numbers ({0, 0} before any).
    oku::client::ButtonFaces Faces(int id) const;
    COverlay* Overlay() const { return m_pOverlay; }
    CClockCtrl* Clock() const { return m_pClock; }
    oku::qt::MessageWindow& Messages() { return m_Messages; }
    const oku::skin::Skin& Skin() const { return *m_pSkin; }
    // The status bitmap (0-3) shown at lamp 0 and lamp 1, -1 before the first blink.
    int StatusShown(int position) const { return m_StatusShown[position]; }

protected:
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    int SetTimer(int id, int periodMs) override;
    void KillTimer(int id) override;

    void InitState();
    void ConnectToolButtons();
    void ClosePosWindow(int slot);
    void OnPosViewer();
    void StartScheduledConnect(int entry, int slot);
    // The outcome of a scheduled connect; false when the connect under way was not one.
    bool ScheduledConnectDone(int slot, bool connected);
    void ForgetScheduledSlot(int slot);
    void LayoutMainWindow();
    oku::SkinButton* Place(int id, const std::array<int, 4>& rect, const QPixmap& normal,
                           const QPixmap& selected);
    void SetFaces(int id, const oku::client::ButtonFaces& faces);
    void CreateOverlay();
    void CloseOverlay();
    void OpenDecoders();
    void CloseDecoders();
    void CreateClock();
    void OnClockClicked();
    void LoadStatusBitmaps();
    void OnBlinkTimer();
    // A connected slot was lost: a warning in the log and the notice on its logo.
    void NoteLostSlot(int slot);
    void AutoStep();
    void SendKeepAlive();
    void OnWindowMessage(uint32_t msg, int64_t wParam, int64_t lParam);
    void PostToSelf(std::function<void()> work);
    void ShowPasswordNotice();
    // The steps of OnConnect after each dialog, and the outcome of the connect work.
    void OnSiteChosen(int slot, int result, int row, int type);
    void OnLoginEntered(int slot, int result, const std::string& id, const std::string& password);
    void StartConnectWork(oku::client::ConnectPlan plan);
    // The connections of one TCP recorder for `slot` on `link`.
    void StartTcpConnect(int slot, CLiveClient* link, std::string host, int port);
    void StartMultiConnect(int slot);
    void OnConnectDone();
    void ConnectSucceeded(int slot);
    // The connect ends without a connection: the button released, the message shown (0: none).
    void ConnectAbandoned(int stringId = 0);
    void Disconnect(int slot);
    void HangUpModem();
    void OnSlotLoggedIn(int slot);
    void OnConfigRefreshed(int slot);
    void OnCallbackRequest(int slot, uint8_t camera);
    void OnSpeedFollowed(int slot, uint8_t speed);
    // The overlay brought in line with the current slot's marks, shown cameras and titles.
    void SyncLiveView();
    void ApplyViewState(int slot) OKU_REQUIRES(m_Model.DispatchSection());
    // DispatchOwner: from link threads, posted on.
    void PostToWindow(uint32_t msg, int64_t wParam, int64_t lParam) override { m_Messages.post(msg, wParam, lParam); }
    void WarnLater(int stringId) override;
    void LoginRefused(int slot, int stringId) override;
    void LoginAccepted(int slot) override;
    void ConfigRefreshed(int slot) override;
    void ViewChanged() override;
    void RelaysChanged(int slot) override;
    void SpeedFollowed(int slot, uint8_t speed) override;
    void CallbackRequested(int slot, uint8_t camera) override;
    void SoundCameraChanged() override;
    void SoundBlock(std::span<const uint8_t> block) override;
    void SiteMapAnswer(int slot, std::vector<uint8_t> message) override;
    // The login result held by the link the slot uses.
    int SlotLoginResult(int slot) const;
    // The logged-in user's record index on the slot's link (kUserCount when none).
    uint32_t SlotUserIndex(int slot) const;
    void ShowServerButton(int slot);
    void ShowConnectButton();
    // The modem taken for a call of ours: 0, or the warning's string when a slot of ours holds a call
    // (19) or another program holds the modem (1127).
    int TakeDialUp();
    bool ReleaseDialUp();
    void OnDisplayReopenTimer();
    void ConnectSiblingButtons();
    // The messages of the search program and of the overlay's hand-over; false for any other.
    bool OnSiblingMessage(uint32_t msg);
    void OnOverlaySwitch();
    void OnDisplayReturned();
    void OnDisplayWanted();
    void OnSearchClosed();
    bool SetupLoggedIn(int slot) const;
    // The slot's recorder sent its whole configuration since it connected, and the slot's connection
    // count (which tells one recorder's pages from the next one's).
    bool SlotConfigWhole(int slot) const;
    uint32_t SlotConfigEpoch(int slot) const;
    void OpenSetupSheet(int slot, bool recorder);
    void SaveClientSetup(int slot, const CSystemPage& client, const CMultiConnectPage& multi);
    void SendRecorderSetup(int slot, std::span<oku::client::setup::RecorderPage* const> pages);
    // After OK: the live view, the overlay's alarm records and the sound follow the new settings.
    void ApplySetup(int slot);
    void CloseSetupSheet(int slot);
    void CleanUpOnExit();
    void HideToTray();
    void RemoveTrayIcon();
    void OnTrayShow();
    // The speed `v` kept in the slot's site row, saved in the site list section that holds the row.
    void StoreSiteSpeed(int slot, int v);
    // The modem link a modem slot talks through: the answer side during an answered call.
    oku::client::RecorderModemLink* ModemInUse() const;
    // A request on the current slot's command connection or queued on its modem call; nothing for
    // other link kinds.
    void SendForCurrentSlot(std::span<const uint8_t> request);
    void PollControlLocks();
    int64_t LockNowMs() const;
    // The open tools follow a newly selected camera.
    void CameraChangedForTools(int camera);
    // The tool windows built once, hidden, and their buttons connected.
    void CreateToolWindows();
    // Tool windows shown exactly while their flags of the current slot are set.
    void SyncToolWindows();
    // The pan/tilt and colour modes of the slot end, their recorder controls released.
    void CloseToolModes(int slot);
    void OpenAdvancedDialog();
    void ApplyAdvancedSettings(const oku::client::AdvancedSettings& settings);
    void OpenConfigFileDialog(bool open, std::function<void(const std::string&)> chosen);
    void SaveConfigurationFile();
    void RestoreConfigurationFile();
    void RestoreDefaultConfiguration();
    // The open panel and dialog show `camera` (the pan/tilt panel only while it can steer it).
    void ToolsFollowCamera(int camera);

    const oku::skin::Skin* m_pSkin;
    oku::qt::MessageWindow m_Messages;
    COverlay* m_pOverlay = nullptr;
    CClockCtrl* m_pClock = nullptr;
    std::map<int, QWidget*> m_Controls;
    std::map<int, oku::client::ButtonFaces> m_Faces;
    std::array<CStripButton*, oku::client::kCameras> m_CameraButtons{};
    QPixmap m_Background[4];   // 3019, 3022, 3021, 3020
    QPixmap m_Brand[3];        // BRANDL, BRANDR, BRANDD from the install folder
    QPixmap m_CameraStrip[3];  // normal, pressed, disabled
    QPixmap m_Status[4];
    int m_StatusShown[2] = {-1, -1};
    std::array<QString, oku::client::kSlots> m_LostNotice;  // "Connection lost hh:mm:ss" of a lost slot
    __DDRAW_INFO_TAG_ m_DDrawInfo{};
    QSystemTrayIcon* m_pTray = nullptr;
    QMenu* m_pTrayMenu = nullptr;
    QPointer<CSpeedDlg> m_pSpeedPopup;  // the transfer speed popup, while it applies
    QPointer<CSpeedDlg> m_pModemSpeedPopup;
    QPointer<CPtzPanelDlg> m_pPtzPanel;
    QPointer<CColorAdjustDlg> m_pColorDlg;
    QPointer<CDvrAdvancedDlg> m_pAdvancedDlg;
    QPointer<CTransferSetupDlg> m_pTransferDlg;
    QPointer<CEMapDlg> m_pSiteMapDlg;
    int m_SiteMapSlot = -1;  // the slot whose recorder's maps the dialog shows
    QPointer<QFileDialog> m_pConfigFileDlg;
    // Control locks awaited, by tool.
    struct PendingLock {
        oku::client::LockCaller caller;
        int slot;
        int64_t askedMs;
        std::function<void(oku::client::LockOutcome)> done;
    };
    std::array<std::optional<PendingLock>, 3> m_PendingLocks;
    QTimer* m_pLockPoll = nullptr;
    oku::Executor::NowFn m_LockClock;  // the deadlines' clock; the steady clock when empty
    QPointer<CDateFormatDlg> m_pDateFormatDlg;               // open while the operator chooses a clock format
    QPointer<CSiteConnectDlg> m_pSiteDlg;                    // open while a connect asks for the site
    QPointer<CConnectLoginDlg> m_pLoginDlg;                  // open while a connect asks for the login
    QPointer<CSetupSheet> m_pSetupSheet;                     // open while the set-up sheet runs
    std::unique_ptr<oku::client::ConnectJob> m_pConnectJob;  // the connect work under way
    int m_ConnectingSlot = 0;                                // the slot a connect is under way for
    std::array<int, oku::client::kSlots> m_LostWhileConnecting;  // WM_LINK_LOST reasons held back, -1
    oku::DialUpLock m_DialUp;       // held while a slot of ours holds a modem call
    bool m_bAskingClose = false;    // the close-to-tray question is open
    oku::qt::WindowLoop m_Loop;  // the window's own loop: hiding into the tray must not end it
    bool m_bInitDone = false;
    bool m_bDestroyed = false;
    bool m_bDecodersOpen = false;
    oku::client::LivePipeline m_Pipeline;
    oku::client::ReceiveDispatcher m_Dispatcher;
    oku::client::ModelLinkHost m_LinkHost;
    oku::client::SiblingPrograms m_Siblings;
    // Scheduled connections: the watcher, the entry whose connect is under way (-1), the slot each
    // entry's start connected (-1).
    oku::client::ScheduleWatcher m_ScheduleWatcher;
    oku::client::ScheduleWatcher::Clock m_ScheduleClock = oku::client::LocalClockSeconds;
    int m_ScheduledEntry = -1;
    bool m_ScheduledEndPending = false;  // the entry's end came while its connect was under way
    std::array<int, oku::kScheduleEntries> m_ScheduleSlot;
    QPointer<CPosDlg> m_pPosDlg;
    QPointer<CVersionDlg> m_pVersionDlg;
    QPointer<CServerAddressDlg> m_pServerAddressDlg;
    oku::qt::ChildReaper m_Children;  // the programs started
    // Alarms: the gate of pushed reports, the slot being connected for an alarm (-1 none) and the
    // reporting recorder's address, and the alarm sound.
    oku::client::AlarmGate m_AlarmGate;
    // Read by a link thread when the alarm connection's login is refused.
    std::atomic<int> m_AlarmConnectSlot{-1};
    std::atomic<uint32_t> m_AlarmConnectPeer{0};
    std::atomic<int> m_AlarmLoginSlot{-1};  // the slot whose connect an alarm started, until the next
    oku::sound::WavePlayer m_AlarmSound;
    // Live sound: the sound object (created and deleted holding the dispatch section, which the link
    // threads hold while they hand it blocks) and the worker opening the sound connections.
    std::unique_ptr<CAudioLink> m_pAudio;
    std::thread m_AudioStarter;
    int m_AudioSlot = -1;  // the slot whose sound connections are open or being opened
    void AlarmConnectDone(int slot, bool connected);
    void OnAudioConnected(int slot, bool connected);
    void StopAudioStarter();
    // Sound connections and devices stopped without a word to the operator (slot dropped, exit).
    void StopAudio();
    std::string m_SoundError;  // the sound library's text of the last failed device start
    void ShowAlarmData(int slot, int sensor) OKU_REQUIRES(m_Model.DispatchSection());
    // The motion preview: pictures from the decoding workers, deliveries shown on this thread.
    void OnMotionFrame(int camera, const uint8_t* packed, size_t size, int width, int height, bool uyvy);
    void ShowMotionDelivery();
    QPointer<CDvrMotionPage> m_pMotionPage;
    std::atomic<uint32_t> m_MotionModel{0};
    std::atomic<uint8_t> m_MotionResolution{0};
    std::atomic<uint64_t> m_MotionDetections{0};
    oku::sound::WavePlayer m_MotionBeep;
    const std::vector<uint8_t> m_BeepWave;
    oku::client::motion::MotionDelivery m_MotionShown;
};
