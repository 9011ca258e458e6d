// Records of a backup folder tree leaf: BackUpFile.idx (one BackupIndexRecord a frame),
// BackUpFile.sav (per frame two 16-byte side blocks and the payload, closed by a BackupSavTrailer) and
// Minute.inx (one MinuteIndexRecord a minute). Little-endian and byte-exact; texts are code page 949
// bytes, NUL-terminated inside their fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Win32Types.h"

namespace oku::backup {

constexpr const char* kIndexFileName = "BackUpFile.idx";
constexpr const char* kDataFileName = "BackUpFile.sav";
constexpr const char* kMinuteFileName = "Minute.inx";

constexpr uint32_t kSideBlocksBytes = 32;        // two side blocks before each payload
constexpr uint64_t kRollOverBytes = 629145600;   // 600 MiB of frames in one time-selection leaf
constexpr uint32_t kTrailerVersion = 3;          // frames carry their side blocks
constexpr uint32_t kTrailerBodyBytes = 343;      // the trailer without its closing two words
constexpr uint32_t kEstimateBytesPerFrame = 56;  // index record + side blocks, beside the payload
constexpr uint16_t kNoMinute = 99;               // last hour / minute of a leaf that has none yet

}  // namespace oku::backup

#pragma pack(push, 1)

// BackUpFile.idx: one record a frame, in the order the frames were written.
struct BackupIndexRecord {
    int32_t year;
    uint16_t month;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t camera;  // 0-15 in the low byte
    uint32_t offset;  // of the frame's first side block in BackUpFile.sav
    uint32_t length;  // payload bytes, without the side blocks
};

// Minute.inx: one record a minute of a leaf's counted frames.
struct MinuteIndexRecord {
    uint16_t year;
    uint16_t month;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;  // of the frame that opened the minute
    uint8_t zero;
    uint32_t frameIndex;  // 0-based record of BackUpFile.idx that opened the minute (unaligned)
    uint8_t reserved[15];
};

// Closes BackUpFile.sav.
struct BackupSavTrailer {
    uint8_t camera;  // 0-15
    char title[128];
    SYSTEMTIME written;  // local time the trailer was written
    char recorderName[128];
    char organisation[20];
    char owner[20];
    uint8_t productId[30];
    uint32_t version;  // kTrailerVersion
    uint32_t length;   // kTrailerBodyBytes
};

#pragma pack(pop)

static_assert(sizeof(BackupIndexRecord) == 24);
static_assert(offsetof(BackupIndexRecord, camera) == 14 && offsetof(BackupIndexRecord, offset) == 16);
static_assert(sizeof(MinuteIndexRecord) == 32);
static_assert(offsetof(MinuteIndexRecord, zero) == 12 && offsetof(MinuteIndexRecord, frameIndex) == 13);
static_assert(sizeof(BackupSavTrailer) == 351);
static_assert(offsetof(BackupSavTrailer, written) == 129 && offsetof(BackupSavTrailer, recorderName) == 145 &&
              offsetof(BackupSavTrailer, organisation) == 273 && offsetof(BackupSavTrailer, owner) == 293 &&
              offsetof(BackupSavTrailer, productId) == 313 && offsetof(BackupSavTrailer, version) == 343);

namespace oku::backup {

// The index record of a frame: date and time to the second, camera, place and payload length.
BackupIndexRecord MakeIndexRecord(const SYSTEMTIME& time, int camera, uint32_t offset, uint32_t length);
// The minute record a frame opens: its date and time and its index in BackUpFile.idx.
MinuteIndexRecord MakeMinuteRecord(const BackupIndexRecord& frame, uint32_t frameIndex);

// Whether a frame opens a new minute record: its hour or minute differs from the last ones (the date
// is not compared). Remembers them when it does.
struct MinuteTracker {
    uint16_t lastHour = kNoMinute;
    uint16_t lastMinute = kNoMinute;
    bool Opens(uint16_t hour, uint16_t minute) {
        if (hour == lastHour && minute == lastMinute) return false;
        lastHour = hour;
        lastMinute = minute;
        return true;
    }
};

// The fields a run fills once: recorder name, organisation and owner (cut so that each keeps its
// terminating NUL), product id zero, version and length set.
BackupSavTrailer MakeTrailerTemplate(std::string_view recorderName, std::string_view organisation,
                                     std::string_view owner);
// A leaf's trailer: the template with the camera, its title and the time of writing.
BackupSavTrailer FinishTrailer(const BackupSavTrailer& templ, int camera, std::string_view title,
                               const SYSTEMTIME& written);

}  // namespace oku::backup
