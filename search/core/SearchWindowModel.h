// The search main window's state and rules without its widgets: which controls a command enables,
// the reason lamps, the frame texts, the counter display's key sequence, where a loaded day opens
// (the latest recording and the time bar's visible part), what the start does with the launch mode,
// and what a change of the setup asks for. CSearchDlg is this model plus its widgets and session;
// tests drive the model alone.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libs/store/StoreRecords.h"
#include "platform/Win32Types.h"
#include "search/core/ReasonColours.h"
#include "search/core/SearchSettingsFile.h"

namespace oku::search {

// Controls of dialog 101, by id.
enum SearchControl : int {
    IDC_SINGLE = 1000,
    IDC_MULTI = 1001,
    IDC_SPLIT6 = 1002,  // 1002-1005: hidden 6, 9, 10 and 16 pane buttons
    IDC_SPLIT16 = 1005,
    IDC_FULL = 1006,
    IDC_PANORAMA = 1007,
    IDC_BACKPLAY = 1008,
    IDC_PAUSE = 1009,
    IDC_STOP = 1010,
    IDC_PLAY = 1011,
    IDC_FIRST = 1012,
    IDC_PREVIOUS = 1013,
    IDC_NEXT = 1014,
    IDC_LAST = 1015,
    IDC_CAMERA_NAMES = 1016,
    IDC_CAMERA_FIRST = 1017,  // 1017-1020
    IDC_SETUP = 1021,
    IDC_PRINT = 1022,
    IDC_SAVE = 1023,
    IDC_INDEX = 1024,
    IDC_REMOTE = 1025,
    IDC_UPDATE = 1026,
    IDC_ADVANCED = 1027,
    IDC_GOTO = 1028,
    IDC_PLUS = 1029,
    IDC_MINUS = 1030,
    IDC_COLOR = 1031,
    IDC_SECONDS = 1032,
    IDC_QUIT = 1033,
    IDC_SCROLL = 1034,
    IDC_CAMERA_PAGE = 1035,
    IDC_SPEED = 1036,
    IDC_CLOCK = 1037,
    IDC_CALENDAR = 1038,
    IDC_TIMEBAR = 1039,
    IDC_FRAME_CLOCK = 1054,
};

inline constexpr int kCameraButtons = 4;
inline constexpr int kSplitCounts[8] = {1, 4, 6, 8, 9, 10, 13, 16};
inline constexpr int kMaxCameraPage = 12;
inline constexpr int kDayMinutes = 1440;

enum PlayMode : uint8_t {
    kStill = 0,
    kPlay = 1,
    kBackPlay = 2,
    kPreviousStep = 3,
    kNextStep = 4,
    kFirstFrame = 5,
    kLastFrame = 6,
    kPaused = 7,
};

// Play setting of SearchSet.cfg.
enum PlaySetting : uint8_t { kImageOnly = 0, kSoundOnly = 1, kImageAndSound = 2 };

// Data source of the window.
enum DataSource : uint32_t { kNormalStore = 0, kBackupStore = 1 };
inline constexpr char kNormalFolder[] = "OkuDat";
inline constexpr char kBackupFolder[] = "OkuBackup";

// What EnableControls and EnableSoundControls change: controls to enable or disable, check marks to
// clear, the time bar's busy flag and the overlay's event mode.
struct ControlStates {
    std::map<int, bool> enabled;  // the last word for each control
    std::vector<int> unchecked;
    int timeBarBusy = -1;       // -1 unchanged
    int eventMode = -1;         // COverlay::SetEventMode, -1 unchanged
    bool eraseOverlay = false;  // sound only: the overlay is cleared
};

// SetButtonStates: enabling of the transport buttons (absent: unchanged), the buttons checked
// afterwards (only when `setChecks`), and the image buttons (print, save, colour; -1 unchanged).
struct ButtonStates {
    std::map<int, bool> enabled;
    bool setChecks = false;
    std::vector<int> checked;
    int imageButtons = -1;
};

// Where a lamp goes: bit i (0-3) of the reason shows at position (i + 1) mod 4.
struct LampPlace {
    int x;
    int y;
    int bitmap;  // 194-197 off, 198-201 on
};

// Where a loaded day opens: the first camera that recorded, its latest minute, and the time bar's
// scroll offset that centres the last run of recordings before the latest minute of that camera and
// the three after it.
struct LatestRecording {
    bool found = false;
    int camera = 0;
    int hour = 0;
    int minute = 0;
    int scroll = 0;
};

// What the start does with the launch mode (after the service account check).
struct StartPlan {
    int messageId = 0;        // a skin string to show first (98, 86, 87)
    bool clearLogin = false;  // the handed-over fields are cleared
    bool connect = false;     // a network launch logs in to the recorder
    bool loadStore = false;   // the loading worker opens the local store
};

// What an accepted setup changes.
struct SetupChoice {
    uint8_t playSetting = 0;
    uint8_t imageSize = 0;
    uint8_t timeAndCamera = 0;
    uint32_t dataSource = kNormalStore;
    int32_t backupDrive = 2;
};
struct SetupPlan {
    bool stopAll = false;
    bool playSettingChanged = false;
    bool sourceChanged = false;  // normal and backup store swapped, or another backup drive
    int loadingMessage = 0;      // 18 "Loading Backup Data..." or 19 "Loading Normal Data..."
    // CSearch::SetBaseInfo calls, in order: mask, folder, drive, sound mode.
    struct BaseInfo {
        uint32_t mask;
        std::string folder;
        int32_t drive;
        uint8_t soundMode;
        bool operator==(const BaseInfo&) const = default;
    };
    std::vector<BaseInfo> baseInfo;
    // Bookmarks of the source left are saved: (backup source, backup drive).
    bool saveBookmarks = false;
    uint32_t bookmarkSource = 0;
    int32_t bookmarkDrive = 0;
    bool reload = false;
};

// The bounds of playback within the day (ComputePlayRange).
struct PlayRange {
    std::time_t start = 0;
    std::time_t end = 0;
};

class SearchWindowModel {
public:
    SearchWindowModel();
    virtual ~SearchWindowModel();

