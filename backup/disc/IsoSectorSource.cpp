/*
 * Serves a built session image as 2,048-byte sectors counted from the session's start: metadata
 * from memory, then file data from disk or a callback. The constructor turns the file list into
 * gapless spans and checks them against the layout; the reading methods find the file behind a
 * sector through these spans. The image must be built and its metadata made before construction,
 * and its entries must outlive this object, which keeps pointers to them. One open file and one
 * open folder are kept between calls.
 */
#include "backup/disc/IsoSectorSource.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "backup/disc/IsoNames.h"

namespace oku::disc {

IsoSectorSource::IsoSectorSource(IsoImage& s) : s_(s) {
    const Layout& L = s.layout;
    metadataSectors_ = L.metadataSectors;
    total_ = L.totalSectors;
    ready_ = s.imageBuilt && s.metadata.size() == metadataSectors_ * kIsoSectorSize;
    uint64_t next = 0;
    // Skips the same entries and rounds sizes the same way as buildImage. Files of 3000 and 100
    // bytes give spans starting at 0 and 2, with 3 sectors in total.
    for (auto& e : s.files) {
        if (e->isFolder() || e->imported || e->size == 0) continue;
        uint64_t sectors = (e->size + kIsoSectorSize - 1) / kIsoSectorSize;
        if (e->extent != next) ready_ = false;  // the tree changed after the build
        spans_.push_back({next, sectors, e.get()});
        next += sectors;
    }
    // Catches what the comparison of extents cannot, such as a last file that was removed or has
    // changed its size.
    if (next != L.fileSectors) ready_ = false;
}

IsoSectorSource::~IsoSectorSource() = default;

bool IsoSectorSource::fail(uint32_t error, std::string text) {
    error_ = error;
    errorText_ = std::move(text);
    return false;
}

bool IsoSectorSource::read(uint64_t sector, uint32_t count, uint8_t* dest) {
    if (!ready_) return fail(ISO_ERROR_NOT_BUILT, "the image is not built");
    // Comparing count with what is left avoids the overflow that sector + count could have.
    if (sector > total_ || count > total_ - sector)
        return fail(ISO_ERROR_NOT_BUILT, "read past the image's end");
    while (count > 0) {
        // A request is split where the metadata ends and at file boundaries. On failure, earlier
        // pieces may already be in dest.
        uint32_t n;
        if (sector < metadataSectors_) {
            n = static_cast<uint32_t>(std::min<uint64_t>(count, metadataSectors_ - sector));
            std::memcpy(dest, s_.metadata.data() + sector * kIsoSectorSize, size_t{n} * kIsoSectorSize);
        } else {
            uint64_t fileSector = sector - metadataSectors_;
            const Span& span = *spanAt(fileSector);
            uint64_t within = fileSector - span.first;
            n = static_cast<uint32_t>(std::min<uint64_t>(count, span.sectors - within));
            if (!readFile(span, within, n, dest)) return false;
        }
        sector += n;
        count -= n;
        dest += size_t{n} * kIsoSectorSize;
    }
    return true;
}

const IsoSectorSource::Span* IsoSectorSource::spanAt(uint64_t fileSector) const {
    // Finds the first span that starts after the sector and steps back one. With spans at 0, 2 and
    // 3, sector 2 stops at the span at 3 and yields the one at 2. Needs at least one span; the
    // first starts at 0, so there is one to step back to.
    auto it = std::upper_bound(spans_.begin(), spans_.end(), fileSector,
                               [](uint64_t v, const Span& sp) { return v < sp.first; });
    return &*(it - 1);  // spans cover the file area without gaps
}

// Files are opened relative to their folder, kept open while the next files lie in it too: one short
// name to look up per file instead of its whole path.
bool IsoSectorSource::openFile(IsoFileEntry* e) {
    if (openEntry_ == e) return true;
    // Forgotten before the open, so that a failure does not leave the old entry matched with a
    // closed file.
    openEntry_ = nullptr;
    file_.reset();
    const std::string& path = e->diskPath;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash + 1 < path.size()) {
        // A file directly below the root keeps "/" as its folder: "/a.txt" splits into "/" and
        // "a.txt".
        const std::string_view folder(path.data(), slash == 0 ? 1 : slash);
        if (!folder_ || folder != folderPath_) {
            folderPath_.assign(folder);
            folder_ = oku::File::openFolder(folderPath_);
        }
        if (folder_) file_ = oku::File::openRegularAt(folder_.fd(), path.c_str() + slash + 1, O_NONBLOCK);
    }
    // Without its folder (or a bare name) the whole path is tried, so that the error is the file's.
    if (!file_ && (slash == std::string::npos || !folder_))
        file_ = oku::File::openRegular(e->diskPath, O_NONBLOCK);
    if (!file_) return fail(ISO_ERROR_DISK_FILE, e->diskPath + ": " + oku::fileErrorText(errno));
    openEntry_ = e;
    return true;
}

