/*
 * Sends a job to the disc writer when it names a disc and to the folder writer otherwise,
 * publishing the stack-held disc job under a lock so that another thread can poll its sectors.
 */
#include "backup/core/BackupRunner.h"

#include "backup/core/DiscBackupJob.h"
#include "backup/core/DiscRecorders.h"
#include "platform/Log.h"

namespace oku::backup {

int FolderBackupRunner::Run(const BackupJob& job, CSearch& reader, BackupRunOwner& owner) {
    if (job.disc) {
        std::shared_ptr<ScsiDevice> device = job.disc->Device();
        if (!device) {
            OKU_LOG_ERROR("backup", "%s cannot be written to; nothing was written", job.disc->Name().c_str());
            return BACKUP_FILE_ERROR;
        }
        CDiscBurner burner(device);
        CDiscBackupJob disc(burner, job.disc->Index());
        {
            oku::MutexLock lock(discLock_);
            disc_ = &disc;
        }
        const int result = disc.Run(job.request, reader, owner);
        // disc_ is cleared under the lock before disc is destroyed, so a concurrent DiscSectors
        // call never uses a dead job.
        oku::MutexLock lock(discLock_);
        disc_ = nullptr;
        return result;
    }
    FolderBackup backup(reader, &owner);
    backup.SetRequest(job.request);
    return backup.RunBackup();
}

bool FolderBackupRunner::DiscSectors(uint32_t& written, uint32_t& total) const {
    oku::MutexLock lock(discLock_);
    return disc_ && disc_->Sectors(written, total);
}

}  // namespace oku::backup
