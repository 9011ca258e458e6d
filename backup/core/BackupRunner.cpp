#include "backup/core/BackupRunner.h"

#include "platform/Log.h"

namespace oku::backup {

int FolderBackupRunner::Run(const BackupJob& job, CSearch& reader, BackupRunOwner& owner) {
    if (job.disc) {
        OKU_LOG_ERROR("backup", "no disc writer is installed; nothing was written");
        return BACKUP_FILE_ERROR;
    }
    FolderBackup backup(reader, &owner);
    backup.SetRequest(job.request);
    return backup.RunBackup();
}

}  // namespace oku::backup
