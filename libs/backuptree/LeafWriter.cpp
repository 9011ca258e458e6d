/*
 * Gathers frames, index records and minute records in three buffers and writes them as one piece
 * at explicit file offsets. The done counters move only once a piece is fully written, so they
 * mark the point RollBack truncates to; savSize_ runs ahead of them by what is still gathered or
 * on its way. In the background path the buffers are swapped into piece_, which belongs to the
 * writer's thread until Settle takes the outcome. Whatever writes, truncates or closes the files
 * must therefore settle first.
 */
#include "libs/backuptree/LeafWriter.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/Executor.h"

namespace oku::backup {

namespace fs = std::filesystem;

LeafWriter::LeafWriter(size_t bufferBytes) : savBuf_(bufferBytes) {}

LeafWriter::~LeafWriter() {
    // Comes before the test of open_ because a posted write holds a pointer to this object and
    // must have ended before its members go.
    const bool whole = Settle();
    if (!open_) return;
    if (whole && !failed_) Flush(nullptr, 0, 0);
    CloseFiles();
}

bool LeafWriter::Open(const fs::path& folder) {
    // A piece still out writes to the old files at the old offsets. Its failure would also set
    // failed_, so the state is reset only afterwards.
    Settle();
    if (open_) CloseFiles();
    folder_ = folder;
    failed_ = false;
    error_.clear();
    errno_ = 0;
    // Usually only the leaf itself is missing.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            error_ = folder.string() + ": " + ec.message();
            return false;
        }
    }
    struct {
        const char* name;
        oku::File* file;
    } files[] = {{kIndexFileName, &idx_}, {kDataFileName, &sav_}, {kMinuteFileName, &min_}};
    int made = 0;
    for (auto& f : files) {
        // A new file only: an earlier leaf of the same name is never truncated.
        *f.file = oku::File::createExclusive(folder / f.name, 0644);
        if (!f.file->valid()) {
            // open_ is false here, so Fail notes the error without rolling back. errno is read
            // before CloseFiles can change it.
            Fail(f.name, errno);
            CloseFiles();
            // Only what this call made goes again (a full disk leaves no half leaf).
            for (int i = 0; i < made; ++i) oku::removeFile(folder / files[i].name);
            // When the first file already exists nothing was made, and the folder of the earlier
            // leaf is left alone. rmdir removes only an empty folder.
            if (made) ::rmdir(folder.c_str());
            return false;
        }
        ++made;
    }
    open_ = true;
    failed_ = false;
    savUsed_ = 0;
    idxBuf_.clear();
    minBuf_.clear();
    savDone_ = idxDone_ = minDone_ = 0;
    savSize_ = 0;
    frames_ = minutes_ = 0;
    tracker_ = MinuteTracker{};
    return true;
}

bool LeafWriter::WriteFrame(const SYSTEMTIME& time, int camera, const uint8_t* side1, const uint8_t* side2,
                            const uint8_t* payload, uint32_t length, bool counted) {
    return WriteFrame(MakeIndexRecord(time, camera, 0, length), side1, side2, payload, counted);
}

