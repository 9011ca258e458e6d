#include "libs/codec/MjpegCodec.h"

#include <turbojpeg.h>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/Bytes.h"
#include "platform/Log.h"

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace oku::codec {

// libjpeg's decompressor kept across frames, with an error manager that jumps back on an error and
// on any warning (corrupt data only warns), so that a damaged frame is refused whole.
struct MjpegCodec::RawDecoder {
    struct Error {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
    } err;
    jpeg_decompress_struct cinfo;

    bool made = false;

    RawDecoder() {
        jpeg_std_error(&err.pub);
        err.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Error*>(c->err)->jump, 1); };
        err.pub.emit_message = [](j_common_ptr c, int level) {
            if (level < 0) std::longjmp(reinterpret_cast<Error*>(c->err)->jump, 1);
        };
        err.pub.output_message = [](j_common_ptr) {};
        Make();
    }
    ~RawDecoder() {
        if (made) jpeg_destroy_decompress(&cinfo);
    }

    // Makes the decompressor (anew, so that nothing of a failed frame reaches the next one); false
    // when memory ran out.
    bool Make() {
        if (made) jpeg_destroy_decompress(&cinfo);
        made = false;
        cinfo.err = &err.pub;
        if (setjmp(err.jump)) return false;
        jpeg_create_decompress(&cinfo);
        made = true;
        return true;
    }
    void Reset() {
        if (!Make()) OKU_LOG_ERROR("codec", "the MJPEG decoder could not be made again");
    }
    // The library's text for its last error or warning.
    std::string Message() {
        char text[JMSG_LENGTH_MAX];
        (*err.pub.format_message)(reinterpret_cast<j_common_ptr>(&cinfo), text);
        return text;
    }
};

namespace {

constexpr int kMaxSide = 65535;
// Decoded components of a frame up to this size stay whole in the cache until they are packed.
tjhandle H(void* p) {
    return static_cast<tjhandle>(p);
}

// One row of 4:2:2 pixel pairs from a luma row and two half-width chroma rows: 8 pairs a step, the
// rest one by one.
template <bool Uyvy>
void PackRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* o, int pairs, int x = 0) {
    o += 4 * static_cast<size_t>(x);
#if defined(__SSE2__)
    for (; x + 8 <= pairs; x += 8, o += 32) {
        __m128i ys = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * x));
        __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x)));
        __m128i lo = Uyvy ? _mm_unpacklo_epi8(uv, ys) : _mm_unpacklo_epi8(ys, uv);
        __m128i hi = Uyvy ? _mm_unpackhi_epi8(uv, ys) : _mm_unpackhi_epi8(ys, uv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), hi);
    }
#endif
    const int yo = Uyvy ? 1 : 0, uo = 1 - yo;
    for (; x < pairs; ++x, o += 4) {
        o[yo] = y[2 * x];
        o[yo + 2] = y[2 * x + 1];
        o[uo] = u[x];
        o[uo + 2] = v[x];
    }
}

#if defined(__SSE2__) && defined(__GNUC__)
#define OKU_MJPEG_AVX2 1
// The same, 16 pairs a step in 256-bit registers. The byte interleaves work within each 128-bit half:
// U and V go in pairs 0-7 to the low half and 8-15 to the high one, as the luma does, and the two
// results' halves are put back in order. The rest of the row takes the 8-pair step.
template <bool Uyvy>
__attribute__((target("avx2"))) void PackRowAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                                 uint8_t* o, int pairs) {
    int x = 0;
    for (uint8_t* at = o; x + 16 <= pairs; x += 16, at += 64) {
        const __m256i ys = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + 2 * x));
        const __m128i us = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x));
        const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x));
        const __m256i uv = _mm256_set_m128i(_mm_unpackhi_epi8(us, vs), _mm_unpacklo_epi8(us, vs));
        const __m256i lo = Uyvy ? _mm256_unpacklo_epi8(uv, ys) : _mm256_unpacklo_epi8(ys, uv);
        const __m256i hi = Uyvy ? _mm256_unpackhi_epi8(uv, ys) : _mm256_unpackhi_epi8(ys, uv);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    PackRow<Uyvy>(y, u, v, o, pairs, x);
}

