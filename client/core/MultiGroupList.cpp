#include "client/core/MultiGroupList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "client/core/SettingsPasswords.h"

namespace oku {
namespace {
bool readAt(int fd, void* out, size_t n, off_t at) {
    auto* p = static_cast<char*>(out);
    while (n) {
        ssize_t r = ::pread(fd, p, n, at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        at += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}
}  // namespace

int LoadMultiGroupList(const std::filesystem::path& path, std::vector<MultiConnectGroup>& groups,
                       const FieldCipher* cipher) {
    groups.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing list is made empty; an existing one is never written.
        if (errno == ENOENT) {
            int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (created >= 0) ::close(created);
        }
        return 1;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        size_t count =
            std::min<size_t>(static_cast<size_t>(st.st_size) / sizeof(MultiConnectGroup), kMaxMultiGroups);
        groups.resize(count);
        for (size_t i = 0; i < count; ++i) {
            if (!readAt(fd, &groups[i], sizeof groups[i],
                        static_cast<off_t>(i * sizeof(MultiConnectGroup)))) {
                groups.resize(i);  // the file shrank while being read
                break;
            }
            RevealPasswords(groups[i].block, cipher);
        }
    }
    ::close(fd);
    return 1;
}

}  // namespace oku
