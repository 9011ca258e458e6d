#include "libs/display/ActiveWindow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Endpoint.h"
#include "platform/Paths.h"

namespace oku::display {
namespace {

fs::path recordPath() {
    return runtimeDir() / "display-active";
}

}  // namespace

uint32_t readActiveWindow() {
    const fs::path p = recordPath();
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    struct stat st {};
    uint8_t b[4] = {};
    // Only a plain file of our own, exactly 4 bytes, counts.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                    st.st_size == 4 && ::pread(fd, b, 4, 0) == 4;
    ::close(fd);
    if (!ok) return 0;
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

bool writeActiveWindow(uint32_t handle) {
    const uint8_t b[4] = {static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8),
                          static_cast<uint8_t>(handle >> 16), static_cast<uint8_t>(handle >> 24)};
    return writeFileAtomic(recordPath(), b, 0600);
}

bool windowExists(uint32_t handle) {
    return handle != 0 && Endpoint::exists(handle);
}

}  // namespace oku::display
