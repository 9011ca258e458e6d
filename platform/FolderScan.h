// A folder read entry by entry through its own descriptor: names as the file system lists them and
// each entry's status relative to the folder, so that a tree is read without a whole path per file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/File.h"

namespace oku {

class FolderScan {
public:
    enum class Type : uint8_t { kUnknown, kFolder, kFile, kLink, kOther };
    struct Entry {
        Type type = Type::kUnknown;
        uint64_t size = 0;
        int64_t modified = 0;  // seconds since 1970
    };

    FolderScan() = default;
    FolderScan(FolderScan&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FolderScan& operator=(FolderScan&& other) noexcept;
    FolderScan(const FolderScan&) = delete;
    FolderScan& operator=(const FolderScan&) = delete;
    ~FolderScan();

    // Opens a folder; with Links::kRefuse a link to one is refused. Closed (errno kept) on failure.
    static FolderScan openFolder(const std::string& path, Links links);
    explicit operator bool() const { return fd_ >= 0; }

    // Appends every name but "." and ".." with the type the listing gives (kUnknown where the file
    // system gives none). `buf` is reused between calls. false with errno kept on a read error.
    bool list(std::vector<char>& buf, std::vector<std::pair<std::string, Type>>& out) const;
    // The status of the entry `name`, through a link when `follow`; false when it cannot be read.
    bool status(const char* name, bool follow, Entry& out) const;

private:
    int fd_ = -1;
};

}  // namespace oku
