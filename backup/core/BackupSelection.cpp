/*
 * Maps a run's result code to the string number shown for it; a code without its own case,
 * BACKUP_NO_FRAME included, gives 19.
 */
#include "backup/core/BackupSelection.h"

namespace oku::backup {

int BackupResultStringId(int result) {
    switch (result) {
        case BACKUP_COMPLETED:
            return 38;
        case BACKUP_STOPPED:
            return 39;
        case BACKUP_FILE_ERROR:
            return 40;
        case BACKUP_NO_SPACE:
            return 20;
        case BACKUP_FRAMES_UNREAD:
            return kStringFramesUnread;
        default:
            return 19;
    }
}

}  // namespace oku::backup
