// The scheduled backup's two files on drive C:: "BackupSet.cfg", the schedule (BackupSetRecord, 2,714
// bytes), and "BackupTemp.cfg", which exists while a scheduled, real-time or drive-full run is under
// way (BackupTempRecord: a 37-byte time form or an 18-byte drive-full form).
//
// Both are replaced whole through a temporary file, a sync and a rename, so a crash leaves either the
// old or the new file, never half of one.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/Win32Types.h"

namespace oku::backup {

enum ScheduleMode : uint8_t {
    kScheduleOnce = 0,
    kScheduleMulti = 1,
    kScheduleRealTime = 2,
    kScheduleDriveFull = 3
};

constexpr size_t kScheduleRecordBytes = 2714;  // BackupSetRecord
constexpr uint16_t kScheduleVersion = 512;
constexpr size_t kScheduleUseAt = 16;
constexpr size_t kScheduleOverwriteAt = 2712;
constexpr size_t kScheduleHeaderBytes = 16;
constexpr size_t kScheduleModeAt = 17;
constexpr size_t kScheduleHourAt = 18;
constexpr size_t kScheduleMinuteAt = 20;  // the minute (once) or the interval (multi)
constexpr size_t kScheduleSameAt = 22;
constexpr size_t kScheduleTableAt = 23;
constexpr size_t kScheduleDriveAt = 2711;
constexpr size_t kScheduleKeepRunAt = 2713;
constexpr size_t kScheduleCameras = 16;

// BackupSetRecord: the raw block, with its fields read and written in place (little-endian).
struct BackupSetRecord {
    std::array<uint8_t, kScheduleRecordBytes> bytes{};

    uint16_t Version() const;
    uint32_t Length() const;
    // Version 512, length 2714, the reserved fields zero.
    void SetHeader();
    bool Use() const { return bytes[kScheduleUseAt] != 0; }
    uint8_t Mode() const { return bytes[kScheduleModeAt]; }
    uint16_t Hour() const;
    uint16_t Minute() const;  // the interval in multi mode
    void SetTime(uint16_t hour, uint16_t minute);
    // The multi interval the engine and the dialog use: 60, 30 or 10; any other value counts as 60.
    uint16_t Interval() const;
    static size_t TableOffset(int camera, int weekday, int hour) {
        return kScheduleTableAt + 168 * size_t(camera) + 24 * size_t(weekday) + size_t(hour);
    }
    uint8_t& Table(int camera, int weekday, int hour) { return bytes[TableOffset(camera, weekday, hour)]; }
    uint8_t Table(int camera, int weekday, int hour) const {
        return bytes[TableOffset(camera, weekday, hour)];
    }
    bool AnyScheduled() const;
    uint8_t Drive() const { return bytes[kScheduleDriveAt]; }
    // Only the value 1 asks for it: the backup drive's earlier backups may be deleted.
    bool Overwrite() const { return bytes[kScheduleOverwriteAt] == 1; }
    bool KeepRunValue() const { return bytes[kScheduleKeepRunAt] != 0; }
};

// BackupTempRecord, time form.
constexpr uint32_t kTempTimeBytes = 37;
constexpr uint32_t kTempDriveFullBytes = 18;
constexpr size_t kTempCopyingAt = 17;

struct TempTimeRecord {
    uint8_t mode = 0;
    SYSTEMTIME first{}, last{};
};
std::array<uint8_t, kTempTimeBytes> PackTempTime(const TempTimeRecord& r);
TempTimeRecord UnpackTempTime(std::span<const uint8_t, kTempTimeBytes> b);

// BackupTempRecord, drive-full form.
struct TempDriveFullRecord {
    uint8_t drive = 0;
    uint32_t setCount = 0;
    uint32_t date = 0;  // yyyymmdd
    uint32_t time = 0;  // hhmmss
    uint8_t copying = 0;
};
std::array<uint8_t, kTempDriveFullBytes> PackTempDriveFull(const TempDriveFullRecord& r);
TempDriveFullRecord UnpackTempDriveFull(std::span<const uint8_t, kTempDriveFullBytes> b);

// The two files. Paths default to "C:\BackupSet.cfg" and "C:\BackupTemp.cfg" through the volume table.
class ScheduleFiles {
public:
    ScheduleFiles();
    ScheduleFiles(std::filesystem::path settings, std::filesystem::path temp);

    const std::filesystem::path& SettingsPath() const { return settings_; }
    const std::filesystem::path& TempPath() const { return temp_; }

    // The stored schedule: a missing file, a version below 512 or a length outside 16-2714 gives the
    // zero record; a shorter block leaves the rest zero. A file that is there but cannot be read, is
    // shorter than its head, is refused, or holds less than its length says is logged, and `problem`
    // (when given) says what is wrong; it is left empty otherwise.
    BackupSetRecord ReadSettings(std::string* problem = nullptr) const;
    // Writes the record whole (tools and tests; the program never writes the schedule).
    bool WriteSettings(const BackupSetRecord& record) const;
    // Zeroes `buffer`, then fills it from the temporary file: 1 when its stored length is 4 to the
    // buffer's size and that many bytes were there; else 0.
    int ReadTemp(std::span<uint8_t> buffer) const;
    // value 0: `data` at offset 0, the rest of an existing file kept; value v: the byte v at offset
    // `data.size()` - 1. 1 when the file was written.
    bool WriteTemp(uint8_t value, std::span<const uint8_t> data) const;
    bool DeleteTemp() const;
    bool TempExists() const;

private:
    std::filesystem::path settings_, temp_;
};

}  // namespace oku::backup
