// What a backup run copies: the checked days with their slot maps (tree selection) or a time range
// with a set of cameras (time selection), and the results a run ends with.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/core/DaySelection.h"
#include "libs/backuptree/BackupRecords.h"
#include "platform/Win32Types.h"

namespace oku::backup {

// BackupRunResult.
enum BackupRunResult : int {
    BACKUP_COMPLETED = 1,
    BACKUP_STOPPED = 2,
    BACKUP_FILE_ERROR = 3,
    BACKUP_NO_SPACE = 4,   // the target's disk is full
    BACKUP_NO_FRAME = 11,  // disc indexing only: a selected slot has no frame in the store
    // Everything the store could give was written, but frames of the selection could not be read.
    BACKUP_FRAMES_UNREAD = 12,
};
// BackupSkin strings of an incomplete run: the result text and the box; "%u" is the count of frames.
constexpr int kStringFramesUnread = 80;
constexpr int kStringFramesUnreadBox = 81;
// The link to the recorder went during a remote backup; "%u" is the count of frames copied.
constexpr int kStringRemoteRunCutOff = 82;
// A day backup meets a leaf an earlier backup did not finish; "%s" is the leaf.
constexpr int kStringReplaceUnfinished = 83;
// BackupSkin string the finished run shows: 38 "Backup completed.", 39 "Backup stopped.", 40 "File open
// error.", 20 "There is not enough space on the disk." (in a box, with an empty text), 80 for frames
// that could not be read, 19 otherwise.
int BackupResultStringId(int result);

enum class SelectionMode : int { kTree = 0, kTime = 1 };

// Everything a run needs, taken when it is armed.
struct BackupRequest {
    std::filesystem::path target;        // the chosen folder; the tree goes below it
    std::string storeFolder = "OkuDat";  // the store folder the reader was opened on
    SelectionMode mode = SelectionMode::kTree;
    std::vector<DaySelection> days;                  // tree selection: the checked days, oldest first
    SYSTEMTIME start{};                              // time selection: second 0
    SYSTEMTIME end{};                                // time selection: second 59
    uint8_t cameras[kBackupCameras] = {};            // time selection: 1 = the camera's frames are taken
    uint64_t estimate = 0;                           // size estimate of the selection, for progress
    BackupSavTrailer trailer{};                      // recorder name and owner fields (MakeTrailerTemplate)
    std::array<std::string, kBackupCameras> titles;  // camera titles, code page 949; empty locally
};

}  // namespace oku::backup
