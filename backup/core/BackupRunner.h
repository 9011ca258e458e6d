// What the backup window hands to a backup once the selection has passed its checks, and the runner
// that writes it. The window validates on its worker thread and then calls the runner there; the
// runner reports through the window's BackupRunOwner, which carries everything to the window's thread.
#pragma once

#include <cstdint>
#include <memory>

#include "backup/core/BackupSelection.h"
#include "backup/core/FolderBackup.h"
#include "platform/ThreadSafety.h"

class CSearch;

namespace oku::backup {

class DiscTarget;

struct BackupJob {
    // The selection, the folder target (ends in a separator), the estimate computed when it was
    // validated (24 + 32 + payload a frame) and the trailer template.
    BackupRequest request;
    // A disc recorder as the target instead of the folder.
    std::shared_ptr<DiscTarget> disc;
};

class BackupRunner {
public:
    virtual ~BackupRunner() = default;
    // Writes `job` from the store `reader` (opened for this thread); returns a BackupRunResult. Ends
    // early with BACKUP_STOPPED once `owner.StopRequested()`.
    virtual int Run(const BackupJob& job, CSearch& reader, BackupRunOwner& owner) = 0;
    // While a disc is written: its sectors written and in all (2,048 bytes each). Asked from the
    // window's thread while Run goes on; false when no disc write runs.
    virtual bool DiscSectors(uint32_t& written, uint32_t& total) const {
        (void)written;
        (void)total;
        return false;
    }
};

class CDiscBackupJob;

// The window's runner: folder targets go to the folder backup writer, disc targets to the disc job.
class FolderBackupRunner : public BackupRunner {
public:
    int Run(const BackupJob& job, CSearch& reader, BackupRunOwner& owner) override;
    bool DiscSectors(uint32_t& written, uint32_t& total) const override;

private:
    mutable oku::Mutex discLock_;
    CDiscBackupJob* disc_ OKU_GUARDED_BY(discLock_) = nullptr;  // the disc job while it runs
};

}  // namespace oku::backup