bool CpuHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The same, 32 pairs a step: one two-source byte permute per 64 output bytes picks luma from one
// register and chroma from the other (U in the low half, V in the high one). The rest of the row goes
// under a mask, so nothing past it is read or written.
template <bool Uyvy>
struct PairIndex {
    alignas(64) uint8_t lo[64];  // pairs 0-15 of the step
    alignas(64) uint8_t hi[64];  // pairs 16-31
    constexpr PairIndex() : lo{}, hi{} {
        const int yo = Uyvy ? 1 : 0, uo = 1 - yo;
        for (int k = 0; k < 16; ++k) {
            lo[4 * k + yo] = static_cast<uint8_t>(2 * k);
            lo[4 * k + yo + 2] = static_cast<uint8_t>(2 * k + 1);
            lo[4 * k + uo] = static_cast<uint8_t>(64 + k);
            lo[4 * k + uo + 2] = static_cast<uint8_t>(96 + k);
            hi[4 * k + yo] = static_cast<uint8_t>(32 + 2 * k);
            hi[4 * k + yo + 2] = static_cast<uint8_t>(33 + 2 * k);
            hi[4 * k + uo] = static_cast<uint8_t>(80 + k);
            hi[4 * k + uo + 2] = static_cast<uint8_t>(112 + k);
        }
    }
};
template <bool Uyvy>
constexpr PairIndex<Uyvy> kPairIndex{};

// The masked bytes of U in the low half, of V in the high one (the masks of 32 bits keep the rest out).
__attribute__((target("avx512f,avx512bw"))) inline __m512i LoadChroma(const uint8_t* u, const uint8_t* v,
                                                                      __mmask64 mask) {
    return _mm512_maskz_shuffle_i64x2(0xFF, _mm512_maskz_loadu_epi8(mask, u),
                                      _mm512_maskz_loadu_epi8(mask, v), 0x44);
}

template <bool Uyvy>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void PackRowAvx512(const uint8_t* y,
                                                                                   const uint8_t* u,
                                                                                   const uint8_t* v,
                                                                                   uint8_t* o, int pairs) {
    const __m512i lo = _mm512_load_si512(kPairIndex<Uyvy>.lo), hi = _mm512_load_si512(kPairIndex<Uyvy>.hi);
    int x = 0;
    for (; x + 32 <= pairs; x += 32, o += 128) {
        const __m512i ys = _mm512_loadu_si512(y + 2 * x);
        const __m512i uv = LoadChroma(u + x, v + x, 0xFFFFFFFF);
        _mm512_storeu_si512(o, _mm512_permutex2var_epi8(ys, lo, uv));
        _mm512_storeu_si512(o + 64, _mm512_permutex2var_epi8(ys, hi, uv));
    }
    if (const int n = pairs - x; n > 0) {  // under 32 pairs
        const __mmask64 yMask = (__mmask64{1} << (2 * n)) - 1;
        const __mmask64 cMask = (__mmask64{1} << n) - 1;
        const __m512i ys = _mm512_maskz_loadu_epi8(yMask, y + 2 * x);
        const __m512i uv = LoadChroma(u + x, v + x, cMask);
        // 4 n output bytes: the first 64 from pairs 0-15, the rest from pairs 16-31.
        const int bytes = 4 * n;
        _mm512_mask_storeu_epi8(o, bytes >= 64 ? ~__mmask64{0} : (__mmask64{1} << bytes) - 1,
                                _mm512_permutex2var_epi8(ys, lo, uv));
        if (bytes > 64)
            _mm512_mask_storeu_epi8(o + 64, (__mmask64{1} << (bytes - 64)) - 1,
                                    _mm512_permutex2var_epi8(ys, hi, uv));
    }
}

