// Names of the backup folder tree: a folder a day below the target, below it a folder a camera, an
// hour and a five-minute slot ("Cam 3\10Hour\ 5- 9Minute") or the start of a time range
// ("Cam 3\10Hour\From 5Minute"); numbers are two wide, space-padded. Leaves that must not replace an
// existing folder take a suffix " (n)".
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Win32Types.h"

namespace oku::backup {

std::string DayFolderName(const SYSTEMTIME& day);  // "%04d-%02d-%02d"
std::string CameraFolderName(int camera);          // "Cam%2d", camera 0-15 shown as 1-16
std::string HourFolderName(int hour);              // "%2dHour"
std::string SlotLeafName(int slotMinute);          // "%2d-%2dMinute", the slot's first and last minute
std::string RangeLeafName(int startMinute);        // "From %2dMinute"

// target / day / camera / hour / leaf.
std::filesystem::path SlotLeafPath(const std::filesystem::path& target, const SYSTEMTIME& day, int camera,
                                   int hour, int slotMinute);
std::filesystem::path RangeLeafPath(const std::filesystem::path& target, const SYSTEMTIME& start, int camera);

// Candidates for a new leaf: the path itself, then "path (1)" ... "path (998)"; the first of which no
// file or folder exists. Nothing when all exist.
constexpr int kUniqueCandidates = 999;
std::optional<std::filesystem::path> MakeUniquePath(const std::filesystem::path& wanted);

}  // namespace oku::backup
