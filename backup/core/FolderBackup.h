// The folder backup writer: copies the selected recordings of the local store into a backup folder
// tree, slot by slot (tree selection) or over a time range (time selection), with the key-frame
// lead-in a camera's first frame needs, roll-over of time-selection leaves at 600 MiB, progress and a
// stop request. It also walks a selection for the disc job, which streams the same tree onto a disc.
//
// One run at a time, on the caller's thread (the window's delayed-task worker, or a tool's main
// thread); the store reader is used only from that thread. RequestStop and the progress counters may
// be used from any thread. Owner callbacks come on the run's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "backup/core/BackupSelection.h"
#include "backup/core/StoreDataReader.h"
#include "libs/backuptree/LeafWriter.h"
#include "libs/store/Search.h"
#include "platform/Executor.h"

namespace oku::backup {

struct BackupProgress {
    SYSTEMTIME frameTime{};  // the frame just written
    uint64_t bytesDone = 0;  // payload + 56 a counted frame, the measure of the size estimate
    uint64_t estimate = 0;
    int percent = 0;   // bytes done / estimate, 0 without an estimate, at most 100
    std::string text;  // "%04d-%02d-%02d %02d : %02d": the frame's date, hour and minute
};
// The share of the estimate done, 0-100; 0 without an estimate (nothing divides by it).
int ProgressPercent(uint64_t bytesDone, uint64_t estimate);
// "%04d-%02d-%02d %02d : %02d" of a frame's time.
std::string ProgressText(const SYSTEMTIME& frameTime);
BackupProgress MakeProgress(const SYSTEMTIME& frameTime, uint64_t bytesDone, uint64_t estimate);

// What the backup window does for a run.
class BackupRunOwner {
public:
    virtual ~BackupRunOwner() = default;
    // The frame time (to the second) moved on.
    virtual void OnBackupProgress(const BackupProgress& progress) {}
    // The system's text of the file error that ends the run with BACKUP_FILE_ERROR (the first of a
    // run only); the window shows it in "OkuBackup - Status".
    virtual void OnBackupFileError(const std::string& text) {}
    // A BackupSkin string for the status label, or (box) for "OkuBackup - Status": a disc run's
    // start and end texts.
    virtual void OnStatusString(int stringId, bool box) {}
    // A camera's first time-selection leaf must take a suffixed name because the wanted one exists.
    // True goes on; false leaves the camera out of the run. May block until the user answers (string
    // 15 followed by "\n '%s'" with the leaf).
    virtual bool ConfirmSuffixedFolder(const std::filesystem::path& leaf) { return true; }
    // A slot's leaf exists from an earlier backup that did not finish it (no trailer): true replaces
    // such leaves (asked once a run; `leaf` is the first met), false keeps them and writes beside them.
    virtual bool ConfirmReplaceIncomplete(const std::filesystem::path& leaf) { return false; }
    // At the end of a run that wrote what it could: `count` selected frames could not be read from
    // the store (the run ends with BACKUP_FRAMES_UNREAD).
    virtual void OnFramesUnread(uint64_t count) {}
    // Asked between frames, beside the writer's own stop request: true ends the run as stopped.
    virtual bool StopRequested() const { return false; }
};

// Where a frame's data lies in the store.
struct FramePlace {
    uint8_t drive = 0;  // drive index, 0 = A:
    uint16_t file = 0;  // data file number
};

// The disc job's side of the selection walks.
class DiscFrameSink {
public:
    virtual ~DiscFrameSink() = default;
    // A selected frame: its descriptor, the offset of its first side block in its BackUpFile.sav, its
    // hour and slot (both 0 in time selection) and the place of its data record.
    virtual void AddFrame(const tagFrameInfo& frame, uint32_t savOffset, int hour, int slot,
                          const FramePlace& place) = 0;
    // A frame whose bytes the job keeps itself: a key-frame lead-in (not counted, as the folder
    // writer writes it before a leaf's first frame), or a frame of a set whose data file holds no side
    // blocks.
    virtual void AddFrameBytes(const tagFrameInfo& frame, uint32_t savOffset, int hour, int slot,
                               const uint8_t* side1, const uint8_t* side2, const uint8_t* payload,
                               bool counted) = 0;
};

class FolderBackup {
public:
    explicit FolderBackup(CSearch& reader, BackupRunOwner* owner = nullptr);
    ~FolderBackup();
    FolderBackup(const FolderBackup&) = delete;
    FolderBackup& operator=(const FolderBackup&) = delete;

    void SetRequest(BackupRequest request);
    const BackupRequest& Request() const { return request_; }

