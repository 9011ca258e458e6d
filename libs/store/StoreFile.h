// A store file opened by path: positioned reads and writes, size changes, and sharing rules as the
// store classes use them ("others may read", "others may read and write"), kept between processes
// with open-file-description locks on the descriptor an oku::File owns. Failures keep a cause number
// and a text instead of throwing. Files are opened without access-time updates where the system
// permits it (the owner's files), so that reading a store writes nothing to it.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/File.h"

namespace oku::store {

// Causes of a file failure, numbered as the programs report them.
enum FileCause : int {
    kCauseNone = 0,
    kCauseGeneric = 1,
    kCauseFileNotFound = 2,
    kCauseBadPath = 3,
    kCauseTooManyOpenFiles = 4,
    kCauseAccessDenied = 5,
    kCauseInvalidFile = 6,
    kCauseBadSeek = 9,
    kCauseHardIO = 10,
    kCauseSharingViolation = 11,
    kCauseLockViolation = 12,
    kCauseDiskFull = 13,
    kCauseEndOfFile = 14,
};

class StoreFile {
public:
    enum Access { kRead, kReadWrite };
    enum Share {
        kShareAll,   // others may read and write
        kDenyWrite,  // others may read only; refused while another holder writes
    };
    enum Create { kOpenExisting, kCreateIfMissing, kCreateAlways };

    StoreFile() = default;
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;

    bool open(const std::filesystem::path& path, Access access, Share share, Create create = kOpenExisting);
    void close() { file_.close(); }
    bool isOpen() const { return file_.valid(); }
    int fd() const { return file_.fd(); }

    // Whole transfers only; a short read is kCauseEndOfFile.
    bool readAt(int64_t offset, void* data, size_t size);
    // Consecutive bytes from `offset` into several buffers; whole transfers only, as readAt.
    bool readvAt(int64_t offset, const struct iovec* parts, int count);
    bool writeAt(int64_t offset, const void* data, size_t size);
    bool writevAt(int64_t offset, const struct iovec* parts, int count);
    int64_t size();  // -1 on failure
    bool setSize(int64_t size);
    // Reserves real blocks for [offset, offset + length).
    bool allocate(int64_t offset, int64_t length);
    bool sync();

    int cause() const { return cause_; }
    const std::string& errorText() const { return text_; }

private:
    bool fail(int err, const char* what);
    bool done(bool ok, const char* what);

    oku::File file_;
    std::filesystem::path path_;
    int cause_ = kCauseNone;
    std::string text_;
};

// Cause number of an errno value.
int CauseOfErrno(int err);

}  // namespace oku::store
