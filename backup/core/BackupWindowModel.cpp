/*
 * Holds the backup window's decisions as plain data, so that the window has only to apply them.
 * Static functions turn codes and sizes into string numbers or texts. The mode and activity decide
 * ControlStates, which builds its map anew on each call, so it has to be asked again after either
 * changes. SwitchMode moves the estimates along with the mode. OnFinished and OnError return small
 * records of what to show and leave the model's own status alone.
 */
#include "backup/core/BackupWindowModel.h"

#include <cstdio>
#include <limits>

#include "backup/core/FolderBackup.h"

namespace oku::backup {

int BackupWindowModel::StatusStringId(int status) {
    switch (status) {
        case kStatusReadyTime:
            return 32;
        case kStatusReadyRealTime:
            return 33;
        case kStatusRecording:
            return 34;
        case kStatusMakeFile:
            return 29;
        case kStatusFileError:
            return 35;
        case kStatusDiskFull:
            return 36;
        case kStatusNothing:
            return 37;
        case kStatusReadyDriveFull:
            return 58;
        case kStatusChecking:
            return 66;
        case kStatusInvalidData:
            return 67;
        // kStatusNone has no case and lands here.
        default:
            return 0;
    }
}

int BackupWindowModel::PromptStringId(int prompt) {
    switch (prompt) {
        case 1:
            return 59;
        case 2:
            return 61;
        case 3:
            return 20;
        case 4:
            return 62;
        default:
            return 0;
    }
}

std::string BackupWindowModel::FirstLine(const std::string& text) {
    // Without a newline, find gives npos and substr returns the whole text.
    return text.substr(0, text.find('\n'));
}

uint32_t BackupWindowModel::ParseControllerHandle(const std::string& commandLine) {
    size_t i = commandLine.find_first_not_of(" \t");
    if (i == std::string::npos) return 0;
    uint64_t value = 0;
    for (; i < commandLine.size() && commandLine[i] >= '0' && commandLine[i] <= '9'; ++i) {
        value = value * 10 + uint64_t(commandLine[i] - '0');
        // Tested after each digit, so value is within 32 bits before the next multiplication and
        // the 64-bit sum cannot wrap, however long the number is.
        if (value > std::numeric_limits<uint32_t>::max()) return 0;
    }
    return uint32_t(value);
}

bool BackupWindowModel::SwitchMode(SelectionMode mode) {
    // Without this return, choosing tree selection again would save its estimate and then show 0.
    if (mode == m_Mode) return false;
    if (m_Mode == SelectionMode::kTree) {
        m_nTreeEstimate = m_nEstimate;
        m_nEstimate = 0;
    } else {
        // The time range's estimate is overwritten, not kept: 500 in tree selection, then 80 in
        // time selection, gives 500 again on the way back.
        m_nEstimate = m_nTreeEstimate;
    }
    m_Mode = mode;
    return true;
}

std::string BackupWindowModel::SizeText(uint64_t bytes) {
    char text[64];
    // 1,572,864 bytes become "1.50".
    std::snprintf(text, sizeof text, "%0.2f", double(bytes) / 1'048'576.0);
    return text;
}

// Controls such as IDC_VIEWER and IDC_QUIT get no entry, so a missing id must not be taken as
// disabled.
std::map<int, bool> BackupWindowModel::ControlStates() const {
    const bool idle = m_Activity == Activity::kIdle;
    const bool selecting = m_Activity != Activity::kRunning;
    const bool tree = m_Mode == SelectionMode::kTree;
    std::map<int, bool> s;
    s[IDC_SELECT_TREE] = tree && selecting;
    for (int id : {IDC_START_DAY, IDC_START_TIME, IDC_END_DAY, IDC_END_TIME, IDC_CAMERA_COMBO})
        s[id] = !tree && selecting;
    // Needs idle, unlike the range fields above: the range can be edited during an estimate, but a
    // new sizing has to wait.
    s[IDC_RANGE_SIZE] = !tree && idle;
    for (int id : {IDC_BACKUP, IDC_UPDATE, IDC_BROWSE, IDC_TREE_MODE, IDC_TIME_MODE, IDC_HIDE}) s[id] = idle;
    // Enabled while estimating as well as while running.
    s[IDC_STOP] = !idle;
    return s;
}

BackupWindowModel::Finished BackupWindowModel::OnFinished(int result) {
    Finished f;
    f.stringId = BackupResultStringId(result);
    // BACKUP_FRAMES_UNREAD does not fill the bar, although the run got to its end.
    f.fullBar = result == BACKUP_COMPLETED;
    // Not enough space: a box, and no text.
    f.spaceBox = result == BACKUP_NO_SPACE;
    // BackupResultStringId gave 20 here; it is zeroed so the label stays empty beside the box.
    if (f.spaceBox) f.stringId = 0;
    return f;
}

std::string BackupWindowModel::DiscProgressText(const std::string& writing, uint32_t written,
                                                uint32_t total) {
    char text[96];
    // At 2,048 bytes a sector, 512 sectors make one MB: 1,280 of 2,560 show as " 2.50/5.00 MB".
    std::snprintf(text, sizeof text, " %4.2f/%4.2f MB", double(written) / 512.0, double(total) / 512.0);
    return writing + text;
}

int BackupWindowModel::DiscProgressPercent(uint32_t written, uint32_t total) {
    return oku::backup::ProgressPercent(written, total);
}

BackupWindowModel::ErrorOutcome BackupWindowModel::OnError(int kind) {
    ErrorOutcome e;
    switch (kind) {
        case 3:
            e.status = kStatusFileError;
            // stringId stays 0 because the text depends on the cause, which this function is not
            // given; FileErrorText makes it.
            e.fileError = true;
            break;
        case 4:
            e.status = kStatusDiskFull;
            e.stringId = 36;
            break;
        case 5:
            e.status = kStatusMakeFile;
            break;
        case 7:
            e.status = kStatusInvalidData;
            e.stringId = 67;
            break;
        case 30:
            e.beep = true;
            e.stringId = 60;
            e.withRange = true;
            break;
        // An unknown kind leaves the defaults: the status is kept and no message is shown.
        default:
            break;
    }
    return e;
}

std::string BackupWindowModel::FileErrorText(int cause, const std::string& file) {
    const std::string quoted = "'" + file + "'";
    switch (cause) {
        case 2:
            return quoted + " was not found.";
        case 3:
            return "All or part of the path " + quoted + " is invalid.";
        case 4:
            return quoted + " could not be opened because there are too many open files.";
        case 5:
            return "Access to " + quoted + " was denied.";
        case 6:
            return "An unsupported operation was attempted on " + quoted + ".";
        case 9:
            return "An error occurred while seeking in " + quoted + ".";
        case 10:
            return "A hardware I/O error was reported while accessing " + quoted + ".";
        case 11:
            return "A sharing violation occurred while accessing " + quoted + ".";
        case 12:
            return "A locking violation occurred while accessing " + quoted + ".";
        case 13:
            return "Disk full while accessing " + quoted + ".";
        case 14:
            return "An attempt was made to access " + quoted + " past its end.";
        // Causes without a case, 7 and 8 among them, get this general text.
        default:
            return "An unexpected error occurred while accessing " + quoted + ".";
    }
}

std::string BackupWindowModel::RangeSuffix(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    // Even five digits in each of the ten fields take only 65 characters, so nothing is cut.
    char text[96];
    std::snprintf(text, sizeof text, "\n\n(%04d-%02d-%02d %02d:%02d ~ %04d-%02d-%02d %02d:%02d)", a.wYear,
                  a.wMonth, a.wDay, a.wHour, a.wMinute, b.wYear, b.wMonth, b.wDay, b.wHour, b.wMinute);
    return text;
}

}  // namespace oku::backup