bool LeafWriter::WriteFrame(BackupIndexRecord record, const uint8_t* side1, const uint8_t* side2,
                            const uint8_t* payload, bool counted) {
    if (!open_ || failed_) return false;
    const uint64_t need = kSideBlocksBytes + static_cast<uint64_t>(record.length);
    // Offsets in the index are 32-bit.
    if (savSize_ + need > UINT32_MAX) {
        // Fail truncates to the done counters, which leave out a piece still on its way, so that
        // piece is settled first. If settling fails, its own error is the one kept.
        if (Settle()) Fail(kDataFileName, EFBIG);
        return false;
    }
    record.offset = static_cast<uint32_t>(savSize_);
    // A full buffer goes out before this frame's records are gathered, so that a piece never indexes
    // bytes it lacks.
    const bool fits = need <= savBuf_.size();
    if (background_ && fits && savUsed_ + need > savBuf_.size() && !FlushInBackground()) return false;
    const auto* r = reinterpret_cast<const uint8_t*>(&record);
    // Added before the frame's bytes are stored, so that a direct Flush below writes the record in
    // the same piece as its frame.
    idxBuf_.insert(idxBuf_.end(), r, r + sizeof record);
    // An uncounted frame never reaches the tracker, so lead-in frames do not change which minute
    // was seen last. frames_ is still this frame's own index here.
    if (counted && tracker_.Opens(record.hour, record.minute)) {
        const MinuteIndexRecord m = MakeMinuteRecord(record, frames_);
        const auto* p = reinterpret_cast<const uint8_t*>(&m);
        minBuf_.insert(minBuf_.end(), p, p + sizeof m);
        ++minutes_;
    }
    if (savUsed_ + need <= savBuf_.size()) {
        uint8_t* at = savBuf_.data() + savUsed_;
        std::memcpy(at, side1, 16);
        std::memcpy(at + 16, side2, 16);
        if (record.length) std::memcpy(at + 32, payload, record.length);
        savUsed_ += need;
    } else {
        // Reached by a frame larger than the buffer, or by a full buffer without a background
        // writer. The casts are needed because iovec has no const form; writing only reads through
        // it.
        iovec extra[3] = {{const_cast<uint8_t*>(side1), 16},
                          {const_cast<uint8_t*>(side2), 16},
                          {const_cast<uint8_t*>(payload), record.length}};
        // Flush writes at savDone_, which counts the piece before only once it is settled; without
        // Settle the two would overlap.
        if (!Settle() || !Flush(extra, 3, need)) return false;
    }
    savSize_ += need;
    ++frames_;
    return true;
}

// Data first, then the records that point into it: the files never index bytes they lack.
bool LeafWriter::Flush(const iovec* extra, int extraCount, size_t extraBytes) {
    // Room for the gathered bytes and the three parts of one frame, the most a caller passes.
    iovec parts[4];
    int n = 0;
    if (savUsed_) parts[n++] = {savBuf_.data(), savUsed_};
    for (int i = 0; i < extraCount; ++i)
        if (extra[i].iov_len) parts[n++] = extra[i];
    if (const char* failed = WritePiece(parts, n, idxBuf_, minBuf_, savDone_, idxDone_, minDone_))
        return Fail(failed, errno);
    savDone_ += savUsed_ + extraBytes;
    idxDone_ += idxBuf_.size();
    minDone_ += minBuf_.size();
    savUsed_ = 0;
    idxBuf_.clear();
    minBuf_.clear();
    return true;
}

// Uses no members but the files and takes offsets and buffers as arguments, so it can run on the
// writer's thread while the caller fills the next buffers. On failure errno must be read at once.
const char* LeafWriter::WritePiece(const iovec* sav, int savParts, const std::vector<uint8_t>& idx,
                                   const std::vector<uint8_t>& min, uint64_t savAt, uint64_t idxAt,
                                   uint64_t minAt) const {
    if (savParts && !sav_.writevAt(static_cast<int64_t>(savAt), sav, savParts)) return kDataFileName;
    if (!idx.empty() && !idx_.writeAt(static_cast<int64_t>(idxAt), idx.data(), idx.size()))
        return kIndexFileName;
    if (!min.empty() && !min_.writeAt(static_cast<int64_t>(minAt), min.data(), min.size()))
        return kMinuteFileName;
    return nullptr;
}

bool LeafWriter::FlushInBackground() {
    if (!Settle()) return false;
    if (savUsed_ == 0 && idxBuf_.empty() && minBuf_.empty()) return true;
    // The buffers of the piece written before are gathered into next.
    std::swap(piece_.sav, savBuf_);
    // The first swap brings back an empty vector. Frames are copied into savBuf_ by position and
    // its size serves as the limit, so it needs its full size again.
    if (savBuf_.size() < piece_.sav.size()) savBuf_.resize(piece_.sav.size());
    std::swap(piece_.idx, idxBuf_);
    std::swap(piece_.min, minBuf_);
    idxBuf_.clear();
    minBuf_.clear();
    // piece_.sav keeps the full buffer size, so the bytes in use are noted apart.
    piece_.savBytes = savUsed_;
    savUsed_ = 0;
    pieceUnsettled_ = true;
    auto write = [this, savAt = savDone_, idxAt = idxDone_, minAt = minDone_] {
        const iovec sav = {piece_.sav.data(), piece_.savBytes};
        const char* failed =
            WritePiece(&sav, piece_.savBytes ? 1 : 0, piece_.idx, piece_.min, savAt, idxAt, minAt);
        // errno belongs to the thread that wrote, so it travels back in the piece.
        const int err = failed ? errno : 0;
        // Notified under the lock: the leaf may be gone as soon as it is released.
        oku::MutexLock g(pieceLock_);
        piece_.failedName = failed;
        piece_.err = err;
        pieceOut_ = false;
        pieceDone_.notify_all();
    };
    {
        // Set before posting: a quick writer could otherwise clear it first, and Settle would then
        // wait forever on a flag set too late. The lock is released before the write, which takes
        // it again.
        oku::MutexLock g(pieceLock_);
        pieceOut_ = true;
    }
    if (background_->IsShut())
        write();
    else
        background_->Post(std::move(write));
    return true;
}