bool CpuHasAvx512Vbmi() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    return has;
}
#endif

// Rows of a frame with full-width luma and half-width chroma: luma row i, each chroma row
// i * v / maxV of its component.
struct HalfChromaRows {
    const uint8_t* start[3];
    size_t stride[3];
    int v[3], maxV;
};

// `rows` rows of `pairs` pixel pairs into `out`, one after the other.
template <void (*Row)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int)>
void PackHalfChroma(const HalfChromaRows& s, uint8_t* out, int rows, int pairs) {
    const uint8_t *y = s.start[0], *u = s.start[1], *v = s.start[2];
    const size_t outStride = 4 * static_cast<size_t>(pairs);
    int restU = 0, restV = 0;
    for (int r = 0; r < rows; ++r, out += outStride, y += s.stride[0]) {
        Row(y, u, v, out, pairs);
        // v <= maxV: a chroma row steps at most once a luma row.
        if ((restU += s.v[1]) >= s.maxV) {
            restU -= s.maxV;
            u += s.stride[1];
        }
        if ((restV += s.v[2]) >= s.maxV) {
            restV -= s.maxV;
            v += s.stride[2];
        }
    }
}

template <bool Uyvy>
void PackRowSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* o, int pairs) {
    PackRow<Uyvy>(y, u, v, o, pairs);
}

std::atomic<int> g_PackVectors{MjpegCodec::PACK_AVX512};

using PackFn = void (*)(const HalfChromaRows&, uint8_t*, int, int);

// The fastest packer this processor runs, within the limit set.
PackFn ChoosePacker(bool uyvy) {
#if defined(OKU_MJPEG_AVX2)
    const int widest = g_PackVectors.load(std::memory_order_relaxed);
    if (widest >= MjpegCodec::PACK_AVX512 && CpuHasAvx512Vbmi())
        return uyvy ? PackHalfChroma<PackRowAvx512<true>> : PackHalfChroma<PackRowAvx512<false>>;
    if (widest >= MjpegCodec::PACK_AVX2 && CpuHasAvx2())
        return uyvy ? PackHalfChroma<PackRowAvx2<true>> : PackHalfChroma<PackRowAvx2<false>>;
#endif
    return uyvy ? PackHalfChroma<PackRowSse2<true>> : PackHalfChroma<PackRowSse2<false>>;
}

int ClampQuality(int q) {
    return q <= 0 ? 75 : std::min(q, 100);
}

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

MjpegCodec::MjpegCodec() : m_Raw(new (std::nothrow) RawDecoder) {}

bool MjpegCodec::Ready() const {
    return m_Raw && m_Raw->made;
}

MjpegCodec::~MjpegCodec() {
    if (m_Encoder) tjDestroy(H(m_Encoder));
}

void MjpegCodec::LimitPackVectors(PackVectors widest) {
    g_PackVectors.store(widest, std::memory_order_relaxed);
}

int MjpegCodec::DecodeFlags() {
    return TJFLAG_FASTDCT;
}

size_t MjpegCodec::MaxJpegSize(int width, int height) {
    unsigned long n = tjBufSize(width, height, TJSAMP_444);
    return n == static_cast<unsigned long>(-1) ? 0 : n;
}

bool MjpegCodec::DecodeToPacked(const uint8_t* jpeg, size_t length, int width, int height, bool uyvy,
                                uint8_t* out, size_t capacity) {
    return Decode(jpeg, length, width, height, uyvy ? OUTPUT_UYVY : OUTPUT_YUY2, out, capacity);
}

bool MjpegCodec::DecodeToBgr(const uint8_t* jpeg, size_t length, int width, int height, bool bottomUp,
                             uint8_t* out, size_t capacity) {
    return Decode(jpeg, length, width, height, bottomUp ? OUTPUT_BGR_BOTTOM_UP : OUTPUT_BGR_TOP_DOWN, out,
                  capacity);
}

