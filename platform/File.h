// Files by descriptor: an owning descriptor with whole reads and writes at an offset (EINTR and short
// transfers handled), opens by purpose, status, locks and removal. Whole files are replaced through
// platform/AtomicFile.h (writeFileAtomic below for a file in memory).
#pragma once

#include <sys/types.h>
#include <cerrno>
#include <sys/uio.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace oku {

// errno of File::openRegular for a path that is no regular file (a FIFO, device, socket, folder).
inline constexpr int kNotRegularFile = EMEDIUMTYPE;
// strerror(err), except "not a regular file" for kNotRegularFile.
std::string fileErrorText(int err);

// What a path names or an open file is.
struct FileStatus {
    enum class Kind { kRegular, kFolder, kCharDevice, kOther };
    Kind kind = Kind::kOther;
    int64_t size = 0;
    unsigned mode = 0;  // permission bits (07777)
    unsigned owner = 0;
    int64_t modified = 0;  // seconds since 1970
    bool regular() const { return kind == Kind::kRegular; }
    bool ownedByMe() const;  // by this process's effective user
};

enum class Links { kFollow, kRefuse };
enum class Access { kRead, kReadWrite };

// How File::openWith opens a file.
struct OpenOptions {
    Access access = Access::kRead;
    bool create = false;        // a missing file is made (with the mode given)
    bool noAccessTime = false;  // reads leave the access time alone where permitted (not for files of
                                // another user: those are opened plainly)
};

class File {
public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    ~File() { close(); }
    File(File&& o) noexcept : fd_(o.release()) {}
    File& operator=(File&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // open(2) with O_CLOEXEC added; an invalid File on failure (errno kept). For the platform layer and
    // file layers built on it; everyone else opens by purpose below.
    static File open(const std::filesystem::path& p, int flags, unsigned mode = 0644);
    // A data file to read: opened without waiting (a FIFO or device never blocks the caller) and
    // refused unless it is a regular file (errno = kNotRegularFile). `flags` adds to O_RDONLY.
    static File openRegular(const std::filesystem::path& p, int flags = 0);
    // The same; with Links::kRefuse a symbolic link is refused too (errno ELOOP).
    static File openRegular(const std::filesystem::path& p, Links links);
    // The same for `name` relative to the folder open as `dirFd` (openat(2)). With O_NONBLOCK in
    // `flags` the descriptor stays non-blocking (no further system calls; reads of a regular file
    // never wait anyway).
    static File openRegularAt(int dirFd, const char* name, int flags = 0);
    // An existing file of any kind, read only.
    static File openRead(const std::filesystem::path& p);
    // A folder, held only to open files relative to it (openRegularAt); refused unless it is a folder.
    static File openFolder(const std::filesystem::path& p);
    // An existing file or a new empty one, read-write.
    static File openOrCreate(const std::filesystem::path& p, unsigned mode = 0644);
    // A new file that must not exist yet (O_CREAT | O_EXCL), opened read-write.
    static File createExclusive(const std::filesystem::path& p, unsigned mode = 0644);
    // A file emptied or made new, read-write.
    static File createEmpty(const std::filesystem::path& p, unsigned mode = 0644);
    // A device (terminal, drive): opened without waiting for it and never as a controlling terminal;
    // `exclusive` asks the driver for sole use (O_EXCL).
    static File openDevice(const std::filesystem::path& p, Access access, bool exclusive = false);
    // A file by options, no open(2) flags at the caller; invalid on failure (errno kept).
    static File openWith(const std::filesystem::path& p, const OpenOptions& options, unsigned mode = 0644);
    // A second descriptor of the same open file; invalid on failure (errno kept).
    static File duplicate(int fd);

    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    int fd() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset(int fd = -1);
    // Closes now; false when close(2) reported an error.
    bool close();

    // Reads until `size` bytes or the end of the file; the count read, or -1 on error.
    ssize_t readSomeAt(int64_t offset, void* data, size_t size) const;
    // Whole transfers: false on an error or (reads) when the file ends first (errno = 0 then).
    bool readAt(int64_t offset, void* data, size_t size) const;
    bool writeAt(int64_t offset, const void* data, size_t size) const;
    bool readvAt(int64_t offset, const struct iovec* parts, int count) const;
    bool writevAt(int64_t offset, const struct iovec* parts, int count) const;
    // Sequential whole writes at the current position (pipes, sockets, devices).
    bool writeAll(const void* data, size_t size) const;

    int64_t size() const;  // -1 on failure
    std::optional<FileStatus> status() const;
    bool setMode(unsigned mode) const;  // exactly these permission bits
    bool truncate(int64_t size) const;
    bool sync() const;      // fsync
    bool syncData() const;  // fdatasync
    // Starts writing the range's changed data to the disk and returns at once; promises nothing (a
    // later sync does), only makes that sync shorter.
    bool startWriteback(int64_t offset, int64_t length) const;
    // An exclusive lock on the whole open file, held until the descriptor closes; false at once when
    // another open file holds it.
    bool tryLock() const;
    // Reserves real blocks for [offset, offset + length), growing the file to its end when shorter;
    // false with errno set.
    bool allocate(int64_t offset, int64_t length) const;

    // Byte-range locks of this open file (not of the process: other open files of the same file
    // conflict with them, in this process too), released when it closes. `length` 0 reaches past any
    // end. A shared lock conflicts only with exclusive ones.
    enum class RangeLock { kShared, kExclusive };
    // Takes the lock at once (false when another open file holds a conflicting one) or, with `wait`,
    // once it is free. False with errno set.
    bool lockRange(int64_t offset, int64_t length, RangeLock kind, bool wait = false) const;
    bool unlockRange(int64_t offset, int64_t length) const;
    // True when another open file holds any lock on a byte of the range.
    bool rangeLockedByOthers(int64_t offset, int64_t length) const;

private:
    bool transferV(int64_t offset, const struct iovec* parts, int count, bool write) const;
    int fd_ = -1;
};

// What a path names, links followed; nullopt (errno kept) when it cannot be told.
std::optional<FileStatus> fileStatus(const std::filesystem::path& p);
// Removes a file (not a folder); false with errno kept, ENOENT included.
bool removeFile(const std::filesystem::path& p);
bool renameFile(const std::filesystem::path& from, const std::filesystem::path& to);
// Switches a descriptor (file, pipe, socket, terminal) between blocking and non-blocking use.
bool setBlocking(int fd, bool blocking);

// Writes a whole file through a temporary file beside it, fsync and rename (then the folder is
// synced). The old file stays whole if anything fails. False on any failure.
bool writeFileAtomic(const std::filesystem::path& p, std::span<const uint8_t> bytes, unsigned mode = 0644);
// A whole regular file of at most maxBytes; nullopt when missing, unreadable, not a regular file
// (errno = kNotRegularFile) or larger.
std::optional<std::vector<uint8_t>> readWholeFile(const std::filesystem::path& p, size_t maxBytes = 64u << 20);

}  // namespace oku
