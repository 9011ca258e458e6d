// The backup program's window title and the window messages it takes and sends. Other programs find
// the window by its title; the numbers are shared with them.
#pragma once

#include <cstdint>

#include "platform/Win32Types.h"

namespace oku::backup {

inline constexpr char kBackupWindowTitle[] = "OkuBackup";
inline constexpr char kBackupInstanceName[] = "OkuBackup";
inline constexpr char kClientTitle[] = "OkuClient";
inline constexpr char kStatusBoxTitle[] = "OkuBackup - Status";
inline constexpr char kDriveFullBoxTitle[] = "OkuBackup - Drive full";
inline constexpr char kRemoteBoxTitle[] = "OkuBackup - Remote";
inline constexpr char kAboutTitle[] = "OkuBackup - Version info";
inline constexpr char kControllingClientTitle[] = "TAVRIN";

// Posted to itself and by its own parts.
inline constexpr uint32_t WM_BACKUP_INIT = WM_USER + 10;
inline constexpr uint32_t WM_BACKUP_FINISHED = WM_USER + 20;  // wParam 0, lParam 0
inline constexpr uint32_t WM_BACKUP_ERROR = WM_USER + 21;     // wParam kind, lParam detail
inline constexpr uint32_t WM_BACKUP_IGNORED_100 = WM_USER + 100;
inline constexpr uint32_t WM_REMOTE_DROP = WM_USER + 150;
inline constexpr uint32_t WM_CHECKFILE_END = WM_USER + 500;
inline constexpr uint32_t WM_DRIVE_CHANGE = WM_USER + 542;
inline constexpr uint32_t WM_BACKUP_TRAY = WM_USER + 3000;

// With the client program.
inline constexpr uint32_t WM_PROGRAM_QUERY = WM_USER + 300;      // wParam: the asking window
inline constexpr uint32_t WM_PROGRAM_QUERY_ACK = WM_USER + 301;  // the answer
inline constexpr uint32_t WM_BACKUP_IGNORED_331 = WM_USER + 331;

// With a controlling program (its window handle on the command line).
inline constexpr uint32_t WM_REALTIME_STARTED = WM_USER + 333;
inline constexpr uint32_t WM_REALTIME_STOPPED = WM_USER + 335;
inline constexpr uint32_t WM_BACKUP_STATUS = WM_USER + 336;  // both ways: asked, then the answers
inline constexpr uint32_t WM_SCHEDULE_RELOAD = WM_USER + 337;
inline constexpr uint32_t WM_CONTROLLER_RELEASE = WM_USER + 338;

// wParam of the WM_BACKUP_STATUS answers.
inline constexpr int64_t kStatusReportCode = 2037;  // lParam: the status code
inline constexpr int64_t kPromptReportCode = 2051;  // lParam: the prompt code

// Window timers.
inline constexpr int kDiscProgressTimer = 100;  // 500 ms
inline constexpr int kDiscProgressPeriodMs = 500;
inline constexpr int kSilenceTimer = 200;  // 20,000 ms
inline constexpr int kSilencePeriodMs = 20000;
inline constexpr int kScheduleBeepTimer = 150;  // 1,000 ms: the drive-full question beeps
inline constexpr int kScheduleBeepPeriodMs = 1000;

// Tray menu commands.
inline constexpr int ID_TRAY_ABOUT = 32771;
inline constexpr int ID_TRAY_ACTIVATE = 32772;
inline constexpr int ID_TRAY_EXIT = 32773;

}  // namespace oku::backup