// libjpeg-turbo decodes an MCU on its fast Huffman path only while the buffer still holds the most
// data an MCU of its largest size can take (512 bytes a block, up to 10 blocks); nearer the end, on
// the slow path. The data goes into a copy with that many zeros after it, so that the fast path
// reaches the last MCU. Both paths give the same samples; a frame cut short reads zeros, which end
// in the same warnings as the end of the data.
const uint8_t* MjpegCodec::Padded(const uint8_t* jpeg, size_t length) {
    if (m_Padded.size() < length + kJpegPadding) m_Padded.resize(length + kJpegPadding);
    std::memcpy(m_Padded.data(), jpeg, length);
    // Past the data there are only zeros: clear what a longer frame before left.
    if (m_PaddedUsed > length) std::memset(m_Padded.data() + length, 0, m_PaddedUsed - length);
    m_PaddedUsed = length;
    return m_Padded.data();
}

// The header is read once; packed forms take libjpeg's raw (still subsampled) components a strip at a
// time (ReadPacked) straight into `out`; B, G, R rows go into the work picture, which reaches `out`
// only when the frame decoded to its end without a warning.
bool MjpegCodec::Decode(const uint8_t* jpeg, size_t length, int width, int height, Output form, uint8_t* out,
                        size_t capacity) {
    const bool bgr = form == OUTPUT_BGR_BOTTOM_UP || form == OUTPUT_BGR_TOP_DOWN;
    if (!Ready() || !out || !jpeg || length < 4 || width <= 0 || height <= 0 || width > kMaxSide ||
        height > kMaxSide || (!bgr && width % 2 != 0) ||
        static_cast<uint64_t>(width) * height * (bgr ? 3 : 2) > capacity)
        return false;
    RawDecoder& rd = *m_Raw;
    jpeg_decompress_struct& d = rd.cinfo;
    if (setjmp(rd.err.jump)) {
        OKU_LOG_DEBUG("codec", "JPEG frame refused: %s", rd.Message().c_str());
        rd.Reset();
        return false;
    }
    jpeg_mem_src(&d, Padded(jpeg, length), static_cast<unsigned long>(length + kJpegPadding));
    jpeg_read_header(&d, TRUE);
    const int comps = d.num_components;
    const bool layoutOk = bgr ? d.jpeg_color_space == JCS_GRAYSCALE || d.jpeg_color_space == JCS_YCbCr ||
                                    d.jpeg_color_space == JCS_RGB
                              : comps == 1 || (comps == 3 && d.jpeg_color_space == JCS_YCbCr);
    if (static_cast<int>(d.image_width) != width || static_cast<int>(d.image_height) != height || !layoutOk) {
        OKU_LOG_DEBUG("codec", "JPEG frame of %ux%u, %d components (colour space %d) refused for %dx%d",
                      d.image_width, d.image_height, comps, static_cast<int>(d.jpeg_color_space), width,
                      height);
        rd.Reset();
        return false;
    }
    d.dct_method = JDCT_IFAST;
    if (bgr) {
        ReadBgr(form == OUTPUT_BGR_BOTTOM_UP);
        jpeg_finish_decompress(&d);
        std::memcpy(out, m_Work.data(), static_cast<size_t>(width) * height * 3);
    } else {
        ReadPacked(form == OUTPUT_UYVY, out);
        jpeg_finish_decompress(&d);
    }
    return true;
}

