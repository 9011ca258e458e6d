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
        default:
            return 19;
    }
}

void DaySelectionMap::SelectAll(const uint8_t (&cameras)[kBackupCameras]) {
    for (int c = 0; c < kBackupCameras; ++c)
        for (int h = 0; h < kHours; ++h)
            for (int s = 0; s < kSlots; ++s) at[c][h][s] = cameras[c] ? 1 : 0;
}

bool DaySelectionMap::SlotCameras(int hour, int slot, uint8_t (&cameras)[kBackupCameras]) const {
    bool any = false;
    for (int c = 0; c < kBackupCameras; ++c) {
        cameras[c] = at[c][hour][slot] == 1 ? 1 : 0;
        any |= cameras[c] != 0;
    }
    return any;
}

uint32_t TimeKey(const SYSTEMTIME& t, int level) {
    const uint32_t day = ((static_cast<uint32_t>(t.wYear) << 4 | t.wMonth) << 6) | t.wDay;
    switch (level) {
        case 1:
            return static_cast<uint32_t>(t.wYear) << 12 | static_cast<uint32_t>(t.wMonth) << 8 | t.wDay;
        case 2:
            return day << 5 | t.wHour;
        default:
            return (day << 5 | t.wHour) << 6 | t.wMinute / 5u;
    }
}

}  // namespace oku::backup
