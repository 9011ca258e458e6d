// The checks a selection passes before a backup starts, and the reading of a time selection. Results
// are BackupSkin string numbers (0 = passed), which the window shows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "backup/core/BackupRunner.h"
#include "platform/Win32Types.h"

namespace oku::backup {

// Strings of the refusals.
inline constexpr int kTimeOrderString = 16;      // "Time selection error."
inline constexpr int kNoCameraString = 17;       // "Select camera."
inline constexpr int kNoTargetString = 18;       // "Select backup directory..."
inline constexpr int kNothingString = 19;        // "Select time..."
inline constexpr int kNoSpaceString = 20;        // "There is not enough space on the disk."
inline constexpr int kMediaNotReadyString = 25;  // "Backup media is not ready"
inline constexpr int kTimeLimitString = 69;      // "Backup size of Time-Selection is limited under 4GB"

// The most a time selection may take; exactly this much passes.
inline constexpr uint64_t kTimeSelectionLimit = 4'294'967'296ULL;

struct TimeSelection {
    int stringId = 0;  // 0 when the range is sound
    SYSTEMTIME start{};
    SYSTEMTIME end{};
};

// The range from the two day texts ("%04d-%02d-%02d") and times: the start at second 0, the end at
// second 59. An end before the start, or a day text that is not a date, is refused first; then a range
// without a camera.
TimeSelection ReadTimeSelection(const std::string& startDay, int startHour, int startMinute,
                                const std::string& endDay, int endHour, int endMinute, int selectedCameras);

// The checks the window makes at once: a target is chosen; in time selection the range is sound; in
// tree selection a day is checked.
int PrecheckBackup(bool hasTarget, SelectionMode mode, const TimeSelection& time, size_t checkedDays);

enum class TargetKind { kFolder, kDisc, kRecorder };

// The checks once the size is known: the 4 GiB limit of a time selection, then room on the target:
// none for a backup from a recorder, the disc's own answer (a DiscTarget::Capacity) for a disc,
// the free bytes for a folder (unknown: none).
int CheckBackupSize(SelectionMode mode, uint64_t estimate, TargetKind target,
                    const std::optional<uint64_t>& freeBytes,
                    const std::function<int(uint64_t)>& discCapacity);
// What a folder backup takes on disk beyond its estimate (24 + 32 + payload a frame): every leaf's
// trailer and minute records and the rounding of its three files and its folder to whole blocks, for
// each selected camera slot (tree), or each camera's leaves over the range (time).
uint64_t FolderSpaceMargin(SelectionMode mode, const std::vector<DaySelection>& days, const SYSTEMTIME& start,
                           const SYSTEMTIME& end, int cameras, uint64_t estimate);

}  // namespace oku::backup
