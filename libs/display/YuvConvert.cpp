#include "libs/display/YuvConvert.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OKU_HAVE_AVX2_PATH 1
#endif

#include "platform/Bytes.h"

namespace oku::display {
namespace {

// Factors in units of 1/64: 1.164 (Y), 2.018 (U to b), 0.391 (U to g), 0.813 (V to g), 1.596 (V to r).
constexpr int kY = 74;
constexpr int kBU = 129;
constexpr int kGU = 25;
constexpr int kGV = 52;
constexpr int kRV = 102;
// A colour before the 9-bit shift: clamped so that 0..16383 gives 0..31.
constexpr int kTop = 16383;

inline int channel(int x) {
    return std::clamp(x, 0, kTop) >> 9;
}

// Byte offsets of Y0, U, Y1, V inside one 4-byte pixel pair.
struct PairOffsets {
    int y0, u, y1, v;
};
constexpr PairOffsets offsetsOf(YuvLayout layout) {
    return layout == YuvLayout::Yuy2 ? PairOffsets{0, 1, 2, 3} : PairOffsets{1, 0, 3, 2};
}

void scalarRow(YuvLayout layout, const uint8_t* s, uint8_t* d, int pairs) {
    const PairOffsets o = offsetsOf(layout);
    for (int i = 0; i < pairs; ++i, s += 4, d += 4) {
        bytes::storeLe16(d, yuvToRgb555(s[o.y0], s[o.u], s[o.v]));
        bytes::storeLe16(d + 2, yuvToRgb555(s[o.y1], s[o.u], s[o.v]));
    }
}

bool validArguments(const uint8_t* src, const uint8_t* dst, int pitch, int width, int height) {
    return src && dst && width > 0 && width % 2 == 0 && width <= INT_MAX / 2 && height > 0 &&
           pitch >= 2 * width;
}

template <typename Row>
void forEachRow(const uint8_t* src, uint8_t* dst, int pitch, int width, int height, Row row) {
    const ptrdiff_t srcRow = 2 * static_cast<ptrdiff_t>(width);
    for (int y = 0; y < height; ++y) row(src + y * srcRow, dst + y * static_cast<ptrdiff_t>(pitch));
}

#if defined(__SSE2__)
// Eight pixels a step in 16-bit lanes. Every intermediate stays exact or saturates on the side the
// clamp cuts anyway: Yt <= 17686 and |129u| <= 16512 make b the only sum that can pass 32767, and
// adds_epi16 holds it at 32767, above the clamp.
template <YuvLayout L>
void vectorRow(const uint8_t* s, uint8_t* d, int width, bool& streamed) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i c16 = _mm_set1_epi16(16);
    const __m128i c128 = _mm_set1_epi16(128);
    const __m128i kYv = _mm_set1_epi16(kY);
    const __m128i kBUv = _mm_set1_epi16(kBU);
    const __m128i kGUv = _mm_set1_epi16(kGU);
    const __m128i kGVv = _mm_set1_epi16(kGV);
    const __m128i kRVv = _mm_set1_epi16(kRV);
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi16(kTop);

    const int groups = width / 8;
    // Non-temporal stores need an aligned destination; other rows take plain stores.
    const bool aligned = (reinterpret_cast<uintptr_t>(d) & 15) == 0;
    streamed = streamed || (aligned && groups > 0);
    for (int i = 0; i < groups; ++i, s += 16, d += 16) {
        if (i + 8 < groups) _mm_prefetch(reinterpret_cast<const char*>(s) + 128, _MM_HINT_NTA);
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i y, c;
        if constexpr (L == YuvLayout::Yuy2) {
            y = _mm_and_si128(in, low);
            c = _mm_srli_epi16(in, 8);
        } else {
            y = _mm_srli_epi16(in, 8);
            c = _mm_and_si128(in, low);
        }
        // c holds U0 V0 U1 V1 U2 V2 U3 V3; each pixel pair shares one U and one V.
        __m128i u =
            _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
        __m128i v =
            _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
        u = _mm_sub_epi16(u, c128);
        v = _mm_sub_epi16(v, c128);
        const __m128i yt = _mm_mullo_epi16(_mm_subs_epu16(y, c16), kYv);

        __m128i b = _mm_adds_epi16(yt, _mm_mullo_epi16(u, kBUv));
        __m128i g = _mm_subs_epi16(_mm_subs_epi16(yt, _mm_mullo_epi16(u, kGUv)), _mm_mullo_epi16(v, kGVv));
        __m128i r = _mm_adds_epi16(yt, _mm_mullo_epi16(v, kRVv));
        b = _mm_srli_epi16(_mm_min_epi16(_mm_max_epi16(b, zero), top), 9);
        g = _mm_srli_epi16(_mm_min_epi16(_mm_max_epi16(g, zero), top), 9);
        r = _mm_srli_epi16(_mm_min_epi16(_mm_max_epi16(r, zero), top), 9);
        const __m128i out = _mm_or_si128(b, _mm_or_si128(_mm_slli_epi16(g, 5), _mm_slli_epi16(r, 10)));
        if (aligned)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), out);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
    }
    scalarRow(L, s, d, (width % 8) / 2);
}

