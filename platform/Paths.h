// Where things live: the machine root, the runtime folder, the drive letters of the volume table,
// Windows paths turned native, and case-insensitive lookup of existing files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/File.h"

namespace oku {

namespace fs = std::filesystem;

// The machine root and the runtime folder hold the settings, the password key and the instance locks,
// so another user must not own or change them. A missing folder is created with mode 0700; an existing
// one is used only when it is a real folder (not a link) owned by this process's user that no one else
// can write to, and the runtime folder only when group and others have no access at all. Otherwise, and
// when there is no place for the root (no OKU_ROOT, XDG_DATA_HOME or HOME), these throw FolderError,
// whose text says what is wrong and what to do.
class FolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

fs::path root();        // OKU_ROOT, else $XDG_DATA_HOME/oku, else $HOME/.local/share/oku
fs::path runtimeDir();  // root()/run under OKU_ROOT, else $XDG_RUNTIME_DIR/oku, else root()/run
fs::path systemDir();   // root()/system (created)
fs::path tempDir();     // root()/tmp (created): a program's temporary files
fs::path installDir();  // the folder holding the running executable

// For a program's start: why the machine root or the runtime folder cannot be used, or nothing. A
// program shows the text and ends.
std::optional<std::string> machineFolderProblem();

// Drive letters A-Z mapped to directories. Read from root()/volumes, lines "D=/mnt/disk1"; an optional
// line "D.type=removable|fixed|cdrom" overrides the detected drive type. A letter without a line maps
// to root()/drives/<letter> when that folder exists. A cdrom letter may name a simulated recorder's
// medium instead of a real drive, "X.medium=FILE:cdr|cdrw|dvdr|dvd+r" (FILE relative to root()).
class VolumeTable {
public:
    static VolumeTable load();

    // The drive's directory when the drive exists (mapped and present).
    std::optional<fs::path> drivePath(char letter) const;
    // The directory a letter stands for, whether or not it exists.
    fs::path mappedPath(char letter) const;
    // Letters of existing drives, A to Z.
    std::vector<char> letters() const;
    // The letter whose directory holds `p` (the longest match), if any.
    std::optional<char> letterOf(const fs::path& p) const;
    // GetDriveType: DRIVE_NO_ROOT_DIR for a missing drive.
    uint32_t driveType(char letter) const;
    // The medium text of a cdrom letter that names one; empty otherwise.
    std::string simulatedMedium(char letter) const;

    void set(char letter, const fs::path& dir);
    // Writes the table back to root()/volumes.
    bool save() const;

private:
    struct Entry {
        std::string dir;
        std::string type;
        std::string medium;
    };
    Entry entries_[26];
};

// Total and free bytes of the filesystem that holds `p`.
struct SpaceInfo {
    uint64_t total = 0;
    uint64_t free = 0;
};
std::optional<SpaceInfo> spaceOf(const fs::path& p);

// "X:\a\b" becomes <drive X>/a/b through the volume table; "\a\b" and "a\b" keep their root and
// change separators. The result keeps the given spelling; see findExisting for lookup.
// Two names alike but for the case of their ASCII letters (as the recorder's file system compares).
bool equalsIgnoringCase(std::string_view a, std::string_view b);

fs::path nativePath(std::string_view windowsPath);
fs::path nativePath(std::string_view windowsPath, const VolumeTable& volumes);

// The existing path whose components match `p` ignoring ASCII case (exact spelling preferred).
std::optional<fs::path> findExisting(const fs::path& p);
// findExisting when it finds one, else `p` as given (so a create uses the code's spelling).
fs::path resolveExisting(const fs::path& p);

}  // namespace oku
