// Feeds outside bytes to the MJPEG and wavelet decode entries. Input: one control byte, then frames,
// each a little-endian 16-bit length and that many payload bytes. Control bit 0 picks the wavelet
// family, bit 1 the RGB output; MJPEG frames are decoded at the size their header claims (capped
// at 720 x 576, the client's buffer).
#include <cstdint>
#include <vector>

#include "libs/codec/KorvoCodec.h"
#include "platform/Bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        MJPEG_DecoderInit();
        WAVELET_DecoderInit();
        return true;
    }();
    (void)ready;
    static std::vector<uint8_t> image(720 * 576 * 3);
    if (size < 1) return 0;
    const bool wavelet = data[0] & 1, rgb = data[0] & 2;
    const int channel = (data[0] >> 2) & 15;
    size_t at = 1;
    // Every input starts without decoder state: a failed frame makes the channel wait for a key frame.
    WAVELET_Decoder(nullptr, 0, reinterpret_cast<char*>(image.data()), image.size(), 0, 0, channel, 0, 0, 0);
    while (at + 2 <= size) {
        size_t len = oku::bytes::loadLe16(data + at);
        at += 2;
        if (len > size - at) len = size - at;
        std::vector<uint8_t> payload(data + at, data + at + len);  // exact length, so ASan sees overreads
        at += len;
        if (wavelet) {
            WAVELET_Decoder(reinterpret_cast<const char*>(payload.data()), payload.size(),
                            reinterpret_cast<char*>(image.data()), image.size(), 0, 0, channel, 0, rgb, 0);
        } else {
            int32_t w = 0, h = 0;
            if (payload.size() >= 12) {
                w = oku::bytes::loadLeI32(payload.data() + 4);
                h = oku::bytes::loadLeI32(payload.data() + 8);
            }
            if (w < 1 || w > 720 || h < 1 || h > 576) w = 64, h = 48;
            MJPEG_Decoder(payload.data(), payload.size(), image.data(), image.size(), w, h, channel, rgb);
            // The same frame for a pane a quarter of its size: the scaled decode.
            int ow = 0, oh = 0;
            MJPEG_DecoderScaled(payload.data(), payload.size(), image.data(), image.size(), w, h, w / 4, h / 4,
                                channel, &ow, &oh);
        }
    }
    return 0;
}
