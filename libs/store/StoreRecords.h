// Records of the recording store, shared by the writer, the reader, the checker and the pre-allocator.
// Every record is little-endian and byte-exact; the layouts are pinned by the asserts below.
//
// One store folder per drive holds oku.inx (drive header and ring), info.inx (one minute index record
// per file number), info2.inx (first/last time per file number) and file sets nnnnn.idx / nnnnn.dat.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Win32Types.h"

constexpr uint32_t kSideBlockSize = 16;
constexpr uint32_t kSoundBlockSize = 1625;

namespace oku::store {

constexpr int kCameras = 16;
constexpr int32_t kIdxFileSize = 0x200000;
constexpr int32_t kDatFileSize = 0x4000000;
constexpr int32_t kSideBlocksSize = 2 * kSideBlockSize;
constexpr int kMinuteEntries = 960;
constexpr int32_t kMaxSets = 65536;     // file numbers are 16-bit
constexpr int64_t kSetCost = 69215698;  // 64 MiB + 2 MiB + 9,680 + 2, for planning
constexpr double kKeptFreeMB = 132;
constexpr int32_t kNeverDate = 99999999;
constexpr int32_t kNeverTime = 999999;
constexpr int32_t kNewestVersion = 4;
constexpr uint8_t kSoundFlag = 0x80;

constexpr uint32_t kIdxMagic = 0x42584449;  // "IDXB"
constexpr uint32_t kDatMagic = 0x42474d49;  // "IMGB"

}  // namespace oku::store

#pragma pack(push, 1)

// oku.inx bytes 0 to 39; the ring table of nCount uint16 file numbers follows.
struct StoreDriveHeader {
    int32_t nFull;       // 1 once writing ran past the last ring position and moved on
    int32_t nOverwrite;  // times writing re-entered the drive while full
    int32_t nCount;      // sets on the drive, the length of the ring
    int32_t nOldest;     // ring position of the oldest set holding data
    int32_t nCurrent;    // ring position of the set being (or last) written
    int32_t nLastDate;   // yyyymmdd of the newest frame, 99999999 never written
    int32_t nLastTime;   // hhmmss of that frame, 999999 in a new store
    uint8_t reserved[12];
};

// In-memory drive record: the drive index (0 = A:) and header bytes 0 to 27.
struct tagOkuInfo {
    int32_t nDrive;
    int32_t nFull;
    int32_t nOverwrite;
    int32_t nCount;
    int32_t nOldest;
    int32_t nCurrent;
    int32_t nLastDate;
    int32_t nLastTime;
};

// Offset 0 of every .idx ("IDXB") and .dat ("IMGB").
struct tagFileHeader {
    uint32_t nMagic;
    int32_t nVersion;
    int32_t nFileSize;
    int32_t nFree;  // entries left (.idx) or data bytes left (.dat)
    uint8_t bSound;
    uint8_t reserved[39];
};

// The frame descriptor: one .idx entry.
struct tagFrameInfo {
    SYSTEMTIME time;  // first entry of a camera in a second: wMilliseconds = its frames in that second
    uint8_t nCamera;
    uint8_t nFlags;     // recording-reason bits; 0x80 a sound block was stored with the frame
    uint16_t wSound;    // 1 when a sound block follows the payload in the .dat
    int32_t nKeyEntry;  // entry of the camera's latest key frame when written (may be in the previous set)
    int32_t nLength;    // payload bytes
    int32_t nOffset;    // data record offset in the .dat
};

// .idx offset 56.
struct tagFileInfo {
    int32_t nCount;  // last + 1, written on close
    int32_t nLast;   // -1 when empty
    uint8_t reserved[32];
    tagFrameInfo newest;
};

struct CameraMinuteEntry {
    uint8_t minute;
    uint8_t hour;
    uint8_t day;
    uint8_t month;
    uint8_t camera;
    uint8_t flags;
    int32_t entry;  // .idx entry of the camera's first frame in that minute
};

// Record n of info.inx, at n * 9,680.
struct tagSimpleIndexInfo {
    int32_t nCount;  // camera-minutes begun in the set; may exceed 960
    int32_t nLast;   // -1 when none
    SYSTEMTIME first;
    SYSTEMTIME last;
    uint8_t bSound;
    uint8_t reserved[39];
    CameraMinuteEntry entries[oku::store::kMinuteEntries];
};

// Record n of info2.inx, at n * 32: bytes 8 to 39 of info.inx record n.
struct Info2Record {
    SYSTEMTIME first;
    SYSTEMTIME last;
};

#pragma pack(pop)

static_assert(sizeof(StoreDriveHeader) == 40);
static_assert(offsetof(StoreDriveHeader, nLastTime) == 24);
static_assert(sizeof(tagOkuInfo) == 32);
static_assert(offsetof(tagOkuInfo, nFull) == 4 && offsetof(tagOkuInfo, nLastTime) == 28);
static_assert(sizeof(tagFileHeader) == 56);
static_assert(offsetof(tagFileHeader, bSound) == 16);
static_assert(sizeof(tagFrameInfo) == 32);
static_assert(offsetof(tagFrameInfo, nCamera) == 16 && offsetof(tagFrameInfo, wSound) == 18 &&
              offsetof(tagFrameInfo, nKeyEntry) == 20 && offsetof(tagFrameInfo, nOffset) == 28);
