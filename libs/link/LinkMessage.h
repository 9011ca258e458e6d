// The link's framing and the fixed messages both ends rely on: a little-endian u32 payload length
// followed by the payload; requests and replies start with a kind byte and a u16 command code; the
// first message of every connection carries its u16 connection type after that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace oku::link {

constexpr size_t kLengthSize = 4;
constexpr size_t kRequestHeadSize = 3;    // kind, code
constexpr size_t kConnectRequestMin = 5;  // kind, code, type
constexpr size_t kLoginFieldSize = 16;    // ID and password fields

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

inline void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t GetU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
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
                                  uint16_t type = 17);
std::vector<uint8_t> SearchDataConnectRequest();  // type 18, code 1003
std::vector<uint8_t> SearchLoginRequest(std::string_view id, std::string_view password);  // 19, 1001
std::vector<uint8_t> BackupDataConnectRequest();  // type 20, code 2003
// Type 21, code 2001; session kind 0 remote backup, 1 remote control of the recorder's backup.
std::vector<uint8_t> BackupLoginRequest(std::string_view id, std::string_view password, uint8_t sessionKind);
std::vector<uint8_t> AudioDataConnectRequest();     // type 24, code 330
std::vector<uint8_t> AudioCommandConnectRequest();  // type 25, code 310

std::vector<uint8_t> KeepAliveRequest();  // code 70, no body
std::vector<uint8_t> ModemIdleMessage();  // 01 00 00 00 00

// The payload of a pushed alarm report (and of code 250 on a link).
struct AlarmNotice {
    uint8_t camera = 0;  // the camera to show
    uint16_t port = 0;   // the recorder's port
    uint8_t kind = 0;
    uint8_t sensor = 0;
};
constexpr size_t kAlarmNoticeSize = 8;
std::vector<uint8_t> AlarmNoticeMessage(const AlarmNotice& notice);
// False for a payload too short to hold a notice or not of kind 1 and code 250.
bool ParseAlarmNotice(const uint8_t* payload, size_t length, AlarmNotice* notice);

// Kind and code of a payload; false when it is shorter than the 3-byte head.
bool ReadRequestHeader(const uint8_t* payload, size_t length, uint8_t* kind, uint16_t* code);
// The connection type of a first message's payload (offset 3); false when shorter than 5 bytes.
bool ReadConnectionType(const uint8_t* payload, size_t length, uint16_t* type);

}  // namespace oku::link
