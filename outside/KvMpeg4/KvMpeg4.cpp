/*
 * Decodes MPEG-4 payloads into packed UYVY or BGR24 pictures through libavcodec and libswscale,
 * with one decoder slot per channel in a static array. Init only marks a slot open and stores its
 * format; the first Decode loads the libraries and builds the codec context, and Close or another
 * Init frees that context again. An exported call checks the channel, takes the slot's lock and
 * holds it until it returns, so channels work side by side while calls on one channel queue up.
 */
#include "outside/KvMpeg4/KvMpeg4.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/macros.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/LoadedLibrary.h"
#include "platform/Log.h"
#include "platform/ThreadSafety.h"

namespace {

constexpr int kChannels = 16;

// libavcodec and libswscale, loaded when the first MPEG-4 frame is to be decoded: a program that opens
// decoders at start but never meets an MPEG-4 stream does not load them.
struct Av {
    // decltype does not evaluate its operand, so naming the functions here makes no link-time
    // reference to the libraries, yet each pointer has exactly the type the header declares.
    decltype(&avcodec_find_decoder) find_decoder;
    decltype(&avcodec_alloc_context3) alloc_context3;
    decltype(&avcodec_open2) open2;
    decltype(&avcodec_free_context) free_context;
    decltype(&avcodec_send_packet) send_packet;
    decltype(&avcodec_receive_frame) receive_frame;
    decltype(&av_frame_alloc) frame_alloc;
    decltype(&av_frame_free) frame_free;
    decltype(&av_frame_unref) frame_unref;
    decltype(&av_packet_alloc) packet_alloc;
    decltype(&av_packet_free) packet_free;
    decltype(&av_packet_unref) packet_unref;
    decltype(&av_strerror) strerror;
    decltype(&sws_getCachedContext) scale_context;
    decltype(&sws_scale) scale;
    decltype(&sws_freeContext) scale_free;
};

// The loaded functions, or nullptr when the libraries could not be loaded (logged once).
const Av* LoadAv() {
    static Av av;
    static bool loaded = false;
    static std::once_flag once;
    // Concurrent first callers wait here until the attempt is over. A failure is remembered too:
    // later calls return nullptr without a second try or a second log line.
    std::call_once(once, [] {
        // Static, because the pointers stored in av lead into these libraries and are used long
        // after the lambda has returned.
        static oku::LoadedLibrary codec, scale;
        std::string e;
        // The file names carry the major version of the headers compiled against, since fields
        // such as ctx->flags and frame->width are accessed directly and their layout may differ
        // between majors. The chain stops at the first failure.
        loaded = codec.Open({"libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR)}, e) &&
                 scale.Open({"libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR)}, e) &&
                 codec.Find(av.find_decoder, "avcodec_find_decoder", e) &&
                 codec.Find(av.alloc_context3, "avcodec_alloc_context3", e) &&
                 codec.Find(av.open2, "avcodec_open2", e) && codec.Find(av.free_context, "avcodec_free_context", e) &&
                 codec.Find(av.send_packet, "avcodec_send_packet", e) &&
                 codec.Find(av.receive_frame, "avcodec_receive_frame", e) &&
                 codec.Find(av.frame_alloc, "av_frame_alloc", e) && codec.Find(av.frame_free, "av_frame_free", e) &&
                 codec.Find(av.frame_unref, "av_frame_unref", e) &&
                 codec.Find(av.packet_alloc, "av_packet_alloc", e) &&
                 codec.Find(av.packet_free, "av_packet_free", e) &&
                 codec.Find(av.packet_unref, "av_packet_unref", e) && codec.Find(av.strerror, "av_strerror", e) &&
                 scale.Find(av.scale_context, "sws_getCachedContext", e) &&
                 scale.Find(av.scale, "sws_scale", e) && scale.Find(av.scale_free, "sws_freeContext", e);
        if (!loaded) OKU_LOG_ERROR("codec", "the MPEG-4 decoder cannot be loaded: %s", e.c_str());
    });
    return loaded ? &av : nullptr;
}

struct Decoder {
    oku::Mutex lock;  // one call at a time per channel, whoever calls
    AVCodecContext* ctx OKU_GUARDED_BY(lock) = nullptr;
    AVFrame* frame OKU_GUARDED_BY(lock) = nullptr;
    AVPacket* packet OKU_GUARDED_BY(lock) = nullptr;
    SwsContext* sws OKU_GUARDED_BY(lock) = nullptr;
    int format OKU_GUARDED_BY(lock) = KVMP4_FORMAT_UYVY;
    // Initialised by the caller; libavcodec's decoder is made at the first frame.
    bool open OKU_GUARDED_BY(lock) = false;
    // The payload with the zero padding libavcodec reads past the end.
    std::vector<uint8_t> input OKU_GUARDED_BY(lock);

    // Puts the slot back to not open and frees whatever exists, so it also cleans up after a
    // half-built MakeDecoder. The format is kept.
    void Release() OKU_REQUIRES(lock) {
        open = false;
        // Without this return, closing a channel that never decoded would load the libraries, and
        // where they are absent the next line would dereference nullptr.
        if (!ctx && !frame && !packet && !sws) return;  // nothing of libavcodec's
        const Av& av = *LoadAv();
        // sws_freeContext takes the pointer by value, so it is cleared by hand; the three calls
        // after it take an address and null it themselves.
        av.scale_free(sws);
        sws = nullptr;
        av.packet_free(&packet);
        av.frame_free(&frame);
        av.free_context(&ctx);
    }
    ~Decoder() {
        oku::MutexLock guard(lock);
        Release();
    }
};

Decoder g_decoders[kChannels];

bool InRange(int channel) {
    return channel >= 0 && channel < kChannels;
}

std::string AvError(const Av& av, int rc) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av.strerror(rc, text, sizeof text);
    return text;
}

// libavcodec's decoder for an open channel.
int MakeDecoder(Decoder& d, int channel) OKU_REQUIRES(d.lock) {
    const Av* loaded = LoadAv();
    if (!loaded) return KVMP4_ERR_NOT_OPEN;
    const Av& av = *loaded;
    const AVCodec* codec = av.find_decoder(AV_CODEC_ID_MPEG4);
    if (!codec) {
        OKU_LOG_ERROR("codec", "libavcodec has no MPEG-4 decoder");
        return KVMP4_ERR_NOT_OPEN;
    }
    d.ctx = av.alloc_context3(codec);
    d.frame = av.frame_alloc();
    d.packet = av.packet_alloc();
    if (!d.ctx || !d.frame || !d.packet) {
        OKU_LOG_ERROR("codec", "MPEG-4 decoder of channel %d: out of memory", channel);
        // Release also clears open, so after this failure the channel answers KVMP4_ERR_NOT_OPEN
        // until the next Init instead of trying again at each payload.
        d.Release();
        return KVMP4_ERR_NOT_OPEN;
    }
    d.ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;  // recorders send no B-frames: a picture per payload
    // Frame threading would hold pictures back for some payloads, and Decode would then report no
    // picture for data that is whole.
    d.ctx->thread_count = 1;
    if (const int rc = av.open2(d.ctx, codec, nullptr); rc < 0) {
        OKU_LOG_ERROR("codec", "MPEG-4 decoder of channel %d could not be opened: %s", channel,
                      AvError(av, rc).c_str());
        d.Release();
        return KVMP4_ERR_NOT_OPEN;
    }
    d.open = true;
    return 1;
}

}  // namespace

extern "C" {

int KvMP4_Decoder_Init(int channel, int format) {
    if (!InRange(channel)) return KVMP4_ERR_ARGUMENT;
    Decoder& d = g_decoders[channel];
    oku::MutexLock guard(d.lock);
    d.Release();
    // Any value but BGR24 becomes UYVY, so d.format is one of the two formats Decode can produce.
    d.format = format == KVMP4_FORMAT_BGR24 ? KVMP4_FORMAT_BGR24 : KVMP4_FORMAT_UYVY;
    d.open = true;
    return 1;
}

int KvMP4_Decoder_Decode(int channel, const uint8_t* input, uint32_t inputLength, uint8_t* output,
                         uint32_t outputCapacity, int* width, int* height, int* keyFrame, int* consumed, int,
                         int format) {
    if (!InRange(channel) || !input || inputLength == 0 || !output) return KVMP4_ERR_ARGUMENT;
    Decoder& d = g_decoders[channel];
    oku::MutexLock guard(d.lock);
    if (!d.open) return KVMP4_ERR_NOT_OPEN;
    if (!d.ctx) {
        if (const int rc = MakeDecoder(d, channel); rc < 0) return rc;
    }
    // A context exists by now, so LoadAv has succeeded before and cannot return nullptr here.
    const Av& av = *LoadAv();
    if (format != KVMP4_FORMAT_BGR24 && format != KVMP4_FORMAT_UYVY) format = d.format;

    // assign cuts the buffer to the payload, so resize fills the whole tail with zeros, whatever
    // the previous frame left there. The vector keeps its capacity between frames.
    d.input.assign(input, input + inputLength);
    d.input.resize(inputLength + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    av.packet_unref(d.packet);
    // The packet only borrows the buffer; it has no reference-counted owner, so unref and free
    // leave the vector's memory alone.
    d.packet->data = d.input.data();
    d.packet->size = static_cast<int>(inputLength);
    int rc = av.send_packet(d.ctx, d.packet);
    // Taken back at once: the next call may reallocate d.input, and the packet must not keep the
    // old address.
    d.packet->data = nullptr;
    d.packet->size = 0;
    if (rc >= 0) {
        rc = av.receive_frame(d.ctx, d.frame);
        // The payload was accepted but gave no picture yet, which is reported apart from a
        // refusal.
        if (rc == AVERROR(EAGAIN)) return KVMP4_ERR_NO_PICTURE;
    }
    if (rc < 0) {
        OKU_LOG_DEBUG("codec", "MPEG-4 frame of %u bytes refused on channel %d: %s", inputLength, channel,
                      AvError(av, rc).c_str());
        return KVMP4_ERR_STREAM;
    }

    // Gives the picture's buffers back at every return below. It is declared after the guard, so
    // it runs while the lock is still held.
    struct Unref {
        const Av& av;
        AVFrame* f;
        ~Unref() { av.frame_unref(f); }
    } unref{av, d.frame};
    const int w = d.frame->width, h = d.frame->height;
    if (w <= 0 || h <= 0) return KVMP4_ERR_STREAM;
    const int bpp = format == KVMP4_FORMAT_BGR24 ? 3 : 2;
    // The product is taken in 64 bits. A 352 x 240 picture needs 168960 bytes as UYVY and 253440
    // as BGR24. The decoder has already taken the payload at this point, so its reference pictures
    // have moved on even when the output is refused.
    if (static_cast<uint64_t>(w) * h * bpp > outputCapacity) {
        OKU_LOG_DEBUG("codec", "MPEG-4 picture of %dx%d does not fit %u bytes", w, h, outputCapacity);
        return KVMP4_ERR_TOO_LARGE;
    }
    const AVPixelFormat dst = format == KVMP4_FORMAT_BGR24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_UYVY422;
    // Keeps the scaler while size and formats stay the same, and replaces it when one of them
    // changes in mid-stream.
    d.sws = av.scale_context(d.sws, w, h, static_cast<AVPixelFormat>(d.frame->format), w, h, dst,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!d.sws) return KVMP4_ERR_STREAM;
    uint8_t* planes[4] = {output, nullptr, nullptr, nullptr};
    // Both formats are packed in one plane, and rows follow each other without padding: 704 bytes
    // for 352 pixels of UYVY.
    int strides[4] = {w * bpp, 0, 0, 0};
    if (av.scale(d.sws, d.frame->data, d.frame->linesize, 0, h, planes, strides) != h)
        return KVMP4_ERR_STREAM;
    // The results are written only here, so a failed call leaves the caller's variables as they
    // were.
    if (width) *width = w;
    if (height) *height = h;
    if (keyFrame) *keyFrame = d.frame->pict_type == AV_PICTURE_TYPE_I ? 1 : 0;
    if (consumed) *consumed = static_cast<int>(inputLength);
    return 1;
}

int KvMP4_Decoder_Close(int channel) {
    if (!InRange(channel)) return KVMP4_ERR_ARGUMENT;
    Decoder& d = g_decoders[channel];
    oku::MutexLock guard(d.lock);
    // Also fine for a channel that was never opened, which gives 1 as well.
    d.Release();
    return 1;
}
}
