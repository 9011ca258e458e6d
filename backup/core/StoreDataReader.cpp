/*
 * Hands out records of the store's data files from memory, reading in chunks and fetching the
 * following chunks on background threads while the caller works. Record first looks in the current
 * chunk, then tries to move on to the next one read ahead, and otherwise reads directly at the
 * record. The ring of chunks ahead is managed by the calling thread alone; the jobs share the open
 * file and report through flags under each chunk's lock. Settle therefore has to run before the
 * file is closed or replaced.
 */
#include "backup/core/StoreDataReader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "libs/store/StorePaths.h"
#include "libs/store/StoreRecords.h"
#include "platform/Executor.h"

namespace oku::backup {

using oku::store::StoreFile;

// The lead is free space in front of each buffer's data, where TakeAhead puts the end of the
// previous chunk. At the minimum chunk of 4,096 bytes it is 1,024.
StoreDataReader::StoreDataReader(std::string folder, size_t chunkBytes)
    : folder_(std::move(folder)), chunkBytes_(std::max<size_t>(chunkBytes, 4096)), lead_(chunkBytes_ / 4) {}

StoreDataReader::~StoreDataReader() {
    // The jobs use this object's file and buffers, so they must end before the members go.
    Settle();
}

void StoreDataReader::SetFolder(std::string folder) {
    if (folder == folder_) return;
    Settle();
    folder_ = std::move(folder);
    dat_.close();
    drive_ = file_ = -1;
    chunkLen_ = 0;
}

bool StoreDataReader::OpenFile(uint8_t drive, uint16_t file) {
    if (dat_.isOpen() && drive == drive_ && file == file_) return true;
    Settle();
    dat_.close();
    // Reset before the attempt, so that a failed open is tried again by the next call and no data
    // of the old file is served.
    drive_ = file_ = -1;
    chunkLen_ = 0;
    const auto path = oku::store::StoreFilePath(oku::store::Volumes(), drive, folder_,
                                                oku::store::SetFileName(file, "dat"));
    if (path.empty() || !dat_.open(path, StoreFile::kRead, StoreFile::kShareAll) ||
        (size_ = dat_.size()) < 0) {
        error_ = dat_.errorText();
        dat_.close();
        return false;
    }
    drive_ = drive;
    file_ = file;
    return true;
}

bool StoreDataReader::Holds(uint8_t drive, uint16_t file, int64_t offset, uint32_t bytes) {
    if (!OpenFile(drive, file)) return false;
    const int64_t end = offset + static_cast<int64_t>(bytes);
    if (offset < oku::store::kFirstRecordOffset || end > oku::store::kDatFileSize) {
        error_ = "record outside the data file";
        return false;
    }
    // The size was taken at opening and a file still being written may have grown, so it is
    // measured again before the record is refused. Settle also drops the chunks read ahead.
    if (end > size_) {
        Settle();
        if ((size_ = dat_.size()) < end) {
            error_ = size_ < 0 ? dat_.errorText() : "record beyond the end of the data file";
            return false;
        }
    }
    return true;
}

const uint8_t* StoreDataReader::Record(uint8_t drive, uint16_t file, int64_t offset, uint32_t bytes) {
    if (!OpenFile(drive, file)) return nullptr;
    const int64_t end = offset + static_cast<int64_t>(bytes);
    if (offset < oku::store::kFirstRecordOffset || end > oku::store::kDatFileSize) {
        error_ = "record outside the data file";
        return nullptr;
    }
    // The pointer leads into the chunk buffer and holds until a later call replaces the chunk or
    // closes the file.
    if (chunkLen_ && offset >= chunkAt_ && end <= chunkAt_ + chunkLen_) return chunk_ + (offset - chunkAt_);
    if (TakeAhead(offset, end)) return chunk_ + (offset - chunkAt_);
    // The record is neither in the current chunk nor reachable through the next one, as after a
    // jump, so the chunks ahead are given up.
    Settle();
    // A file that is still being written may have grown since it was opened.
    if (end > size_ && (size_ = dat_.size()) < end) {
        error_ = size_ < 0 ? dat_.errorText() : "record beyond the end of the data file";
        return nullptr;
    }
    // A record larger than a chunk gets a buffer of its own, and the current chunk stays usable.
    if (bytes > chunkBytes_) {
        large_.resize(bytes);
        if (!dat_.readAt(offset, large_.data(), bytes)) {
            error_ = dat_.errorText();
            return nullptr;
        }
        return large_.data();
    }
    return ReadChunk(offset) ? chunk_ : nullptr;
}

bool StoreDataReader::ReadChunk(int64_t offset) {
    if (current_.empty()) {
        current_.resize(lead_ + chunkBytes_);
        for (Ahead& a : ahead_) a.buffer.resize(lead_ + chunkBytes_);
    }
    // Marked empty before reading, so that a failed read does not leave a half-overwritten chunk
    // in use.
    chunkLen_ = 0;
    const int64_t length = std::min<int64_t>(static_cast<int64_t>(chunkBytes_), size_ - offset);
    if (!dat_.readAt(offset, current_.data() + lead_, static_cast<size_t>(length))) {
        error_ = dat_.errorText();
        return false;
    }
    chunk_ = current_.data() + lead_;
    chunkAt_ = offset;
    chunkLen_ = length;
    ReadAhead();
    return true;
}

void StoreDataReader::ReadAhead() {
    // Fills the ring's free places, each chunk starting where the one before it ends: after a
    // current chunk ending at 14096, 4,096-byte chunks begin at 14096 and 18192.
    for (; aheadCount_ < kAhead; ++aheadCount_) {
        const Ahead* last = aheadCount_ ? &ahead_[(aheadFirst_ + aheadCount_ - 1) % kAhead] : nullptr;
        const int64_t at = last ? last->at + last->length : chunkAt_ + chunkLen_;
        // Nothing is known past the file's size; a file that grows is read again when asked.
        if (at >= size_) return;
        Ahead& a = ahead_[(aheadFirst_ + aheadCount_) % kAhead];
        const auto length =
            static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunkBytes_), size_ - at));
        if (!a.thread) {
            a.thread = std::make_unique<oku::Executor>("backup-read");
            a.thread->Start();
        }
        a.at = at;
        a.length = static_cast<int64_t>(length);
        {
            // Set before the job is posted; otherwise Wait could see the flags of the previous
            // read and return too early.
            oku::MutexLock g(a.lock);
            a.reading = true;
            a.read = false;
        }
        a.thread->Post([this, &a, at, length, into = a.buffer.data() + lead_] {
            const bool read = dat_.readAt(at, into, length);
            // Notified under the lock: the reader may be gone as soon as it is released.
            oku::MutexLock g(a.lock);
            a.read = read;
            a.reading = false;
            a.done.notify_all();
        });
    }
}

