#include "backup/disc/IsoImageFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "backup/disc/IsoLayout.h"
#include "backup/disc/IsoSectorSource.h"
#include "platform/AtomicFile.h"
#include "platform/File.h"

namespace fs = std::filesystem;

namespace oku::disc {
namespace {

// Sectors that go through memory (metadata, callback files, copies between file systems) move in
// batches that stay in the processor's cache.
constexpr size_t kBatchBytes = 4 * kIsoChunkBytes;  // 256 KiB
// Disk files of at least this size go across in the kernel: every one, since even a file of a few
// bytes costs one call that way against a read and a share of a write through the batches.
constexpr size_t kDirectBytes = 1;

std::string failure(const fs::path& p) {
    return p.string() + ": " + std::strerror(errno);
}

// The first `bytes` of `from` into `to`; blocks of zeros stay holes, as in a medium file.
bool copyPrefix(const oku::File& from, const oku::File& to, int64_t bytes, std::vector<uint8_t>& buf) {
    for (int64_t at = 0; at < bytes;) {
        size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), bytes - at));
        if (!from.readAt(at, buf.data(), n)) return false;
        bool zeros = std::all_of(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(n),
                                 [](uint8_t b) { return b == 0; });
        if (!zeros && !to.writeAt(at, buf.data(), n)) return false;
        at += static_cast<int64_t>(n);
    }
    return true;
}

// `bytes` from `in` at `inAt` to `out` at `outAt` with copy_file_range; a source that ends early ends
// the copy. False with errno set when the call fails; `copied` tells how far it got.
bool copyRange(int in, int64_t inAt, int out, int64_t outAt, uint64_t bytes, int64_t& copied) {
    off_t from = inAt, to = outAt;
    copied = 0;
    while (static_cast<uint64_t>(copied) < bytes) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(bytes - static_cast<uint64_t>(copied), 1u << 30));
        const ssize_t n = ::copy_file_range(in, &from, out, &to, chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        copied += n;
    }
    return true;
}

}  // namespace

bool writeImageFile(IsoImage& s, uint32_t startSector, const fs::path& path, std::string* error) {
    auto fail = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    s.startSector = startSector;
    if (!makeMetadata(s)) return fail("the image is not built");
    IsoSectorSource source(s);

    // The image is made in a new file and renamed over `path` once whole, so that a failure leaves
    // no part of it behind and an older file as it was.
    oku::AtomicFile image;
    if (!image.open(path, 0644)) return fail(failure(path));
    const oku::File& file = image.file();
    auto discard = [&](std::string text) {
        image.abandon();
        return fail(std::move(text));
    };
    std::vector<uint8_t> buf(kBatchBytes);
    const auto sessionStart = static_cast<int64_t>(uint64_t{startSector} * kIsoSectorSize);
    if (const auto st = oku::fileStatus(path)) {
        image.setMode(st->mode);
        if (sessionStart > 0) {
            // An earlier session before this one's start stays.
            oku::File old = oku::File::openRead(path);
            if (!old) return discard(failure(path));
            int64_t keep = std::min<int64_t>(old.size(), sessionStart);
            if (!copyPrefix(old, file, keep, buf)) return discard(failure(path));
        }
    } else if (errno != ENOENT) {
        return discard(failure(path));
    }

    const uint32_t batch = kBatchBytes / kIsoSectorSize;
    const uint64_t total = source.totalSectors();
    bool direct = true;  // until the file systems refuse copy_file_range
    for (uint64_t at = 0; at < total;) {
        IsoSectorSource::DiskRun run;
        auto pos = sessionStart + static_cast<int64_t>(at * kIsoSectorSize);
        if (direct && source.diskRun(at, kDirectBytes, run)) {
            // A disk file's bytes go across in the kernel; the zeros after its end are the new file's
            // hole. A file that shrank since it was added leaves more hole, as the reading path would.
            int64_t copied = 0;
            if (!copyRange(run.fd, run.offset, file.fd(), pos, run.bytes, copied)) {
                if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
                    errno != EBADF)
                    return discard(failure(path));
                direct = false;  // through the buffer from here on (the bytes copied stay)
                at += static_cast<uint64_t>(copied) / kIsoSectorSize;
                continue;
            }
            at += run.sectors;
            continue;
        }
        uint64_t plain = direct ? source.sectorsBeforeDiskRun(at, kDirectBytes) : total - at;
        uint32_t n = static_cast<uint32_t>(std::clamp<uint64_t>(plain, 1, std::min<uint64_t>(batch, total - at)));
        if (!source.read(at, n, buf.data())) return discard(source.errorText());
        if (!file.writeAt(pos, buf.data(), size_t{n} * kIsoSectorSize)) return discard(failure(path));
        at += n;
    }
    if (!file.truncate(sessionStart + static_cast<int64_t>(total * kIsoSectorSize)) || !image.commit())
        return discard(failure(path));
    return true;
}

}  // namespace oku::disc
