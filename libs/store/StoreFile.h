// A store file opened by path through the file layer in use: positioned reads and writes, size changes,
// and sharing rules as the store classes use them ("others may read", "others may read and write"; the
// POSIX layer keeps them between processes with open-file-description locks, and opens files without
// access-time updates where the system permits it, so that reading a store writes nothing to it).
// Failures keep a cause number and a text instead of throwing.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "libs/store/FileLayer.h"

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

class StoreFile : public FileOpenMode {
public:
    StoreFile() = default;
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;
    StoreFile(StoreFile&&) = default;
    StoreFile& operator=(StoreFile&&) = default;

    bool open(const std::filesystem::path& path, Access access, Share share, Create create = kOpenExisting);
    void close() { file_.reset(); }
    bool isOpen() const { return file_ != nullptr; }
    const std::filesystem::path& path() const { return path_; }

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
    // Starts writing a range to the disk without waiting (a later sync is shorter; nothing promised).
    void startFlush(int64_t offset, int64_t length) {
        if (file_) file_->startFlush(offset, length);
    }
    // An exclusive lock on the whole file, waited for (files opened with kNoRules only).
    bool lockAll();
    void unlockAll();
    // Flushes the open ones of several files with no order among them; the first that failed (it keeps
    // its cause), or nullptr.
    static StoreFile* syncAll(StoreFile* const* files, size_t count);

    int cause() const { return cause_; }
    const std::string& errorText() const { return text_; }

private:
    bool fail(int err, const char* what);
    bool done(int result, const char* what);

    std::unique_ptr<LayerFile> file_;
    std::filesystem::path path_;
    int cause_ = kCauseNone;
    std::string text_;
};

// Cause number of an errno value.
int CauseOfErrno(int err);

}  // namespace oku::store
