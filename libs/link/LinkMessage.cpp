/*
 * Builds and reads the link's fixed messages. For a first message MakeConnectRequest puts the
 * connection type before the body fields, MakeRequest adds kind and code, and MakeLinkMessage adds
 * the length prefix, each layer copying the bytes into a new vector. The readers at the end take a
 * payload without that prefix, check its length first and leave their outputs untouched when they
 * return false.
 */
#include "libs/link/LinkMessage.h"

#include <algorithm>

#include "platform/Cp949.h"

namespace oku::link {

using oku::bytes::loadLe16;
using oku::bytes::loadRecord;
using oku::bytes::storeLe32;
using oku::bytes::storeRecord;

std::vector<uint8_t> MakeLinkMessage(std::span<const uint8_t> payload) {
    std::vector<uint8_t> m(kLengthSize + payload.size());
    // The length counts the payload alone, not its own 4 bytes: a 3-byte payload makes a 7-byte
    // message.
    storeLe32(m.data(), static_cast<uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), m.begin() + kLengthSize);
    return m;
}

std::vector<uint8_t> MakeRequest(uint8_t kind, uint16_t code, std::span<const uint8_t> body) {
    // Kind 1 and code 70 with an empty body become 03 00 00 00 01 46 00.
    std::vector<uint8_t> payload(kRequestHeadSize + body.size());
    storeRecord(payload.data(), RequestHead{kind, code});
    std::copy(body.begin(), body.end(), payload.begin() + kRequestHeadSize);
    return MakeLinkMessage(payload);
}

std::vector<uint8_t> MakeConnectRequest(uint16_t code, uint16_t type, std::span<const uint8_t> fields) {
    constexpr size_t kTypeSize = sizeof(ConnectHead::type);
    std::vector<uint8_t> body(kTypeSize + fields.size());
    oku::bytes::storeLe16(body.data(), type);
    // The type must lead the body, since ReadConnectionType looks for it at payload offset 3. Code
    // 1003 with type 18 and no fields goes out as 05 00 00 00 01 EB 03 12 00.
    std::copy(fields.begin(), fields.end(), body.begin() + kTypeSize);
    return MakeRequest(kKindRequest, code, body);
}

namespace {

// ID and password as the recorder compares them: raw bytes, zero-filled, always terminated.
template <typename Body>
void PutLogin(Body& body, std::string_view id, std::string_view password) {
    copyToField(body.id, sizeof body.id, id);
    copyToField(body.password, sizeof body.password, password);
}

}  // namespace

std::vector<uint8_t> CameraConnectRequest(uint16_t camera) {
    return MakeConnectRequest(kCodeCameraConnect, static_cast<uint16_t>(CameraType(camera)));
}

std::vector<uint8_t> MainDataConnectRequest(uint16_t mode, uint8_t speedClass, uint32_t cameraMask) {
    // The values must follow the field order of MainDataBody. The payload comes to 5 + 7 = 12
    // bytes.
    const MainDataBody f{mode, speedClass, cameraMask};
    return MakeConnectRequest(kCodeMainDataConnect, kTypeMainData, RecordBytes(f));
}

std::vector<uint8_t> LoginRequest(std::string_view id, std::string_view password, uint32_t localAddress,
                                  uint16_t type) {
    LoginBody f{};
    PutLogin(f, id, password);
    f.localAddress = localAddress;
    // RecordBytes only points into the local record, which is still alive while MakeConnectRequest
    // copies it. The payload is 5 + 36 = 41 bytes, the message 45.
    return MakeConnectRequest(kCodeLogin, type, RecordBytes(f));
}

std::vector<uint8_t> SearchDataConnectRequest() {
    return MakeConnectRequest(kCodeSearchDataConnect, kTypeSearchData);
}

std::vector<uint8_t> SearchLoginRequest(std::string_view id, std::string_view password) {
    SearchLoginBody f{};
    PutLogin(f, id, password);
    return MakeConnectRequest(kCodeSearchLogin, kTypeSearchCommand, RecordBytes(f));
}

std::vector<uint8_t> BackupDataConnectRequest() {
    return MakeConnectRequest(kCodeBackupDataConnect, kTypeBackupData);
}

std::vector<uint8_t> BackupLoginRequest(std::string_view id, std::string_view password, uint8_t sessionKind) {
    BackupLoginBody f{};
    PutLogin(f, id, password);
    f.sessionKind = sessionKind;
    return MakeConnectRequest(kCodeBackupLogin, kTypeBackupCommand, RecordBytes(f));
}

std::vector<uint8_t> AudioDataConnectRequest() {
    return MakeConnectRequest(kCodeAudioDataConnect, kTypeAudioData);
}
std::vector<uint8_t> AudioCommandConnectRequest() {
    return MakeConnectRequest(kCodeAudioCommandConnect, kTypeAudioCommand);
}

std::vector<uint8_t> KeepAliveRequest() {
    return MakeRequest(kKindRequest, kCodeKeepAlive);
}

std::vector<uint8_t> ModemIdleMessage() {
    const uint8_t zero = 0;
    return MakeLinkMessage({&zero, 1});
}

std::vector<uint8_t> AlarmNoticeMessage(const AlarmNotice& n) {
    const AlarmNoticeRecord r{{kKindRequest, kCodeAlarmNotice}, n.camera, n.port, n.kind, n.sensor};
    return MakeLinkMessage(RecordBytes(r));
}

bool ParseAlarmNotice(const uint8_t* p, size_t length, AlarmNotice* n) {
    // A longer payload is accepted and its extra bytes are ignored.
    if (!p || length < kAlarmNoticeSize) return false;
    const auto r = loadRecord<AlarmNoticeRecord>(p);
    if (r.request.kind != kKindRequest || r.request.code != kCodeAlarmNotice) return false;
    n->camera = r.camera;
    n->port = r.port;
    n->kind = r.kind;
    n->sensor = r.sensor;
    return true;
}

bool ReadRequestHeader(const uint8_t* p, size_t length, uint8_t* kind, uint16_t* code) {
    // Only pointer and length are tested; judging the kind and code is left to the caller.
    if (!p || length < kRequestHeadSize) return false;
    const auto r = loadRecord<RequestHead>(p);
    *kind = r.kind;
    *code = r.code;
    return true;
}

bool ReadConnectionType(const uint8_t* p, size_t length, uint16_t* type) {
    // Needs 5 bytes, 3 of head and 2 of type. Kind and code are not checked, so the caller must
    // already know that this is a first message.
    if (!p || length < kConnectRequestMin) return false;
    *type = loadLe16(p + kConnectTypeOffset);
    return true;
}

}  // namespace oku::link
