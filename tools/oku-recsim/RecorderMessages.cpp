/*
 * Builds the recorder's messages as byte vectors and handles the send-time stamp of live pictures.
 * The builders lay out a packed body and pass it to MakeRequest with the message's code. Offsets
 * such as loginReplyOffset count from the start of the whole message, so kRequestHeadSize is taken
 * off before they index into a body. No state is kept between calls, so any thread may build
 * messages.
 */
#include "tools/oku-recsim/RecorderMessages.h"

#include <algorithm>
#include <cstring>

#include "libs/link/LinkMessage.h"
#include "platform/Bytes.h"
#include "platform/Win32Types.h"

namespace oku::recsim {

using oku::bytes::storeLe32;
using oku::bytes::storeRecord;
using oku::link::kKindRequest;
using oku::link::kRequestHeadSize;
using oku::link::MakeRequest;

std::vector<uint8_t> LoginReplyMessage(const LoginReplyFields& f, const oku::RecorderConfig& config,
                                       bool sections) {
    // Results 2, 3 and 4 accept the login; any other value gives the short refusal.
    const bool accepted = f.result >= 2 && f.result <= 4;
    // With sections the body is 57,075 - 3 = 57,072 bytes, without them just the 16-byte head. The
    // vector starts zeroed, so bytes that no section covers go out as 0.
    std::vector<uint8_t> body(accepted && sections ? oku::kLoginReplySize - kRequestHeadSize
                                                   : sizeof(LoginReplyHead));
    LoginReplyHead head{};
    head.result = f.result;
    // A refusal keeps the other head fields at 0, so nothing about the user or the model goes with
    // it.
    if (accepted) head = {f.result, f.userIndex, f.model, f.cameraMask, f.capabilityA, f.capabilityB};
    if (accepted && sections) {
        for (int tag = oku::kTagSystem; tag <= oku::kTagUsers; ++tag) {
            auto s = config.section(tag);
            std::copy(s.begin(), s.end(),
                      body.begin() + (oku::RecorderConfig::loginReplyOffset(tag) - kRequestHeadSize));
        }
        std::copy(f.locks.begin(), f.locks.end(),
                  body.begin() + (oku::kLoginReplyLocksAt - kRequestHeadSize));
    }
    storeRecord(body.data(), head);
    return MakeRequest(kKindRequest, kCodeLoginReply, body);
}

std::vector<uint8_t> ConfigRefreshMessage(uint32_t cameraMask, const oku::RecorderConfig& config) {
    // 57,060 - 3 = 57,057 body bytes: the camera mask first, then the sections at their refresh
    // offsets, which differ from those in the login reply.
    std::vector<uint8_t> body(oku::kConfigRefreshSize - kRequestHeadSize);
    storeLe32(body.data(), cameraMask);
    for (int tag = oku::kTagSystem; tag <= oku::kTagUsers; ++tag) {
        auto s = config.section(tag);
        std::copy(s.begin(), s.end(),
                  body.begin() + (oku::RecorderConfig::refreshOffset(tag) - kRequestHeadSize));
    }
    return MakeRequest(kKindRequest, kCodeConfigRefresh, body);
}

std::vector<uint8_t> CameraStatusMessage(uint32_t cameraMask) {
    uint8_t body[sizeof cameraMask];
    storeLe32(body, cameraMask);
    return MakeRequest(kKindRequest, kCodeCameraStatus, body);
}

std::vector<std::vector<uint8_t>> LiveFrameMessages(uint8_t camera, uint8_t sizeClass, uint16_t width,
                                                    uint16_t height, std::span<const uint8_t> data,
                                                    size_t pieceSize) {
    std::vector<std::vector<uint8_t>> out;
    const bool pieces = pieceSize > 0;
    const size_t step = pieces ? pieceSize : std::max<size_t>(data.size(), 1);
    size_t at = 0;
    // The body runs before the test, so empty data still gives one message with length 0. For
    // 2,500 bytes and a piece size of 1,000 the pieces hold 1,000, 1,000 and 500 bytes, with
    // last-piece flags 0, 0 and 1.
    do {
        const size_t n = std::min(step, data.size() - at);
        std::vector<uint8_t> body(sizeof(LiveFrameHead) + n + (pieces ? 1 : 0));
        // The length counts the picture bytes of this piece alone, without the flag byte that
        // follows them.
        storeRecord(body.data(),
                    LiveFrameHead{0, camera, sizeClass, width, height, static_cast<uint32_t>(n)});
        std::copy(data.begin() + at, data.begin() + at + n, body.begin() + sizeof(LiveFrameHead));
        at += n;
        if (pieces) body.back() = at >= data.size() ? 1 : 0;
        out.push_back(MakeRequest(kKindRequest, kCodeLiveFrame, body));
    } while (at < data.size());
    return out;
}

namespace {
constexpr size_t kHeader = sizeof(BITMAPINFOHEADER);
constexpr size_t kSoi = 2;  // FF D8
}  // namespace

std::vector<uint8_t> WithSendStamp(std::span<const uint8_t> payload, uint64_t monotonicUs) {
    std::vector<uint8_t> out(payload.begin(), payload.end());
    // The stamp needs the 40-byte bitmap header and a JPEG start marker behind it, 42 bytes at
    // least.
    if (payload.size() < kHeader + kSoi || payload[kHeader] != 0xFF || payload[kHeader + 1] != 0xD8) return out;
    // A JPEG segment length is big-endian and counts itself but not the marker: 20 - 2 = 18, which
    // fits the low byte.
    uint8_t segment[kSendStampSize] = {0xFF, 0xFE, 0, static_cast<uint8_t>(kSendStampSize - 2)};
    std::memcpy(segment + 4, kSendStampTag, sizeof kSendStampTag);
    oku::bytes::storeLe64(segment + 4 + sizeof kSendStampTag, monotonicUs);
    out.insert(out.begin() + kHeader + kSoi, std::begin(segment), std::end(segment));
    // The header's image size has to cover the 20 inserted bytes, or a reader that trusts it would
    // cut off the end of the picture.
    const size_t sizeAt = offsetof(BITMAPINFOHEADER, biSizeImage);
    oku::bytes::storeLe32(out.data() + sizeAt, oku::bytes::loadLe32(out.data() + sizeAt) + kSendStampSize);
    return out;
}

// Looks for the stamp at byte 42, where WithSendStamp puts it, so a payload under 62 bytes cannot
// hold one. On false, monotonicUs is left as it was.
bool ReadSendStamp(std::span<const uint8_t> payload, uint64_t& monotonicUs) {
    constexpr size_t at = kHeader + kSoi;
    if (payload.size() < at + kSendStampSize) return false;
    const uint8_t* s = payload.data() + at;
    if (s[0] != 0xFF || s[1] != 0xFE || s[2] != 0 || s[3] != kSendStampSize - 2 ||
        std::memcmp(s + 4, kSendStampTag, sizeof kSendStampTag) != 0)
        return false;
    monotonicUs = oku::bytes::loadLe64(s + 4 + sizeof kSendStampTag);
    return true;
}

std::vector<uint8_t> IoStateMessage(uint8_t output, uint8_t state, uint8_t kind) {
    const uint8_t body[3] = {output, state, kind};
    return MakeRequest(kKindRequest, kCodeIoState, body);
}

// The set-up tool gets the three leading bytes alone. For pan/tilt the body is 3 + 16 * 4 = 67
// bytes, in camera order.
std::vector<uint8_t> ControlLockReplyMessage(uint8_t result, uint8_t tool,
                                             const oku::RecorderConfig& config) {
    std::vector<uint8_t> body = {result, 0, tool};
    for (int n = 0; n < static_cast<int>(oku::kCameraCount); ++n) {
        auto r = config.camera(n);
        if (tool == 1) {
            auto colour = r.field(oku::camera_record::kColourBlock, oku::camera_record::kColourBlockSize);
            body.insert(body.end(), colour.begin(), colour.end());
        } else if (tool == 2) {
            for (size_t at : oku::camera_record::kPtzLockBytes) body.push_back(r.u8(at));
        }
    }
    return MakeRequest(kKindRequest, kCodeControlLock, body);
}

std::vector<uint8_t> CallbackRequestMessage(uint8_t camera) {
    return MakeRequest(kKindRequest, kCodeCallback, {&camera, 1});
}

std::vector<uint8_t> AudioControlMessage(uint8_t subCode, uint8_t camera) {
    const uint8_t body[2] = {subCode, camera};
    return MakeRequest(kKindRequest, kCodeAudioControl, body);
}

// The span's fixed extent makes the caller supply exactly kSoundBytes, so the copy needs no length
// check.
std::vector<uint8_t> AudioBlockMessage(uint8_t camera, std::span<const uint8_t, kSoundBytes> sound) {
    std::vector<uint8_t> body(1 + kSoundBytes);
    body[0] = camera;
    std::copy(sound.begin(), sound.end(), body.begin() + 1);
    return MakeRequest(kKindRequest, kCodeAudioBlock, body);
}

std::vector<uint8_t> AudioStopMessage() {
    return MakeRequest(kKindRequest, kCodeAudioStop);
}

// Repeats the code and connection type of the first message, the type as two little-endian bytes.
std::vector<uint8_t> ConnectAck(uint16_t code, uint16_t type) {
    uint8_t body[sizeof type];
    oku::bytes::storeLe16(body, type);
    return MakeRequest(kKindRequest, code, body);
}

}  // namespace oku::recsim
