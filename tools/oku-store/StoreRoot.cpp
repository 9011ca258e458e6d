/*
 * Finds the drive letter whose folder is the given root, comparing canonical paths, or maps the
 * first free letter to it and installs the changed table as the override.
 */
#include "tools/oku-store/StoreRoot.h"

#include "libs/store/StorePaths.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace oku::storetool {

std::optional<int> DriveForRoot(const fs::path& root, std::string& error) {
    std::error_code ec;
    fs::create_directories(root, ec);
    fs::path want = fs::weakly_canonical(root, ec);
    oku::VolumeTable table = oku::VolumeTable::load();
    for (char c : table.letters())
        if (fs::weakly_canonical(*table.drivePath(c), ec) == want) return c - 'A';
    // New mappings start at C, giving indexes 2 to 25.
    for (char c = 'C'; c <= 'Z'; ++c) {
        if (table.drivePath(c)) continue;
        table.set(c, want);
        oku::store::SetVolumesOverride(table);
        return c - 'A';
    }
    error = "no free drive letter for " + root.string();
    return std::nullopt;
}

}  // namespace oku::storetool
