/*
 * Keeps one window handle as four little-endian bytes in the runtime folder, so that separate
 * processes can agree on which window is active. Every failed check while reading ends in 0, the
 * same answer as for no record, so callers have a single case to handle.
 */
#include "libs/display/ActiveWindow.h"

#include <cerrno>
#include <cstring>

#include "platform/Bytes.h"
#include "platform/Endpoint.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace oku::display {
namespace {

fs::path recordPath() {
    return runtimeDir() / "display-active";
}

}  // namespace

uint32_t readActiveWindow() {
    const File f = File::openRegular(recordPath(), Links::kRefuse);
    uint8_t b[4] = {};
    // Only a plain file of our own, exactly 4 bytes, counts.
    const auto st = f ? f.status() : std::nullopt;
    const bool ok = st && st->ownedByMe() && st->size == 4 && f.readAt(0, b, 4);
    if (!ok) {
        OKU_LOG_DEBUG("display", "active window record ignored");
        return 0;
    }
    return bytes::loadLe32(b);
}

bool writeActiveWindow(uint32_t handle) {
    uint8_t b[4];
    bytes::storeLe32(b, handle);
    if (writeFileAtomic(recordPath(), b, 0600)) return true;
    OKU_LOG_WARN("display", "cannot record the active window in %s: %s", recordPath().c_str(),
                 std::strerror(errno));
    return false;
}

bool windowExists(uint32_t handle) {
    // 0 means no record, so it is refused before Endpoint is asked.
    return handle != 0 && Endpoint::exists(handle);
}

}  // namespace oku::display
