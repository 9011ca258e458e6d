// The disc backup job: a selection of the local store turned into a new session of a CD/DVD. The disc
// receives the same folder tree and leaf files as a folder backup, a folder "Viewer" with the viewer
// program and everything it needs to run, and "AUTORUN.inf".
//
// The job never holds the backup: a first pass walks the selection and writes one 32-byte reference a
// frame into a temporary list a camera (in the machine root's temporary folder), counting each leaf's
// exact file sizes; the image is laid out from those sizes, and while the drive writes, the engine's
// reader thread asks for each leaf file's bytes, which the job makes from the lists and reads straight
// from the store's data files. Only the key-frame lead-ins a leaf begins with (as in a folder backup)
// and frames of sets whose data files hold no side blocks are copied, into a frame file beside the
// lists. The temporary files are removed when the run ends, however it ends.
//
// Run blocks its thread (the window's delayed-task worker, or a tool's main thread) until the write
// has ended; Sectors and the owner's stop request may be used from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backup/core/FolderBackup.h"
#include "backup/disc/CDiscBurner.h"
#include "platform/File.h"
#include "platform/ThreadSafety.h"

namespace oku::backup {

// A temporary list record: the frame's index record, then where its bytes lie in the store.
#pragma pack(push, 1)
struct DiscFrameRef {
    BackupIndexRecord record;  // offset: of the frame's first side block in its BackUpFile.sav
    uint32_t datOffset;        // of the frame's record in its data file
    uint16_t drive;            // 0 = A:; kKeptBytes: the frame lies in the job's own file
    uint16_t file;             // data file number
};
// Drive values beside the drive index: the frame's bytes were kept by the job (at datOffset of its
// frame file), and the flag of a frame that is not counted (a key-frame lead-in).
constexpr uint16_t kKeptBytes = 0x7FFF;
constexpr uint16_t kUncounted = 0x8000;
#pragma pack(pop)
static_assert(sizeof(DiscFrameRef) == 32);

// "[Autorun]", CR LF, "OPEN=Viewer\OkuViewer.exe": 36 bytes, no terminator.
extern const char kAutorunText[];

class CDiscBackupJob : public DiscFrameSink {
public:
    // BackupSkin strings the job ends with.
    static constexpr int kDoneString = 24;        // "CD/DVD Backup is done!"
    static constexpr int kAbortedString = 23;     // "CD/DVD Backup is aborted!"
    static constexpr int kInitiatingString = 57;  // "Initiating CD/DVD writing..."
    static constexpr const char* kVolumeId = "dvr-backup";

    // Writes to recorder `driveIndex` of the burner's device record.
    CDiscBackupJob(CDiscBurner& burner, int driveIndex);
    ~CDiscBackupJob() override;
    CDiscBackupJob(const CDiscBackupJob&) = delete;
    CDiscBackupJob& operator=(const CDiscBackupJob&) = delete;

    // The folder whose content becomes the disc's "Viewer" (installDir()/Viewer unless set); a missing
    // folder leaves the viewer out.
    void SetViewerFolder(std::filesystem::path folder) { viewerFolder_ = std::move(folder); }

    // One run: BACKUP_COMPLETED, BACKUP_STOPPED (stop or abort), BACKUP_FILE_ERROR (a temporary file,
    // an unreadable earlier session, or a failed write: FailureText says which), BACKUP_NO_SPACE, or
    // BACKUP_NO_FRAME (the walk's, or no frame selected at all), or BACKUP_FRAMES_UNREAD (written, but
    // selected frames could not be read; the owner hears how many). A run that reached the drive tells
    // the owner its end text: kDoneString, or kAbortedString for a failed or stopped write (never
    // done); a failure's text goes to OnBackupFileError.
    int Run(const BackupRequest& request, CSearch& reader, BackupRunOwner& owner);

    // Sectors written and in all while a write runs; false otherwise.
    bool Sectors(uint32_t& written, uint32_t& total) const;
    const std::string& FailureText() const { return failure_; }
    // Frames the stream could not read from the store (their bytes went out as zeros), and selected
    // frames the walk left out because the store could not give them.
    uint64_t UnreadFrames() const { return unread_; }
    uint64_t WalkUnreadFrames() const { return walkUnread_; }

    // DiscFrameSink: a frame of the walk, appended to its camera's list.
    void AddFrame(const tagFrameInfo& frame, uint32_t savOffset, int hour, int slot,
                  const FramePlace& place) override;
    void AddFrameBytes(const tagFrameInfo& frame, uint32_t savOffset, int hour, int slot,
                       const uint8_t* side1, const uint8_t* side2, const uint8_t* payload,
                       bool counted) override;

private:
    struct Leaf;
    struct LeafFile;
    struct Stream;

    int Prepare(CSearch& reader, BackupRunOwner& owner);
    bool OpenLists();
    int BuildIndex(CSearch& reader, BackupRunOwner& owner);
    bool BuildTree();
    bool AddViewer();
    int Write(BackupRunOwner& owner);
    void CleanUp();
    int Fail(BackupRunOwner& owner, const std::string& text);
    void AddRef(const tagFrameInfo& frame, int hour, int slot, const DiscFrameRef& ref, bool counted);

    static bool ReadFileData(IsoFileEntry* entry, uint32_t offset, uint8_t* dest, uint32_t* count,
                             void* context);
    static void OnWriteDone(int result, void* context);
    bool Produce(const LeafFile& file, uint8_t* dest, uint32_t count);
    bool NextPiece(Stream& s);

    CDiscBurner& burner_;
    int drive_;
    std::filesystem::path viewerFolder_;
    std::filesystem::path temp_;
    oku::File lists_[kBackupCameras];
    oku::File kept_;  // frames whose bytes the job keeps (lead-ins, sets without side blocks)
    uint64_t keptBytes_ = 0;
    uint64_t listFrames_[kBackupCameras] = {};
    std::vector<std::unique_ptr<Leaf>> leaves_;
    Leaf* open_[kBackupCameras] = {};  // each camera's leaf being counted
    std::vector<std::unique_ptr<LeafFile>> files_;
    uint16_t day_ = 0;
    BackupRequest request_;
    std::string listError_;

    std::unique_ptr<Stream> stream_;  // the engine's reader thread's, while the write runs
    std::atomic<bool> abort_{false};
    std::atomic<bool> writing_{false};
    std::atomic<uint64_t> unread_{0};
    uint64_t walkUnread_ = 0;
    std::atomic<uint32_t> total_{0};
    std::string failure_;

    oku::Mutex m_;
    oku::CondVar done_;
    bool finished_ OKU_GUARDED_BY(m_) = false;
    int writeResult_ OKU_GUARDED_BY(m_) = 1;
};

}  // namespace oku::backup
