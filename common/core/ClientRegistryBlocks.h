// The client's settings blocks as the whole suite stores them: one fixed-size block per key below
// HKEY_LOCAL_MACHINE, kept whole as the key's default value (type REG_DWORD whatever its length).
// The client owns them; the search and backup programs read the site rows, the display block and the
// dial-up flag from the same keys. Texts are code page 949 bytes, zero-terminated inside their field.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the blocks are stored little-endian as they lie in memory");

namespace oku {

inline constexpr char kClientRoot[] = "Software\\ZUR_Iduviv\\";

// Registry section numbers: the index of a block in kRegistrySections.
enum RegistrySection : int {
    kSectionSystem = 0,
    kSectionMultiConnect = 1,
    kSectionDisplay = 2,
    kSectionSystemInfo = 3,
    kSectionOther = 4,
    kSectionSchedule = 5,
    kSectionNetworkList = 6,  // 6-10: the five site lists
    kRegistrySectionCount = 11,
};

struct RegistrySectionInfo {
    const char* key;
    uint32_t size;
};

inline constexpr RegistrySectionInfo kRegistrySections[kRegistrySectionCount] = {
    {"Software\\ZUR_Iduviv\\System", 9586},       {"Software\\ZUR_Iduviv\\MultiConnect", 8176},
    {"Software\\ZUR_Iduviv\\Display", 582},       {"Software\\ZEZ_Ezuz\\DVR_System_Info", 131},
    {"Software\\ZUR_Iduviv\\Other", 100},         {"Software\\ZUR_Iduviv\\Schedule", 8081},
    {"Software\\ZUR_Iduviv\\NetworkList", 9280},  {"Software\\ZUR_Iduviv\\NetworkList1", 9280},
    {"Software\\ZUR_Iduviv\\NetworkList2", 9280}, {"Software\\ZUR_Iduviv\\NetworkList3", 9280},
    {"Software\\ZUR_Iduviv\\NetworkList4", 9280},
};

inline constexpr uint16_t kDefaultAlarmPort = 5824;
inline constexpr uint8_t kSystemInfoDefaultByte0 = 5;

enum SiteType : uint8_t { kSiteFree = 0, kSiteLan = 1, kSiteDial = 2, kSiteDynamic = 3 };

#pragma pack(push, 1)

// One recorder site: a row of the site table and of the system block's own 20 rows.
struct SiteRecord {
    uint8_t type;   // SiteType
    uint8_t speed;  // transfer speed 1-3
    char name[80];
    char address[80];  // address, or the telephone number of a Dial row
    uint16_t port;     // 0 for Dial rows
    uint8_t unused[300];
};
static_assert(sizeof(SiteRecord) == 464);
static_assert(offsetof(SiteRecord, name) == 2 && offsetof(SiteRecord, address) == 82 &&
              offsetof(SiteRecord, port) == 162);

inline constexpr int kSystemSiteRows = 20;

// Section 0.
struct ClientSystemSettings {
    uint8_t displayCameraName;
    uint8_t displayMode;     // split code 0, 1, 2, 4, 5 or 7
    uint8_t autoSwitch;      // index 0-6 of 10, 15, 20, 30, 60, 120, 180 s
    uint8_t alarmServerUse;  // listen for pushed alarms and answer modem calls
    uint16_t alarmPort;
    SiteRecord sites[kSystemSiteRows];  // carried by the client; listed first by search and backup
    uint8_t soundUse;
    uint8_t speedUse;  // image transmission speed popup and column
    uint8_t schedulePlace;
    uint8_t unused[297];
};
static_assert(sizeof(ClientSystemSettings) == 9586);
static_assert(offsetof(ClientSystemSettings, alarmPort) == 4 && offsetof(ClientSystemSettings, sites) == 6 &&
              offsetof(ClientSystemSettings, soundUse) == 9286 &&
              offsetof(ClientSystemSettings, schedulePlace) == 9288);

inline constexpr size_t kPasswordFieldSize = 16;

// One recorder of a multi-connection.
struct MultiConnectEntry {
    uint8_t type;         // 0 free, 1 Lan, 3 Dynamic
    uint8_t cameras[16];  // 1 = show camera n+1
    char serverName[80];
    char loginId[16];
    char password[kPasswordFieldSize];  // protected form in the stored block, text in memory
    char address[80];
    uint16_t port;
    uint8_t unused[300];
};
static_assert(sizeof(MultiConnectEntry) == 511);
static_assert(offsetof(MultiConnectEntry, serverName) == 17 && offsetof(MultiConnectEntry, loginId) == 97 &&
              offsetof(MultiConnectEntry, password) == 113 && offsetof(MultiConnectEntry, address) == 129 &&
              offsetof(MultiConnectEntry, port) == 209);

inline constexpr int kMultiConnectEntries = 16;

// Section 1.
struct MultiConnectBlock {
    MultiConnectEntry entries[kMultiConnectEntries];
};
static_assert(sizeof(MultiConnectBlock) == 8176);

// A record of MultiGroupList.lgr: a whole MultiConnect block and 80 bytes nobody reads.
struct MultiConnectGroup {
    MultiConnectBlock block;
    uint8_t unused[80];
};
static_assert(sizeof(MultiConnectGroup) == 8256);

// Section 2.
struct DisplaySettings {
    uint8_t dateOrder;   // 0 yy-mm-dd, 1 mm-dd-yy, 2 dd-mm-yy
    uint8_t hourFormat;  // 0 24 hours, 1 12 hours
    uint8_t unused[580];
};
static_assert(sizeof(DisplaySettings) == 582);

// Section 3, shared with the recorder program, which gives the bytes their meaning.
struct SystemInfoSettings {
    uint8_t bytes[131];
};
static_assert(sizeof(SystemInfoSettings) == 131);

// Section 4.
struct OtherSettings {
    uint8_t dialUpInUse;  // 1 while a program of the suite holds a modem call
    uint8_t unused[99];
};
static_assert(sizeof(OtherSettings) == 100);

// One scheduled connection. The start and end times are 12-byte date-time values (8-byte day count and
// fraction, 4-byte status) of which the schedule uses the time of day.
struct ScheduleEntry {
    uint8_t kind;    // 0 empty, 1 Lan, 2 Dial
    uint8_t record;  // 1 turns the slot's record flag on
    char address[168];
    char telephone[30];
    char dialId[16];
    uint8_t gap1[4];
    char dialPassword[kPasswordFieldSize];
    uint8_t gap2[4];
    char lanId[16];
    uint8_t gap3[4];
    char lanPassword[kPasswordFieldSize];
    uint8_t gap4[4];
    uint8_t startTime[12];
    uint8_t endTime[12];
    uint8_t unused[100];
};
static_assert(sizeof(ScheduleEntry) == 404);
static_assert(offsetof(ScheduleEntry, telephone) == 170 && offsetof(ScheduleEntry, dialId) == 200 &&
              offsetof(ScheduleEntry, dialPassword) == 220 && offsetof(ScheduleEntry, lanId) == 240 &&
              offsetof(ScheduleEntry, lanPassword) == 260 && offsetof(ScheduleEntry, startTime) == 280 &&
              offsetof(ScheduleEntry, endTime) == 292);

inline constexpr int kScheduleEntries = 20;

// Section 5.
struct ScheduleSettings {
    uint8_t use;
    ScheduleEntry entries[kScheduleEntries];
};
static_assert(sizeof(ScheduleSettings) == 8081);

// Sections 6-10: 20 rows of the site table each.
struct SiteListBlock {
    SiteRecord rows[20];
};
static_assert(sizeof(SiteListBlock) == 9280);

#pragma pack(pop)

static_assert(sizeof(ClientSystemSettings) == kRegistrySections[kSectionSystem].size &&
              sizeof(MultiConnectBlock) == kRegistrySections[kSectionMultiConnect].size &&
              sizeof(DisplaySettings) == kRegistrySections[kSectionDisplay].size &&
              sizeof(SystemInfoSettings) == kRegistrySections[kSectionSystemInfo].size &&
              sizeof(OtherSettings) == kRegistrySections[kSectionOther].size &&
              sizeof(ScheduleSettings) == kRegistrySections[kSectionSchedule].size &&
              sizeof(SiteListBlock) == kRegistrySections[kSectionNetworkList].size);

}  // namespace oku