static_assert(sizeof(tagFileInfo) == 72);
static_assert(offsetof(tagFileInfo, newest) == 40);
static_assert(sizeof(CameraMinuteEntry) == 10);
static_assert(offsetof(CameraMinuteEntry, entry) == 6);
static_assert(sizeof(tagSimpleIndexInfo) == 9680);
static_assert(offsetof(tagSimpleIndexInfo, entries) == 80 && offsetof(tagSimpleIndexInfo, bSound) == 40);
static_assert(sizeof(Info2Record) == 32);

namespace oku::store {

// Places in the files, from the records' layouts.
constexpr int32_t kFileInfoOffset = sizeof(tagFileHeader);  // tagFileInfo in the .idx
constexpr int32_t kNewestFrameOffset = kFileInfoOffset + offsetof(tagFileInfo, newest);
constexpr int32_t kFirstRecordOffset = kFileInfoOffset + sizeof(tagFileInfo);  // first entry and data record
constexpr int32_t kEntrySize = sizeof(tagFrameInfo);
constexpr int32_t kEntriesPerIdx = (kIdxFileSize - kFirstRecordOffset) / kEntrySize;
constexpr int32_t kDataBytesPerDat = kDatFileSize - kFirstRecordOffset;
constexpr int32_t kIndexInfoSize = sizeof(tagSimpleIndexInfo);                 // stride of info.inx
constexpr int32_t kInfo2Size = sizeof(Info2Record);                            // stride of info2.inx
constexpr int32_t kInfoTimesOffset = offsetof(tagSimpleIndexInfo, first);      // the Info2Record in info.inx
constexpr int32_t kDriveHeaderSize = sizeof(StoreDriveHeader);                 // the ring table follows
constexpr int32_t kDriveHeaderWritten = offsetof(StoreDriveHeader, reserved);  // bytes the writer rewrites
static_assert(kFirstRecordOffset == 128 && kEntriesPerIdx == 0xfffc && kDataBytesPerDat == 0x3ffff80);
static_assert(kInfoTimesOffset + sizeof(Info2Record) == offsetof(tagSimpleIndexInfo, bSound));

// Offset of entry i in a .idx.
constexpr int64_t EntryOffset(int64_t i) {
    return kFirstRecordOffset + kEntrySize * i;
}
// Offset of record n of info.inx, and of its Info2Record in info2.inx.
constexpr int64_t IndexInfoOffset(uint16_t n) {
    return static_cast<int64_t>(n) * kIndexInfoSize;
}
constexpr int64_t Info2Offset(uint16_t n) {
    return static_cast<int64_t>(n) * kInfo2Size;
}
// Offset of camera-minute entry e of info.inx record n.
constexpr int64_t MinuteEntryOffset(uint16_t n, int32_t e) {
    return IndexInfoOffset(n) + offsetof(tagSimpleIndexInfo, entries) +
           sizeof(CameraMinuteEntry) * static_cast<int64_t>(e);
}
// Offset of ring position p in oku.inx.
constexpr int64_t RingOffset(int64_t p) {
    return kDriveHeaderSize + static_cast<int64_t>(sizeof(uint16_t)) * p;
}

// Records of an empty set and a new store.
tagFileHeader NewIdxHeader();
tagFileHeader NewDatHeader();
tagFileInfo EmptyFileInfo();          // last -1
tagSimpleIndexInfo EmptyIndexInfo();  // last -1
StoreDriveHeader NewDriveHeader(int32_t sets);

// Each camera's newest camera-minute listed in a set's minute record (month 0 where a camera has none).
// False when the record's count and last disagree, which leaves nothing to go by.
bool LatestMinutes(const tagSimpleIndexInfo& minutes, CameraMinuteEntry (&latest)[kCameras]);

// Where the next data record of a set goes (invariant 6): 128 for an empty set, else after the newest
// frame's record (side blocks for versions 3 and 4, sound for version 4).
int64_t NextWritePosition(const tagFileInfo& info, int32_t version);

// Sets of 64 MiB that fit on a drive with `freeMB` megabytes free, keeping 132 MB.
int32_t PlanSetCount(double freeMB);

// yyyymmdd and hhmmss of a time, as the drive header keeps them.
int32_t DateNumber(const SYSTEMTIME& t);
int32_t TimeNumber(const SYSTEMTIME& t);

// A frame time the readers accept: year 1970-2038, month 1-12, day 1-31.
bool IsReadableFrameTime(const SYSTEMTIME& t);
// A real date and time within the readable years; what the writer stores.
bool IsValidStoreTime(const SYSTEMTIME& t);

// Invariants 1 to 7 of a set's records as held in memory or read from its files.
bool SetRecordsValid(const tagFileHeader& idx, const tagFileInfo& info, const tagFileHeader& dat,
                     const tagSimpleIndexInfo& minutes);

}  // namespace oku::store
