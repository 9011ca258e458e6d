// The link's framing and the fixed messages both ends rely on: a little-endian u32 payload length
// followed by the payload; requests and replies start with a kind byte and a u16 command code; the
// first message of every connection carries its u16 connection type after that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "libs/link/LinkTypes.h"
#include "platform/Bytes.h"

namespace oku::link {

// Wire records, little-endian and unpadded. Messages are built and read through these, so every size
// and offset below comes from them.
#pragma pack(push, 1)
// The head of every request and reply payload.
struct RequestHead {
    uint8_t kind;  // 1 (2 in the main client's pan/tilt function requests)
    uint16_t code;
};
// The head of the payload of a connection's first message.
struct ConnectHead {
    RequestHead request;
    uint16_t type;  // ConnectionType
};
// After the ConnectHead of type 17 (code 10), and of the modem login.
struct LoginBody {
    char id[16];
    char password[16];
    uint32_t localAddress;  // 0 over a modem line
};
// Type 19 (code 1001).
struct SearchLoginBody {
    char id[16];
    char password[16];
};
// Type 21 (code 2001).
struct BackupLoginBody {
    char id[16];
    char password[16];
    uint8_t sessionKind;
};
// Type 16 (code 50).
struct MainDataBody {
    uint16_t mode;
    uint8_t speedClass;
    uint32_t cameraMask;
};
// Code 250, pushed to the alarm port or sent on a link.
struct AlarmNoticeRecord {
    RequestHead request;
    uint8_t camera;
    uint16_t port;  // the recorder's port
    uint8_t kind;
    uint8_t sensor;
};
#pragma pack(pop)

constexpr size_t kLengthSize = sizeof(uint32_t);
constexpr size_t kRequestHeadSize = sizeof(RequestHead);
constexpr size_t kConnectRequestMin = sizeof(ConnectHead);
constexpr size_t kConnectTypeOffset = offsetof(ConnectHead, type);
constexpr size_t kLoginFieldSize = sizeof(LoginBody::id);
constexpr size_t kAlarmNoticeSize = sizeof(AlarmNoticeRecord);
static_assert(kRequestHeadSize == 3 && kConnectTypeOffset == 3 && sizeof(LoginBody) == 36 &&
              sizeof(MainDataBody) == 7 && kAlarmNoticeSize == 8);
// The largest first message the suite sends: the main client's login.
constexpr size_t kLargestFirstMessage = sizeof(ConnectHead) + sizeof(LoginBody);

constexpr uint8_t kKindRequest = 1;

// Command codes of the first messages and the fixed messages.
enum : uint16_t {
    kCodeLogin = 10,
    kCodeCameraConnect = 30,
    kCodeMainDataConnect = 50,
    kCodeKeepAlive = 70,
    kCodeAlarmNotice = 250,
    kCodeAudioCommandConnect = 310,
    kCodeAudioDataConnect = 330,
    kCodeSearchLogin = 1001,
    kCodeSearchDataConnect = 1003,
    kCodeBackupLogin = 2001,
    kCodeBackupDataConnect = 2003,
};

// The byte-order helpers under the names the request builders use.
inline void PutU16(uint8_t* p, uint16_t v) {
    oku::bytes::storeLe16(p, v);
}
inline void PutU32(uint8_t* p, uint32_t v) {
    oku::bytes::storeLe32(p, v);
}
inline uint16_t GetU16(const uint8_t* p) {
    return oku::bytes::loadLe16(p);
}
inline uint32_t GetU32(const uint8_t* p) {
    return oku::bytes::loadLe32(p);
}

// A record's bytes as they go on the wire.
template <typename T>
std::span<const uint8_t> RecordBytes(const T& record) {
    return {reinterpret_cast<const uint8_t*>(&record), sizeof record};
}

// The body record after a request payload's head, or after a first message's ConnectHead; false
// when the payload is too short to hold it whole.
template <typename T>
bool ReadBody(std::span<const uint8_t> payload, T* body) {
    if (payload.size() < sizeof(RequestHead) + sizeof(T)) return false;
    *body = oku::bytes::loadRecord<T>(payload.data() + sizeof(RequestHead));
    return true;
}
template <typename T>
bool ReadConnectBody(std::span<const uint8_t> payload, T* body) {
    if (payload.size() < sizeof(ConnectHead) + sizeof(T)) return false;
    *body = oku::bytes::loadRecord<T>(payload.data() + sizeof(ConnectHead));
    return true;
}

// The whole message: length prefix and payload.
std::vector<uint8_t> MakeLinkMessage(std::span<const uint8_t> payload);
// A request: length, kind, code, body.
std::vector<uint8_t> MakeRequest(uint8_t kind, uint16_t code, std::span<const uint8_t> body = {});
// A first message: a kind-1 request whose body starts with the connection type.
std::vector<uint8_t> MakeConnectRequest(uint16_t code, uint16_t type, std::span<const uint8_t> fields = {});

// First messages of the suite's programs, by connection type.
std::vector<uint8_t> CameraConnectRequest(uint16_t camera);  // types 0-15, code 30
std::vector<uint8_t> MainDataConnectRequest(uint16_t mode, uint8_t speedClass, uint32_t cameraMask);
// Type 17 (code 10); over a modem line the same record goes out with type 0 and address 0. ID and
// password are code page 949 texts cut to 15 bytes on a character boundary, the fields zero-filled.
std::vector<uint8_t> LoginRequest(std::string_view id, std::string_view password, uint32_t localAddress,
                                  uint16_t type = kTypeMainCommand);
std::vector<uint8_t> SearchDataConnectRequest();  // type 18, code 1003
std::vector<uint8_t> SearchLoginRequest(std::string_view id, std::string_view password);  // 19, 1001
std::vector<uint8_t> BackupDataConnectRequest();  // type 20, code 2003
// Type 21, code 2001; session kind 0 remote backup, 1 remote control of the recorder's backup.
std::vector<uint8_t> BackupLoginRequest(std::string_view id, std::string_view password, uint8_t sessionKind);
std::vector<uint8_t> AudioDataConnectRequest();     // type 24, code 330
std::vector<uint8_t> AudioCommandConnectRequest();  // type 25, code 310

std::vector<uint8_t> KeepAliveRequest();  // code 70, no body
std::vector<uint8_t> ModemIdleMessage();  // 01 00 00 00 00

// The fields of a pushed alarm report (and of code 250 on a link).
struct AlarmNotice {
    uint8_t camera = 0;  // the camera to show
    uint16_t port = 0;   // the recorder's port
    uint8_t kind = 0;
    uint8_t sensor = 0;
};
std::vector<uint8_t> AlarmNoticeMessage(const AlarmNotice& notice);
// False for a payload too short to hold a notice or not of kind 1 and code 250.
bool ParseAlarmNotice(const uint8_t* payload, size_t length, AlarmNotice* notice);

// Kind and code of a payload; false when it is shorter than the 3-byte head.
bool ReadRequestHeader(const uint8_t* payload, size_t length, uint8_t* kind, uint16_t* code);
// The connection type of a first message's payload (the ConnectHead's); false when too short for it.
bool ReadConnectionType(const uint8_t* payload, size_t length, uint16_t* type);

}  // namespace oku::link
