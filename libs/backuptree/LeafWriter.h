// Writes one leaf of a backup tree: BackUpFile.idx, BackUpFile.sav and Minute.inx in a new folder.
//
// Frames are gathered in memory and written in large pieces; after every piece the three files hold
// whole frames only. A write that fails puts the files back to the last whole piece, so the leaf stays
// readable, and every later call fails until Close, which still tries to add the trailer. The files
// are created new (never truncated), so an earlier leaf is never overwritten. A writer destroyed open
// writes what it gathered and closes the files without a trailer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "libs/backuptree/BackupRecords.h"
#include "platform/File.h"

namespace oku::backup {

class LeafWriter {
public:
    explicit LeafWriter(size_t bufferBytes = 1 << 20);
    ~LeafWriter();
    LeafWriter(const LeafWriter&) = delete;
    LeafWriter& operator=(const LeafWriter&) = delete;

    // Creates the missing folders of `folder` and the three files in it (in the order .idx, .sav,
    // Minute.inx); false with ErrorText on the first failure, leaving nothing open.
    bool Open(const std::filesystem::path& folder);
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

    uint64_t savSize_ = 0;
    uint32_t frames_ = 0;
    uint32_t minutes_ = 0;
    MinuteTracker tracker_;
};

}  // namespace oku::backup