bool StoreDataReader::Wait(Ahead& a) {
    oku::MutexLock g(a.lock);
    a.done.wait(a.lock, [&a]() OKU_REQUIRES(a.lock) { return !a.reading; });
    return a.read;
}

// Waits for the oldest chunk first and drops each one, whether its read succeeded or not.
// Afterwards no job touches the file or a buffer.
void StoreDataReader::Settle() {
    for (; aheadCount_ > 0; --aheadCount_, aheadFirst_ = (aheadFirst_ + 1) % kAhead)
        Wait(ahead_[aheadFirst_]);
}

bool StoreDataReader::TakeAhead(int64_t offset, int64_t end) {
    if (aheadCount_ == 0 || chunkLen_ == 0) return false;
    Ahead& a = ahead_[aheadFirst_];
    const int64_t joint = chunkAt_ + chunkLen_;
    // The record must start in the current chunk or right at its end, leave a tail no longer than
    // the lead, and end within the next chunk.
    if (a.at != joint || offset < chunkAt_ || offset > joint ||
        joint - offset > static_cast<int64_t>(lead_) || end > joint + a.length)
        return false;
    // No error text is set here: Record reads the place again directly and reports that result.
    if (!Wait(a)) {
        Settle();
        return false;
    }
    aheadFirst_ = (aheadFirst_ + 1) % kAhead;
    --aheadCount_;
    // The current chunk's end goes just before the new data, so that the record lies in one piece.
    const auto tail = static_cast<size_t>(joint - offset);
    uint8_t* data = a.buffer.data() + lead_;
    // With a lead of 1,024 and the joint at 14096, a record at 13900 has a 196-byte tail, copied
    // right before the new data. This must precede the swap and the new read, while the old chunk
    // is still intact.
    std::memcpy(data - tail, chunk_ + (offset - chunkAt_), tail);
    // Swapping vectors exchanges their storage without moving bytes, so `data` stays valid, and
    // the old buffer serves the next read ahead.
    std::swap(current_, a.buffer);
    chunk_ = data - tail;
    chunkAt_ = offset;
    chunkLen_ = static_cast<int64_t>(tail) + a.length;
    ReadAhead();
    return true;
}

}  // namespace oku::backup