bool LeafWriter::Settle() {
    if (!pieceUnsettled_) return true;
    const char* failed = nullptr;
    int err = 0;
    {
        oku::MutexLock g(pieceLock_);
        pieceDone_.wait(pieceLock_, [this]() OKU_REQUIRES(pieceLock_) { return !pieceOut_; });
        failed = piece_.failedName;
        err = piece_.err;
    }
    // The outcome is taken once; later calls return true at the top, and failed_ alone remembers a
    // failure.
    pieceUnsettled_ = false;
    if (failed) return Fail(failed, err);
    savDone_ += piece_.savBytes;
    idxDone_ += piece_.idx.size();
    minDone_ += piece_.min.size();
    return true;
}

bool LeafWriter::Fail(const char* name, int err) {
    // A failure that left no errno is reported as an I/O error, so ErrorNumber is never 0 after
    // one.
    errno_ = err ? err : EIO;
    error_ = (folder_ / name).string() + ": " + std::strerror(errno_);
    failed_ = true;
    if (open_) RollBack();
    return false;
}

// Back to the last whole piece.
void LeafWriter::RollBack() {
    sav_.truncate(static_cast<int64_t>(savDone_));
    idx_.truncate(static_cast<int64_t>(idxDone_));
    min_.truncate(static_cast<int64_t>(minDone_));
    savUsed_ = 0;
    idxBuf_.clear();
    minBuf_.clear();
    savSize_ = savDone_;
    // Each whole frame has one index record, so 48 bytes of 24-byte records mean two frames.
    frames_ = static_cast<uint32_t>(idxDone_ / sizeof(BackupIndexRecord));
    minutes_ = static_cast<uint32_t>(minDone_ / sizeof(MinuteIndexRecord));
}

bool LeafWriter::Close(const BackupSavTrailer& trailer) {
    if (!open_) return false;
    bool ok = false;
    // Settle goes first because it can itself set failed_.
    if (Settle() && !failed_) {
        // The last frames and the trailer in one piece, then their records.
        iovec tail = {const_cast<BackupSavTrailer*>(&trailer), sizeof trailer};
        ok = Flush(&tail, 1, sizeof trailer);
    }
    // After a failure the trailer still goes behind the whole frames when there is room for it.
    if (!ok && !sav_.writeAt(static_cast<int64_t>(savDone_), &trailer, sizeof trailer))
        sav_.truncate(static_cast<int64_t>(savDone_));
    // Closing can report a write error that came late, which turns a success into a failure; an
    // error noted earlier is not replaced.
    const int err = CloseFiles();
    if (err && ok) {
        errno_ = err;
        error_ = folder_.string() + ": " + std::strerror(err);
        ok = false;
    }
    return ok;
}

void LeafWriter::Discard() {
    // The writer's thread may still be using these files, so they are not closed or removed before
    // it is done.
    Settle();
    if (open_) CloseFiles();
    for (const char* name : {kIndexFileName, kDataFileName, kMinuteFileName}) oku::removeFile(folder_ / name);
    ::rmdir(folder_.c_str());
}

int LeafWriter::CloseFiles() {
    int err = 0;
    // Goes on after a failed close so that none of the files stays open; the first error is the
    // one returned.
    for (oku::File* f : {&idx_, &sav_, &min_})
        if (f->valid() && !f->close() && !err) err = errno ? errno : EIO;
    open_ = false;
    return err;
}

}  // namespace oku::backup