void MjpegCodec::ReadBgr(bool bottomUp) {
    jpeg_decompress_struct& d = m_Raw->cinfo;
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    const size_t row = static_cast<size_t>(d.output_width) * 3, rows = d.output_height;
    if (m_Work.size() < row * rows) m_Work.resize(row * rows);
    m_Rows.resize(rows);
    for (size_t i = 0; i < rows; ++i) m_Rows[i] = m_Work.data() + (bottomUp ? rows - 1 - i : i) * row;
    while (d.output_scanline < d.output_height)
        jpeg_read_scanlines(&d, m_Rows.data() + d.output_scanline, d.output_height - d.output_scanline);
}

// libjpeg's raw (still subsampled) components one iMCU row at a time into a strip that stays in the
// cache, each strip packed at once into `out`.
void MjpegCodec::ReadPacked(bool uyvy, uint8_t* out) {
    jpeg_decompress_struct& d = m_Raw->cinfo;
    d.raw_data_out = TRUE;
    jpeg_start_decompress(&d);
    PlaneLayout& p = m_Layout;
    p.comps = d.num_components;
    p.width = static_cast<int>(d.image_width);
    p.height = static_cast<int>(d.image_height);
    p.maxH = d.max_h_samp_factor;
    p.maxV = d.max_v_samp_factor;
    size_t stripBytes = 0, rows = 0;
    for (int c = 0; c < p.comps; ++c) {
        p.h[c] = d.comp_info[c].h_samp_factor;
        p.v[c] = d.comp_info[c].v_samp_factor;
        p.stride[c] = static_cast<int>(d.comp_info[c].width_in_blocks) * DCTSIZE;
        p.rows[c] = p.v[c] * DCTSIZE;
        stripBytes += static_cast<size_t>(p.rows[c]) * p.stride[c];
        rows += p.rows[c];
    }
    if (m_Planes.size() < stripBytes) m_Planes.resize(stripBytes);
    m_Rows.resize(rows);
    uint8_t* next = m_Planes.data();
    JSAMPARRAY plane[3] = {};
    for (int c = 0, at = 0; c < p.comps; at += p.rows[c], ++c) {
        plane[c] = m_Rows.data() + at;
        p.base[c] = next;
        for (int r = 0; r < p.rows[c]; ++r, next += p.stride[c]) plane[c][r] = next;
    }
    const int stripRows = p.maxV * DCTSIZE;
    for (int top = 0; d.output_scanline < d.output_height; top += stripRows) {
        if (jpeg_read_raw_data(&d, plane, static_cast<JDIMENSION>(stripRows)) == 0)
            ERREXIT(&d, JERR_INPUT_EMPTY);
        PackRows(uyvy, top, std::min(top + stripRows, p.height), out);
    }
}

// Rows [top, end) of the picture, from planes that begin at row `top`, into `out` (which holds the
// whole picture): pixel x of row r takes each component's sample at (x * h / maxH, r * v / maxV).
void MjpegCodec::PackRows(bool uyvy, int top, int end, uint8_t* out) const {
    const PlaneLayout& p = m_Layout;
    const int width = p.width, maxH = p.maxH;
    // The common 4:2:x layouts: full-width luma, half-width chroma.
    if (p.comps == 3 && p.h[0] == maxH && p.v[0] == p.maxV && 2 * p.h[1] == maxH && p.h[2] == p.h[1]) {
        const HalfChromaRows rows = {{p.base[0], p.base[1], p.base[2]},
                                     {static_cast<size_t>(p.stride[0]), static_cast<size_t>(p.stride[1]),
                                      static_cast<size_t>(p.stride[2])},
                                     {p.v[0], p.v[1], p.v[2]},
                                     p.maxV};
        ChoosePacker(uyvy)(rows, out + static_cast<size_t>(top) * width * 2, end - top, width / 2);
        return;
    }
    // Each component's row (r - top) * v / maxV, stepped along without dividing.
    const uint8_t* at[3] = {p.base[0], p.base[1], p.base[2]};
    int rest[3] = {};
    const int yo = uyvy ? 1 : 0, uo = 1 - yo;
    for (int r = top; r < end; ++r) {
        uint8_t* o = out + static_cast<size_t>(r) * width * 2;
        const uint8_t* yr = at[0];
        if (p.comps == 1) {
            for (int x = 0; x < width; ++x) {
                o[2 * x + yo] = yr[x * p.h[0] / maxH];
                o[2 * x + uo] = 128;
            }
        } else {
            const uint8_t *ur = at[1], *vr = at[2];
            for (int x = 0; x < width; x += 2, o += 4) {
                o[yo] = yr[x * p.h[0] / maxH];
                o[yo + 2] = yr[(x + 1) * p.h[0] / maxH];
                o[uo] = ur[x * p.h[1] / maxH];
                o[uo + 2] = vr[x * p.h[2] / maxH];
            }
        }
        for (int c = 0; c < p.comps; ++c) {
            for (rest[c] += p.v[c]; rest[c] >= p.maxV; rest[c] -= p.maxV) at[c] += p.stride[c];
        }
    }
}

