/*
 * Turns the backup schedule and the run-state record into fixed little-endian byte layouts and
 * moves them between memory and disk. The schedule stays one raw block that its accessors read and
 * write in place, while the two run-state forms are packed into arrays that begin with their own
 * length. ReadTemp judges the file by that length, so data handed to WriteTemp has to keep the
 * packed layout. Reading the schedule gives a usable record in each case, a zeroed one when the
 * file is missing, unreadable or refused.
 */
#include "backup/core/ScheduleFiles.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/Bytes.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace oku::backup {

namespace fs = std::filesystem;
using namespace oku::bytes;

namespace {

constexpr unsigned kFileMode = 0600;

}  // namespace

uint16_t BackupSetRecord::Version() const {
    return loadLe16(bytes.data());
}
uint32_t BackupSetRecord::Length() const {
    return loadLe32(bytes.data() + 2);
}
// Clears bytes 0-15 first so that 6-15, which neither store reaches, end up zero; the settings
// from byte 16 on are untouched.
void BackupSetRecord::SetHeader() {
    std::fill(bytes.begin(), bytes.begin() + kScheduleHeaderBytes, 0);
    storeLe16(bytes.data(), kScheduleVersion);
    storeLe32(bytes.data() + 2, kScheduleRecordBytes);
}
uint16_t BackupSetRecord::Hour() const {
    return loadLe16(bytes.data() + kScheduleHourAt);
}
uint16_t BackupSetRecord::Minute() const {
    return loadLe16(bytes.data() + kScheduleMinuteAt);
}
void BackupSetRecord::SetTime(uint16_t hour, uint16_t minute) {
    storeLe16(bytes.data() + kScheduleHourAt, hour);
    storeLe16(bytes.data() + kScheduleMinuteAt, minute);
}
uint16_t BackupSetRecord::Interval() const {
    const uint16_t m = Minute();
    // The field holds a plain minute in once mode, so a leftover 45 has to become a valid interval
    // here: 60.
    return m == 30 || m == 10 ? m : 60;
}
bool BackupSetRecord::AnyScheduled() const {
    const auto first = bytes.begin() + kScheduleTableAt;
    // 16 cameras of 168 hours take 2,688 bytes, 23 to 2710, ending right before the drive byte at
    // 2711. A longer span would take a drive number for a scheduled hour.
    return std::any_of(first, first + kScheduleCameras * 168, [](uint8_t b) { return b != 0; });
}

std::array<uint8_t, kTempTimeBytes> PackTempTime(const TempTimeRecord& r) {
    std::array<uint8_t, kTempTimeBytes> b{};
    // The length leads because ReadTemp checks it: 4 bytes for it, 1 for the mode and two 16-byte
    // SYSTEMTIMEs make 37.
    storeLe32(b.data(), kTempTimeBytes);
    b[4] = r.mode;
    storeRecord(b.data() + 5, r.first);
    storeRecord(b.data() + 21, r.last);
    return b;
}

// Does not look at the length in bytes 0-3. A buffer that ReadTemp refused is all zero and unpacks
// to mode 0 with zero times.
TempTimeRecord UnpackTempTime(std::span<const uint8_t, kTempTimeBytes> b) {
    return {b[4], loadRecord<SYSTEMTIME>(b.data() + 5), loadRecord<SYSTEMTIME>(b.data() + 21)};
}

std::array<uint8_t, kTempDriveFullBytes> PackTempDriveFull(const TempDriveFullRecord& r) {
    std::array<uint8_t, kTempDriveFullBytes> b{};
    storeLe32(b.data(), kTempDriveFullBytes);
    b[4] = r.drive;
    storeLe32(b.data() + 5, r.setCount);
    storeLe32(b.data() + 9, r.date);
    storeLe32(b.data() + 13, r.time);
    // The flag is the form's last byte, so WriteTemp can change it alone when given a non-zero
    // value and an 18-byte span.
    b[kTempCopyingAt] = r.copying;
    return b;
}

TempDriveFullRecord UnpackTempDriveFull(std::span<const uint8_t, kTempDriveFullBytes> b) {
    return {b[4], loadLe32(b.data() + 5), loadLe32(b.data() + 9), loadLe32(b.data() + 13), b[kTempCopyingAt]};
}

ScheduleFiles::ScheduleFiles()
    : ScheduleFiles(oku::nativePath("C:\\BackupSet.cfg"), oku::nativePath("C:\\BackupTemp.cfg")) {}

ScheduleFiles::ScheduleFiles(fs::path settings, fs::path temp)
    : settings_(std::move(settings)), temp_(std::move(temp)) {}

