// The remote backup protocol (codes 2001 to 2051) as both ends build and read it: the wire records of
// the request and response bodies, the request builders of the backup program and the response
// readers, and the recorder's response builders (used by the test recorder).
//
// Every reader checks its body before it takes anything from it: a fixed record must be there whole,
// a count or length must fit in what is left, and camera, date and time of a frame must be in range
// before they can name a leaf or index an array. A reader that says no leaves its output unspecified.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backup/core/BackupSelection.h"
#include "backup/core/ScheduleFiles.h"
#include "libs/backuptree/BackupRecords.h"
#include "libs/link/LinkMessage.h"
#include "platform/Win32Types.h"

namespace oku::backup {

// RemoteBackupCode.
enum RemoteBackupCode : uint16_t {
    kRemoteLogin = 2001,
    kRemoteLoginReply = 2002,
    kRemoteDataConnect = 2003,
    kRemoteInfoRequest = 2009,
    kRemoteInfo = 2010,
    kRemoteDayList = 2011,
    kRemoteDayRequest = 2013,
    kRemoteDayMap = 2015,
    kRemoteCheckSizeRequest = 2017,
    kRemoteCheckSize = 2018,
    kRemoteRangeSizeRequest = 2019,
    kRemoteRangeSize = 2020,
    kRemoteDayBackupRequest = 2021,
    kRemoteDayRefused = 2022,
    kRemoteRangeBackupRequest = 2023,
    kRemoteRangeRefused = 2024,
    kRemoteFrame = 2025,
    kRemoteFrameAck = 2026,
    kRemotePartEnd = 2027,
    kRemoteDrivesRequest = 2029,
    kRemoteDrives = 2030,
    kRemoteFoldersRequest = 2031,
    kRemoteFolders = 2032,
    kRemoteTargetPath = 2033,
    kRemoteProgress = 2035,
    kRemoteStatus = 2037,
    kRemoteScheduleRequest = 2039,
    kRemoteSchedule = 2040,
    kRemoteScheduleSet = 2041,
    kRemoteFileCountRequest = 2043,
    kRemoteFileCount = 2044,
    kRemoteClose = 2045,
    kRemoteKeepAlive = 2047,
    kRemoteKeepAliveAnswer = 2048,
    kRemoteStop = 2049,
    kRemotePrompt = 2051,
};

// RemoteSessionKind, sent in the log-in.
enum RemoteSessionKind : uint8_t { kSessionRemoteBackup = 0, kSessionRemoteControl = 1 };

// Response kinds: 1 and 2 whole, 4 and 5 reassembled from fragments, 0 ignored, anything else a
// protocol error.
enum : uint8_t { kKindIgnored = 0, kKindFragment2 = 4, kKindFragment3 = 5 };

constexpr size_t kDaySelectionBytes = sizeof(DaySelectionMap);  // 4,608
constexpr size_t kReasonMapBytes = 16 * 1440;                   // MinuteReasonMap
constexpr size_t kTitleBytes = 128;
constexpr size_t kWeekScheduleBytes = 7 * 24;  // a camera's recording week
constexpr size_t kDriveLetters = 26;
constexpr size_t kDriveTypes = 32;
// Largest folder name and path the chooser takes or sends (a recorder's folder path).
constexpr size_t kMaxFolderName = 255;
constexpr size_t kMaxFolderPath = 1024;
// Largest frame payload taken from a recorder, and largest whole response (a frame and its records).
constexpr uint32_t kMaxRemotePayload = 16u << 20;
constexpr size_t kMaxResponseBytes = kMaxRemotePayload + 1024;

#pragma pack(push, 1)
// Bodies of requests.
struct RemoteTimeRange {  // 2019, 2023
    uint16_t startYear, startMonth, startDay, startHour, startMinute;
    uint16_t endYear, endMonth, endDay, endHour, endMinute;
    uint8_t cameras[16];  // 1 = included
};
struct RemoteCheckHead {  // 2017, the DaySelectionMap follows unless the level is 4
    uint32_t level;       // 1 day, 2 camera, 3 hour, 4 slot
    uint8_t allChecked;
    uint8_t oldState;
    uint16_t year, month, day, hour, minute;
    uint8_t camera;  // 0-15
};
struct RemoteDayHead {  // 2021, the DaySelectionMap follows when wholeDay is 0
    uint16_t year, month, day;
    uint8_t wholeDay;
};
struct RemoteDate {  // 2013
    uint16_t year, month, day;
};
// Bodies of responses.
struct RemoteInfoHead {  // 2010, status 1: the fields below follow
    uint32_t status;
};
struct RemoteInfoFields {
    char titles[16][kTitleBytes];
    uint8_t siteTexts[128];
    char organisation[128];
    char owner[128];
};
struct RemoteSize {  // 2018, 2020
    uint32_t low, high;
};
struct RemotePartEndBody {  // 2027
    uint8_t moreToCome;
    uint32_t result;  // BackupRunResult, unaligned
};
struct RemoteDrivesBody {  // 2030
    uint32_t mask;         // bit n: drive letter A + n
    uint32_t types[kDriveTypes];
};
struct RemoteProgressBody {  // 2035
    SYSTEMTIME time;
    uint16_t percent;
};
struct RemoteScheduleBody {  // 2040
    uint8_t cameraWeeks[16][kWeekScheduleBytes];
    uint8_t drives[kDriveLetters];
    uint8_t record[kScheduleRecordBytes];
    uint32_t fileCount;
};
#pragma pack(pop)
static_assert(sizeof(RemoteTimeRange) == 36 && sizeof(RemoteCheckHead) == 17 && sizeof(RemoteDayHead) == 7);
static_assert(sizeof(RemoteInfoFields) == 2432 && sizeof(RemotePartEndBody) == 5 &&
              sizeof(RemoteDrivesBody) == 132 && sizeof(RemoteProgressBody) == 18);
static_assert(sizeof(RemoteScheduleBody) == 16 * 168 + 26 + 2714 + 4);

// ---- the backup program's requests (whole link messages) ----------------------------------------------

// The first message of the command connection and of a modem call (42 bytes). It holds the password:
// the caller wipes it once it has gone out.
std::vector<uint8_t> RemoteLoginMessage(std::string_view id, std::string_view password, uint8_t sessionKind);
std::vector<uint8_t> RemoteDataConnectMessage();  // 9 bytes
std::vector<uint8_t> RemoteRequest(uint16_t code, std::span<const uint8_t> body = {});
std::vector<uint8_t> RemoteInfoRequest(uint16_t value);  // 2009: 1 after the log-in, 0 on Update
std::vector<uint8_t> RemoteDayRequest(const SYSTEMTIME& day);
// 2017: the check context, and the map unless the level is 4.
std::vector<uint8_t> RemoteCheckSizeRequest(const CheckContext& context, const DaySelectionMap& map);
// 2019 / 2023: start and end (second ignored) and the cameras.
std::vector<uint8_t> RemoteRangeRequest(uint16_t code, const SYSTEMTIME& start, const SYSTEMTIME& end,
                                        const uint8_t (&cameras)[16]);
// 2021: a whole day (no map) or the day's map.
std::vector<uint8_t> RemoteDayBackupRequest(const SYSTEMTIME& day, bool wholeDay, const DaySelectionMap& map);
std::vector<uint8_t> RemoteFrameAck(uint16_t value);  // 2026: 0 go on, 1 stop
// 2031 and 2033: a folder path (no terminator).
std::vector<uint8_t> RemotePathRequest(uint16_t code, std::string_view path);
std::vector<uint8_t> RemoteScheduleSet(std::span<const uint8_t, kScheduleRecordBytes> record);  // 2041
std::vector<uint8_t> RemoteFileCountRequest(uint8_t drive);                                     // 2043

// ---- responses, as the backup program reads them --------------------------------------------------------

// A response payload split into its head and body; false when it has no whole head.
struct ResponseView {
    uint8_t kind = 0;
    uint16_t code = 0;
    std::span<const uint8_t> body;
};
bool ReadResponse(std::span<const uint8_t> payload, ResponseView& out);

struct RecorderInfo {
    uint32_t status = 0;
    std::array<std::string, 16> titles;  // code page 949, each ending at its field's NUL
    std::array<uint8_t, 128> siteTexts{};
    std::string organisation;
    std::string owner;
};
// A frame of a run: its index record as the recorder filled it and views into the body.
struct RemoteFrame {
    BackupIndexRecord record{};
    SYSTEMTIME time{};  // date and time of the record
    int camera = 0;     // 0-15
    std::span<const uint8_t> payload;
    const uint8_t* side1 = nullptr;
    const uint8_t* side2 = nullptr;
};
struct RemoteFolders {
    uint16_t status = 0;
    std::vector<std::string> names;  // code page 949 bytes
};
struct RemoteDrives {
    uint32_t mask = 0;
    std::array<uint32_t, kDriveTypes> types{};
};
struct ScheduleSettings {
    std::array<std::array<uint8_t, kWeekScheduleBytes>, 16> cameraWeeks{};
    std::array<uint8_t, kDriveLetters> drives{};
    std::array<uint8_t, kScheduleRecordBytes> record{};
    uint32_t fileCount = 0;
};

bool ParseLoginReply(std::span<const uint8_t> body, uint8_t& result);
bool ParseRecorderInfo(std::span<const uint8_t> body, RecorderInfo& out);
// A day list holds at most every day of the years a recording can have (1970 to 2038).
constexpr uint32_t kMaxRemoteDays = 69 * 366;
// Packed days (year << 12 | month << 8 | day), the count bounded by the body; of a longer list only
// the first kMaxRemoteDays are taken.
bool ParseDayList(std::span<const uint8_t> body, std::vector<uint32_t>& days);
bool ParseDayMap(std::span<const uint8_t> body, std::span<const uint8_t>& map);
bool ParseSize(std::span<const uint8_t> body, uint64_t& bytes);
bool ParseU16(std::span<const uint8_t> body, uint16_t& value);  // 2022, 2024
bool ParseU32(std::span<const uint8_t> body, uint32_t& value);  // 2037, 2044, 2051
// A frame: the record's length within the body and within kMaxRemotePayload; camera 0-15; a real date
// with hour 0-23, minute and second 0-59.
bool ParseFrame(std::span<const uint8_t> body, RemoteFrame& out);
bool ParsePartEnd(std::span<const uint8_t> body, bool& moreToCome, uint32_t& result);
bool ParseDrives(std::span<const uint8_t> body, RemoteDrives& out);
// Entries of at most kMaxFolderName bytes that are no folder path themselves: not empty, no
// backslash, slash or control byte, not "." or "..". Status non-zero gives no names.
bool ParseFolders(std::span<const uint8_t> body, RemoteFolders& out);
// The percent is kept within 0-100; the time must be a real date and time.
bool ParseProgress(std::span<const uint8_t> body, SYSTEMTIME& time, uint16_t& percent);
bool ParseSchedule(std::span<const uint8_t> body, ScheduleSettings& out);

// ---- the recorder's side (the test recorder builds and reads these) -------------------------------------

std::vector<uint8_t> RemoteResponse(uint16_t code, std::span<const uint8_t> body = {}, uint8_t kind = 1);
std::vector<uint8_t> RemoteLoginReply(uint8_t result);
std::vector<uint8_t> RemoteInfoResponse(const RecorderInfo& info);
std::vector<uint8_t> RemoteDayListResponse(std::span<const uint32_t> days);
std::vector<uint8_t> RemoteSizeResponse(uint16_t code, uint64_t bytes);
std::vector<uint8_t> RemoteFrameResponse(const BackupIndexRecord& record, std::span<const uint8_t> payload,
                                         const uint8_t* side1, const uint8_t* side2);
std::vector<uint8_t> RemotePartEnd(bool moreToCome, uint32_t result);
std::vector<uint8_t> RemoteFoldersResponse(uint16_t status, std::span<const std::string> names);
std::vector<uint8_t> RemoteProgressResponse(const SYSTEMTIME& time, uint16_t percent);
std::vector<uint8_t> RemoteU32Response(uint16_t code, uint32_t value);
std::vector<uint8_t> RemoteU16Response(uint16_t code, uint16_t value);

// The time range of a request body: start second 0, end second 59.
struct RangeFields {
    SYSTEMTIME start{};
    SYSTEMTIME end{};
    uint8_t cameras[16] = {};
};
bool ParseRangeBody(std::span<const uint8_t> body, RangeFields& out);
// 2013: a real date.
bool ParseDayBody(std::span<const uint8_t> body, SYSTEMTIME& day);
// 2017: the context, and the map unless the level is 4 (then all zero). Level 1 to 4, camera 0-15,
// hour 0-23 and minute 0-59 on a real date.
bool ParseCheckBody(std::span<const uint8_t> body, CheckContext& context, DaySelectionMap& map);
// 2021: the day, and its map unless the whole day is asked for (then all zero).
bool ParseDayBackupBody(std::span<const uint8_t> body, SYSTEMTIME& day, bool& wholeDay, DaySelectionMap& map);
// A folder path request (2031, 2033): at most kMaxFolderPath bytes.
bool ParsePathBody(std::span<const uint8_t> body, std::string& path);

}  // namespace oku::backup
