/*
 * Builds store paths from a drive index, a folder name and a file name, using a volume table that
 * the caller passes in. Volumes() supplies that table, from the process-wide override if one is
 * set. An empty path means the drive or folder name was refused.
 */
#include "libs/store/StorePaths.h"

#include <cstdio>

#include "libs/store/FileLayer.h"
#include "platform/ThreadSafety.h"
#include "platform/Win32Types.h"

namespace oku::store {
namespace {

oku::Mutex g_overrideLock;
std::optional<VolumeTable> g_override OKU_GUARDED_BY(g_overrideLock);

std::filesystem::path child(const std::filesystem::path& dir, std::string_view name) {
    std::filesystem::path p = dir / std::string(name);
    auto found = FindExisting(p);
    return found ? *found : p;
}

}  // namespace

// Returns a copy, so a later override does not change a table already handed out. The lock is
// dropped before load(), which runs afresh on each call without an override.
VolumeTable Volumes() {
    {
        oku::MutexLock lock(g_overrideLock);
        if (g_override) return *g_override;
    }
    return VolumeTable::load();
}

// An empty optional brings back the machine's own table.
void SetVolumesOverride(std::optional<VolumeTable> table) {
    oku::MutexLock lock(g_overrideLock);
    g_override = std::move(table);
}

bool ValidFolderName(std::string_view folder) {
    // kFolderChars counts the terminating zero, so 15 bytes pass and 16 are refused.
    if (folder.empty() || folder.size() >= kFolderChars || folder == "." || folder == "..") return false;
    for (char c : folder)
        if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
    return true;
}

std::filesystem::path StoreFolder(const VolumeTable& volumes, int drive, std::string_view folder) {
    if (drive < 0 || drive >= kDriveLetters || !ValidFolderName(folder)) return {};
    return child(volumes.mappedPath(DriveLetter(drive)), folder);
}

std::filesystem::path StoreFilePath(const VolumeTable& volumes, int drive, std::string_view folder,
                                    std::string_view name) {
    std::filesystem::path dir = StoreFolder(volumes, drive, folder);
    if (dir.empty()) return {};
    return child(dir, name);
}

std::string SetFileName(uint16_t number, const char* ext) {
    char buf[16];
    // Five digits cover every 16-bit number: 7 with "idx" gives "00007.idx".
    std::snprintf(buf, sizeof buf, "%05u.%s", static_cast<unsigned>(number), ext);
    return buf;
}

void DetectUsableDrives(const VolumeTable& volumes, uint8_t usable[kDriveLetters], bool removableToo) {
    for (int i = 0; i < kDriveLetters; ++i) {
        uint32_t type = volumes.driveType(DriveLetter(i));
        // The index limit applies to removable drives alone; a fixed drive counts at any letter.
        usable[i] = type == DRIVE_FIXED || (removableToo && type == DRIVE_REMOVABLE && i >= 2) ? 1 : 0;
    }
}

}  // namespace oku::store
