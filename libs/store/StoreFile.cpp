#include "libs/store/StoreFile.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace oku::store {
namespace {

// Sharing is kept with read locks on two bytes far beyond any store file's end: writers hold one on
// kWriterByte, holders that deny writing hold one on kDenyByte. Each side takes its own lock first and
// then looks for the other's, so two racing openers can both fail but never both succeed.
constexpr off_t kWriterByte = off_t(1) << 62;
constexpr off_t kDenyByte = kWriterByte + 1;

bool lockByte(int fd, off_t at, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when another open file holds a lock on the byte.
bool othersHold(int fd, off_t at) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

}  // namespace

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

bool StoreFile::fail(int err, const char* what) {
    cause_ = CauseOfErrno(err);
    if (cause_ == kCauseNone) cause_ = kCauseGeneric;
    text_ = std::string(what) + " " + path_.string() + ": " + (err ? std::strerror(err) : "unexpected end");
    return false;
}

// oku::File reports a read that met the end of the file with errno 0.
bool StoreFile::done(bool ok, const char* what) {
    if (ok) return true;
    if (!file_) return fail(EBADF, what);
    if (errno != 0) return fail(errno, what);
    cause_ = kCauseEndOfFile;
    text_ = "unexpected end of " + path_.string();
    return false;
}

bool StoreFile::open(const std::filesystem::path& path, Access access, Share share, Create create) {
    close();
    path_ = path;
    cause_ = kCauseNone;
    text_.clear();
    int flags = access == kRead ? O_RDONLY : O_RDWR;
    if (create != kOpenExisting) flags |= O_CREAT;  // kCreateAlways empties only once sharing allows it
    oku::File f = oku::File::open(path, flags | O_NOATIME, 0644);
    if (!f && errno == EPERM) f = oku::File::open(path, flags, 0644);  // another user's file
    if (!f) return fail(errno, "open");
    const int fd = f.fd();
    const bool writes = access == kReadWrite;
    const bool denies = share == kDenyWrite;
    bool ok =
        (!writes || lockByte(fd, kWriterByte, F_RDLCK)) && (!denies || lockByte(fd, kDenyByte, F_RDLCK));
    if (ok && writes && othersHold(fd, kDenyByte)) ok = false;
    if (ok && denies && othersHold(fd, kWriterByte)) ok = false;
    if (!ok) {
        cause_ = kCauseSharingViolation;
        text_ = "sharing violation " + path.string();
        return false;
    }
    if (create == kCreateAlways && !f.truncate(0)) return fail(errno, "truncate");
    file_ = std::move(f);
    return true;
}

bool StoreFile::readAt(int64_t offset, void* data, size_t size) {
    if (offset < 0) return fail(EINVAL, "read");
    return done(file_ && file_.readAt(offset, data, size), "read");
}

bool StoreFile::readvAt(int64_t offset, const struct iovec* parts, int count) {
    if (offset < 0) return fail(EINVAL, "read");
    return done(file_ && file_.readvAt(offset, parts, count), "read");
}

bool StoreFile::writeAt(int64_t offset, const void* data, size_t size) {
    if (offset < 0) return fail(EINVAL, "write");
    return done(file_ && file_.writeAt(offset, data, size), "write");
}

bool StoreFile::writevAt(int64_t offset, const struct iovec* parts, int count) {
    if (offset < 0) return fail(EINVAL, "write");
    return done(file_ && file_.writevAt(offset, parts, count), "write");
}

int64_t StoreFile::size() {
    const int64_t n = file_ ? file_.size() : -1;
    if (n < 0) done(false, "size of");
    return n;
}

bool StoreFile::setSize(int64_t size) {
    return done(file_ && file_.truncate(size), "resize");
}

bool StoreFile::allocate(int64_t offset, int64_t length) {
    if (!file_) return fail(EBADF, "allocate");
    const int err = ::posix_fallocate(file_.fd(), static_cast<off_t>(offset), static_cast<off_t>(length));
    return err == 0 || fail(err, "allocate");
}

bool StoreFile::sync() {
    return done(file_ && file_.syncData(), "sync");
}

}  // namespace oku::store
