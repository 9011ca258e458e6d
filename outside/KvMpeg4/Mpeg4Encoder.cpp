/*
 * Turns YUY2, UYVY, I420 or BGR24 pictures into MPEG-4 payloads with libavcodec's encoder. Open
 * builds the context, one YUV420P frame and one packet, which later Encode calls reuse; Encode
 * converts the source into that frame, sends it and collects one payload. Open starts with Close,
 * so an object can be opened again for another size.
 */
#include "outside/KvMpeg4/Mpeg4Encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace oku {

namespace {

AVPixelFormat PixelFormatOf(int format) {
    switch (format) {
        case 0:
            return AV_PIX_FMT_YUYV422;
        case 1:
            return AV_PIX_FMT_UYVY422;
        case 2:
            return AV_PIX_FMT_YUV420P;
        case 3:
            return AV_PIX_FMT_BGR24;
        default:
            return AV_PIX_FMT_NONE;
    }
}

}  // namespace

Mpeg4Encoder::~Mpeg4Encoder() { Close(); }

// The free functions accept null, so this also serves Open's failures, where only some of the
// objects exist.
void Mpeg4Encoder::Close() {
    sws_freeContext(m_Sws);
    m_Sws = nullptr;
    m_SwsFormat = -1;
    av_packet_free(&m_Packet);
    av_frame_free(&m_Frame);
    avcodec_free_context(&m_Ctx);
    m_Pts = 0;
}

int Mpeg4Encoder::Open(int width, int height, const Options& o) {
    Close();
    // One chroma sample covers 2 x 2 pixels in 4:2:0, hence the even sizes. An encoder opened
    // earlier is already closed when a size is refused.
    if (width < 16 || height < 16 || width > 4096 || height > 4096 || width % 2 || height % 2) return 0;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) return 0;
    m_Ctx = avcodec_alloc_context3(codec);
    m_Frame = av_frame_alloc();
    m_Packet = av_packet_alloc();
    if (!m_Ctx || !m_Frame || !m_Packet) {
        Close();
        return 0;
    }
    m_Ctx->width = width;
    m_Ctx->height = height;
    m_Ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    m_Ctx->time_base = AVRational{1, std::clamp(o.framesPerSecond, 1, 60)};
    m_Ctx->gop_size = std::max(1, o.keyInterval);
    // B-frames would make the encoder hold pictures back, and Encode expects a packet for each
    // picture it sends.
    m_Ctx->max_b_frames = 0;
    m_Ctx->thread_count = 1;
    m_Ctx->flags |= AV_CODEC_FLAG_QSCALE;
    const int q = o.quality <= 0 ? 75 : std::min(o.quality, 100);
    // Quality 100 to 1 maps to quantiser 2 to 31: 75 gives 2 + 25 * 29 / 99 = 9.
    // AV_CODEC_FLAG_QSCALE makes the encoder follow this value instead of a bit rate.
    m_Ctx->global_quality = FF_QP2LAMBDA * std::clamp(2 + (100 - q) * 29 / 99, 2, 31);
    if (avcodec_open2(m_Ctx, codec, nullptr) < 0) {
        Close();
        return 0;
    }
    m_Frame->format = AV_PIX_FMT_YUV420P;
    m_Frame->width = width;
    m_Frame->height = height;
    if (av_frame_get_buffer(m_Frame, 0) < 0) {
        Close();
        return 0;
    }
    return 1;
}

int Mpeg4Encoder::Encode(const uint8_t* source, size_t sourceLength, int format, bool forceKey,
                         std::vector<uint8_t>& payload) {
    payload.clear();
    const AVPixelFormat src = PixelFormatOf(format);
    if (!m_Ctx || !source || src == AV_PIX_FMT_NONE) return 0;
    const int w = m_Ctx->width, h = m_Ctx->height;
    const int need = av_image_get_buffer_size(src, w, h, 1);
    if (need <= 0 || sourceLength < static_cast<size_t>(need)) return 0;
    // The encoder may still refer to the last picture's buffers; the frame then gets new ones, so
    // the conversion does not overwrite a picture in use.
    if (av_frame_make_writable(m_Frame) < 0) return 0;
    if (!m_Sws || m_SwsFormat != format) {
        sws_freeContext(m_Sws);
        m_Sws = sws_getContext(w, h, src, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        m_SwsFormat = format;
        if (!m_Sws) return 0;
    }
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    if (av_image_fill_arrays(const_cast<uint8_t**>(planes), strides, source, src, w, h, 1) < 0) return 0;
    sws_scale(m_Sws, planes, strides, 0, h, m_Frame->data, m_Frame->linesize);
    m_Frame->pts = m_Pts++;
    // Without forceKey the encoder chooses the type itself and places key frames by gop_size.
    m_Frame->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(m_Ctx, m_Frame) < 0) return 0;
    if (avcodec_receive_packet(m_Ctx, m_Packet) < 0) return 0;
    payload.assign(m_Packet->data, m_Packet->data + m_Packet->size);
    av_packet_unref(m_Packet);
    return payload.empty() ? 0 : 1;
}

}  // namespace oku