bool MjpegCodec::DecodePayload(const uint8_t* payload, size_t length, int width, int height, Output form,
                               uint8_t* out, size_t capacity) {
    if (!payload || length <= kMjpegHeaderSize) return false;
    const auto h = oku::bytes::loadRecord<BITMAPINFOHEADER>(payload);
    if (h.biCompression != kMjpgFourcc) return false;
    return Decode(payload + kMjpegHeaderSize, length - kMjpegHeaderSize, width, height, form, out, capacity);
}

bool MjpegCodec::DecodePayloadScaled(const uint8_t* payload, size_t length, int width, int height,
                                     int minWidth, int minHeight, bool uyvy, uint8_t* out, size_t capacity,
                                     int& outWidth, int& outHeight) {
    outWidth = width;
    outHeight = height;
    int denom = 1;
    for (int d : {8, 4, 2}) {
        if ((width + d - 1) / d >= std::max(minWidth, 2) && (height + d - 1) / d >= std::max(minHeight, 1)) {
            denom = d;
            break;
        }
    }
    if (denom == 1 || width % 2 != 0)
        return DecodePayload(payload, length, width, height, uyvy ? OUTPUT_UYVY : OUTPUT_YUY2, out, capacity);
    if (!Ready() || !out || !payload || length <= kMjpegHeaderSize || width <= 0 || height <= 0 ||
        width > kMaxSide || height > kMaxSide)
        return false;
    const auto h = oku::bytes::loadRecord<BITMAPINFOHEADER>(payload);
    if (h.biCompression != kMjpgFourcc) return false;
    RawDecoder& rd = *m_Raw;
    jpeg_decompress_struct& d = rd.cinfo;
    if (setjmp(rd.err.jump)) {
        OKU_LOG_DEBUG("codec", "JPEG frame refused: %s", rd.Message().c_str());
        rd.Reset();
        return false;
    }
    jpeg_mem_src(&d, payload + kMjpegHeaderSize, static_cast<unsigned long>(length - kMjpegHeaderSize));
    jpeg_read_header(&d, TRUE);
    const int comps = d.num_components;
    if (static_cast<int>(d.image_width) != width || static_cast<int>(d.image_height) != height ||
        !(comps == 1 || (comps == 3 && d.jpeg_color_space == JCS_YCbCr))) {
        rd.Reset();
        return false;
    }
    d.dct_method = JDCT_IFAST;
    d.scale_num = 1;
    d.scale_denom = static_cast<unsigned int>(denom);
    d.out_color_space = comps == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
    d.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&d);
    const int ow = static_cast<int>(d.output_width) & ~1, oh = static_cast<int>(d.output_height);
    const size_t row = static_cast<size_t>(d.output_width) * static_cast<size_t>(comps);
    if (ow < 2 || static_cast<uint64_t>(ow) * static_cast<uint64_t>(oh) * 2 > capacity) {
        rd.Reset();
        return false;
    }
    if (m_Work.size() < row * static_cast<size_t>(oh)) m_Work.resize(row * static_cast<size_t>(oh));
    m_Rows.resize(static_cast<size_t>(oh));
    for (int i = 0; i < oh; ++i)
        m_Rows[static_cast<size_t>(i)] = m_Work.data() + static_cast<size_t>(i) * row;
    while (d.output_scanline < d.output_height)
        jpeg_read_scanlines(&d, m_Rows.data() + d.output_scanline, d.output_height - d.output_scanline);
    jpeg_finish_decompress(&d);
    // Y Cb Cr pixels to pairs sharing the left pixel's chroma, as the full-size decode takes it.
    const int yo = uyvy ? 1 : 0, co = 1 - yo;
    for (int r = 0; r < oh; ++r) {
        const uint8_t* in = m_Rows[static_cast<size_t>(r)];
        uint8_t* o = out + static_cast<size_t>(r) * static_cast<size_t>(ow) * 2;
        for (int x = 0; x < ow; x += 2, o += 4) {
            if (comps == 1) {
                o[yo] = in[x];
                o[yo + 2] = in[x + 1];
                o[co] = o[co + 2] = 128;
            } else {
                const uint8_t* p = in + 3 * x;
                o[yo] = p[0];
                o[yo + 2] = p[3];
                o[co] = p[1];
                o[co + 2] = p[2];
            }
        }
    }
    outWidth = ow;
    outHeight = oh;
    return true;
}

