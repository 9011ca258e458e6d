// The backup window's state and tables without its widgets: selection mode and size estimates, which
// controls are enabled, the status and prompt texts, what the end of a run and the schedule engine's
// errors show, the disc progress texts, the remote mode and the controlling window.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "backup/core/BackupSelection.h"
#include "platform/Win32Types.h"

namespace oku::backup {

// Control ids of the window.
enum BackupControl : int {
    IDC_TREE_MODE = 1000,
    IDC_TIME_MODE = 1001,
    IDC_SELECT_TREE = 1002,
    IDC_START_DAY = 1003,
    IDC_START_TIME = 1004,
    IDC_END_DAY = 1005,
    IDC_END_TIME = 1006,
    IDC_CAMERA_COMBO = 1007,
    IDC_RANGE_SIZE = 1008,
    IDC_BACKUP = 1009,
    IDC_STOP = 1010,
    IDC_VIEWER = 1011,
    IDC_UPDATE = 1012,
    IDC_TARGET = 1013,
    IDC_BROWSE = 1014,
    IDC_SETUP = 1015,
    IDC_SIZE_LABEL = 1016,
    IDC_STATUS_LABEL = 1017,
    IDC_REMOTE = 1018,
    IDC_REMOTE_CONTROL = 1019,
    IDC_PROGRESS = 1020,
    IDC_RESULT_LABEL = 1021,
    IDC_HIDE = 1061,
    IDC_QUIT = 1,
};

// `BackupStatusCode` and `BackupPromptCode`.
enum BackupStatus : int {
    kStatusNone = -1,
    kStatusReadyTime = 1,
    kStatusReadyRealTime = 2,
    kStatusRecording = 3,
    kStatusMakeFile = 4,
    kStatusFileError = 5,
    kStatusDiskFull = 6,
    kStatusNothing = 7,
    kStatusReadyDriveFull = 8,
    kStatusChecking = 9,
    kStatusInvalidData = 10,
};

class BackupWindowModel {
public:
    // What the window does besides showing the selection.
    enum class Activity { kIdle, kEstimating, kRunning };

    // Status and prompt texts: the BackupSkin string of a code, 0 for the empty text.
    static int StatusStringId(int status);
    static int PromptStringId(int prompt);
    // A prompt shows only its first line.
    static std::string FirstLine(const std::string& text);

    // The controlling window from the command line: a decimal number after leading blanks, read up
    // to the first non-digit; 0 (none) when there is no number or it does not fit.
    static uint32_t ParseControllerHandle(const std::string& commandLine);

    // --- selection mode and estimates ---
    SelectionMode Mode() const { return m_Mode; }
    // False (nothing changes) when `mode` is the current one. Leaving tree selection keeps the tree's
    // estimate and shows 0; coming back shows it again.
    bool SwitchMode(SelectionMode mode);
    uint64_t Estimate() const { return m_nEstimate; }
    void SetEstimate(uint64_t bytes) { m_nEstimate = bytes; }
    // The store was read again: both estimates are 0.
    void ClearEstimates() { m_nEstimate = m_nTreeEstimate = 0; }
    // The size label: MB with two decimals.
    static std::string SizeText(uint64_t bytes);

    // --- controls ---
    Activity GetActivity() const { return m_Activity; }
    void SetActivity(Activity a) { m_Activity = a; }
    // Enabled state of the selection controls and buttons (ids above) for the mode and activity:
    // while idle everything of the mode; while estimating the selection stays usable and the commands
    // wait; while running only Stop.
    std::map<int, bool> ControlStates() const;

    // --- runs ---
    struct Finished {
        int stringId = 0;       // text of the result label
        bool fullBar = false;   // the bar goes to 100 first
        bool spaceBox = false;  // "There is not enough space on the disk." in a box, no text
    };
    static Finished OnFinished(int result);
    // The disc progress label "%s %4.2f/%4.2f MB" (sectors / 512 = MB) and bar.
    static std::string DiscProgressText(const std::string& writing, uint32_t written, uint32_t total);
    static int DiscProgressPercent(uint32_t written, uint32_t total);

    // --- errors posted by the schedule engine (WM_BACKUP_ERROR) ---
    struct ErrorOutcome {
        int status = 0;          // new status code, 0 to keep
        int stringId = 0;        // message text, 0 for none
        bool fileError = false;  // message: the system's text of file error `detail` on "OkuBackup file"
        bool beep = false;       // 500 Hz, 500 ms
        bool withRange = false;  // the engine's time range follows the text
    };
    static ErrorOutcome OnError(int kind);
    // The system's text of a file failure of `cause` (the store's file causes) on `file`.
    static std::string FileErrorText(int cause, const std::string& file);
    // "\n\n(%04d-%02d-%02d %02d:%02d ~ %04d-%02d-%02d %02d:%02d)".
    static std::string RangeSuffix(const SYSTEMTIME& start, const SYSTEMTIME& end);

    // --- status and controller ---
    int Status() const { return m_nStatus; }
    void SetStatus(int status) { m_nStatus = status; }
    int Prompt() const { return m_nPrompt; }
    void SetPrompt(int prompt) { m_nPrompt = prompt; }
    uint32_t Controller() const { return m_nController; }
    void SetController(uint32_t handle) { m_nController = handle; }
    bool HasController() const { return m_nController != 0; }
    // 0 local, 1 remote backup, 2 remote control.
    int RemoteMode() const { return m_nRemoteMode; }
    void SetRemoteMode(int mode) { m_nRemoteMode = mode; }

private:
    SelectionMode m_Mode = SelectionMode::kTree;
    uint64_t m_nEstimate = 0;
    uint64_t m_nTreeEstimate = 0;
    Activity m_Activity = Activity::kIdle;
    int m_nStatus = kStatusNone;
    int m_nPrompt = 0;
    uint32_t m_nController = 0;
    int m_nRemoteMode = 0;
};

}  // namespace oku::backup
