// Stable text form of a store folder: the drive header, the ring, and per set (in ring order) its
// headers, minute index record, time record and entries.
#pragma once

#include <filesystem>
#include <ostream>

namespace oku::storetool {

// False (with a line on `out`) when the folder has no readable oku.inx.
bool DumpStore(const std::filesystem::path& folder, std::ostream& out);

}  // namespace oku::storetool
