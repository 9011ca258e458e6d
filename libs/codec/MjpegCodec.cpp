#include "libs/codec/MjpegCodec.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

namespace oku::codec {

namespace {

constexpr int kMaxSide = 65535;

tjhandle H(void* p) { return static_cast<tjhandle>(p); }

int ClampQuality(int q) { return q <= 0 ? 75 : std::min(q, 100); }

}  // namespace

size_t MjpegSourceSize(int type, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    size_t px = static_cast<size_t>(width) * static_cast<size_t>(height);
    switch (type) {
        case MJPEG_SOURCE_YUY2:
        case MJPEG_SOURCE_UYVY:
            return px * 2;
        case MJPEG_SOURCE_I420:
            return px + 2 * static_cast<size_t>(width / 2) * static_cast<size_t>((height + 1) / 2);
        case MJPEG_SOURCE_BGR24:
            return px * 3;
        default:
            return 0;
    }
}

MjpegCodec::MjpegCodec() : m_Decoder(tjInitDecompress()) {}

MjpegCodec::~MjpegCodec() {
    if (m_Decoder) tjDestroy(H(m_Decoder));
    if (m_Encoder) tjDestroy(H(m_Encoder));
}

int MjpegCodec::DecodeFlags() { return TJFLAG_FASTDCT; }

size_t MjpegCodec::MaxJpegSize(int width, int height) {
    unsigned long n = tjBufSize(width, height, TJSAMP_444);
    return n == static_cast<unsigned long>(-1) ? 0 : n;
}

bool MjpegCodec::ReadSize(const uint8_t* jpeg, size_t length, int width, int height, int& subsamp) {
    if (!m_Decoder || !jpeg || length < 4 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return false;
    int w = 0, h = 0, colorspace = 0;
    subsamp = -1;
    if (tjDecompressHeader3(H(m_Decoder), jpeg, length, &w, &h, &subsamp, &colorspace) != 0) return false;
    if (w != width || h != height) return false;
    return colorspace != TJCS_CMYK && colorspace != TJCS_YCCK && subsamp >= 0 && subsamp < TJ_NUMSAMP;
}

bool MjpegCodec::DecodeToPacked(const uint8_t* jpeg, size_t length, int width, int height, bool uyvy, uint8_t* out,
                                size_t capacity) {
    int ss = 0;
    if (!out || width % 2 != 0 || !ReadSize(jpeg, length, width, height, ss)) return false;
    if (static_cast<uint64_t>(width) * height * 2 > capacity) return false;
    const bool grey = ss == TJSAMP_GRAY;
    int pw[3] = {}, ph[3] = {};
    size_t total = 0;
    for (int c = 0; c < (grey ? 1 : 3); ++c) {
        pw[c] = tjPlaneWidth(c, width, ss);
        ph[c] = tjPlaneHeight(c, height, ss);
        if (pw[c] <= 0 || ph[c] <= 0) return false;
        total += static_cast<size_t>(pw[c]) * ph[c];
    }
    if (m_Work.size() < total) m_Work.resize(total);
    unsigned char* planes[3] = {m_Work.data(), nullptr, nullptr};
    if (!grey) {
        planes[1] = planes[0] + static_cast<size_t>(pw[0]) * ph[0];
        planes[2] = planes[1] + static_cast<size_t>(pw[1]) * ph[1];
    }
    if (tjDecompressToYUVPlanes(H(m_Decoder), jpeg, length, planes, width, pw, height, DecodeFlags()) != 0) return false;

    const int yo = uyvy ? 1 : 0, uo = uyvy ? 0 : 1;
    const int hf = grey ? 2 : tjMCUWidth[ss] / 8, vf = grey ? 1 : tjMCUHeight[ss] / 8;
    for (int y = 0; y < height; ++y) {
        const uint8_t* yr = planes[0] + static_cast<size_t>(y) * pw[0];
        uint8_t* o = out + static_cast<size_t>(y) * width * 2;
        if (grey) {
            for (int x = 0; x < width; ++x) {
                o[2 * x + yo] = yr[x];
                o[2 * x + (1 - yo)] = 128;
            }
            continue;
        }
        const uint8_t* ur = planes[1] + static_cast<size_t>(y / vf) * pw[1];
        const uint8_t* vr = planes[2] + static_cast<size_t>(y / vf) * pw[2];
        if (hf == 2) {
            for (int x = 0; x < width / 2; ++x, o += 4) {
                o[yo] = yr[2 * x];
                o[yo + 2] = yr[2 * x + 1];
                o[uo] = ur[x];
                o[uo + 2] = vr[x];
            }
        } else {
            for (int x = 0; x < width; x += 2, o += 4) {
                o[yo] = yr[x];
                o[yo + 2] = yr[x + 1];
                o[uo] = ur[x / hf];
                o[uo + 2] = vr[x / hf];
            }
        }
    }
    return true;
}

bool MjpegCodec::DecodeToBgr(const uint8_t* jpeg, size_t length, int width, int height, bool bottomUp, uint8_t* out,
                             size_t capacity) {
    int ss = 0;
    if (!out || !ReadSize(jpeg, length, width, height, ss)) return false;
    const size_t need = static_cast<size_t>(width) * height * 3;
    if (need > capacity) return false;
    if (m_Work.size() < need) m_Work.resize(need);
    int flags = DecodeFlags() | (bottomUp ? TJFLAG_BOTTOMUP : 0);
    if (tjDecompress2(H(m_Decoder), jpeg, length, m_Work.data(), width, width * 3, height, TJPF_BGR, flags) != 0)
        return false;
    std::memcpy(out, m_Work.data(), need);
    return true;
}

bool MjpegCodec::DecodePayload(const uint8_t* payload, size_t length, int width, int height, Output form,
                               uint8_t* out, size_t capacity) {
    if (!payload || length <= kMjpegHeaderSize) return false;
    BITMAPINFOHEADER h;
    std::memcpy(&h, payload, sizeof h);
    if (h.biCompression != kMjpgFourcc) return false;
    const uint8_t* jpeg = payload + kMjpegHeaderSize;
    const size_t n = length - kMjpegHeaderSize;
    if (form == OUTPUT_BGR_BOTTOM_UP) return DecodeToBgr(jpeg, n, width, height, true, out, capacity);
    return DecodeToPacked(jpeg, n, width, height, form == OUTPUT_UYVY, out, capacity);
}

size_t MjpegCodec::Encode(const uint8_t* src, size_t sourceLength, int type, int width, int height, int quality,
                          uint8_t* out, size_t capacity) {
    const size_t need = MjpegSourceSize(type, width, height);
    if (!src || !out || need == 0 || sourceLength < need || width > kMaxSide || height > kMaxSide) return 0;
    if (type != MJPEG_SOURCE_BGR24 && width % 2 != 0) return 0;
    if (!m_Encoder && !(m_Encoder = tjInitCompress())) return 0;
    const size_t bound = MaxJpegSize(width, height);
    if (bound == 0) return 0;
    if (m_Jpeg.size() < bound) m_Jpeg.resize(bound);
    unsigned char* jpeg = m_Jpeg.data();
    unsigned long size = 0;
    const int q = ClampQuality(quality);
    const int flags = TJFLAG_NOREALLOC | TJFLAG_FASTDCT;
    int rc = -1;
    if (type == MJPEG_SOURCE_BGR24) {
        rc = tjCompress2(H(m_Encoder), src, width, width * 3, height, TJPF_BGR, &jpeg, &size, TJSAMP_422, q, flags);
    } else if (type == MJPEG_SOURCE_I420) {
        const int cw = width / 2, ch = (height + 1) / 2;
        const unsigned char* planes[3] = {src, src + static_cast<size_t>(width) * height,
                                          src + static_cast<size_t>(width) * height + static_cast<size_t>(cw) * ch};
        int strides[3] = {width, cw, cw};
        rc = tjCompressFromYUVPlanes(H(m_Encoder), planes, width, strides, height, TJSAMP_420, &jpeg, &size, q, flags);
    } else {
        // Packed 4:2:2 to planes: luma, then the two half-width chroma planes.
        const size_t px = static_cast<size_t>(width) * height;
        if (m_Work.size() < px * 2) m_Work.resize(px * 2);
        uint8_t* py = m_Work.data();
        uint8_t* pu = py + px;
        uint8_t* pv = pu + px / 2;
        const int yo = type == MJPEG_SOURCE_UYVY ? 1 : 0, uo = 1 - yo;
        const size_t pairs = px / 2;
        for (size_t i = 0; i < pairs; ++i) {
            const uint8_t* s = src + 4 * i;
            py[2 * i] = s[yo];
            py[2 * i + 1] = s[yo + 2];
            pu[i] = s[uo];
            pv[i] = s[uo + 2];
        }
        const unsigned char* planes[3] = {py, pu, pv};
        int strides[3] = {width, width / 2, width / 2};
        rc = tjCompressFromYUVPlanes(H(m_Encoder), planes, width, strides, height, TJSAMP_422, &jpeg, &size, q, flags);
    }
    if (rc != 0 || size == 0 || size > capacity) return 0;
    std::memcpy(out, jpeg, size);
    return size;
}

int EncodeMjpegPayload(MjpegCodec& codec, const uint8_t* source, size_t sourceLength, int sourceType, int width,
                       int height, int quality, std::vector<uint8_t>& payload) {
    payload.clear();
    const size_t bound = MjpegCodec::MaxJpegSize(width, height);
    if (bound == 0 || MjpegSourceSize(sourceType, width, height) == 0) return 0;
    payload.resize(kMjpegHeaderSize + bound);
    size_t n = codec.Encode(source, sourceLength, sourceType, width, height, quality, payload.data() + kMjpegHeaderSize,
                            bound);
    if (n == 0 || n > 0xFFFFFFFFu - kMjpegHeaderSize) {
        payload.clear();
        return 0;
    }
    BITMAPINFOHEADER h{};
    h.biSize = kMjpegHeaderSize;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = kMjpgFourcc;
    h.biSizeImage = static_cast<uint32_t>(n);
    h.biClrImportant = sourceType == MJPEG_SOURCE_UYVY                                        ? kUyvyFourcc
                       : sourceType == MJPEG_SOURCE_YUY2 || sourceType == MJPEG_SOURCE_I420 ? kYuy2Fourcc
                                                                                            : 0;
    std::memcpy(payload.data(), &h, sizeof h);
    payload.resize(kMjpegHeaderSize + n);
    return 1;
}

}  // namespace oku::codec