    // --- rules ---
    // EnableControls (enable, all): transport and image buttons, with `all` the view, tool and calendar
    // controls too; with the play setting sound only the sound-only set follows.
    ControlStates EnableControls(bool enable, bool all) const;
    // EnableSoundControls (enable): what the play setting sound only allows.
    ControlStates EnableSoundControls(bool enable) const;
    // The lamp of bit `bit` (0-3) with the lamp row at (x, y), lamps `width` wide and `gap` apart.
    static LampPlace LampAt(int bit, bool on, int x, int y, int width, int gap);
    // "%04d-%02d-%02d %02d:%02d:%02d" of the frame.
    static std::string FrameTimeText(const SYSTEMTIME& t);
    // "%3.2f KB" of a payload length.
    static std::string SizeText(uint32_t payloadLength);
    // File-name dates by the display order: 0 year-month-day, 1 month-day-year, 2 day-month-year.
    static std::string FormatDate(uint8_t dateOrder, uint16_t year, uint16_t month, uint16_t day);
    // FindLatestRecording over the reasons of this model's map; `width` is the time bar's width.
    LatestRecording FindLatestRecording(int width) const;
    // The start's plan for a launch mode; `serviceAccount`: the client marked the handed-over login as
    // its own service account.
    static StartPlan PlanStart(uint8_t mode, bool serviceAccount);
    // What an accepted setup dialog asks for, from the window's current choice.
    SetupPlan PlanSetup(const SetupChoice& chosen) const;
    // The window needs a screen at least as large as its layout (message 1 otherwise).
    static bool ScreenFits(int screenWidth, int screenHeight, int layoutWidth, int layoutHeight);
    // SetButtonStates (mode): the transport buttons' enabling and checks for a play mode (the image
    // buttons follow in split 0 where the table says so).
    ButtonStates ButtonStatesFor(uint8_t mode, bool pauseChecked) const;
    // SetSoundButtonStates (mode): play, pause and stop with the play setting sound only.
    static ButtonStates SoundButtonStatesFor(uint8_t mode, uint8_t modeBeforePause, bool pauseChecked);
    // The play range of the selected camera and those its split shows after it: from the earliest
    // recording up to the position to the latest one from it on, in minutes (or, in seconds mode, in
    // seconds of the 24-minute window); 1970-01-02 to 2038-01-18 when none.
    PlayRange ComputePlayRangeFor() const;
    // ResetPrimed (keep): -1 when the decoders' primed flags stay, else the value the selected camera's
    // flag takes after all are cleared.
    int PrimedReset(bool keep) const;
    // How many cameras the view shows: one in the single split and in panorama.
    int CamerasShown() const;
    // Button 1001's cycle: 1, 2, 4, 5, 7, 1 ...; 3 and 6 stay.
    static int NextMultiSplit(int split);
    // The pane of a frame of `camera`: in panorama play the next of nine, else its place after the
    // selected camera; -1 when the split has no pane for it.
    int PaneFor(int camera) const;
    // The start of the 24-minute window of seconds mode around hour:minute (11 minutes before it).
    static int SecondsBase(int hour, int minute);
    // The reader's IsValidTime over this model's map: any camera recorded in the 24 minutes from `minute`.
    bool IsValidTime(int minute) const;
    // The sound step of a playback: the play setting in the single-camera split of one source.
    uint8_t SoundStep() const;
    // "%2d" of the camera number, or with names the camera's title; a camera without a title (blank)
    // is "Cam N" with `camWord` and its number, so a button never stands empty.
    static std::string CameraCaption(int camera, bool names, const std::string& title,
                                     const std::string& camWord = "Cam");