template <YuvLayout L>
void vectorImage(const uint8_t* src, uint8_t* dst, int pitch, int width, int height) {
    bool streamed = false;
    forEachRow(src, dst, pitch, width, height,
               [&](const uint8_t* s, uint8_t* d) { vectorRow<L>(s, d, width, streamed); });
    // Make the non-temporal stores visible before the caller reads the image.
    if (streamed) _mm_sfence();
}
#endif

#if defined(OKU_HAVE_AVX2_PATH) && defined(__SSE2__)
// Sixteen pixels a step: the SSE2 step in 256-bit registers, U and V picked by byte shuffles. The
// shuffles work within each 128-bit half, which holds four whole pixel pairs, so every lane
// computes what the SSE2 lane does.
// The last 8 to 15 pixels of a row go through the SSE2 step and the scalar routine.
template <YuvLayout L>
__attribute__((target("avx2"))) void avx2Row(const uint8_t* s, uint8_t* d, int width, bool& streamed) {
    const __m256i low = _mm256_set1_epi16(0x00FF);
    const __m256i c16 = _mm256_set1_epi16(16);
    const __m256i c128 = _mm256_set1_epi16(128);
    const __m256i kYv = _mm256_set1_epi16(kY);
    const __m256i kBUv = _mm256_set1_epi16(kBU);
    const __m256i kGUv = _mm256_set1_epi16(kGU);
    const __m256i kGVv = _mm256_set1_epi16(kGV);
    const __m256i kRVv = _mm256_set1_epi16(kRV);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i top = _mm256_set1_epi16(kTop);
    const __m256i gMask = _mm256_set1_epi16(0x03E0);
    const __m256i rMask = _mm256_set1_epi16(0x7C00);

    // Byte places of U and V within each 16-byte half (0x80 gives a zero high byte).
    constexpr int8_t u0 = L == YuvLayout::Yuy2 ? 1 : 0, v0 = L == YuvLayout::Yuy2 ? 3 : 2, z = -128;
    const __m256i uPick = _mm256_setr_epi8(u0, z, u0, z, u0 + 4, z, u0 + 4, z, u0 + 8, z, u0 + 8, z, u0 + 12, z,
                                           u0 + 12, z, u0, z, u0, z, u0 + 4, z, u0 + 4, z, u0 + 8, z, u0 + 8, z,
                                           u0 + 12, z, u0 + 12, z);
    const __m256i vPick = _mm256_setr_epi8(v0, z, v0, z, v0 + 4, z, v0 + 4, z, v0 + 8, z, v0 + 8, z, v0 + 12, z,
                                           v0 + 12, z, v0, z, v0, z, v0 + 4, z, v0 + 4, z, v0 + 8, z, v0 + 8, z,
                                           v0 + 12, z, v0 + 12, z);

    const int groups = width / 16;
    const bool aligned = (reinterpret_cast<uintptr_t>(d) & 31) == 0;
    streamed = streamed || (aligned && groups > 0);
    for (int i = 0; i < groups; ++i, s += 32, d += 32) {
        if (i + 4 < groups) _mm_prefetch(reinterpret_cast<const char*>(s) + 128, _MM_HINT_NTA);
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i y = L == YuvLayout::Yuy2 ? _mm256_and_si256(in, low) : _mm256_srli_epi16(in, 8);
        // Each pixel's U and V byte of its pair, widened to 16 bits, in one byte shuffle each.
        __m256i u = _mm256_shuffle_epi8(in, uPick);
        __m256i v = _mm256_shuffle_epi8(in, vPick);
        u = _mm256_sub_epi16(u, c128);
        v = _mm256_sub_epi16(v, c128);
        const __m256i yt = _mm256_mullo_epi16(_mm256_subs_epu16(y, c16), kYv);

        __m256i b = _mm256_adds_epi16(yt, _mm256_mullo_epi16(u, kBUv));
        __m256i g = _mm256_subs_epi16(_mm256_subs_epi16(yt, _mm256_mullo_epi16(u, kGUv)),
                                      _mm256_mullo_epi16(v, kGVv));
        __m256i r = _mm256_adds_epi16(yt, _mm256_mullo_epi16(v, kRVv));
        // Clamped to 0..16383, each colour's five bits are its bits 9 to 13: moved into place with one
        // shift and a mask.
        b = _mm256_srli_epi16(_mm256_min_epi16(_mm256_max_epi16(b, zero), top), 9);
        g = _mm256_and_si256(_mm256_srli_epi16(_mm256_min_epi16(_mm256_max_epi16(g, zero), top), 4), gMask);
        r = _mm256_and_si256(_mm256_slli_epi16(_mm256_min_epi16(_mm256_max_epi16(r, zero), top), 1), rMask);
        const __m256i out = _mm256_or_si256(b, _mm256_or_si256(g, r));
        if (aligned)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(d), out);
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
    }
    vectorRow<L>(s, d, width % 16, streamed);
}

