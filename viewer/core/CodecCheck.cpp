/*
 * Tests the JPEG codec by a round trip in memory: a plain grey picture is encoded, and the payload
 * that comes out is decoded again.
 */
#include "viewer/core/CodecCheck.h"

#include <cstdint>
#include <vector>

#include "libs/codec/MjpegCodec.h"
#include "platform/Log.h"

namespace oku::viewer {

bool MjpegDecoderPresent() {
    constexpr int kSide = 16;
    oku::codec::MjpegCodec codec;
    std::vector<uint8_t> grey(kSide * kSide * 3, 128), payload, out(kSide * kSide * 3);
    // The chain stops at the first failure, so a payload that was not encoded is never decoded.
    // Success rests on the return values; the decoded pixels are not compared.
    const bool ok =
        codec.Ready() &&
        oku::codec::EncodeMjpegPayload(codec, grey.data(), grey.size(), oku::codec::MJPEG_SOURCE_BGR24, kSide,
                                       kSide, 75, payload) == 1 &&
        codec.DecodePayload(payload.data(), payload.size(), kSide, kSide,
                            oku::codec::MjpegCodec::OUTPUT_BGR_TOP_DOWN, out.data(), out.size());
    if (ok)
        OKU_LOG_INFO("viewer", "MJPEG decoder present (libjpeg-turbo); nothing to install");
    else
        OKU_LOG_WARN("viewer", "MJPEG decoder not working: MJPEG frames will not be shown");
    return ok;
}

}  // namespace oku::viewer
