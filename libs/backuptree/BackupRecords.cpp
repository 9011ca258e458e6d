/*
 * Fills the fixed-layout records of a backup leaf from times, frame positions and texts, and
 * leaves writing them to the caller. A frame's index record is the source of its minute record. A
 * trailer takes two steps: a template made once, then a finished copy for each leaf.
 */
#include "libs/backuptree/BackupRecords.h"

#include <cstring>

#include "platform/Cp949.h"

namespace oku::backup {

BackupIndexRecord MakeIndexRecord(const SYSTEMTIME& time, int camera, uint32_t offset, uint32_t length) {
    BackupIndexRecord r{};
    r.year = time.wYear;
    r.month = time.wMonth;
    r.day = time.wDay;
    r.hour = time.wHour;
    r.minute = time.wMinute;
    r.second = time.wSecond;
    // Only the low byte is kept, so 0x105 would be stored as 5.
    r.camera = static_cast<uint16_t>(camera & 0xFF);
    r.offset = offset;
    r.length = length;
    return r;
}

MinuteIndexRecord MakeMinuteRecord(const BackupIndexRecord& frame, uint32_t frameIndex) {
    // Zeroing first gives the bytes not set below, zero and reserved, a fixed value in the file.
    MinuteIndexRecord m{};
    m.year = static_cast<uint16_t>(frame.year);
    m.month = frame.month;
    m.day = frame.day;
    m.hour = frame.hour;
    m.minute = frame.minute;
    m.second = frame.second;
    m.frameIndex = frameIndex;
    return m;
}

BackupSavTrailer MakeTrailerTemplate(std::string_view recorderName, std::string_view organisation,
                                     std::string_view owner) {
    BackupSavTrailer t{};
    oku::copyToField(t.recorderName, sizeof t.recorderName, recorderName);
    oku::copyToField(t.organisation, sizeof t.organisation, organisation);
    oku::copyToField(t.owner, sizeof t.owner, owner);
    t.version = kTrailerVersion;
    t.length = kTrailerBodyBytes;
    return t;
}

BackupSavTrailer FinishTrailer(const BackupSavTrailer& templ, int camera, std::string_view title,
                               const SYSTEMTIME& written) {
    // Works on a copy, so one template can serve many leaves.
    BackupSavTrailer t = templ;
    t.camera = static_cast<uint8_t>(camera);
    oku::copyToField(t.title, sizeof t.title, title);
    t.written = written;
    // Texts a caller put into the template by hand still end inside their fields.
    t.recorderName[sizeof t.recorderName - 1] = 0;
    t.organisation[sizeof t.organisation - 1] = 0;
    t.owner[sizeof t.owner - 1] = 0;
    // Set again so that a template built by hand still yields a valid version and length.
    t.version = kTrailerVersion;
    t.length = kTrailerBodyBytes;
    return t;
}

}  // namespace oku::backup