template <YuvLayout L>
__attribute__((target("avx2"))) void avx2Image(const uint8_t* src, uint8_t* dst, int pitch, int width,
                                               int height) {
    bool streamed = false;
    forEachRow(src, dst, pitch, width, height,
               [&](const uint8_t* s, uint8_t* d) { avx2Row<L>(s, d, width, streamed); });
    if (streamed) _mm_sfence();
    _mm256_zeroupper();
}

bool cpuHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

ConvertPath clampPath(ConvertPath wanted) {
    const ConvertPath best = bestConvertPath();
    return static_cast<uint8_t>(wanted) < static_cast<uint8_t>(best) ? wanted : best;
}

}  // namespace

uint16_t yuvToRgb555(int y, int u, int v) {
    const int yt = (y > 16 ? y - 16 : 0) * kY;
    u -= 128;
    v -= 128;
    const int b = channel(yt + kBU * u);
    const int g = channel(yt - kGU * u - kGV * v);
    const int r = channel(yt + kRV * v);
    return static_cast<uint16_t>(b | g << 5 | r << 10);
}

bool convertToRgb555Scalar(YuvLayout layout, const uint8_t* src, uint8_t* dst, int pitch, int width,
                           int height) {
    if (!validArguments(src, dst, pitch, width, height)) return false;
    forEachRow(src, dst, pitch, width, height,
               [&](const uint8_t* s, uint8_t* d) { scalarRow(layout, s, d, width / 2); });
    return true;
}

bool convertToRgb555(YuvLayout layout, const uint8_t* src, uint8_t* dst, int pitch, int width, int height) {
    return convertToRgb555On(bestConvertPath(), layout, src, dst, pitch, width, height);
}

bool convertToRgb555On(ConvertPath path, YuvLayout layout, const uint8_t* src, uint8_t* dst, int pitch,
                       int width, int height) {
    if (!validArguments(src, dst, pitch, width, height)) return false;
    switch (clampPath(path)) {
#if defined(OKU_HAVE_AVX2_PATH) && defined(__SSE2__)
    case ConvertPath::Avx2:
        if (layout == YuvLayout::Yuy2)
            avx2Image<YuvLayout::Yuy2>(src, dst, pitch, width, height);
        else
            avx2Image<YuvLayout::Uyvy>(src, dst, pitch, width, height);
        return true;
#endif
#if defined(__SSE2__)
    case ConvertPath::Sse2:
        if (layout == YuvLayout::Yuy2)
            vectorImage<YuvLayout::Yuy2>(src, dst, pitch, width, height);
        else
            vectorImage<YuvLayout::Uyvy>(src, dst, pitch, width, height);
        return true;
#endif
    default:
        return convertToRgb555Scalar(layout, src, dst, pitch, width, height);
    }
}

ConvertPath bestConvertPath() {
#if defined(OKU_HAVE_AVX2_PATH) && defined(__SSE2__)
    if (cpuHasAvx2()) return ConvertPath::Avx2;
#endif
#if defined(__SSE2__)
    return ConvertPath::Sse2;
#else
    return ConvertPath::Scalar;
#endif
}

const char* convertPathName(ConvertPath path) {
    switch (path) {
    case ConvertPath::Avx2:
        return "AVX2";
    case ConvertPath::Sse2:
        return "SSE2";
    default:
        return "scalar";
    }
}

bool hasVectorPath() {
    return bestConvertPath() != ConvertPath::Scalar;
}

}  // namespace oku::display