    // The whole local run: BACKUP_COMPLETED, BACKUP_STOPPED, BACKUP_FILE_ERROR, BACKUP_NO_SPACE (the
    // target's disk is full; a leaf left without a frame is removed), or BACKUP_FRAMES_UNREAD
    // when selected frames could not be read (they are left out, never written as zeros; the owner
    // hears the count). Every leaf is closed with its trailer when it returns, whatever the result.
    int RunBackup();
    // All selected slots of one day (tree selection).
    int BackupDay(const DaySelection& day);
    // Time selection: the range of the request with its cameras.
    int CopyTimeRange();

    // Walks for the disc job, frames not read: BACKUP_COMPLETED, BACKUP_STOPPED, BACKUP_NO_FRAME (a
    // selected slot, or the range, has no frame), or BACKUP_FILE_ERROR when a leaf would pass the
    // 32-bit offsets of its index.
    int IndexDayForDisc(const DaySelection& day, DiscFrameSink& sink);
    int IndexTimeRangeForDisc(DiscFrameSink& sink);
    // The camera-mask byte of a time-selection camera (0-15).
    uint8_t IsCameraSelected(int camera) const;

    // The stop request: the loops end between two frames once it is set. Cleared by ResetStop only.
    void RequestStop() { stop_ = true; }
    void ResetStop() { stop_ = false; }
    bool StopRequested() const { return stop_ || (owner_ && owner_->StopRequested()); }

    uint64_t BytesDone() const { return bytesDone_; }
    uint64_t FramesWritten() const { return framesWritten_; }
    // Selected frames the store could not give in the last run or walk: records it could not read,
    // and the entries indexes cut short lack where they may fall in the selection.
    uint64_t FramesUnread() const;

    // The size at which a time-selection leaf rolls over (600 MiB; smaller only in tests).
    void SetRollOverLimit(uint64_t bytes) { rollOver_ = bytes; }

private:
    template <class SlotFn>
    int ForEachSlot(const DaySelection& day, SlotFn&& slotFn);
    int CopySlot(const SYSTEMTIME& slot, const uint8_t (&cameras)[kBackupCameras]);
    // A frame's side blocks and payload wherever they were read to.
    struct FrameBytes {
        const uint8_t* side1;
        const uint8_t* side2;
        const uint8_t* payload;
        uint32_t length;
    };
    int TakeFrame(const tagFrameInfo& info, bool timeSelection);
    bool ReadFrame(const tagFrameInfo& info, FrameBytes& out);
    // The lead-in frames of `info` handed to `emit` (the folder writer's, or the disc walk's).
    int WriteLeadIn(const tagFrameInfo& info, int codec,
                    const std::function<int(const tagFrameInfo&, const FrameBytes&)>& emit);
    int WriteFrame(const tagFrameInfo& info, const FrameBytes& frame, bool counted);
    int OpenSlotFiles(int camera);
    int OpenRangeFiles(int camera);
    int RollOver(int camera, uint64_t needed);  // a BackupRunResult
    int OpenLeaf(int camera, const std::filesystem::path& folder);
    int CloseLeaf(int camera);
    int CloseAllFiles();
    void MakeDayFolder(const SYSTEMTIME& day);
    int FileError(const std::string& text);
    int LeafError(const LeafWriter& leaf);
    void ReaderTrouble(const char* what);
    void Progress(const SYSTEMTIME& frameTime);
    bool CurrentPlace(FramePlace& place, uint32_t& entry) const;
    bool AddToDisc(DiscFrameSink& sink, const tagFrameInfo& info, uint64_t& running, int hour, int slot);

    CSearch& reader_;
    BackupRunOwner* owner_;
    BackupRequest request_;
    uint8_t cameras_[kBackupCameras] = {};  // the camera mask of a time-selection run
    DaySelectionMap map_;                   // the day being written
    SYSTEMTIME slotTime_{};                 // its date, and the slot's (or range's) start
    uint64_t rollOver_ = kRollOverBytes;

    // Threads that write the leaves' full pieces while the next frames are read; declared before the
    // leaves, so that they outlive them.
    static constexpr int kLeafWriters = 3;
    std::unique_ptr<oku::Executor> writers_[kLeafWriters];
    LeafWriter leaves_[kBackupCameras];
    bool leadInDone_[kBackupCameras] = {};
    bool slotLeftOut_[kBackupCameras] = {};  // the camera's leaf of this slot is not written
    // The operator's answers of this run about earlier leaves: 0 not asked, 1 yes, 2 no.
    int suffixAnswer_ = 0;
    int replaceAnswer_ = 0;
    StoreDataReader data_;  // frames straight from the store's data files
    CFrameData frame_;      // a frame read through the reader
    CFrameData keyFrame_;   // lead-in frames
    tagFrameInfo keyInfo_{};

    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> bytesDone_{0};
    std::atomic<uint64_t> framesWritten_{0};
    std::atomic<uint64_t> framesUnread_{0};
    SYSTEMTIME lastProgress_{};
    bool errorShown_ = false;
};

}  // namespace oku::backup
