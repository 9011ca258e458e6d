// Writes one leaf of a backup tree: BackUpFile.idx, BackUpFile.sav and Minute.inx in a new folder.
//
// Frames are gathered in memory and written in large pieces; after every piece the three files hold
// whole frames only. A write that fails puts the files back to the last whole piece, so the leaf stays
// readable, and every later call fails until Close, which still tries to add the trailer. The files
// are created new (never truncated), so an earlier leaf is never overwritten. A writer destroyed open
// writes what it gathered and closes the files without a trailer.
//
// With a background writer, each full piece is written on that writer's thread while the next one is
// gathered (one piece of a leaf at a time); a piece's failure is then reported by the call that gives
// the next piece, or by Close.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "libs/backuptree/BackupRecords.h"
#include "platform/File.h"
#include "platform/ThreadSafety.h"

namespace oku {
class Executor;
}

namespace oku::backup {

class LeafWriter {
public:
    explicit LeafWriter(size_t bufferBytes = 256 << 10);
    ~LeafWriter();
    LeafWriter(const LeafWriter&) = delete;
    LeafWriter& operator=(const LeafWriter&) = delete;

    // Creates the missing folders of `folder` and the three files in it (in the order .idx, .sav,
    // Minute.inx); false with ErrorText on the first failure, leaving nothing open.
    bool Open(const std::filesystem::path& folder);
    // Pieces go to `writer` (null: written by the caller), which must run until the leaf is closed or
    // destroyed: a piece it dropped would be waited for forever.
    void SetBackgroundWriter(oku::Executor* writer) { background_ = writer; }
    bool IsOpen() const { return open_; }
    const std::filesystem::path& Folder() const { return folder_; }

    // Appends a frame: its index record (offset filled in here), the two side blocks and the payload.
    // A counted frame whose hour or minute differs from the last counted one also gets a minute record;
    // key-frame lead-in frames are written uncounted. False when the frame could not be written.
    bool WriteFrame(const SYSTEMTIME& time, int camera, const uint8_t* side1, const uint8_t* side2,
                    const uint8_t* payload, uint32_t length, bool counted);
    // The same with a filled index record (a frame that arrived with its record).
    bool WriteFrame(BackupIndexRecord record, const uint8_t* side1, const uint8_t* side2,
                    const uint8_t* payload, bool counted);

    // Gives what is gathered to the background writer (with one), so that leaves about to be closed
    // are written at once; false when the piece before could not be written.
    bool StartFlush() { return !background_ || !open_ || failed_ || FlushInBackground(); }
    // Writes what is gathered, appends `trailer` to BackUpFile.sav and closes the three files. False
    // when anything failed (a failure before it included); the leaf is closed either way.
    bool Close(const BackupSavTrailer& trailer);

    // Running size of BackUpFile.sav without the trailer, frames and minute records so far.
    uint64_t SavSize() const { return savSize_; }
    uint32_t Frames() const { return frames_; }
    uint32_t Minutes() const { return minutes_; }
    bool Failed() const { return failed_; }
    // The system's text of the last failure, with the file it concerned, and its errno (ENOSPC: the
    // disk is full).
    const std::string& ErrorText() const { return error_; }
    int ErrorNumber() const { return errno_; }
    // Closes a leaf that holds no frame and removes its three files and its folder (when empty).
    void Discard();

private:
    bool Flush(const struct iovec* extra, int extraCount, size_t extraBytes);
    // Writes a piece at the files' given offsets; the name of the file that failed (errno tells why),
    // or null.
    const char* WritePiece(const struct iovec* sav, int savParts, const std::vector<uint8_t>& idx,
                           const std::vector<uint8_t>& min, uint64_t savAt, uint64_t idxAt,
                           uint64_t minAt) const;
    // Gives the gathered bytes to the background writer, once the piece before is written.
    bool FlushInBackground();
    // Waits for the piece being written; false (and the leaf failed, back to its last whole piece)
    // when it could not be written.
    bool Settle();
    bool Fail(const char* name, int err);
    void RollBack();
    int CloseFiles();  // 0, or the error of the first close that failed

    std::filesystem::path folder_;
    oku::File idx_, sav_, min_;
    bool open_ = false;
    bool failed_ = false;
    std::string error_;
    int errno_ = 0;

    // Gathered bytes not yet in the files, and the files' sizes of whole frames.
    std::vector<uint8_t> savBuf_, idxBuf_, minBuf_;
    size_t savUsed_ = 0;
    uint64_t savDone_ = 0, idxDone_ = 0, minDone_ = 0;

    // The piece being written in the background: its bytes and how the writing went.
    struct Piece {
        std::vector<uint8_t> sav, idx, min;
        size_t savBytes = 0;
        const char* failedName = nullptr;
        int err = 0;
    };
    oku::Executor* background_ = nullptr;
    Piece piece_;  // the writer's while a piece is out
    oku::Mutex pieceLock_;
    oku::CondVar pieceDone_;
    bool pieceOut_ OKU_GUARDED_BY(pieceLock_) = false;  // given to the writer, not yet written
    bool pieceUnsettled_ = false;                       // given, and its outcome not yet taken

    uint64_t savSize_ = 0;
    uint32_t frames_ = 0;
    uint32_t minutes_ = 0;
    MinuteTracker tracker_;
};

}  // namespace oku::backup
