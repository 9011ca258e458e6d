/*
 * Wraps the file layer so that its result codes become a bool plus a cause number and a text kept
 * in the object. An operation checks its arguments and that a file is open, calls the layer, and
 * passes the result through done(), which sends errno values on to fail(). Only open() resets the
 * cause and text; a later success leaves them alone, so they are meaningful only after a call that
 * failed.
 */
#include "libs/store/StoreFile.h"

#include <cerrno>
#include <cstring>

namespace oku::store {

int CauseOfErrno(int err) {
    switch (err) {
        case 0:
            return kCauseNone;
        case ENOENT:
            return kCauseFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return kCauseBadPath;
        case EMFILE:
        case ENFILE:
            return kCauseTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return kCauseAccessDenied;
        case EBADF:
            return kCauseInvalidFile;
        case EINVAL:
        case ESPIPE:
        case EOVERFLOW:
        case EFBIG:
            return kCauseBadSeek;
        case EIO:
            return kCauseHardIO;
        case EAGAIN:
            return kCauseSharingViolation;
        case ENOSPC:
        case EDQUOT:
            return kCauseDiskFull;
        default:
            return kCauseGeneric;
    }
}

// Returns false so that callers can record and return in one statement. An err of 0 would map to
// kCauseNone, so it becomes kCauseGeneric and a failure never reads as no failure.
bool StoreFile::fail(int err, const char* what) {
    cause_ = CauseOfErrno(err);
    if (cause_ == kCauseNone) cause_ = kCauseGeneric;
    text_ = std::string(what) + " " + path_.string() + ": " + (err ? std::strerror(err) : "unexpected end");
    return false;
}

// kEndOfFile is picked out first because it is a layer result, not an errno value that
// CauseOfErrno() could map.
bool StoreFile::done(int result, const char* what) {
    if (result == 0) return true;
    if (result != kEndOfFile) return fail(result, what);
    cause_ = kCauseEndOfFile;
    text_ = "unexpected end of " + path_.string();
    return false;
}

bool StoreFile::open(const std::filesystem::path& path, Access access, Share share, Create create) {
    // The old file is released before the new open, so a failed open leaves the object closed, and
    // reopening a path does not meet this object's own hold on it.
    close();
    path_ = path;
    cause_ = kCauseNone;
    text_.clear();
    int error = 0;
    file_ = CurrentFileLayer().open(path, access, share, create, error);
    if (file_) return true;
    if (error == kSharingViolation) {
        cause_ = kCauseSharingViolation;
        text_ = "sharing violation " + path.string();
        return false;
    }
    return fail(error, "open");
}

bool StoreFile::readAt(int64_t offset, void* data, size_t size) {
    const iovec part{data, size};
    return readvAt(offset, &part, 1);
}

bool StoreFile::readvAt(int64_t offset, const struct iovec* parts, int count) {
    if (offset < 0) return fail(EINVAL, "read");
    if (!file_) return fail(EBADF, "read");
    return done(file_->read(offset, parts, count), "read");
}

bool StoreFile::writeAt(int64_t offset, const void* data, size_t size) {
    // iovec has only a non-const base pointer, shared by reads and writes; the write path only
    // reads through it.
    const iovec part{const_cast<void*>(data), size};
    return writevAt(offset, &part, 1);
}

bool StoreFile::writevAt(int64_t offset, const struct iovec* parts, int count) {
    if (offset < 0) return fail(EINVAL, "write");
    if (!file_) return fail(EBADF, "write");
    return done(file_->write(offset, parts, count), "write");
}

int64_t StoreFile::size() {
    // The comma records the failure, then yields -1 in place of fail()'s false, which would read
    // as a size of 0.
    if (!file_) return fail(EBADF, "size of"), -1;
    int64_t n = -1;
    if (!done(file_->size(n), "size of")) return -1;
    return n;
}

bool StoreFile::setSize(int64_t size) {
    if (!file_) return fail(EBADF, "resize");
    return done(file_->setSize(size), "resize");
}

bool StoreFile::allocate(int64_t offset, int64_t length) {
    if (!file_) return fail(EBADF, "allocate");
    return done(file_->allocate(offset, length), "allocate");
}

bool StoreFile::sync() {
    if (!file_) return fail(EBADF, "sync");
    return done(file_->sync(), "sync");
}

bool StoreFile::lockAll() {
    if (!file_) return fail(EBADF, "lock");
    return done(file_->lockAll(), "lock");
}

void StoreFile::unlockAll() {
    if (file_) file_->unlockAll();
}

// The first 16 open files go to the layer as one batch; further ones are synced singly during the
// loop, before that batch. With 20 open files, numbers 17 to 20 are flushed first, so a failure
// among them is the one returned.
StoreFile* StoreFile::syncAll(StoreFile* const* files, size_t count) {
    constexpr size_t kMost = 16;
    LayerFile* open[kMost];
    StoreFile* owners[kMost];
    int results[kMost];
    size_t n = 0;
    StoreFile* failed = nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (!files[i]->file_) continue;
        if (n < kMost) {
            owners[n] = files[i];
            open[n++] = files[i]->file_.get();
        } else if (!files[i]->sync() && !failed) {
            failed = files[i];
        }
    }
    CurrentFileLayer().syncAll(open, results, n);
    // done() stands before the test of failed so that every failing file records its own cause,
    // not just the one returned.
    for (size_t i = 0; i < n; ++i)
        if (!owners[i]->done(results[i], "sync") && !failed) failed = owners[i];
    return failed;
}

}  // namespace oku::store