    // Counter display: a right-button release at (x, y) of the window, and a typed character.
    void OnRightButtonUp(int x, int y);
    void OnCharTyped(char c);
    bool CounterShown() const { return m_nCounterState == 4; }
    int CounterState() const { return m_nCounterState; }

    // --- the map of the day on show, as the session last read it ---
    void SetMap(std::shared_ptr<const std::vector<uint8_t>> reasons, bool seconds, uint16_t baseMinute);
    // The reason byte of (camera, row, column); 0 outside the map or without one.
    uint8_t MapReason(int camera, int row, int column) const;
    bool MapSeconds() const { return m_bMapSeconds; }
    uint16_t MapBaseMinute() const { return m_nMapBaseMinute; }
    // The recorded days of a month, when the session has read them.
    void SetRecordedDays(uint16_t year, uint16_t month, const std::array<uint8_t, 32>& days);
    const std::array<uint8_t, 32>* RecordedDays(uint16_t year, uint16_t month) const;
    void ForgetRecordedDays() { m_Months.clear(); }

    // --- window state (GUI thread) ---
    SearchSetRecord m_Settings{};
    uint32_t m_nDataSource = kNormalStore;
    int32_t m_nBackupDrive = 2;
    uint8_t m_nPlayMode = kStill;
    uint8_t m_nModeBeforePause = kStill;
    int32_t m_nSplit = 0;
    uint8_t m_nSingleSource = 1;
    uint8_t m_nPaneCounter = 255;
    uint8_t m_nCameraPage = 0;
    uint8_t m_nSelectedCamera = 0;
    uint8_t m_nFrameCamera = 255;
    std::array<uint8_t, 16> m_CameraMask{};
    std::array<uint16_t, 16> m_FramesThisSecond{};
    uint8_t m_nLampBits = 0;
    uint8_t m_nColourMode = 1;
    uint8_t m_nNoDataShown = 1;
    uint8_t m_nRangeDirty = 1;
    uint8_t m_nSoundStep = 0;
    uint8_t m_nRemote = 0;
    uint8_t m_nQuitting = 0;
    uint8_t m_nClientReply = 1;
    bool m_bNamesShown = false;
    bool m_bSecondsMode = false;
    int32_t m_nTimePosition = 0;
    int32_t m_nStartPosition = 0;
    SYSTEMTIME m_CurrentTime{};
    tagFrameInfo m_CurrentFrame{};
    bool m_bLastFrameKnown = false;
    tagFrameInfo m_LastFrameOfSelected{};
    SYSTEMTIME m_FirstRecorded{};
    SYSTEMTIME m_LastRecorded{};
    std::string m_FrameTimeText;
    std::string m_SizeText;
    std::string m_StatusText;
    int m_nFrameWidth = 0;
    int m_nFrameHeight = 0;

protected:
    std::shared_ptr<const std::vector<uint8_t>> m_pMap;
    bool m_bMapSeconds = false;
    uint16_t m_nMapBaseMinute = 0;
    int m_nCounterState = 0;
    std::map<uint32_t, std::array<uint8_t, 32>> m_Months;  // year * 16 + month
};

}  // namespace oku::search
