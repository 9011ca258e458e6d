/*
 * Turns dates, camera numbers, hours and minutes into the names of the backup tree, joins them
 * into leaf paths and tries numbered suffixes until a leaf path is free; none of it creates
 * anything on disk.
 */
#include "libs/backuptree/BackupTreeNames.h"

#include <cstdio>

namespace oku::backup {

namespace fs = std::filesystem;

std::string DayFolderName(const SYSTEMTIME& day) {
    char s[32];
    std::snprintf(s, sizeof s, "%04d-%02d-%02d", day.wYear, day.wMonth, day.wDay);
    return s;
}

std::string CameraFolderName(int camera) {
    char s[16];
    std::snprintf(s, sizeof s, "Cam%2d", camera + 1);
    return s;
}

std::string HourFolderName(int hour) {
    char s[16];
    std::snprintf(s, sizeof s, "%2dHour", hour);
    return s;
}

std::string SlotLeafName(int slotMinute) {
    char s[24];
    // The start is taken as given, not rounded to a slot: 55 gives "55-59Minute", but 57 would
    // give "57-61Minute".
    std::snprintf(s, sizeof s, "%2d-%2dMinute", slotMinute, slotMinute + 4);
    return s;
}

std::string RangeLeafName(int startMinute) {
    char s[24];
    std::snprintf(s, sizeof s, "From %2dMinute", startMinute);
    return s;
}

fs::path SlotLeafPath(const fs::path& target, const SYSTEMTIME& day, int camera, int hour, int slotMinute) {
    return target / DayFolderName(day) / CameraFolderName(camera) / HourFolderName(hour) /
           SlotLeafName(slotMinute);
}

fs::path RangeLeafPath(const fs::path& target, const SYSTEMTIME& start, int camera) {
    return target / DayFolderName(start) / CameraFolderName(camera) / HourFolderName(start.wHour) /
           RangeLeafName(start.wMinute);
}

std::optional<fs::path> MakeUniquePath(const fs::path& wanted) {
    fs::path candidate = wanted;
    // The test comes before the next name is built: pass 1 tries the bare name, pass 999 tries "
    // (998)", and the " (999)" made after that is never tried.
    for (int n = 1; n <= kUniqueCandidates; ++n) {
        // Whatever the file system finds by the name takes the place, a broken link too; one that
        // ignores case finds a name of any case.
        std::error_code ec;
        // An error other than a missing path gives another type, so a name that cannot be examined
        // counts as taken.
        if (fs::symlink_status(candidate, ec).type() == fs::file_type::not_found) return candidate;
        candidate = wanted;
        candidate += " (" + std::to_string(n) + ")";
    }
    return std::nullopt;
}

}  // namespace oku::backup
