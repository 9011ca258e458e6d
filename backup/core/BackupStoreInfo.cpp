/*
 * Sizes up drives and folders by asking the file system at the time of the call, with no state
 * kept between calls. The store functions turn a drive number into a Windows-style path and
 * resolve it to a native one, while the target functions take native paths. Failures come back as
 * 0, an empty optional or a problem code.
 */
#include "backup/core/BackupStoreInfo.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <system_error>

#include "platform/Bytes.h"
#include "platform/File.h"
#include "platform/Paths.h"

namespace oku::backup {

namespace {

std::filesystem::path DrivePath(int drive, const std::string& rest) {
    std::string windows;
    windows += char('A' + drive);
    windows += ":\\" + rest;
    return oku::resolveExisting(oku::nativePath(windows));
}

}  // namespace

uint32_t GetBackupStoreFileCount(int drive) {
    if (drive < 0 || drive > 25) return 0;
    oku::File f = oku::File::openRegular(DrivePath(drive, "OkuBackup\\oku.inx"));
    uint8_t count[4];
    if (!f || !f.readAt(8, count, sizeof count)) return 0;
    return oku::bytes::loadLe32(count);
}

double GetBackupStoreSizeMB(int drive, const std::string& folder) {
    if (drive < 0 || drive > 25) return 0;
    double size = double(GetBackupStoreFileCount(drive)) * 66;
    for (const char* name : {"oku.inx", "info.inx", "bookmark.bmf"}) {
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(DrivePath(drive, folder + "\\" + name), ec);
        // Integer division drops the part MiB: three sets and a 5.5 MiB info.inx, the other two
        // files under 1 MiB, give 198 + 5 = 203.
        if (!ec) size += double(bytes / 1'048'576);
    }
    return size;
}

std::optional<uint64_t> GetFreeBytes(const std::filesystem::path& folder) {
    auto space = oku::spaceOf(folder);
    if (!space) return std::nullopt;
    return space->free;
}

double GetFreeMegabytes(const std::filesystem::path& folder) {
    auto free = GetFreeBytes(folder);
    return free ? double(*free) / 1'048'576 : 0;
}

std::optional<FolderProblem> FolderTargetProblem(const std::filesystem::path& folder) {
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return FolderProblem::kMissing;
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0) return FolderProblem::kMissing;
    // Tested before access(), which fails on a read-only mount too and would give kNotWritable
    // instead.
    if (vfs.f_flag & ST_RDONLY) return FolderProblem::kReadOnlyFileSystem;
    // Creating entries in a folder takes search permission as well as write, hence X_OK.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return FolderProblem::kNotWritable;
    return std::nullopt;
}

std::string TargetText(const std::filesystem::path& folder) {
    std::string text = folder.string();
    // An empty path stays empty rather than turning into the root.
    if (!text.empty() && text.back() != '/') text += '/';
    return text;
}

}  // namespace oku::backup
