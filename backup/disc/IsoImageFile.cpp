#include "backup/disc/IsoImageFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "backup/disc/IsoLayout.h"
#include "backup/disc/IsoSectorSource.h"
#include "platform/AtomicFile.h"
#include "platform/Executor.h"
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

// The file data is copied in runs of about this size, taken in turn by a few threads; each run's
// bytes are handed to the disk once written, so that the sync before the rename finds little left.
constexpr uint64_t kRunBytes = 4 << 20;
constexpr size_t kCopyThreads = 4;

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

// Copies ranges of a session's sectors into the image file through its own sector source, so that
// several copiers can work on one image side by side.
class SectorCopier {
public:
    SectorCopier(IsoImage& s, const oku::File& out, int64_t sessionStart, const fs::path& path)
        : source_(s), out_(out), sessionStart_(sessionStart), path_(path), buf_(kBatchBytes) {}

    // Sectors [from, to) of the session; false with error() set.
    bool copy(uint64_t from, uint64_t to) {
        const uint32_t batch = kBatchBytes / kIsoSectorSize;
        for (uint64_t at = from; at < to;) {
            IsoSectorSource::DiskRun run;
            const auto pos = sessionStart_ + static_cast<int64_t>(at * kIsoSectorSize);
            if (direct_ && source_.diskRun(at, kDirectBytes, run)) {
                // A disk file's bytes go across in the kernel; the zeros after its end are the new
                // file's hole. A file that shrank since it was added leaves more hole, as the reading
                // path would.
                run.sectors = std::min(run.sectors, to - at);
                run.bytes = std::min(run.bytes, run.sectors * kIsoSectorSize);
                int64_t copied = 0;
                if (!copyRange(run.fd, run.offset, out_.fd(), pos, run.bytes, copied)) {
                    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
                        errno != EBADF)
                        return failWith(failure(path_));
                    direct_ = false;  // through the buffer from here on (the bytes copied stay)
                    at += static_cast<uint64_t>(copied) / kIsoSectorSize;
                    continue;
                }
                at += run.sectors;
                continue;
            }
            const uint64_t plain = direct_ ? source_.sectorsBeforeDiskRun(at, kDirectBytes) : to - at;
            const auto n = static_cast<uint32_t>(std::clamp<uint64_t>(plain, 1, std::min<uint64_t>(batch, to - at)));
            if (!source_.read(at, n, buf_.data())) return failWith(source_.errorText());
            if (!out_.writeAt(pos, buf_.data(), size_t{n} * kIsoSectorSize)) return failWith(failure(path_));
            at += n;
        }
        return true;
    }

    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }

private:
    bool failWith(std::string text) {
        failed_ = true;
        error_ = std::move(text);
        return false;
    }

    IsoSectorSource source_;
    const oku::File& out_;
    const int64_t sessionStart_;
    const fs::path& path_;
    std::vector<uint8_t> buf_;
    bool direct_ = true;  // until the file systems refuse copy_file_range
    bool failed_ = false;
    std::string error_;
};

// The session cut into runs of about kRunBytes: small files together, a larger file in pieces of that
// size; the metadata is the first run.
std::vector<std::pair<uint64_t, uint64_t>> sessionRuns(const IsoImage& s) {
    constexpr uint64_t kRunSectors = kRunBytes / kIsoSectorSize;
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    const uint64_t metadata = s.layout.metadataSectors;
    runs.emplace_back(0, metadata);
    uint64_t from = metadata, at = metadata;
    for (const auto& e : s.files) {
        if (e->isFolder() || e->imported || e->size == 0) continue;
        at += (e->size + kIsoSectorSize - 1) / kIsoSectorSize;
        for (; at - from >= kRunSectors; from += kRunSectors) runs.emplace_back(from, from + kRunSectors);
    }
    if (at > from) runs.emplace_back(from, at);
    return runs;
}

// Copies the session with the calling thread and up to kCopyThreads - 1 helpers taking runs in turn;
// with `writeback`, each run's bytes are handed to the disk once written, so that the flush at the end
// finds most of them there. False with `error` set by the first failure.
bool copySession(IsoImage& s, const oku::File& out, int64_t sessionStart, const fs::path& path,
                 bool writeback, std::string& error) {
    const auto runs = sessionRuns(s);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&](SectorCopier& copier) {
        for (size_t i; !failed.load() && (i = next.fetch_add(1)) < runs.size();) {
            if (!copier.copy(runs[i].first, runs[i].second)) {
                failed.store(true);
                return;
            }
            const auto from = sessionStart + static_cast<int64_t>(runs[i].first * kIsoSectorSize);
            const auto bytes = static_cast<int64_t>((runs[i].second - runs[i].first) * kIsoSectorSize);
            if (writeback) ::sync_file_range(out.fd(), from, bytes, SYNC_FILE_RANGE_WRITE);
        }
    };
    // Callback files are read in order by one thread.
    const bool callbacks = std::any_of(s.files.begin(), s.files.end(), [](const auto& e) { return e->callback; });
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t helpers = callbacks ? 0 : std::min(runs.size(), std::min(kCopyThreads, cores)) - 1;
    std::vector<std::unique_ptr<SectorCopier>> copiers;
    std::vector<std::unique_ptr<oku::Executor>> threads;
    for (size_t i = 0; i <= helpers; ++i) copiers.push_back(std::make_unique<SectorCopier>(s, out, sessionStart, path));
    for (size_t i = 1; i <= helpers; ++i) {
        threads.push_back(std::make_unique<oku::Executor>("disc-image"));
        threads.back()->Start();
        threads.back()->Post([&work, c = copiers[i].get()] { work(*c); });
    }
    work(*copiers[0]);
    // A helper's loop ends once the runs are taken; one that had not begun yet is dropped.
    for (auto& t : threads) t->Shutdown();
    for (const auto& c : copiers) {
        if (c->failed()) {
            error = c->error();
            return false;
        }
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

    // The image is made in a new file and renamed over `path` once whole, so that a failure leaves
    // no part of it behind and an older file as it was. An older file is only replaced once the new
    // one is on the disk; a new image is left to the system's writeback, as other image makers do.
    oku::AtomicFile image;
    if (!image.open(path, 0644)) return fail(failure(path));
    const oku::File& file = image.file();
    auto discard = [&](std::string text) {
        image.abandon();
        return fail(std::move(text));
    };
    const auto sessionStart = static_cast<int64_t>(uint64_t{startSector} * kIsoSectorSize);
    const auto old = oku::fileStatus(path);
    if (old) {
        image.setMode(old->mode);
        if (sessionStart > 0) {
            // An earlier session before this one's start stays.
            oku::File earlier = oku::File::openRead(path);
            if (!earlier) return discard(failure(path));
            int64_t keep = std::min<int64_t>(earlier.size(), sessionStart);
            std::vector<uint8_t> buf(kBatchBytes);
            if (!copyPrefix(earlier, file, keep, buf)) return discard(failure(path));
        }
    } else if (errno != ENOENT) {
        return discard(failure(path));
    }

    std::string text;
    if (!copySession(s, file, sessionStart, path, old.has_value(), text)) return discard(std::move(text));
    const uint64_t total = s.layout.totalSectors;
    if (!file.truncate(sessionStart + static_cast<int64_t>(total * kIsoSectorSize)) || !image.commitUnsyncedIfNew())
        return discard(failure(path));
    return true;
}

}  // namespace oku::disc
