// A store root given as a folder: the drive index that stands for it, so the store classes (which
// work on drive letters) reach it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace oku::storetool {

// The drive of the volume table whose folder `root` is (the folder is made when missing); otherwise a
// free letter is pointed at it for this process only. Nothing, with the reason in `error`, when every
// letter is taken.
std::optional<int> DriveForRoot(const std::filesystem::path& root, std::string& error);

}  // namespace oku::storetool
