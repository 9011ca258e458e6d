#include "libs/link/LinkMessage.h"

#include <algorithm>

#include "platform/Cp949.h"

namespace oku::link {

std::vector<uint8_t> MakeLinkMessage(std::span<const uint8_t> payload) {
    std::vector<uint8_t> m(kLengthSize + payload.size());
    PutU32(m.data(), static_cast<uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), m.begin() + kLengthSize);
    return m;
}

std::vector<uint8_t> MakeRequest(uint8_t kind, uint16_t code, std::span<const uint8_t> body) {
    std::vector<uint8_t> payload(kRequestHeadSize + body.size());
    payload[0] = kind;
    PutU16(&payload[1], code);
    std::copy(body.begin(), body.end(), payload.begin() + kRequestHeadSize);
    return MakeLinkMessage(payload);
}

std::vector<uint8_t> MakeConnectRequest(uint16_t code, uint16_t type, std::span<const uint8_t> fields) {
    std::vector<uint8_t> body(2 + fields.size());
    PutU16(body.data(), type);
    std::copy(fields.begin(), fields.end(), body.begin() + 2);
    return MakeRequest(1, code, body);
}

namespace {

// ID and password as the recorder compares them: raw bytes, zero-filled, always terminated.
void PutLogin(uint8_t* fields, std::string_view id, std::string_view password) {
    copyToField(reinterpret_cast<char*>(fields), kLoginFieldSize, id);
    copyToField(reinterpret_cast<char*>(fields + kLoginFieldSize), kLoginFieldSize, password);
}

}  // namespace

std::vector<uint8_t> CameraConnectRequest(uint16_t camera) {
    return MakeConnectRequest(kCodeCameraConnect, camera);
}

std::vector<uint8_t> MainDataConnectRequest(uint16_t mode, uint8_t speedClass, uint32_t cameraMask) {
    uint8_t f[7];
    PutU16(f, mode);
    f[2] = speedClass;
    PutU32(f + 3, cameraMask);
    return MakeConnectRequest(kCodeMainDataConnect, 16, f);
}

std::vector<uint8_t> LoginRequest(std::string_view id, std::string_view password, uint32_t localAddress,
                                  uint16_t type) {
    uint8_t f[2 * kLoginFieldSize + 4] = {};
    PutLogin(f, id, password);
    PutU32(f + 2 * kLoginFieldSize, localAddress);
    return MakeConnectRequest(kCodeLogin, type, f);
}

std::vector<uint8_t> SearchDataConnectRequest() {
    return MakeConnectRequest(kCodeSearchDataConnect, 18);
}

std::vector<uint8_t> SearchLoginRequest(std::string_view id, std::string_view password) {
    uint8_t f[2 * kLoginFieldSize] = {};
    PutLogin(f, id, password);
    return MakeConnectRequest(kCodeSearchLogin, 19, f);
}

std::vector<uint8_t> BackupDataConnectRequest() {
    return MakeConnectRequest(kCodeBackupDataConnect, 20);
}

std::vector<uint8_t> BackupLoginRequest(std::string_view id, std::string_view password, uint8_t sessionKind) {
    uint8_t f[2 * kLoginFieldSize + 1] = {};
    PutLogin(f, id, password);
    f[2 * kLoginFieldSize] = sessionKind;
    return MakeConnectRequest(kCodeBackupLogin, 21, f);
}

std::vector<uint8_t> AudioDataConnectRequest() {
    return MakeConnectRequest(kCodeAudioDataConnect, 24);
}
std::vector<uint8_t> AudioCommandConnectRequest() {
    return MakeConnectRequest(kCodeAudioCommandConnect, 25);
}

std::vector<uint8_t> KeepAliveRequest() {
    return MakeRequest(1, kCodeKeepAlive);
}

std::vector<uint8_t> ModemIdleMessage() {
    const uint8_t zero = 0;
    return MakeLinkMessage({&zero, 1});
}

std::vector<uint8_t> AlarmNoticeMessage(const AlarmNotice& n) {
    uint8_t body[kAlarmNoticeSize - kRequestHeadSize];
    body[0] = n.camera;
    PutU16(body + 1, n.port);
    body[3] = n.kind;
    body[4] = n.sensor;
    return MakeRequest(1, kCodeAlarmNotice, body);
}

bool ParseAlarmNotice(const uint8_t* p, size_t length, AlarmNotice* n) {
    if (!p || length < kAlarmNoticeSize || p[0] != 1 || GetU16(p + 1) != kCodeAlarmNotice) return false;
    n->camera = p[3];
    n->port = GetU16(p + 4);
    n->kind = p[6];
    n->sensor = p[7];
    return true;
}

bool ReadRequestHeader(const uint8_t* p, size_t length, uint8_t* kind, uint16_t* code) {
    if (!p || length < kRequestHeadSize) return false;
    *kind = p[0];
    *code = GetU16(p + 1);
    return true;
}

bool ReadConnectionType(const uint8_t* p, size_t length, uint16_t* type) {
    if (!p || length < kConnectRequestMin) return false;
    *type = GetU16(p + 3);
    return true;
}

}  // namespace oku::link
