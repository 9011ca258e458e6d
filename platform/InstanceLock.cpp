/*
 * Gives a name to one holder at a time through a non-blocking exclusive flock on a file in the
 * runtime folder. acquire keeps the open descriptor as its record of ownership, acquireWait
 * repeats acquire until a deadline, and release or destruction gives the lock up. The lock file is
 * left in place.
 */
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace oku {

InstanceLock::~InstanceLock() {
    release();
}

bool InstanceLock::acquire(const std::string& name) {
    if (fd_ >= 0) return true;
    std::string safe;
    // The name must stay a single path component: "a/b" locks "a_b.lock", the same file as "a_b".
    for (char c : name) safe.push_back((c == '/' || c == '\\' || c == '\0') ? '_' : c);
    auto path = runtimeDir() / (safe + ".lock");
    // A link planted in place of the lock file is not followed; only a regular file locks.
    File f = File::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600);
    struct stat st {};
    if (!f || ::fstat(f.fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
        OKU_LOG_WARN("platform", "lock file %s cannot be used: %s", path.c_str(),
                     f ? "not a regular file" : std::strerror(errno));
        return false;
    }
    if (::flock(f.fd(), LOCK_EX | LOCK_NB) != 0) return false;
    fd_ = f.release();
    return true;
}

bool InstanceLock::acquireWait(const std::string& name, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The first attempt comes before the deadline check, so a timeout of 0 still tries once.
    while (!acquire(name)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void InstanceLock::release() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace oku
