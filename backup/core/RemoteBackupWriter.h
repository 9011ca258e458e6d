// Writes the frames a recorder sends in a remote backup into the backup folder tree, through the leaf
// writers of the folder backup, and closes the leaves at the end of every part the recorder sends.
//
// Leaf names. A tree-selection leaf is named after a five-minute slot. A camera's leaf is opened by the
// first frame of the camera that can name one: a frame of the day being sent, in a slot the request
// selects (any slot of a whole day), whose leaf for that camera was not already made in this run. A
// frame that cannot name a leaf (a key-frame lead-in from an earlier slot or day, a frame of a slot
// already written) is held and goes into the camera's next leaf first, uncounted, so that a lead-in
// never gives its leaf an earlier slot's name and no leaf of the run is opened twice. Held frames that
// no leaf takes (at the end of a part, or beyond 64 MiB) get a leaf of their own named after the first
// of them, with a free " (n)" suffix. Every leaf is created new: nothing written before is truncated.
//
// A time-selection leaf is named after the range's start; frames before the start minute are written
// uncounted. The camera's first leaf of the run may need a suffixed name: the operator is asked first
// (Frame returns kAskFirst and the frame waits for Answer). Leaves roll over at 600 MiB.
//
// A frame counts (progress and minute records) once its leaf has had a key frame, lead-ins included,
// and when it is no lead-in itself.
//
// One run at a time; not thread-safe (the remote session serialises its calls).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "backup/core/FolderBackup.h"
#include "backup/core/RemoteBackupMessages.h"
#include "libs/backuptree/LeafWriter.h"

namespace oku::backup {

class RemoteBackupWriter {
public:
    static constexpr int kAskFirst = -1;
    static constexpr uint64_t kMaxHeldBytes = 64u << 20;

    explicit RemoteBackupWriter(BackupRunOwner* owner = nullptr);
    ~RemoteBackupWriter();
    RemoteBackupWriter(const RemoteBackupWriter&) = delete;
    RemoteBackupWriter& operator=(const RemoteBackupWriter&) = delete;

    // A run begins: target, mode, range and cameras, estimate, trailer template and titles.
    void BeginRun(const BackupRequest& request);
    // Tree selection: the day the recorder sends next, its map, and whether it sends the whole day. The
    // day folder is made.
    void BeginDay(const SYSTEMTIME& day, const DaySelectionMap& map, bool wholeDay);
    // Time selection: the folder of the range's first day is made.
    void BeginRange();

    // A frame as received: BACKUP_COMPLETED, BACKUP_FILE_ERROR, or kAskFirst.
    int Frame(const RemoteFrame& frame);
    // The operator's answer for the frame waiting after kAskFirst: go on with the suffixed leaf, or
    // leave the camera out of the run. BACKUP_COMPLETED or BACKUP_FILE_ERROR.
    int Answer(bool goOn);
    bool Asking() const { return asking_; }
    const std::filesystem::path& QuestionLeaf() const { return question_; }

    // End of a part: held frames are written, every leaf closed with its trailer. BACKUP_COMPLETED or
    // BACKUP_FILE_ERROR.
    int EndPart();

    // The roll-over size of time-selection leaves (600 MiB; smaller in tests).
    void SetRollOverLimit(uint64_t bytes) { rollOver_ = bytes; }

    uint64_t BytesDone() const { return bytesDone_; }
    uint64_t FramesCounted() const { return counted_; }
    uint64_t FramesWritten() const { return written_; }
    uint64_t FramesDropped() const { return dropped_; }  // of cameras left out by the operator

private:
    struct HeldFrame {
        BackupIndexRecord record{};
        SYSTEMTIME time{};
        std::vector<uint8_t> bytes;  // side blocks (32), then the payload
    };

    static HeldFrame Copy(const RemoteFrame& f);
    static RemoteFrame View(const HeldFrame& h);
    bool NamesLeaf(const RemoteFrame& f) const;
    int Hold(const RemoteFrame& f);
    int OpenSlotLeaf(int camera, const SYSTEMTIME& slot);
    int FlushHeld(int camera);
    int OpenRangeLeaf(int camera, const std::filesystem::path& leaf);
    int WriteRange(const RemoteFrame& f);
    int Write(int camera, BackupIndexRecord record, const SYSTEMTIME& time, const uint8_t* side1,
              const uint8_t* side2, const uint8_t* payload, bool leadIn);
    int OpenLeaf(int camera, const std::filesystem::path& folder);
    int CloseLeaf(int camera);
    int FileError(const std::string& text);
    int LeafError(const LeafWriter& leaf);
    void Progress(const SYSTEMTIME& t);

    BackupRunOwner* owner_;
    BackupRequest request_;
    uint64_t rollOver_ = kRollOverBytes;

    // Tree selection: the day being sent.
    SYSTEMTIME day_{};
    DaySelectionMap map_;
    bool wholeDay_ = false;
    std::array<std::set<uint32_t>, kBackupCameras> slotsMade_;  // TimeKey level 3 of each camera's leaves
    std::array<std::vector<HeldFrame>, kBackupCameras> held_;
    uint64_t heldBytes_ = 0;

    // Time selection.
    uint8_t cameras_[kBackupCameras] = {};
    bool firstLeaf_[kBackupCameras] = {};  // the camera's first leaf of the run was made
    bool asking_ = false;
    std::filesystem::path question_;
    HeldFrame waiting_;             // the frame that waits for the answer
    std::deque<HeldFrame> queued_;  // frames that arrived meanwhile
    uint64_t queuedBytes_ = 0;

    LeafWriter leaves_[kBackupCameras];
    bool keySeen_[kBackupCameras] = {};

    uint64_t bytesDone_ = 0, counted_ = 0, written_ = 0, dropped_ = 0;
    SYSTEMTIME lastProgress_{};
    bool errorShown_ = false;
};

}  // namespace oku::backup
