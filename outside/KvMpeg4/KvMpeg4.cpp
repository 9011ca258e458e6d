#include "outside/KvMpeg4/KvMpeg4.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/ThreadSafety.h"

namespace {

constexpr int kChannels = 16;

struct Decoder {
    oku::Mutex lock;  // one call at a time per channel, whoever calls
    AVCodecContext* ctx OKU_GUARDED_BY(lock) = nullptr;
    AVFrame* frame OKU_GUARDED_BY(lock) = nullptr;
    AVPacket* packet OKU_GUARDED_BY(lock) = nullptr;
    SwsContext* sws OKU_GUARDED_BY(lock) = nullptr;
    int format OKU_GUARDED_BY(lock) = KVMP4_FORMAT_UYVY;
    // The payload with the zero padding libavcodec reads past the end.
    std::vector<uint8_t> input OKU_GUARDED_BY(lock);

    void Release() OKU_REQUIRES(lock) {
        sws_freeContext(sws);
        sws = nullptr;
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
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

std::string AvError(int rc) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, text, sizeof text);
    return text;
}

}  // namespace

extern "C" {

int KvMP4_Decoder_Init(int channel, int format) {
    if (!InRange(channel)) return KVMP4_ERR_ARGUMENT;
    Decoder& d = g_decoders[channel];
    oku::MutexLock guard(d.lock);
    d.Release();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    if (!codec) {
        OKU_LOG_ERROR("codec", "libavcodec has no MPEG-4 decoder");
        return KVMP4_ERR_NOT_OPEN;
    }
    d.ctx = avcodec_alloc_context3(codec);
    d.frame = av_frame_alloc();
    d.packet = av_packet_alloc();
    if (!d.ctx || !d.frame || !d.packet) {
        OKU_LOG_ERROR("codec", "MPEG-4 decoder of channel %d: out of memory", channel);
        d.Release();
        return KVMP4_ERR_NOT_OPEN;
    }
    d.ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;  // recorders send no B-frames: a picture per payload
    d.ctx->thread_count = 1;
    if (const int rc = avcodec_open2(d.ctx, codec, nullptr); rc < 0) {
        OKU_LOG_ERROR("codec", "MPEG-4 decoder of channel %d could not be opened: %s", channel,
                      AvError(rc).c_str());
        d.Release();
        return KVMP4_ERR_NOT_OPEN;
    }
    d.format = format == KVMP4_FORMAT_BGR24 ? KVMP4_FORMAT_BGR24 : KVMP4_FORMAT_UYVY;
    return 1;
}

int KvMP4_Decoder_Decode(int channel, const uint8_t* input, uint32_t inputLength, uint8_t* output,
                         uint32_t outputCapacity, int* width, int* height, int* keyFrame, int* consumed, int,
                         int format) {
    if (!InRange(channel) || !input || inputLength == 0 || !output) return KVMP4_ERR_ARGUMENT;
    Decoder& d = g_decoders[channel];
    oku::MutexLock guard(d.lock);
    if (!d.ctx) return KVMP4_ERR_NOT_OPEN;
    if (format != KVMP4_FORMAT_BGR24 && format != KVMP4_FORMAT_UYVY) format = d.format;

    d.input.assign(input, input + inputLength);
    d.input.resize(inputLength + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    av_packet_unref(d.packet);
    d.packet->data = d.input.data();
    d.packet->size = static_cast<int>(inputLength);
    int rc = avcodec_send_packet(d.ctx, d.packet);
    d.packet->data = nullptr;
    d.packet->size = 0;
    if (rc >= 0) {
        rc = avcodec_receive_frame(d.ctx, d.frame);
        if (rc == AVERROR(EAGAIN)) return KVMP4_ERR_NO_PICTURE;
    }
    if (rc < 0) {
        OKU_LOG_DEBUG("codec", "MPEG-4 frame of %u bytes refused on channel %d: %s", inputLength, channel,
                      AvError(rc).c_str());
        return KVMP4_ERR_STREAM;
    }

    struct Unref {
        AVFrame* f;
        ~Unref() { av_frame_unref(f); }
    } unref{d.frame};
    const int w = d.frame->width, h = d.frame->height;
    if (w <= 0 || h <= 0) return KVMP4_ERR_STREAM;
    const int bpp = format == KVMP4_FORMAT_BGR24 ? 3 : 2;
    if (static_cast<uint64_t>(w) * h * bpp > outputCapacity) {
        OKU_LOG_DEBUG("codec", "MPEG-4 picture of %dx%d does not fit %u bytes", w, h, outputCapacity);
        return KVMP4_ERR_TOO_LARGE;
    }
    const AVPixelFormat dst = format == KVMP4_FORMAT_BGR24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_UYVY422;
    d.sws = sws_getCachedContext(d.sws, w, h, static_cast<AVPixelFormat>(d.frame->format), w, h, dst,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!d.sws) return KVMP4_ERR_STREAM;
    uint8_t* planes[4] = {output, nullptr, nullptr, nullptr};
    int strides[4] = {w * bpp, 0, 0, 0};
    if (sws_scale(d.sws, d.frame->data, d.frame->linesize, 0, h, planes, strides) != h)
        return KVMP4_ERR_STREAM;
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
    d.Release();
    return 1;
}
}
