// What a backup run copies: the checked days with their slot maps (tree selection) or a time range
// with a set of cameras (time selection), and the results a run ends with.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "libs/backuptree/BackupRecords.h"
#include "platform/Win32Types.h"

namespace oku::backup {

// BackupRunResult.
enum BackupRunResult : int {
    BACKUP_COMPLETED = 1,
    BACKUP_STOPPED = 2,
    BACKUP_FILE_ERROR = 3,
    BACKUP_NO_SPACE = 4,   // remote runs only
    BACKUP_NO_FRAME = 11,  // disc indexing only: a selected slot has no frame in the store
};
// BackupSkin string the finished run shows: 38 "Backup completed.", 39 "Backup stopped.", 40 "File open
// error.", 20 "There is not enough space on the disk." (in a box, with an empty text), 19 otherwise.
int BackupResultStringId(int result);

constexpr int kBackupCameras = 16;
constexpr int kHours = 24;
constexpr int kSlots = 12;  // five-minute slots of an hour

// DaySelectionMap: [camera][hour][slot], 1 = selected.
struct DaySelectionMap {
    uint8_t at[kBackupCameras][kHours][kSlots] = {};

    void Clear() { *this = DaySelectionMap{}; }
    void SelectAll(const uint8_t (&cameras)[kBackupCameras]);
    // The cameras with the slot selected; false when none is.
    bool SlotCameras(int hour, int slot, uint8_t (&cameras)[kBackupCameras]) const;
};
static_assert(sizeof(DaySelectionMap) == 4608);

struct DaySelection {
    SYSTEMTIME day{};  // year, month and day
    DaySelectionMap map;
};

enum class SelectionMode { kTree, kTime };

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

// TimeKey: a date and time at level 1 (day), 2 (hour) or 3 (five-minute slot); equal keys are the same
// day, hour or slot.
uint32_t TimeKey(const SYSTEMTIME& t, int level);

}  // namespace oku::backup
