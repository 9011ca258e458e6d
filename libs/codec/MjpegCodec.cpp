#include "libs/codec/MjpegCodec.h"

#include <turbojpeg.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace oku::codec {

// libjpeg's decompressor kept across frames, with an error manager that jumps back and counts the
// warnings corrupt data raise.
struct MjpegCodec::RawDecoder {
    struct Error {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
        int warnings = 0;
    } err;
    jpeg_decompress_struct cinfo;
    std::vector<JSAMPROW> rows;

    RawDecoder() {
        cinfo.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Error*>(c->err)->jump, 1); };
        err.pub.emit_message = [](j_common_ptr c, int level) {
            if (level < 0) ++reinterpret_cast<Error*>(c->err)->warnings;
        };
        err.pub.output_message = [](j_common_ptr) {};
        jpeg_create_decompress(&cinfo);
    }
    ~RawDecoder() { jpeg_destroy_decompress(&cinfo); }
};

namespace {

constexpr int kMaxSide = 65535;

tjhandle H(void* p) { return static_cast<tjhandle>(p); }

// One row of 4:2:2 pixel pairs from a luma row and two half-width chroma rows.
void PackRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* o, int pairs, bool uyvy) {
    int x = 0;
#if defined(__SSE2__)
    for (; x + 8 <= pairs; x += 8, o += 32) {
        __m128i ys = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * x));
        __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x)));
        __m128i lo = uyvy ? _mm_unpacklo_epi8(uv, ys) : _mm_unpacklo_epi8(ys, uv);
        __m128i hi = uyvy ? _mm_unpackhi_epi8(uv, ys) : _mm_unpackhi_epi8(ys, uv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), hi);
    }
#endif
    const int yo = uyvy ? 1 : 0, uo = 1 - yo;
    for (; x < pairs; ++x, o += 4) {
        o[yo] = y[2 * x];
        o[yo + 2] = y[2 * x + 1];
        o[uo] = u[x];
        o[uo + 2] = v[x];
    }
}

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

MjpegCodec::MjpegCodec() : m_Raw(new RawDecoder), m_Decoder(tjInitDecompress()) {}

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

// Packed output straight from libjpeg's raw (still subsampled) component rows, one iMCU row at a time
// while they are in cache, into a work picture that is copied out once the whole frame decoded clean.
bool MjpegCodec::DecodeToPacked(const uint8_t* jpeg, size_t length, int width, int height, bool uyvy, uint8_t* out,
                                size_t capacity) {
    if (!out || !jpeg || length < 4 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        width % 2 != 0 || static_cast<uint64_t>(width) * height * 2 > capacity)
        return false;
    RawDecoder& rd = *m_Raw;
    jpeg_decompress_struct& d = rd.cinfo;
    rd.err.warnings = 0;
    if (setjmp(rd.err.jump)) {
        jpeg_abort_decompress(&d);
        return false;
    }
    jpeg_mem_src(&d, jpeg, static_cast<unsigned long>(length));
    if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK || static_cast<int>(d.image_width) != width ||
        static_cast<int>(d.image_height) != height || (d.num_components != 1 && d.num_components != 3) ||
        (d.num_components == 3 && d.jpeg_color_space != JCS_YCbCr)) {
        jpeg_abort_decompress(&d);
        return false;
    }
    d.raw_data_out = TRUE;
    d.dct_method = JDCT_IFAST;
    jpeg_start_decompress(&d);
    const int comps = d.num_components, maxH = d.max_h_samp_factor, maxV = d.max_v_samp_factor;
    const int rowsPerPass = maxV * DCTSIZE;
    size_t total = static_cast<size_t>(width) * height * 2;
    int compRows[3] = {}, compWidth[3] = {};
    for (int c = 0; c < comps; ++c) {
        compRows[c] = d.comp_info[c].v_samp_factor * DCTSIZE;
        compWidth[c] = static_cast<int>(d.comp_info[c].width_in_blocks) * DCTSIZE;
        total += static_cast<size_t>(compRows[c]) * compWidth[c];
    }
    if (m_Work.size() < total) m_Work.resize(total);
    uint8_t* packed = m_Work.data();
    uint8_t* next = packed + static_cast<size_t>(width) * height * 2;
    rd.rows.resize(static_cast<size_t>(compRows[0] + compRows[1] + compRows[2]));
    JSAMPARRAY planes[3] = {};
    for (int c = 0, at = 0; c < comps; at += compRows[c], ++c) {
        planes[c] = rd.rows.data() + at;
        for (int r = 0; r < compRows[c]; ++r, next += compWidth[c]) planes[c][r] = next;
    }
    // Source column of each pixel pair's chroma, and whether the common 4:2:x layout applies.
    const int hc = comps == 3 ? d.comp_info[1].h_samp_factor : 0;
    const bool halfChroma = comps == 3 && d.comp_info[0].h_samp_factor == maxH &&
                            d.comp_info[0].v_samp_factor == maxV && 2 * hc == maxH &&
                            d.comp_info[2].h_samp_factor == hc;
    const int yo = uyvy ? 1 : 0, uo = 1 - yo;
    while (d.output_scanline < d.output_height) {
        const int base = static_cast<int>(d.output_scanline);
        if (jpeg_read_raw_data(&d, planes, rowsPerPass) == 0) break;
        for (int r = 0; r < rowsPerPass && base + r < height; ++r) {
            uint8_t* o = packed + static_cast<size_t>(base + r) * width * 2;
            const uint8_t* yr = planes[0][r * d.comp_info[0].v_samp_factor / maxV];
            if (comps == 1) {
                for (int x = 0; x < width; ++x) {
                    o[2 * x + yo] = yr[x * d.comp_info[0].h_samp_factor / maxH];
                    o[2 * x + uo] = 128;
                }
                continue;
            }
            const uint8_t* ur = planes[1][r * d.comp_info[1].v_samp_factor / maxV];
            const uint8_t* vr = planes[2][r * d.comp_info[2].v_samp_factor / maxV];
            if (halfChroma) {
                PackRow(yr, ur, vr, o, width / 2, uyvy);
            } else {
                const int h0 = d.comp_info[0].h_samp_factor, h1 = d.comp_info[1].h_samp_factor,
                          h2 = d.comp_info[2].h_samp_factor;
                for (int x = 0; x < width; x += 2, o += 4) {
                    o[yo] = yr[x * h0 / maxH];
                    o[yo + 2] = yr[(x + 1) * h0 / maxH];
                    o[uo] = ur[x * h1 / maxH];
                    o[uo + 2] = vr[x * h2 / maxH];
                }
            }
        }
    }
    const bool clean = d.output_scanline >= d.output_height && rd.err.warnings == 0;
    if (clean)
        jpeg_finish_decompress(&d);
    else
        jpeg_abort_decompress(&d);
    if (!clean || rd.err.warnings != 0) return false;
    std::memcpy(out, packed, static_cast<size_t>(width) * height * 2);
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
