/*
 * Wraps Linux file descriptors in an owning File and adds a few path helpers. The open functions
 * build on two retrying openers, one general and one that accepts regular files only. The transfer
 * functions carry on after interruptions and short counts until everything is moved or an error or
 * end of file stops them. Failures are reported by the return value, mostly with errno holding the
 * cause, so code between a failing call and its return must preserve errno.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace oku {

// kNotRegularFile is this module's own code, set by openRegularAt, so it is handled before
// strerror.
std::string fileErrorText(int err) {
    if (err == kNotRegularFile) return "not a regular file";
    return std::strerror(err);
}

namespace {

FileStatus statusOf(const struct stat& st) {
    FileStatus s;
    s.kind = S_ISREG(st.st_mode)   ? FileStatus::Kind::kRegular
             : S_ISDIR(st.st_mode) ? FileStatus::Kind::kFolder
             : S_ISCHR(st.st_mode) ? FileStatus::Kind::kCharDevice
                                   : FileStatus::Kind::kOther;
    s.size = st.st_size;
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type already
    // stored in kind.
    s.mode = st.st_mode & 07777;
    s.owner = st.st_uid;
    s.modified = st.st_mtime;
    return s;
}

}  // namespace

bool FileStatus::ownedByMe() const {
    return owner == ::geteuid();
}

// On failure the File holds a negative descriptor and errno tells why; openWith depends on that.
File File::open(const std::filesystem::path& p, int flags, unsigned mode) {
    int fd;
    do {
        fd = ::open(p.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return File(fd);
}

File File::openRegular(const std::filesystem::path& p, int flags) {
    return openRegularAt(AT_FDCWD, p.c_str(), flags);
}

File File::openRegularAt(int dirFd, const char* name, int flags) {
    int fd;
    do {
        // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The type is then
        // checked on the descriptor rather than the path, so the file checked is the file opened.
        fd = ::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
    } while (fd < 0 && errno == EINTR);
    File f(fd);
    if (!f) return f;
    struct stat st {};
    if (::fstat(f.fd(), &st) != 0) {
        // Saved because closing the descriptor in reset may overwrite errno.
        const int err = errno;
        f.reset();
        errno = err;
        return f;
    }
    if (!S_ISREG(st.st_mode)) {
        f.reset();
        errno = kNotRegularFile;
        return f;
    }
    // O_NONBLOCK was needed only for the open, so it is taken off again unless the caller asked
    // for it.
    if (!(flags & O_NONBLOCK)) setBlocking(f.fd(), true);
    return f;
}

File File::openRegular(const std::filesystem::path& p, Links links) {
    // O_NOFOLLOW refuses a link only as the last part of the path; links in the folders above are
    // still followed.
    return openRegular(p, links == Links::kRefuse ? O_NOFOLLOW : 0);
}

File File::openRead(const std::filesystem::path& p) {
    return open(p, O_RDONLY);
}

File File::openFolder(const std::filesystem::path& p) {
    // An O_PATH descriptor cannot be read from; it serves as a starting point for calls such as
    // openat.
    return open(p, O_PATH | O_DIRECTORY);
}

File File::openOrCreate(const std::filesystem::path& p, unsigned mode) {
    return open(p, O_RDWR | O_CREAT, mode);
}

File File::openWith(const std::filesystem::path& p, const OpenOptions& options, unsigned mode) {
    int flags = options.access == Access::kRead ? O_RDONLY : O_RDWR;
    if (options.create) flags |= O_CREAT;
    if (options.noAccessTime) {
        File f = open(p, flags | O_NOATIME, mode);
        // Only EPERM leads to the second open without O_NOATIME; other errors, such as a missing
        // file, are returned as they are.
        if (f || errno != EPERM) return f;  // EPERM: a file of another user
    }
    return open(p, flags, mode);
}

File File::createExclusive(const std::filesystem::path& p, unsigned mode) {
    return open(p, O_RDWR | O_CREAT | O_EXCL, mode);
}

File File::createEmpty(const std::filesystem::path& p, unsigned mode) {
    return open(p, O_RDWR | O_CREAT | O_TRUNC, mode);
}

File File::openDevice(const std::filesystem::path& p, Access access, bool exclusive) {
    const int how = access == Access::kReadWrite ? O_RDWR : O_RDONLY;
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal. The descriptor
    // stays non-blocking after the open.
    return open(p, how | O_NOCTTY | O_NONBLOCK | (exclusive ? O_EXCL : 0));
}

// The copy is closed separately but shares the file position, status flags and locks of the
// original.
File File::duplicate(int fd) {
    return File(fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

void File::reset(int fd) {
    // Passing the descriptor already held keeps it open instead of closing what is about to be
    // stored.
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

bool File::close() {
    if (fd_ < 0) return true;
    int r = ::close(fd_);
    fd_ = -1;
    // Linux has released the descriptor even when close reports EINTR. It is not retried, since
    // another thread may already have been given the same number.
    return r == 0 || errno == EINTR;
}

// Returns fewer bytes than asked only at end of file: 100 bytes asked at offset 40 of a 100-byte
// file give 60. An error gives -1 even if some bytes were read before it.
ssize_t File::readSomeAt(int64_t offset, void* data, size_t size) const {
    auto* p = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd_, p + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool File::readAt(int64_t offset, void* data, size_t size) const {
    ssize_t n = readSomeAt(offset, data, size);
    // errno 0 lets the caller tell a file that ended early from a read error.
    if (n >= 0 && static_cast<size_t>(n) != size) errno = 0;
    return n >= 0 && static_cast<size_t>(n) == size;
}

bool File::writeAt(int64_t offset, const void* data, size_t size) const {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd_, p + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that moves nothing sets no errno, so one is supplied; it also ends the loop,
            // which would otherwise never advance.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes at the descriptor's current position and moves it, unlike writeAt, which leaves it alone.
bool File::writeAll(const void* data, size_t size) const {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd_, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool File::transferV(int64_t offset, const struct iovec* parts, int count, bool write) const {
    // Most calls finish in one system call; a short transfer continues from where it stopped.
    std::vector<struct iovec> rest(parts, parts + count);
    size_t first = 0;
    int64_t at = offset;
    while (first < rest.size()) {
        ssize_t n = write ? ::pwritev(fd_, rest.data() + first, static_cast<int>(rest.size() - first), at)
                          : ::preadv(fd_, rest.data() + first, static_cast<int>(rest.size() - first), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // As in readAt, a read that meets the end of the file fails with errno 0.
            if (n == 0) errno = write ? ENOSPC : 0;
            return false;
        }
        at += n;
        // Finished parts are skipped and the one cut short is trimmed. With parts of 100 and 50
        // bytes and 120 moved, the first is passed over and the second starts 20 bytes in with 30
        // left. The trimming is done on the copy, so the caller's array is unchanged.
        auto left = static_cast<size_t>(n);
        while (first < rest.size() && left >= rest[first].iov_len) left -= rest[first++].iov_len;
        if (first < rest.size()) {
            rest[first].iov_base = static_cast<uint8_t*>(rest[first].iov_base) + left;
            rest[first].iov_len -= left;
        }
    }
    return true;
}

bool File::readvAt(int64_t offset, const struct iovec* parts, int count) const {
    return transferV(offset, parts, count, false);
}

bool File::writevAt(int64_t offset, const struct iovec* parts, int count) const {
    return transferV(offset, parts, count, true);
}

int64_t File::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

std::optional<FileStatus> File::status() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    return statusOf(st);
}

bool File::setMode(unsigned mode) const {
    return ::fchmod(fd_, mode & 07777) == 0;
}

// The lock belongs to the open file description: a second open of the same file conflicts even
// within this process, while a duplicate shares the lock.
bool File::tryLock() const {
    int r;
    do {
        r = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

// Only starts writing dirty pages; it neither waits for them nor writes metadata, so it does not
// replace sync.
bool File::startWriteback(int64_t offset, int64_t length) const {
    return ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length),
                             SYNC_FILE_RANGE_WRITE) == 0;
}

bool File::allocate(int64_t offset, int64_t length) const {
    int r;
    do {
        // posix_fallocate returns its error instead of setting errno, hence the different loop
        // test and the copy into errno below.
        r = ::posix_fallocate(fd_, static_cast<off_t>(offset), static_cast<off_t>(length));
    } while (r == EINTR);
    if (r != 0) errno = r;
    return r == 0;
}

namespace {

// Zeroing the struct matters: the F_OFD_ commands require l_pid to be 0. A length of 0 means up to
// the end of the file, however far it grows.
struct flock RangeOf(short type, int64_t offset, int64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    return fl;
}

}  // namespace

// These locks belong to the open file description, not the process, so two separate opens in one
// program exclude each other. A shared lock needs a descriptor open for reading, an exclusive one
// a descriptor open for writing.
bool File::lockRange(int64_t offset, int64_t length, RangeLock kind, bool wait) const {
    struct flock fl = RangeOf(kind == RangeLock::kShared ? F_RDLCK : F_WRLCK, offset, length);
    for (;;) {
        if (::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool File::unlockRange(int64_t offset, int64_t length) const {
    struct flock fl = RangeOf(F_UNLCK, offset, length);
    return ::fcntl(fd_, F_OFD_SETLK, &fl) == 0;
}

bool File::rangeLockedByOthers(int64_t offset, int64_t length) const {
    // Asks about an exclusive lock because that conflicts with shared and exclusive holders alike.
    // The kernel overwrites fl with a conflicting lock, or sets its type to F_UNLCK if there is
    // none; locks held through this description are not reported.
    struct flock fl = RangeOf(F_WRLCK, offset, length);
    if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

bool File::truncate(int64_t size) const {
    int r;
    do {
        r = ::ftruncate(fd_, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool File::sync() const { return ::fsync(fd_) == 0; }
// Leaves out metadata that is not needed to read the data back, such as the modification time.
bool File::syncData() const { return ::fdatasync(fd_) == 0; }

std::optional<FileStatus> fileStatus(const std::filesystem::path& p) {
    struct stat st {};
    // Follows links, so the status is that of the target.
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return statusOf(st);
}

bool removeFile(const std::filesystem::path& p) {
    return ::unlink(p.c_str()) == 0;
}

bool renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Replaces an existing target in one step; both paths must be on the same file system.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool setBlocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    const int want = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    // The second call is skipped when the mode is already right. The flag is shared with
    // duplicates of the descriptor, so they change too.
    return want == flags || ::fcntl(fd, F_SETFL, want) == 0;
}

std::optional<std::vector<uint8_t>> readWholeFile(const std::filesystem::path& p, size_t maxBytes) {
    File f = File::openRegular(p);
    if (!f) return std::nullopt;
    int64_t size = f.size();
    // Checked before the buffer is allocated, so an oversized file costs no memory. Bytes added
    // after this point are not read.
    if (size < 0 || static_cast<uint64_t>(size) > maxBytes) return std::nullopt;
    std::vector<uint8_t> out(static_cast<size_t>(size));
    ssize_t n = f.readSomeAt(0, out.data(), out.size());
    if (n < 0) return std::nullopt;
    out.resize(static_cast<size_t>(n));  // a file that shrank meanwhile gives what it held
    return out;
}

}  // namespace oku
