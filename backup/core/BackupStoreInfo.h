// Sizes the backup program asks the file system for: the set count and size of a backup store on a
// drive, the free room of a target, and whether a folder can take a folder backup.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace oku::backup {

// The set count in "<drive>:\OkuBackup\oku.inx" (the u32 at offset 8); 0 when it cannot be read.
// `drive` 0 = A.
uint32_t GetBackupStoreFileCount(int drive);
// 66 MB a set (its 64 MiB data and 2 MiB index file) plus the whole MiB of oku.inx, info.inx and
// bookmark.bmf in "<drive>:\<folder>" that exist.
double GetBackupStoreSizeMB(int drive, const std::string& folder);

// Free bytes of the file system holding `folder`; nothing when it cannot be read.
std::optional<uint64_t> GetFreeBytes(const std::filesystem::path& folder);
// The same in MB (bytes / 1,048,576); 0 when it cannot be read.
double GetFreeMegabytes(const std::filesystem::path& folder);

// Why a folder cannot take a folder backup: not there (or not a folder), on a read-only file system,
// or not writable. Nothing when it can.
enum class FolderProblem { kMissing, kReadOnlyFileSystem, kNotWritable };
std::optional<FolderProblem> FolderTargetProblem(const std::filesystem::path& folder);

// The target as shown and stored: the path with one trailing separator.
std::string TargetText(const std::filesystem::path& folder);

}  // namespace oku::backup
