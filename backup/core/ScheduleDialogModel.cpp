/*
 * Holds working copies of the recording weeks, the drive flags and the backup record while the
 * schedule is edited. Take fills them and comes first, since the rest reads or changes those
 * copies. Show turns the record into control values, and Collect writes the controls back into it.
 * Edits to the hour table skip that path: SetRange changes the record at once.
 */
#include "backup/core/ScheduleDialogModel.h"

#include <algorithm>
#include <cstdio>

namespace oku::backup {

void ScheduleDialogModel::Take(const std::array<Week, kScheduleCameras>& recordingWeeks,
                               const std::array<uint8_t, 26>& drives, const BackupSetRecord& record,
                               uint32_t fileCount) {
    weeks_ = recordingWeeks;
    drives_ = drives;
    record_ = record;
    fileCount_ = fileCount;
}

std::string ScheduleDialogModel::FileCountText() const {
    char text[32];
    std::snprintf(text, sizeof text, "%6ld ", long(fileCount_));
    return text;
}

int ScheduleDialogModel::IntervalItem(uint16_t interval) {
    // Any value other than 30 or 10 selects item 0, which IntervalOf turns back into 60.
    return interval == 30 ? 1 : interval == 10 ? 2 : 0;
}

uint16_t ScheduleDialogModel::IntervalOf(int item) {
    return item == 1 ? 30 : item == 2 ? 10 : 60;
}

ScheduleControls ScheduleDialogModel::Show() const {
    ScheduleControls c;
    c.use = record_.Use();
    c.overwrite = record_.bytes[kScheduleOverwriteAt] != 0;
    c.sameForAll = record_.bytes[kScheduleSameAt] != 0;
    c.runAtStart = record_.KeepRunValue();
    c.mode = std::min<int>(record_.Mode(), kScheduleDriveFull);
    // Only once mode keeps a time of day here; in multi mode the minute field holds the interval.
    if (c.mode == kScheduleOnce) {
        c.hour = std::min<int>(record_.Hour(), 23);
        c.minute = std::min<int>(record_.Minute(), 59);
    }
    c.intervalItem = IntervalItem(record_.Minute());
    const int drive = record_.Drive();
    // A stored drive that is out of range or not present, such as 0xFF, gives way to the first
    // present one; -1 remains when there is none.
    c.drive = drive < 26 && drives_[size_t(drive)] ? drive : -1;
    if (c.drive < 0)
        for (int d = 0; d < 26 && c.drive < 0; ++d)
            if (drives_[size_t(d)]) c.drive = d;
    return c;
}

ScheduleEnables ScheduleDialogModel::Enables(bool use, int mode) {
    const bool table = use && mode != kScheduleDriveFull;
    return {use,   use,   use,  use && mode == kScheduleOnce, use && mode == kScheduleMulti, table,
            table, table, table};
}

bool ScheduleDialogModel::OkAllowed(const ScheduleControls& c) const {
    return !c.use || c.mode == kScheduleDriveFull || fileCount_ != 0;
}

bool ScheduleDialogModel::OkEnabled(int mode, int status) {
    return !((mode == kScheduleDriveFull && status == 3) || status == 9);
}

void ScheduleDialogModel::Collect(const ScheduleControls& c) {
    record_.SetHeader();
    record_.bytes[kScheduleUseAt] = c.use ? 1 : 0;
    record_.bytes[kScheduleKeepRunAt] = c.runAtStart ? 1 : 0;
    // With the schedule off, the mode, time, drive and other settings keep their old values in the
    // record.
    if (!c.use) return;
    record_.bytes[kScheduleModeAt] = uint8_t(c.mode);
    if (c.mode == kScheduleOnce)
        record_.SetTime(uint16_t(c.hour), uint16_t(c.minute));
    else if (c.mode == kScheduleMulti)
        record_.SetTime(0, IntervalOf(c.intervalItem));
    record_.bytes[kScheduleSameAt] = c.sameForAll ? 1 : 0;
    record_.bytes[kScheduleDriveAt] = c.drive < 0 ? 0xFF : uint8_t(c.drive);
    record_.bytes[kScheduleOverwriteAt] = c.overwrite ? 1 : 0;
}

std::string ScheduleDialogModel::Letter(int weekday, int hour) const {
    static const char* kLetters[] = {"W", "C", "S", "M", "E", "V"};
    // A week is 24 entries per day in a row: weekday 2, hour 5 is entry 53.
    const uint8_t mode = weeks_[size_t(camera_)][size_t(weekday * 24 + hour)];
    return mode < 6 ? kLetters[mode] : "";
}

void ScheduleDialogModel::SetRange(int firstDay, int lastDay, int firstHour, int lastHour, bool on,
                                   bool sameForAll) {
    // Limits are clamped to the table, and a reversed range changes nothing.
    for (int d = std::max(firstDay, 0); d <= std::min(lastDay, 6); ++d)
        for (int h = std::max(firstHour, 0); h <= std::min(lastHour, 23); ++h)
            record_.Table(camera_, d, h) = on ? 1 : 0;
    // This copies the camera's whole week, not just the range set above.
    if (sameForAll) CopyToAllCameras();
}

void ScheduleDialogModel::CopyToAllCameras() {
    // One camera's table is 7 x 24 = 168 consecutive bytes.
    const auto from = record_.bytes.begin() + long(BackupSetRecord::TableOffset(camera_, 0, 0));
    for (int c = 0; c < int(kScheduleCameras); ++c)
        if (c != camera_)
            std::copy(from, from + 168, record_.bytes.begin() + long(BackupSetRecord::TableOffset(c, 0, 0)));
}

}  // namespace oku::backup
