// Where the site map keeps its files in local mode, and emap.cfg read and written. The folder is
// "e_map" on the Windows drive (C:), found through the volume table; existing names are matched
// ignoring case, as the files may come from Windows.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "libs/sitemap/EMapItemSetting.h"

namespace oku::sitemap {

inline constexpr char kSettingFileName[] = "emap.cfg";

// "C:\e_map" (local mode) and "C:" (recorder mode) as native folders.
std::filesystem::path LocalMapFolder();
std::filesystem::path RecorderWorkFolder();

std::filesystem::path SettingFile(const std::filesystem::path& folder);
// "<folder>/<name>.bmp" for a map name in code page 949.
std::filesystem::path MapBitmapFile(const std::filesystem::path& folder, std::string_view cp949Name);

enum class SettingRead { kRead, kMissing, kFailed };
// Reads the block (at most 401 bytes; a shorter file leaves the rest zero) and makes it consistent.
// kFailed puts the system's reason into `error`.
SettingRead ReadSettingFile(const std::filesystem::path& file, EMapItemSetting& out, std::string& error);

// Writes `length` bytes of the block from `offset` at the same place of the file, the rest of the file
// kept; a missing file is made with zeros elsewhere. The file is replaced whole and atomically.
bool WriteSettingRange(const std::filesystem::path& file, const EMapItemSetting& s, size_t offset,
                       size_t length);

}  // namespace oku::sitemap
