// The remote search command set (codes 1001 to 1080): the records its requests and responses carry,
// a builder for every request the search program sends and a reader for every response it takes.
// Readers check every count, length, camera and text against the message before anything is used;
// a message that breaks its layout reads as false.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "libs/link/LinkMessage.h"
#include "libs/store/FrameData.h"
#include "libs/store/StoreRecords.h"
#include "platform/Win32Types.h"

namespace oku::search {

enum RemoteSearchCode : uint16_t {
    kRsLogin = 1001,  // first message of the command connection and of a modem call
    kRsLoginReply = 1002,
    kRsDataConnect = 1003,  // first message of the data connection
    kRsDataConnectReply = 1004,
    kRsAccepted1005 = 1005,
    kRsAccepted1007 = 1007,
    kRsLoad = 1009,
    kRsRecorderInfo = 1010,
    kRsMonth = 1011,
    kRsMonthDays = 1013,
    kRsDay = 1015,
    kRsReasonMap = 1017,
    kRsFrame = 1019,
    kRsFrameResult = 1020,
    kRsKeyFrame = 1021,
    kRsPlayFrame = 1023,
    kRsFrameAck = 1024,
    kRsSpeed = 1025,
    kRsAccepted1026 = 1026,
    kRsSeconds = 1027,
    kRsSecondsResult = 1028,
    kRsPlayMode = 1029,
    kRsStepEnd = 1030,
    kRsRecorderTexts = 1031,
    kRsCameraCount = 1033,
    kRsAccepted1034 = 1034,
    kRsRecordedDays = 1035,
    kRsRecordedDayList = 1036,
    kRsGoTo = 1037,
    kRsNoData = 1038,
    kRsAdvancedFirst = 1039,  // 1039 to 1067: the advanced search page's codes
    kRsAdvancedDays = 1040,
    kRsAdvancedClosed = 1055,
    kRsAdvancedLast = 1067,
    kRsKeepAlive = 1069,
    kRsKeepAliveAnswer = 1070,
    kRsBookmarks = 1073,
    kRsBookmarkList = 1074,
    kRsBookmarkAdd = 1075,
    kRsBookmarkDelete = 1077,
    kRsBookmarkGoTo = 1079,
};

// Kind byte of a response.
enum ResponseKind : uint8_t {
    kKindIdle = 0,       // the modem line's idle message
    kKindFragment = 4,   // a fragment with a 2-byte trailer (first byte: last-fragment flag)
    kKindFragment5 = 5,  // a fragment with a 3-byte trailer (u16 last-fragment flag)
    kKindLast = 5,       // above: invalid, the link fails
};

constexpr int kRemoteCameras = 16;
constexpr size_t kRecorderTextSize = 128;
constexpr size_t kReasonMapBytes = 16 * 1440;  // MinuteReasonMap
// The request buffer: no request is longer, length prefix included.
constexpr size_t kRequestBufferSize = 512;
// The longest response taken, joined fragments included; a longer one fails the link.
constexpr uint32_t kMaxResponse = 8u << 20;

#pragma pack(push, 1)
// Bodies after the 3-byte head (kind, code).
struct LoginReplyRecord {  // 1002; only the result is always there
    uint8_t result;
    uint8_t uvv;
    uint8_t dayLimitGiven;
    uint8_t dayLimit;
};
// What 1010 and 1031 both carry.
struct RecorderTextsRecord {
    char titles[kRemoteCameras][kRecorderTextSize];
    char site[kRecorderTextSize];
    char organisation[kRecorderTextSize];
    char owner[kRecorderTextSize];
    SYSTEMTIME first;
    SYSTEMTIME last;
};
struct RecorderInfoRecord {  // 1010
    uint32_t status;
    RecorderTextsRecord texts;
    SYSTEMTIME start;
    uint8_t camera;
};
struct MonthDaysRecord {  // 1013
    uint16_t year;
    uint16_t month;
    uint16_t day;
    uint8_t days[32];  // byte d: day d recorded
};
struct ReasonMapRecord {  // 1017
    uint8_t map[kReasonMapBytes];
    uint8_t load;
};
struct PlayFrameHead {  // 1023; the payload, then PlayFrameTail
    uint32_t version;
    tagFrameInfo info;
};
struct PlayFrameTail {
    uint8_t side1[16];
    uint8_t side2[16];
    uint8_t action;
};
struct ResultRecord {  // 1020, 1028
    uint16_t result;
};
struct RemoteBookmarkRecord {  // 1074, after a u16 count
    uint8_t inUse;
    uint16_t year;
    uint16_t month;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint8_t camera;
    uint8_t reserved[8];
};
struct AdvancedDayRecord {  // 1040, after a u32 count
    uint32_t date;
    uint8_t cameras[kRemoteCameras];
};
// Request bodies after the code.
struct FrameRequestBody {  // 1019
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint8_t camera;
};
struct SecondsRequestBody {  // 1027
    uint8_t seconds;
    uint16_t hour;
    uint16_t minute;
};
struct GoToRequestBody {  // 1037
    SYSTEMTIME time;
    uint8_t camera;
};
struct AdvancedClosedBody {  // 1055
    uint8_t camera;
    SYSTEMTIME time;
    uint32_t speed;
};
#pragma pack(pop)

constexpr size_t kHead = sizeof(oku::link::RequestHead);
static_assert(kHead + sizeof(RecorderInfoRecord) == 2488);
static_assert(kHead + sizeof(RecorderTextsRecord) == 2467);
static_assert(kHead + offsetof(RecorderInfoRecord, start) == 2471);
static_assert(kHead + offsetof(ReasonMapRecord, load) == 23043);
static_assert(kHead + sizeof(PlayFrameHead) == 39 && sizeof(PlayFrameTail) == 33);
static_assert(sizeof(RemoteBookmarkRecord) == 22 && sizeof(AdvancedDayRecord) == 20);

// ---- requests: whole link messages (length prefix first) ----------------------------------------

std::vector<uint8_t> LoadRequest(uint16_t afterLogin);                                               // 1009
std::vector<uint8_t> MonthRequest(uint16_t year, uint16_t month);                                    // 1011
std::vector<uint8_t> DayRequest(uint16_t year, uint16_t month, uint16_t day);                        // 1015
std::vector<uint8_t> FrameRequest(uint16_t hour, uint16_t minute, uint16_t second, uint8_t camera);  // 1019
std::vector<uint8_t> FrameAck();                                                                     // 1024
std::vector<uint8_t> SpeedRequest(uint32_t speed);                                                   // 1025
std::vector<uint8_t> SecondsRequest(uint8_t seconds, uint16_t hour, uint16_t minute);                // 1027
std::vector<uint8_t> PlayModeRequest(uint8_t mode);                                                  // 1029
std::vector<uint8_t> CameraCountRequest(uint32_t cameras);                                           // 1033
std::vector<uint8_t> RecordedDaysRequest();                                                          // 1035
std::vector<uint8_t> GoToTimeRequest(const SYSTEMTIME& time, uint8_t camera);                        // 1037
std::vector<uint8_t> AdvancedClosedRequest(uint8_t camera, const SYSTEMTIME& time, uint32_t speed);  // 1055
std::vector<uint8_t> KeepAliveAnswer();                                                              // 1070
std::vector<uint8_t> BookmarksRequest();                                                             // 1073
std::vector<uint8_t> BookmarkAddRequest();                                                           // 1075
std::vector<uint8_t> BookmarkDeleteRequest(uint16_t index);                                          // 1077
std::vector<uint8_t> BookmarkGoToRequest(uint16_t index);                                            // 1079
// The advanced search page's codes 1039 to 1067 from the sender's arguments: 16-bit a, b, c, 8-bit d
// and a block. Empty for a code without a body shape and for a request that would not fit the
// request buffer.
std::vector<uint8_t> AdvancedRequest(uint16_t code, uint16_t a, uint16_t b, uint16_t c, uint8_t d,
                                     std::span<const uint8_t> block = {});

// ---- responses ---------------------------------------------------------------------------------

// Kind and code of a response payload; false when it is shorter than its head.
bool ReadHead(std::span<const uint8_t> payload, uint8_t* kind, uint16_t* code);

struct LoginReply {
    uint8_t result = 0;               // 0 accepted, else the refusal code
    std::optional<uint8_t> uvv;       // the recorder offers the "UVV" search (non-zero)
    std::optional<uint8_t> dayLimit;  // recent days the calendar may offer
};
bool ParseLoginReply(std::span<const uint8_t> payload, LoginReply* out);

// 1010 (full: status, start and camera too) or 1031.
struct RecorderInfo {
    bool full = false;
    uint32_t status = 0;                             // 1 = the recorder has recordings
    std::array<std::string, kRemoteCameras> titles;  // code page 949 bytes, at most 128 each
    std::string site, organisation, owner;
    SYSTEMTIME first{}, last{}, start{};
    uint8_t camera = 0;
};
// Fields after the status are read only when a 1010's status is 1 (always for 1031); the start time
// and camera must then be a valid time and a camera 0-15.
bool ParseRecorderInfo(std::span<const uint8_t> payload, RecorderInfo* out);

struct RemoteMonthDays {
    uint16_t year = 0, month = 0, day = 0;
    std::array<uint8_t, 32> days{};
};
bool ParseMonthDays(std::span<const uint8_t> payload, RemoteMonthDays* out);  // the date must exist

// 1017: the map is written to `map` (kReasonMapBytes).
bool ParseReasonMap(std::span<const uint8_t> payload, uint8_t* map, uint8_t* load);

struct RemoteFrame {
    uint32_t version = 0;  // the recorder's store file version
    tagFrameInfo info{};
    std::vector<uint8_t> payload;
    uint8_t side1[16] = {};
    uint8_t side2[16] = {};
    uint8_t action = 0;  // 1 play back at its start, 2 a frame after a no-data state
};
// 1023 (PlayFrameReply) and, with no version, side blocks or action, 1021 (a key frame for priming).
// The descriptor's camera is 0-15, its time valid, its length what the message holds.
bool ParsePlayFrame(std::span<const uint8_t> payload, RemoteFrame* out);
bool ParseKeyFrame(std::span<const uint8_t> payload, RemoteFrame* out);
// A received frame into a frame buffer of the store reader's kind (grown as needed), side blocks too;
// false when the buffer could not be had.
bool FillFrameData(const RemoteFrame& frame, CFrameData* buffer);

bool ParseResult(std::span<const uint8_t> payload, uint16_t* result);  // 1020, 1028

// 1036: packed dates (year in bits 12 and up, month 8-11, day 0-7).
bool ParseRecordedDays(std::span<const uint8_t> payload, std::vector<uint32_t>* days);

struct RemoteBookmark {
    SYSTEMTIME time{};
    uint8_t camera = 0;
};
// 1074: the records in use; records with a camera above 15 are left out.
bool ParseBookmarks(std::span<const uint8_t> payload, std::vector<RemoteBookmark>* list);

// 1040: the count of 20-byte day records fits the message.
bool CheckAdvancedDays(std::span<const uint8_t> payload);

// ---- texts a failed or ended link shows (search skin string numbers) ------------------------------
enum RemoteText : int {
    kTextAccessDenied = 9,
    kTextServerBusy = 10,
    kTextNotAuthorized = 11,
    kTextVersionInvalid = 12,
    kTextNetworkTrouble = 13,
    kTextLoadingSearch = 14,
    kTextConnecting = 16,
    kTextDisconnected = 17,
    kTextConnectionFailed = 21,
    kTextSearchFailed = 27,
};
// The text for a log-in result or link failure code.
int LinkFailureText(int code);
// The log-in result a response of an invalid kind leaves behind.
constexpr uint8_t kInvalidKindResult = 5;

}  // namespace oku::search
