#include "backup/disc/IsoImageFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "backup/disc/IsoLayout.h"
#include "backup/disc/IsoSectorSource.h"
#include "platform/File.h"

namespace oku::disc {

bool writeImageFile(IsoImage& s, uint32_t startSector, const std::filesystem::path& path,
                    std::string* error) {
    auto fail = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    s.startSector = startSector;
    if (!makeMetadata(s)) return fail("the image is not built");
    IsoSectorSource source(s);

    oku::File file = oku::File::open(path, O_WRONLY | O_CREAT, 0644);
    if (!file) return fail(path.string() + ": " + std::strerror(errno));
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
        auto pos = static_cast<int64_t>((uint64_t{startSector} + at) * kIsoSectorSize);
        if (!file.writeAt(pos, buf.data(), bytes)) {
            ok = false;
            text = path.string() + ": " + std::strerror(errno);
        }
        at += n;
    }
    auto end = static_cast<int64_t>((uint64_t{startSector} + total) * kIsoSectorSize);
    if (ok && !file.truncate(end)) {
        ok = false;
        text = path.string() + ": " + std::strerror(errno);
    }
    if (!file.close() && ok) {
        ok = false;
        text = path.string() + ": " + std::strerror(errno);
    }
    return ok || fail(text);
}

}  // namespace oku::disc
