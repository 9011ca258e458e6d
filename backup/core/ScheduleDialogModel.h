// The schedule set-up dialog's rules without its widgets: which controls are enabled, how the record
// shows in the controls and is collected from them, the weekday/hour grid of the camera being edited
// with the recorder's recording schedule behind it, and when OK may end the dialog.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "backup/core/ScheduleFiles.h"

namespace oku::backup {

constexpr int kGridRows = 8;                   // the hours' row and seven weekdays
constexpr int kGridColumns = 25;               // the weekdays' column and 24 hours
constexpr uint32_t kGridSetColour = 0x45A3D9;  // as the grid stores it: blue, green, red bytes

// What the controls hold.
struct ScheduleControls {
    bool use = false;
    bool overwrite = false;
    bool sameForAll = false;
    bool runAtStart = false;
    int mode = kScheduleOnce;  // the checked mode button
    int hour = 0, minute = 0;  // the time picker
    int intervalItem = 0;      // "Every 1 hour", "Every 30 minutes", "Every 10 minutes"
    int drive = -1;            // the selected drive's index, -1 none
};

struct ScheduleEnables {
    bool overwrite, modes, runAtStart, picker, interval, sameForAll, cameras, onOff, grid;
};

class ScheduleDialogModel {
public:
    using Week = std::array<uint8_t, 7 * 24>;

    // Reply 2040: the recorder's cameras' recording weeks, its drives, its record and present files.
    void Take(const std::array<Week, kScheduleCameras>& recordingWeeks, const std::array<uint8_t, 26>& drives,
              const BackupSetRecord& record, uint32_t fileCount);
    void SetRecord(const BackupSetRecord& record) { record_ = record; }
    const BackupSetRecord& Record() const { return record_; }
    const std::array<uint8_t, 26>& Drives() const { return drives_; }
    uint32_t FileCount() const { return fileCount_; }
    void SetFileCount(uint32_t count) { fileCount_ = count; }
    // The text of the count of present files ("%6ld ").
    std::string FileCountText() const;

    // The controls as the record sets them.
    ScheduleControls Show() const;
    static int IntervalItem(uint16_t interval);  // 60 -> 0, 30 -> 1, 10 -> 2, any other -> 0
    static uint16_t IntervalOf(int item);
    static ScheduleEnables Enables(bool use, int mode);
    // OK ends the dialog: scheduling off, drive-full mode, or a store on the chosen drive.
    bool OkAllowed(const ScheduleControls& c) const;
    // OK stays disabled while the recorder records for backup in drive-full mode or checks files.
    static bool OkEnabled(int mode, int status);
    // The controls into the record: with "Use Schedule" off only the header and bytes 16 and 2713.
    void Collect(const ScheduleControls& c);

    // The camera being edited and its grid.
    int Camera() const { return camera_; }
    void SetCamera(int camera) { camera_ = camera; }
    bool Cell(int weekday, int hour) const { return record_.Table(camera_, weekday, hour) != 0; }
    // The recorder's recording mode in that hour as the grid's letter ("W", "C", "S", "M", "E", "V"),
    // empty for other values.
    std::string Letter(int weekday, int hour) const;
    // "On" or "Off" over weekdays first..last and hours first..last; then the copy to all cameras when
    // "Same setting for all camera" is checked.
    void SetRange(int firstDay, int lastDay, int firstHour, int lastHour, bool on, bool sameForAll);
    void CopyToAllCameras();

private:
    BackupSetRecord record_;
    std::array<Week, kScheduleCameras> weeks_{};
    std::array<uint8_t, 26> drives_{};
    uint32_t fileCount_ = 0;
    int camera_ = 0;
};

}  // namespace oku::backup
