#include "backup/disc/IsoImageFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "backup/disc/IsoLayout.h"
#include "backup/disc/IsoSectorSource.h"

namespace oku::disc {

bool writeImageFile(IsoSession& s, uint32_t startSector, const std::filesystem::path& path,
                    std::string* error) {
    auto fail = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    s.startSector = startSector;
    if (!IsoWriteMetadata(s)) return fail("the image is not built");
    IsoSectorSource source(s);

    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return fail(path.string() + ": " + std::strerror(errno));
    const uint32_t kBatch = 16 * kIsoChunkSectors;  // 1 MiB
    std::vector<uint8_t> buf(size_t{kBatch} * kIsoSectorSize);
    uint64_t total = source.totalSectors();
    bool ok = true;
    std::string text;
    for (uint64_t at = 0; ok && at < total;) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBatch, total - at));
        if (!source.read(at, n, buf.data())) {
            ok = false;
            text = source.errorText();
            break;
        }
        size_t bytes = size_t{n} * kIsoSectorSize;
        off_t pos = static_cast<off_t>((uint64_t{startSector} + at) * kIsoSectorSize);
        for (size_t done = 0; done < bytes;) {
            ssize_t w = ::pwrite(fd, buf.data() + done, bytes - done, pos + static_cast<off_t>(done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                text = path.string() + ": " + std::strerror(w < 0 ? errno : ENOSPC);
                break;
            }
            done += static_cast<size_t>(w);
        }
        at += n;
    }
    off_t end = static_cast<off_t>((uint64_t{startSector} + total) * kIsoSectorSize);
    if (ok && ::ftruncate(fd, end) != 0) {
        ok = false;
        text = path.string() + ": " + std::strerror(errno);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        text = path.string() + ": " + std::strerror(errno);
    }
    return ok || fail(text);
}

}  // namespace oku::disc
