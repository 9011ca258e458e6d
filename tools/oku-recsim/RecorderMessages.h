// Messages the test recorder sends to the client, each built whole (length prefix included).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "client/core/RecorderConfig.h"
#include "libs/link/LinkMessage.h"

namespace oku::recsim {

// The link's own codes (50 main data connection, 70 keep-alive, 250 alarm notice) are oku::link's.
using oku::link::kCodeAlarmNotice;
using oku::link::kCodeKeepAlive;
using oku::link::kCodeMainDataConnect;

enum RecorderCode : uint16_t {
    kCodeLoginReply = 20,
    kCodeLiveFrame = 80,
    kCodeCameraStatus = 100,
    kCodeCameraRequest = 110,
    kCodeColorAdjust = 150,
    kCodeRelayRequest = 152,
    kCodeControlLock = 155,
    kCodeControlState = 156,
    kCodeIoState = 157,
    kCodeSpeed = 160,
    kCodeConfigChange = 170,
    kCodePtz = 190,
    kCodeConfigRestore = 210,
    kCodeConfigRefresh = 230,
    kCodeCallback = 270,
    kCodeModemSpeed = 290,
    kCodeAudioControl = 320,
    kCodeAudioBlock = 350,
    kCodeAudioStop = 360,
};

constexpr size_t kSoundBytes = 1625;

// Code 20: the head of the login reply, as the client reads it.
using oku::LoginReplyHead;

// Records after the request head (kind, code) of the messages the recorder sends and the requests it
// reads.
#pragma pack(push, 1)
// Code 80: the head of a live frame (or of one of its pieces); the picture bytes follow.
struct LiveFrameHead {
    uint8_t codec;  // 0 MJPEG
    uint8_t camera;
    uint8_t sizeClass;
    uint16_t width;
    uint16_t height;
    uint32_t length;  // picture bytes in this message
};
struct RelayRequestBody {  // code 152
    uint8_t output;
    uint8_t state;
};
struct ToolBody {  // codes 155 (the tool alone) and 156
    uint8_t tool;  // 0 set-up, 1 colour, 2 pan/tilt
    uint8_t state;
};
struct SpeedBody {  // codes 160 and 290
    uint8_t speed;
};
struct PtzBody {  // code 190
    uint8_t camera;
    uint32_t function;
};
#pragma pack(pop)
static_assert(sizeof(LoginReplyHead) == 16 && sizeof(LiveFrameHead) == 11 && sizeof(PtzBody) == 5);
constexpr size_t kLiveFrameHead = sizeof(oku::link::RequestHead) + sizeof(LiveFrameHead);

struct LoginReplyFields {
    uint16_t result = 0;
    uint32_t userIndex = 0;
    uint32_t model = 0;
    uint32_t cameraMask = 0;  // bit n: camera n has a signal
    uint8_t capabilityA = 0;
    uint8_t capabilityB = 0;         // the camera count
    std::array<uint8_t, 3> locks{};  // set-up, colour, pan/tilt
};
// The 57,075-byte reply with the configuration for an accepted login. A refusal carries only the
// 19-byte head: nothing of the configuration (which holds the accounts) goes to a refused client.
// `sections` false: an accepted login's reply with the head alone, as a damaged recorder sends it.
std::vector<uint8_t> LoginReplyMessage(const LoginReplyFields& fields, const oku::RecorderConfig& config,
                                       bool sections = true);
// Code 230 (57,060 bytes).
std::vector<uint8_t> ConfigRefreshMessage(uint32_t cameraMask, const oku::RecorderConfig& config);
std::vector<uint8_t> CameraStatusMessage(uint32_t cameraMask);

// One live frame (codec 0, MJPEG payload) as one message, or with pieceSize > 0 as pieces of at most
// that many data bytes, each ending in its last-piece flag.
std::vector<std::vector<uint8_t>> LiveFrameMessages(uint8_t camera, uint8_t sizeClass, uint16_t width,
                                                    uint16_t height, std::span<const uint8_t> data,
                                                    size_t pieceSize);

// The send time of a live frame: a JPEG comment segment ("OKU-SENT" and the microseconds of the
// machine's monotonic clock, little-endian) right after the JPEG's start marker, so that a client on the
// same machine can tell how long a frame took to reach its screen. Decoders pass over comments.
inline constexpr char kSendStampTag[8] = {'O', 'K', 'U', '-', 'S', 'E', 'N', 'T'};
inline constexpr size_t kSendStampSize = 4 + sizeof kSendStampTag + 8;  // marker, length, tag, time
// An MJPEG payload (header and JPEG) with the stamp added and the header's image size grown to match;
// the payload unchanged when it holds no JPEG.
std::vector<uint8_t> WithSendStamp(std::span<const uint8_t> payload, uint64_t monotonicUs);
// The stamp of an MJPEG payload; false when it carries none.
bool ReadSendStamp(std::span<const uint8_t> payload, uint64_t& monotonicUs);

std::vector<uint8_t> IoStateMessage(uint8_t output, uint8_t state, uint8_t kind);
// Code 155: result, a spare byte, the tool; the colour tool gets the 16 colour blocks, the pan/tilt
// tool the 16 cameras' 4 pan/tilt bytes.
std::vector<uint8_t> ControlLockReplyMessage(uint8_t result, uint8_t tool, const oku::RecorderConfig& config);
std::vector<uint8_t> CallbackRequestMessage(uint8_t camera);
std::vector<uint8_t> AudioControlMessage(uint8_t subCode, uint8_t camera);
std::vector<uint8_t> AudioBlockMessage(uint8_t camera, std::span<const uint8_t, kSoundBytes> sound);
std::vector<uint8_t> AudioStopMessage();
// The answer to a data connection's first message: its own head and type.
std::vector<uint8_t> ConnectAck(uint16_t code, uint16_t type);

}  // namespace oku::recsim
