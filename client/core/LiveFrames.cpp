/*
 * Answers questions about a live frame from its numbers alone: whether a message holds a whole
 * frame, whether its size should be drawn, and what picture size belongs to a recorder model. The
 * functions keep no state and can be called in any order. ReadLiveFrame() returns a view into the
 * caller's message, so the message must outlive the LiveFrame.
 */
#include "client/core/LiveFrames.h"

#include <algorithm>
#include <iterator>

#include "platform/Bytes.h"

namespace oku::client {

std::optional<LiveFrame> ReadLiveFrame(std::span<const uint8_t> message) {
    if (message.size() < kLiveFrameDataAt) return std::nullopt;
    const auto head = oku::bytes::loadRecord<LiveFrameHead>(message.data() + 3);
    // The first test keeps this subtraction from wrapping. A 20-byte message leaves 6 bytes for
    // data, so an announced length of 7 is refused.
    if (head.length > message.size() - kLiveFrameDataAt) return std::nullopt;
    return LiveFrame{head, message.subspan(kLiveFrameDataAt, head.length)};
}

bool SizeClassDrops(uint8_t sizeClass, int width, int height) {
    switch (sizeClass) {
        case 1:
            // Both sides must be small: 320 x 144 stays.
            return width < 300 && height < 200;
        case 2:
            // Either side is enough: 352 x 240 and 176 x 144 go, 352 x 144 stays.
            return height > 200 || width < 300;
        case 3:
            return width >= 300 && height >= 200;
        default:
            return false;
    }
}

bool FrameDrawable(int width, int height) {
    // With odd widths refused, 152 is the narrowest that passes.
    return width > 150 && width <= kMaxFrameWidth && width % 2 == 0 && height > 0 && height <= kMaxFrameHeight;
}

bool FastImageFrame(int width, int height) {
    return width < 300 && height < 200;
}

namespace {

struct ModelSizes {
    int width[3];   // speed 1, 2, 3
    int height[3];  // 288/576-line standard
    int other[3];   // heights on the other standard
};

constexpr uint32_t kFamilyA[] = {0x10000000, 0x10000100, 0x10000200, 0x10000400, 0x10000700,
                                 0x10000900, 0x10001000, 0x10001100, 0x10001200, 0x60000200,
                                 0x60000300, 0x60000400, 0x60000500, 0x60000600};
constexpr uint32_t kFamilyB[] = {0x30000100, 0x30000200};
constexpr uint32_t kFamilyC[] = {0x40000000};
constexpr uint32_t kFamilyD[] = {0x20000000, 0x20000100, 0x50000000, 0x50000100, 0x50000200,
                                 0x50000300, 0x50000400, 0x50006000, 0x50006100, 0x50006200,
                                 0x50006300, 0x50006400, 0x50009480};

template <size_t N>
bool In(const uint32_t (&models)[N], uint32_t model) {
    return std::find(std::begin(models), std::end(models), model) != std::end(models);
}

}  // namespace

std::optional<FrameSize> DisplayResolution(uint32_t model, bool pal, int speed) {
    if (speed < 1 || speed > 3) return std::nullopt;
    static constexpr ModelSizes a{{352, 352, 176}, {288, 144, 144}, {240, 112, 112}};
    static constexpr ModelSizes b{{352, 352, 176}, {282, 141, 141}, {234, 112, 112}};
    static constexpr ModelSizes c{{360, 360, 180}, {288, 144, 144}, {240, 112, 112}};
    static constexpr ModelSizes d{{320, 320, 160}, {240, 112, 112}, {240, 112, 112}};
    const ModelSizes* sizes = In(kFamilyA, model)   ? &a
                              : In(kFamilyB, model) ? &b
                              : In(kFamilyC, model) ? &c
                              : In(kFamilyD, model) ? &d
                                                    : nullptr;
    if (!sizes) return std::nullopt;
    // For a kFamilyA model with pal at speed 2 this is index 1, giving 352 x 144; without pal it
    // is 352 x 112.
    const int i = speed - 1;
    return FrameSize{sizes->width[i], pal ? sizes->height[i] : sizes->other[i]};
}

}  // namespace oku::client