size_t MjpegCodec::Encode(const uint8_t* src, size_t sourceLength, int type, int width, int height,
                          int quality, uint8_t* out, size_t capacity) {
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
        rc = tjCompress2(H(m_Encoder), src, width, width * 3, height, TJPF_BGR, &jpeg, &size, TJSAMP_422, q,
                         flags);
    } else if (type == MJPEG_SOURCE_I420) {
        const int cw = width / 2, ch = (height + 1) / 2;
        const unsigned char* planes[3] = {
            src, src + static_cast<size_t>(width) * height,
            src + static_cast<size_t>(width) * height + static_cast<size_t>(cw) * ch};
        int strides[3] = {width, cw, cw};
        rc = tjCompressFromYUVPlanes(H(m_Encoder), planes, width, strides, height, TJSAMP_420, &jpeg, &size,
                                     q, flags);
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
        rc = tjCompressFromYUVPlanes(H(m_Encoder), planes, width, strides, height, TJSAMP_422, &jpeg, &size,
                                     q, flags);
    }
    if (rc != 0 || size == 0 || size > capacity) {
        OKU_LOG_DEBUG("codec", "JPEG compression of %dx%d failed: %s", width, height,
                      rc != 0 ? tjGetErrorStr2(H(m_Encoder)) : "no room");
        return 0;
    }
    std::memcpy(out, jpeg, size);
    return size;
}

int EncodeMjpegPayload(MjpegCodec& codec, const uint8_t* source, size_t sourceLength, int sourceType,
                       int width, int height, int quality, std::vector<uint8_t>& payload) {
    payload.clear();
    const size_t bound = MjpegCodec::MaxJpegSize(width, height);
    if (bound == 0 || MjpegSourceSize(sourceType, width, height) == 0) return 0;
    payload.resize(kMjpegHeaderSize + bound);
    size_t n = codec.Encode(source, sourceLength, sourceType, width, height, quality,
                            payload.data() + kMjpegHeaderSize, bound);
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
    h.biClrImportant = sourceType == MJPEG_SOURCE_UYVY                                      ? kUyvyFourcc
                       : sourceType == MJPEG_SOURCE_YUY2 || sourceType == MJPEG_SOURCE_I420 ? kYuy2Fourcc
                                                                                            : 0;
    oku::bytes::storeRecord(payload.data(), h);
    payload.resize(kMjpegHeaderSize + n);
    return 1;
}

}  // namespace oku::codec
