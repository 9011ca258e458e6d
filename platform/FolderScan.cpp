/*
 * Lists a folder through one descriptor that the object owns and closes. openFolder obtains it,
 * list drains the kernel's directory records into pairs of name and type, and status fetches size
 * and time for one name relative to it. Listing moves the descriptor's own read position and
 * nothing here rewinds it, so a full listing is taken once per open.
 */
#include "platform/FolderScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace oku {

FolderScan& FolderScan::operator=(FolderScan&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        // The source is left at -1, so its destructor does not close the descriptor taken over
        // here.
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FolderScan::~FolderScan() {
    if (fd_ >= 0) ::close(fd_);
}

FolderScan FolderScan::openFolder(const std::string& path, Links links) {
    FolderScan scan;
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (links == Links::kRefuse ? O_NOFOLLOW : 0);
    scan.fd_ = ::open(path.c_str(), flags);
    return scan;
}

bool FolderScan::list(std::vector<char>& buf, std::vector<std::pair<std::string, Type>>& out) const {
    if (buf.size() < 4096) buf.resize(64 * 1024);
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd_, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (long at = 0; at < n;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buf.data() + at);
            // Records differ in length. The step comes before the skip of "." and "..", or the
            // loop would stay on that record.
            at += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            const Type type = d->d_type == DT_DIR   ? Type::kFolder
                              : d->d_type == DT_REG ? Type::kFile
                              : d->d_type == DT_LNK ? Type::kLink
                              : d->d_type == DT_UNKNOWN ? Type::kUnknown
                                                        : Type::kOther;
            out.emplace_back(name, type);
        }
    }
}

bool FolderScan::status(const char* name, bool follow, Entry& out) const {
    struct stat st {};
    // Following a link whose target is gone fails; without following, the link itself is described
    // as kLink.
    if (::fstatat(fd_, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return false;
    out.type = S_ISDIR(st.st_mode)   ? Type::kFolder
               : S_ISREG(st.st_mode) ? Type::kFile
               : S_ISLNK(st.st_mode) ? Type::kLink
                                     : Type::kOther;
    out.size = static_cast<uint64_t>(st.st_size);
    out.modified = st.st_mtime;
    return true;
}

}  // namespace oku
