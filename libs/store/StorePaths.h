// Where a store's files lie: drive letters through the volume table, the store folder at the drive
// root, names as the store spells them, existing files found whatever their case.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Paths.h"

namespace oku::store {

constexpr int kDriveLetters = 26;
constexpr size_t kFolderChars = 16;  // folder name field, terminating zero included

// The volume table the store classes use: the machine's, or one set for this process (a tool that
// points a drive letter at a folder it was given).
VolumeTable Volumes();
void SetVolumesOverride(std::optional<VolumeTable> table);

inline char DriveLetter(int index) {
    return static_cast<char>('A' + index);
}

// A store folder name is one plain path component of at most 15 characters.
bool ValidFolderName(std::string_view folder);

// "%c:\%s": the store folder of a drive, its existing spelling when present.
std::filesystem::path StoreFolder(const VolumeTable& volumes, int drive, std::string_view folder);
// "%c:\%s\<name>": an existing file whatever its case, else the name as given (for creating).
std::filesystem::path StoreFilePath(const VolumeTable& volumes, int drive, std::string_view folder,
                                    std::string_view name);
// "%05d.idx" / "%05d.dat".
std::string SetFileName(uint16_t number, const char* ext);

// Drive letters that may hold a store: fixed drives, and with `removableToo` removable drives other
// than A: and B:. One byte per letter, 1 usable.
void DetectUsableDrives(const VolumeTable& volumes, uint8_t usable[kDriveLetters], bool removableToo);

}  // namespace oku::store
