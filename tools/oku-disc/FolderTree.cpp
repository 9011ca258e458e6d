#include "tools/oku-disc/FolderTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "backup/disc/IsoNames.h"

namespace fs = std::filesystem;
using namespace oku::disc;

namespace oku::tools {
namespace {

void leaveOut(TreeCounts& counts, const fs::path& p, const char* why, const fs::path& other = {}) {
    std::fprintf(stderr, "oku-disc: %s: left out, %s%s\n", p.c_str(), why, other.c_str());
    ++counts.leftOut;
}

struct Entry {
    std::string name;
    unsigned char type;  // d_type; DT_UNKNOWN when the file system does not say
};

// Walks the tree through one open descriptor per folder: names are read with getdents64 into one
// buffer and each entry is looked at relative to its folder, so no whole path is looked up per file.
class TreeScan {
public:
    TreeScan(IsoImage& s, TreeCounts& counts) : s_(s), counts_(counts), buf_(64 * 1024) {}

    bool add(IsoFolderEntry& folder, int dirFd, const std::string& dirPath) {
        std::vector<Entry> entries;
        if (!list(dirFd, entries)) {
            std::fprintf(stderr, "oku-disc: %s: %s\n", dirPath.c_str(), std::strerror(errno));
            return false;
        }
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });
        std::string p = dirPath;
        if (p.empty() || p.back() != '/') p += '/';
        const size_t base = p.size();
        for (const Entry& entry : entries) {
            p.resize(base);
            p += entry.name;
            if (!addEntry(folder, dirFd, entry, p)) return false;
        }
        return true;
    }

private:
    bool list(int dirFd, std::vector<Entry>& out) {
        for (;;) {
            const long n = ::syscall(SYS_getdents64, dirFd, buf_.data(), buf_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            for (long at = 0; at < n;) {
                const auto* d = reinterpret_cast<const struct dirent64*>(buf_.data() + at);
                at += d->d_reclen;
                const char* name = d->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
                out.push_back({name, d->d_type});
            }
        }
    }

    bool addEntry(IsoFolderEntry& folder, int dirFd, const Entry& entry, const std::string& path) {
        const char* name = entry.name.c_str();
        unsigned char type = entry.type;
        struct stat st {};
        if (type == DT_UNKNOWN) {
            type = ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ? DT_UNKNOWN
                   : S_ISDIR(st.st_mode)                               ? DT_DIR
                   : S_ISREG(st.st_mode)                               ? DT_REG
                   : S_ISLNK(st.st_mode)                               ? DT_LNK
                                                                       : DT_UNKNOWN;
        }
        // A link counts as what it leads to when that is a file; a link to a folder is not followed.
        const bool isFile = (type == DT_REG || type == DT_LNK) && ::fstatat(dirFd, name, &st, 0) == 0 &&
                            S_ISREG(st.st_mode);
        const auto name16 = utf8ToUtf16(entry.name);
        if (type == DT_DIR) {
            const fs::path p(path);
            if (folder.depth >= kIsoMaxDepth) {
                std::fprintf(stderr,
                             "oku-disc: %s: folders nested deeper than %u levels cannot be written (the "
                             "disc could not take a further session)\n",
                             p.c_str(), kIsoMaxDepth);
                return false;
            }
            if (IsoFileEntry* e = findEntry(folder, name16, true); e && !e->isFolder()) {
                leaveOut(counts_, p, "a file of that name is on the disc");
                return true;
            }
            IsoFolderEntry* sub = addFolder(s_, folder, name16);
            if (!sub) {
                std::fprintf(stderr, "oku-disc: %s: cannot be added as a folder (too many folders)\n",
                             p.c_str());
                return false;
            }
            // A folder of an earlier session takes the new content; one this tree made for another
            // folder of the disk does not.
            auto [it, made] = counts_.made.emplace(sub, p);
            if (!made && it->second != p) {
                leaveOut(counts_, p, "its name equals ", it->second);
                return true;
            }
            if (made) ++counts_.folders;
            const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                std::fprintf(stderr, "oku-disc: %s: %s\n", p.c_str(), std::strerror(errno));
                return false;
            }
            const bool ok = add(*sub, fd, path);
            ::close(fd);
            return ok;
        }
        if (type == DT_REG || isFile) {
            if (IsoFileEntry* e = findEntry(folder, name16, false); e && e->isFolder()) {
                leaveOut(counts_, path, "a folder of that name is on the disc");
                return true;
            }
            // A file gone or changed into something else since it was listed cannot be added.
            IsoFileEntry* e =
                isFile ? addDiskFile(s_, folder, path, static_cast<uint64_t>(st.st_size), st.st_mtime) : nullptr;
            if (!e) {
                std::fprintf(stderr,
                             "oku-disc: %s: cannot be added (4 GiB or more, gone, or too many files)\n",
                             path.c_str());
                return false;
            }
            if (e->diskPath.native() != path) {
                if (e->imported)
                    std::fprintf(stderr, "oku-disc: %s: not written, an earlier session holds that name\n",
                                 path.c_str());
                else
                    leaveOut(counts_, path, "its name equals ", e->diskPath);
                return true;
            }
            ++counts_.files;
            return true;
        }
        leaveOut(counts_, path, "not a regular file or folder");
        return true;
    }

    IsoImage& s_;
    TreeCounts& counts_;
    std::vector<char> buf_;
};

}  // namespace

bool addFolderTree(IsoImage& s, IsoFolderEntry& folder, const fs::path& dir, TreeCounts& counts) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "oku-disc: %s: %s\n", dir.c_str(), std::strerror(errno));
        return false;
    }
    TreeScan scan(s, counts);
    const bool ok = scan.add(folder, fd, dir.native());
    ::close(fd);
    return ok;
}

int leftOutStatus(const TreeCounts& counts) {
    if (counts.leftOut == 0) return 0;
    std::fprintf(stderr, "oku-disc: %zu entries left out\n", counts.leftOut);
    return 3;
}

}  // namespace oku::tools