bool IsoSectorSource::diskRun(uint64_t sector, uint64_t minBytes, DiskRun& run) {
    if (!ready_ || sector < metadataSectors_ || sector >= total_ || spans_.empty()) return false;
    const uint64_t fileSector = sector - metadataSectors_;
    const Span& span = *spanAt(fileSector);
    IsoFileEntry* e = span.entry;
    // minBytes is compared with the whole file, not with what is left of it. A failed open also
    // ends here, with the error set.
    if (e->callback || e->diskPath.empty() || e->size < minBytes || !openFile(e)) return false;
    const uint64_t within = fileSector - span.first;
    // The descriptor still belongs to file_, so it is good only until another file is opened.
    run.fd = file_.fd();
    run.offset = static_cast<int64_t>(within * kIsoSectorSize);
    // In a 5000-byte file, from its second sector on, this gives offset 2048, 2952 bytes and 2
    // sectors. The bytes end before the sectors do, and the recorded size is used, not the file's
    // present one.
    run.bytes = e->size - within * kIsoSectorSize;
    run.sectors = span.sectors - within;
    return true;
}

// The result is 0 at the image's end as well as inside a suitable file. Nothing is opened here, so
// diskRun can still refuse a sector for which this returned 0.
uint64_t IsoSectorSource::sectorsBeforeDiskRun(uint64_t sector, uint64_t minBytes) {
    if (sector >= total_) return 0;
    if (sector < metadataSectors_) return metadataSectors_ - sector;
    const uint64_t at = sector - metadataSectors_;
    const uint64_t fileEnd = total_ - metadataSectors_;
    if (spans_.empty()) return fileEnd - at;
    // For each span, the first span from it on that is such a run (spans_.size() for none), worked out
    // once for the size asked for.
    if (runFrom_.size() != spans_.size() || runMinBytes_ != minBytes) {
        runFrom_.assign(spans_.size(), spans_.size());
        // Going backwards lets a span take over its successor's answer: for small, big, small the
        // table becomes 1, 1, 3, where 3 means none.
        for (size_t i = spans_.size(); i-- > 0;) {
            const IsoFileEntry* e = spans_[i].entry;
            const bool run = !e->callback && !e->diskPath.empty() && e->size >= minBytes;
            runFrom_[i] = run ? i : (i + 1 < spans_.size() ? runFrom_[i + 1] : spans_.size());
        }
        runMinBytes_ = minBytes;
    }
    const size_t here = static_cast<size_t>(spanAt(at) - spans_.data());
    const size_t next = runFrom_[here];
    if (next == spans_.size()) return fileEnd - at;
    return next == here ? 0 : spans_[next].first - at;
}

bool IsoSectorSource::readFile(const Span& span, uint64_t within, uint32_t count, uint8_t* dest) {
    IsoFileEntry* e = span.entry;
    if (e->callback) {
        // Piece by piece, each inside one 64 KiB chunk of the file data.
        uint64_t fileSector = span.first + within;
        while (count > 0) {
            // Chunks count from the start of the file data, not of this file. With chunks of 32
            // sectors, 5 sectors from sector 30 become pieces of 2 and 3, at chunk offsets 61440
            // and 0.
            uint32_t inChunk = static_cast<uint32_t>(fileSector % kIsoChunkSectors);
            uint32_t n = std::min(count, kIsoChunkSectors - inChunk);
            uint32_t bytes = n * kIsoSectorSize;
            if (!e->callback(e, inChunk * kIsoSectorSize, dest, &bytes, e->context)) {
                return fail(ISO_ERROR_ABORTED, "the data of " + utf16ToUtf8(e->jolietName) + " was refused");
            }
            fileSector += n;
            count -= n;
            dest += size_t{n} * kIsoSectorSize;
        }
        return true;
    }
    size_t want = size_t{count} * kIsoSectorSize;
    uint64_t offset = within * kIsoSectorSize;
    // An entry with neither callback nor path leaves this at 0 and reads as zeros.
    size_t have = 0;
    if (!e->diskPath.empty()) {
        if (!openFile(e)) return false;
        // The last sector is usually only partly file data: the second sector of a 3000-byte file
        // reads 952 bytes, and 1096 zeros follow.
        size_t fileBytes = static_cast<size_t>(std::min<uint64_t>(want, e->size - offset));
        // A file shorter than when it was added reads short: the layout is fixed, zeros follow.
        ssize_t r = file_.readSomeAt(static_cast<int64_t>(offset), dest, fileBytes);
        if (r < 0) return fail(ISO_ERROR_DISK_FILE, e->diskPath + ": " + std::strerror(errno));
        have = static_cast<size_t>(r);
    }
    std::memset(dest + have, 0, want - have);
    return true;
}

}  // namespace oku::disc
