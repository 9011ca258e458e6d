/*
 * Puts plain C functions in front of four tables of codec objects, one object per channel, all
 * held in a single set. An Init fills a whole table, replacing what was there, and a Destroy
 * empties it; the per-frame calls in between check the channel and its slot, then hand the
 * caller's buffers to that channel's object. An empty slot makes a per-frame call return 0, so a
 * codec that was never made shows up as a failed frame. The MJPEG calls also pick the pixel form
 * or scale the quality, while the wavelet calls pass most arguments straight on.
 */
#include "libs/codec/KorvoCodec.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "libs/codec/MjpegCodec.h"
#include "outside/videodec/VQADDec.h"
#include "outside/videoenc/VQADEnc.h"
#include "platform/Bytes.h"
#include "platform/Log.h"

using oku::codec::MjpegCodec;

namespace {

// Valid channels are 0 to 15 for both decoder families and the MJPEG encoders, and 0 to 32 for the
// wavelet encoders, so the limit given to InRange has to match the table indexed.
constexpr int kChannels = 16;
constexpr int kEncoderChannels = 33;

// The library's one object: every codec instance, per family.
struct CCodecSet {
    std::array<std::unique_ptr<CVQADDec>, kChannels> waveletDecoders;
    std::array<std::unique_ptr<MjpegCodec>, kChannels> mjpegDecoders;
    std::array<std::unique_ptr<CVQADEnc>, kEncoderChannels> waveletEncoders;
    std::array<std::unique_ptr<MjpegCodec>, kChannels> mjpegEncoders;
    std::vector<uint8_t> mjpegPayload;
};

// The set is built on the first call from any entry point, and codecs still in it at exit are
// released with it.
CCodecSet& Set() {
    static CCodecSet set;
    return set;
}

// Has to run before a table is indexed, as operator[] of std::array checks nothing; channel 16 of
// 16 is refused, and so is -1.
bool InRange(int channel, int count) {
    return channel >= 0 && channel < count;
}

// Init reports only the last channel's object; the channels that could not be made are logged.
template <typename Table>
void LogMissing(const char* what, const Table& table) {
    for (size_t c = 0; c < table.size(); ++c)
        if (!table[c]) OKU_LOG_ERROR("codec", "the %s of channel %zu could not be made", what, c);
}

}  // namespace

