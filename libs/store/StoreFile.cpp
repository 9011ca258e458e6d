#include "libs/store/StoreFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool StoreFile::open(const std::filesystem::path& path, Access access, Share share, Create create) {
    close();
    path_ = path;
    cause_ = kCauseNone;
    text_.clear();
    int flags = O_CLOEXEC | (access == kRead ? O_RDONLY : O_RDWR);
    if (create == kCreateIfMissing) flags |= O_CREAT;
    if (create == kCreateAlways) flags |= O_CREAT;  // emptied only once the sharing rules allow it
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) return fail(errno, "open");
    bool writes = access == kReadWrite;
    bool denies = share == kDenyWrite;
    bool ok =
        (!writes || lockByte(fd, kWriterByte, F_RDLCK)) && (!denies || lockByte(fd, kDenyByte, F_RDLCK));
    if (ok && writes && othersHold(fd, kDenyByte)) ok = false;
    if (ok && denies && othersHold(fd, kWriterByte)) ok = false;
    if (!ok) {
        ::close(fd);
        cause_ = kCauseSharingViolation;
        text_ = "sharing violation " + path.string();
        return false;
    }
    if (create == kCreateAlways && ::ftruncate(fd, 0) != 0) {
        int err = errno;
        ::close(fd);
        return fail(err, "truncate");
    }
    fd_ = fd;
    return true;
}

void StoreFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool StoreFile::readAt(int64_t offset, void* data, size_t size) {
    iovec part{data, size};
    return readvAt(offset, &part, 1);
}

bool StoreFile::readvAt(int64_t offset, const struct iovec* parts, int count) {
    return transfer(offset, parts, count, false);
}

bool StoreFile::writeAt(int64_t offset, const void* data, size_t size) {
    iovec part{const_cast<void*>(data), size};
    return writevAt(offset, &part, 1);
}

bool StoreFile::writevAt(int64_t offset, const struct iovec* parts, int count) {
    return transfer(offset, parts, count, true);
}

bool StoreFile::transfer(int64_t offset, const struct iovec* parts, int count, bool write) {
    const char* what = write ? "write" : "read";
    if (fd_ < 0) return fail(EBADF, what);
    if (offset < 0) return fail(EINVAL, what);
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += parts[i].iov_len;
    size_t done = 0;
    // The common case is one call; a short transfer continues part by part.
    while (done < total) {
        ssize_t n;
        const off_t at = static_cast<off_t>(offset + done);
        if (done == 0) {
            n = write ? ::pwritev(fd_, parts, count, at) : ::preadv(fd_, parts, count, at);
        } else {
            size_t skip = done;
            int i = 0;
            while (skip >= parts[i].iov_len) skip -= parts[i++].iov_len;
            uint8_t* base = static_cast<uint8_t*>(parts[i].iov_base) + skip;
            n = write ? ::pwrite(fd_, base, parts[i].iov_len - skip, at)
                      : ::pread(fd_, base, parts[i].iov_len - skip, at);
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno, what);
        if (n == 0 && write) return fail(ENOSPC, what);
        if (n == 0) {
            cause_ = kCauseEndOfFile;
            text_ = "unexpected end of " + path_.string();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

int64_t StoreFile::size() {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        fail(fd_ < 0 ? EBADF : errno, "size of");
        return -1;
    }
    return st.st_size;
}

bool StoreFile::setSize(int64_t size) {
    if (fd_ < 0) return fail(EBADF, "resize");
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return fail(errno, "resize");
    return true;
}

bool StoreFile::allocate(int64_t offset, int64_t length) {
    if (fd_ < 0) return fail(EBADF, "allocate");
    int err = ::posix_fallocate(fd_, static_cast<off_t>(offset), static_cast<off_t>(length));
    if (err != 0) return fail(err, "allocate");
    return true;
}

bool StoreFile::sync() {
    if (fd_ < 0) return fail(EBADF, "sync");
    if (::fdatasync(fd_) != 0) return fail(errno, "sync");
    return true;
}

}  // namespace oku::store