BackupSetRecord ScheduleFiles::ReadSettings(std::string* problem) const {
    BackupSetRecord r;
    const auto say = [&](std::string text) {
        OKU_LOG_WARN("backup", "%s", text.c_str());
        if (problem) *problem = std::move(text);
    };
    // Cleared up front so that a text left by an earlier call is not taken for a problem of this
    // one.
    if (problem) problem->clear();
    const fs::path path = oku::resolveExisting(settings_);
    const auto file = oku::readWholeFile(path, 1u << 20);
    if (!file) {
        // Saved before the file system is asked again below, which may change errno.
        const int err = errno;
        std::error_code ec;
        // A file that is simply absent means no schedule and is not reported. symlink_status does
        // not follow a final link, so a link with a missing target still counts as present.
        if (fs::exists(fs::symlink_status(path, ec)))
            say(path.string() + " cannot be read (" + oku::fileErrorText(err) + "): no backup schedule");
        return r;
    }
    if (file->size() < kScheduleHeaderBytes) {
        say(path.string() + " holds " + std::to_string(file->size()) + " bytes, less than its " +
            std::to_string(kScheduleHeaderBytes) + "-byte head: no backup schedule");
        return r;
    }
    std::copy_n(file->begin(), kScheduleHeaderBytes, r.bytes.begin());
    const uint32_t length = r.Length();
    // The upper bound keeps the copy below inside the record, the lower one keeps its end from
    // falling before its start. Versions above 512 are accepted.
    if (length > kScheduleRecordBytes || length < kScheduleHeaderBytes || r.Version() < kScheduleVersion) {
        say(path.string() + " refused (version " + std::to_string(r.Version()) + ", length " +
            std::to_string(length) + "): no backup schedule");
        // r already carries the refused head, so a fresh zero record is returned in its place.
        return BackupSetRecord{};
    }
    if (file->size() < length)
        say(path.string() + " holds " + std::to_string(file->size()) + " of the " + std::to_string(length) +
            " bytes its head announces: the rest of the schedule is taken as zero");
    // With a length of 2714 and a file of 1000 bytes, bytes 16-999 are copied and 1000-2713 stay
    // zero, the drive and overwrite bytes among them.
    const size_t take = std::min<size_t>(length, file->size());
    std::copy(file->begin() + kScheduleHeaderBytes, file->begin() + take,
              r.bytes.begin() + kScheduleHeaderBytes);
    return r;
}

bool ScheduleFiles::WriteSettings(const BackupSetRecord& record) const {
    return oku::writeFileAtomic(settings_, record.bytes, kFileMode);
}

int ScheduleFiles::ReadTemp(std::span<uint8_t> buffer) const {
    std::fill(buffer.begin(), buffer.end(), 0);
    const auto file = oku::readWholeFile(oku::resolveExisting(temp_), 1u << 16);
    if (!file || file->size() < 4) return 0;
    const uint32_t length = loadLe32(file->data());
    // Bytes past the stored length are ignored, as after an 18-byte form was written over a
    // 37-byte one. An 18-byte form also fits a 37-byte buffer, so a result of 1 does not tell
    // which form was read.
    if (length < 4 || length > buffer.size() || length > file->size()) return 0;
    std::copy_n(file->begin(), length, buffer.begin());
    return 1;
}

bool ScheduleFiles::WriteTemp(uint8_t value, std::span<const uint8_t> data) const {
    std::vector<uint8_t> bytes =
        oku::readWholeFile(oku::resolveExisting(temp_), 1u << 16).value_or(std::vector<uint8_t>{});
    // An empty span would make the index `data.size()` - 1 below wrap around.
    if (data.empty()) return false;
    if (bytes.size() < data.size()) bytes.resize(data.size(), 0);
    if (value == 0)
        std::copy(data.begin(), data.end(), bytes.begin());
    else
        bytes[data.size() - 1] = value;
    if (!oku::writeFileAtomic(temp_, bytes, kFileMode)) {
        OKU_LOG_WARN("backup", "cannot write %s", temp_.c_str());
        return false;
    }
    return true;
}

bool ScheduleFiles::DeleteTemp() const {
    // With the error code given, a file system failure comes back as false instead of an
    // exception, the same result as for a file that was not there.
    std::error_code ec;
    return fs::remove(oku::resolveExisting(temp_), ec);
}

bool ScheduleFiles::TempExists() const {
    std::error_code ec;
    return fs::exists(oku::resolveExisting(temp_), ec);
}

}  // namespace oku::backup