extern "C" {

void* MJPEG_DecoderInit() {
    for (auto& d : Set().mjpegDecoders) {
        // The nothrow form turns a failed allocation into an empty slot, and a codec that is not
        // Ready is dropped to the same state, so later calls need only a null test.
        d.reset(new (std::nothrow) MjpegCodec);
        if (d && !d->Ready()) d.reset();
    }
    LogMissing("MJPEG decoder", Set().mjpegDecoders);
    // Channel 0's object, where the other three Inits return the last channel's. A non-null result
    // says nothing about the other channels; those are only logged.
    return Set().mjpegDecoders[0].get();
}

int MJPEG_DecoderDestroy() {
    // The pointer Init returned dangles from here on. Resetting an empty slot does nothing, so a
    // second Destroy does no harm.
    for (auto& d : Set().mjpegDecoders) d.reset();
    return 0;
}

int MJPEG_Decoder(const void* payload, uint32_t payloadLength, void* image, uint32_t imageCapacity, int width,
                  int height, int channel, int rgb24) {
    if (!InRange(channel, kChannels) || !payload || !image) return 0;
    MjpegCodec* codec = Set().mjpegDecoders[channel].get();
    if (!codec) return 0;
    // A payload of just the header has no JPEG data. This test must also stay ahead of the load
    // below, which reads four bytes inside the header.
    if (payloadLength <= oku::codec::kMjpegHeaderSize) return 0;
    const uint32_t fourcc = oku::bytes::loadLe32(static_cast<const uint8_t*>(payload) +
                                                 offsetof(BITMAPINFOHEADER, biClrImportant));
    // Frames from UYVY decode to UYVY; YUY2 and any other source, to YUY2 as the client draws it.
    const MjpegCodec::Output form = rgb24                               ? MjpegCodec::OUTPUT_BGR_BOTTOM_UP
                                    : fourcc == oku::codec::kUyvyFourcc ? MjpegCodec::OUTPUT_UYVY
                                                                        : MjpegCodec::OUTPUT_YUY2;
    // The codec logs why a frame failed.
    bool ok = codec->DecodePayload(static_cast<const uint8_t*>(payload), payloadLength, width, height, form,
                                   static_cast<uint8_t*>(image), imageCapacity);
    return ok ? 1 : 0;
}

int MJPEG_DecoderScaled(const void* payload, uint32_t payloadLength, void* image, uint32_t imageCapacity,
                        int width, int height, int minWidth, int minHeight, int channel, int* outWidth,
                        int* outHeight) {
    if (!InRange(channel, kChannels) || !payload || !image || !outWidth || !outHeight) return 0;
    MjpegCodec* codec = Set().mjpegDecoders[channel].get();
    if (!codec || payloadLength <= oku::codec::kMjpegHeaderSize) return 0;
    const uint32_t fourcc = oku::bytes::loadLe32(static_cast<const uint8_t*>(payload) +
                                                 offsetof(BITMAPINFOHEADER, biClrImportant));
    // The size goes to locals first, so the caller's outWidth and outHeight change only when the
    // frame was decoded.
    int ow = 0, oh = 0;
    const bool ok = codec->DecodePayloadScaled(static_cast<const uint8_t*>(payload), payloadLength, width, height,
                                               minWidth, minHeight, fourcc == oku::codec::kUyvyFourcc,
                                               static_cast<uint8_t*>(image), imageCapacity, ow, oh);
    if (!ok) return 0;
    *outWidth = ow;
    *outHeight = oh;
    return 1;
}

void* MJPEG_EncoderInit() {
    for (auto& e : Set().mjpegEncoders) e.reset(new (std::nothrow) MjpegCodec);
    LogMissing("MJPEG encoder", Set().mjpegEncoders);
    return Set().mjpegEncoders[kChannels - 1].get();
}

int MJPEG_EncoderDestroy() {
    for (auto& e : Set().mjpegEncoders) e.reset();
    return 0;
}

int MJPEG_Encoder(const void* source, uint32_t sourceLength, BITMAPINFOHEADER* payload,
                  uint32_t payloadCapacity, int width, int height, int channel, int* payloadLength,
                  int quality, int sourceType) {
    // Cleared ahead of the checks, so each failure return leaves a length of 0; the pointer itself
    // may be null.
    if (payloadLength) *payloadLength = 0;
    if (!InRange(channel, kChannels) || !Set().mjpegEncoders[channel] || !payload) return 0;
    // The payload is built here first because its size is known only after encoding; one that does
    // not fit leaves the caller's buffer unwritten.
    std::vector<uint8_t>& out = Set().mjpegPayload;
    // Brings 0 to 10,000 down to a percentage: 7,500 gives 75, and any negative value gives the
    // default 75. Values 0 to 99 divide to 0, which the call below raises to 1.
    const int q = quality < 0 ? 75 : quality / 100;
    if (!oku::codec::EncodeMjpegPayload(*Set().mjpegEncoders[channel], static_cast<const uint8_t*>(source),
                                        sourceLength, sourceType, width, height, q <= 0 ? 1 : q, out)) {
        OKU_LOG_DEBUG("codec", "MJPEG encoding of a %dx%d picture of type %d failed on channel %d", width,
                      height, sourceType, channel);
        return 0;
    }
    if (out.size() > payloadCapacity) {
        OKU_LOG_DEBUG("codec", "MJPEG payload of %zu bytes does not fit %u", out.size(), payloadCapacity);
        return 0;
    }
    std::memcpy(payload, out.data(), out.size());
    // Counts the header as well as the JPEG data, as both were copied.
    if (payloadLength) *payloadLength = static_cast<int>(out.size());
    return 1;
}

CVQADDec* WAVELET_DecoderInit() {
    for (auto& d : Set().waveletDecoders) d.reset(new (std::nothrow) CVQADDec);
    LogMissing("wavelet decoder", Set().waveletDecoders);
    return Set().waveletDecoders[kChannels - 1].get();
}

void WAVELET_DecoderDestroy() {
    for (auto& d : Set().waveletDecoders) d.reset();
}

// The unnamed width and height are ignored and stay only for the signature.
int WAVELET_Decoder(const char* payload, uint32_t payloadLength, char* image, uint32_t imageCapacity, int,
                    int, int channel, int option1, int option2, int option3) {
    if (!InRange(channel, kChannels) || !Set().waveletDecoders[channel]) return 0;
    CVQADDec& d = *Set().waveletDecoders[channel];
    // The planes belong to the channel's own decoder, so a stream has to stay on one channel for
    // its delta frames to find the picture they build on.
    const int done =
        d.VQADDecDll(d.Plane(0), d.Plane(1), d.Plane(2), d.Plane(3), d.Plane(4), d.Plane(5), d.Plane(6),
                     reinterpret_cast<const uint8_t*>(payload), payloadLength,
                     reinterpret_cast<uint8_t*>(image), imageCapacity, option1, option2, option3, 2);
    if (!done)
        OKU_LOG_DEBUG("codec", "wavelet frame of %u bytes refused on channel %d", payloadLength, channel);
    return done;
}

CVQADEnc* WAVELET_EncoderInit() {
    for (auto& e : Set().waveletEncoders) e.reset(new (std::nothrow) CVQADEnc);
    LogMissing("wavelet encoder", Set().waveletEncoders);
    return Set().waveletEncoders[kEncoderChannels - 1].get();
}

void WAVELET_EncoderDestroy() {
    for (auto& e : Set().waveletEncoders) e.reset();
}

int WAVELET_Encoder(const char* source, uint32_t sourceLength, char* payload, uint32_t payloadCapacity,
                    int width, int height, int channel, int* result, int quality, int keyRequest, int format,
                    int yuvType, int keyInterval, int h, int i, int j) {
    // Cleared before any check, so a call refused here reports a length of 0.
    if (result) *result = 0;
    if (!InRange(channel, kEncoderChannels) || !Set().waveletEncoders[channel]) return 0;
    // The encoder takes both sizes as 16-bit values; without this test the casts below would turn
    // a width of 65,536 into 0.
    if (width < 0 || width > 0xFFFF || height < 0 || height > 0xFFFF) return 0;
    CVQADEnc& e = *Set().waveletEncoders[channel];
    // Height goes before width here, the reverse of this function's own order. Quality is passed
    // on unscaled, unlike in MJPEG_Encoder, and the encoder's return value goes back as it is.
    return e.VQADEncDll(reinterpret_cast<const uint8_t*>(source), sourceLength, e.WorkArea(),
                        reinterpret_cast<uint8_t*>(payload), payloadCapacity, result,
                        static_cast<uint16_t>(height), static_cast<uint16_t>(width), quality, keyRequest,
                        format, yuvType, channel, keyInterval, h, i, j);
}

}  // extern "C"
