// The rules of the live view that need no window: what a live frame (code 80) holds, which frames are
// drawn, and the frame size the overlay expects for a recorder model, video standard and transfer
// speed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "client/core/LiveCodes.h"

namespace oku::client {

inline constexpr uint8_t kCodecMjpeg = 0;
inline constexpr uint8_t kCodecWavelet = 1;
inline constexpr uint8_t kWaveletKeyFrame = 0xA0;  // data byte 3 of a wavelet key frame
// The decoded picture buffer holds 720 x 576 pixels of 2 bytes; drawn frames are at most 704 wide.
inline constexpr int kMaxFrameWidth = 704;
inline constexpr int kMaxFrameHeight = 576;

#pragma pack(push, 1)
// A live frame's head after the form byte and code.
struct LiveFrameHead {
    uint8_t codec;  // 0 MJPEG, 1 wavelet
    uint8_t camera;
    uint8_t sizeClass;  // 0 none, 1, 2, 3
    uint16_t width;
    uint16_t height;
    uint32_t length;  // frame data bytes
};
#pragma pack(pop)
static_assert(sizeof(LiveFrameHead) == 11);
inline constexpr size_t kLiveFrameDataAt = 3 + sizeof(LiveFrameHead);  // 14

struct LiveFrame {
    LiveFrameHead head;
    std::span<const uint8_t> data;
};
// A complete code-80 message from its form byte; nothing when it is too short for its head or for the
// data length it announces (bytes after the data are not read).
std::optional<LiveFrame> ReadLiveFrame(std::span<const uint8_t> message);

// The size-class filter: class 1 drops frames narrower than 300 and lower than 200, class 2 frames
// higher than 200 or narrower than 300, class 3 frames at least 300 wide and 200 high; others none.
bool SizeClassDrops(uint8_t sizeClass, int width, int height);
// A frame can be drawn: wider than 150 and at most 704 pixels, 1 to 576 lines, an even width (packed
// 4:2:2 pairs pixels).
bool FrameDrawable(int width, int height);
// On a multi-connection slot such a frame is too small to draw: the pane shows the fast-image notice.
bool FastImageFrame(int width, int height);

struct FrameSize {
    int width;
    int height;
    bool operator==(const FrameSize&) const = default;
};
// The overlay's frame size for a recorder model on the 288/576-line standard (`pal`) or the other, at
// transfer speed 1, 2 or 3; nothing for a model or speed outside the table.
std::optional<FrameSize> DisplayResolution(uint32_t model, bool pal, int speed);
// A multi-connection slot's frame size.
inline constexpr FrameSize kMultiFrameSize{320, 234};

}  // namespace oku::client
