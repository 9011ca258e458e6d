/*
 * Codes pictures as 16 x 16 luminance blocks, each with two 8 x 8 chroma blocks: a block is
 * predicted, the difference Haar-transformed, quantised and written as runs and levels.
 * EncodeFrame and DecodeStream walk the blocks in the same order and share the scan tables, step
 * sizes and inverse transform, so a change to one side must be matched on the other. Both keep the
 * reconstructed picture in the caller's planes, where the next delta frame finds its prediction;
 * frames must therefore be handled in stream order. The remaining functions convert between these
 * planes and ordinary image layouts.
 */
#include "outside/videodec/WaveletCodec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/Bytes.h"

namespace oku::wavelet {

namespace {

// Largest dequantised coefficient a real block can carry (residuals of +-255 through four Haar
// levels stay within 1,020); anything beyond is corrupt data, and the bound keeps the inverse
// transform far from integer overflow.
constexpr int kMaxCoefficient = 4096;
constexpr uint32_t kMaxLevel = 1u << 20;

// ---- bit stream ----

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // Bits go out most significant first. At most 7 bits wait between calls, so 32 more fit the
    // 64-bit accumulator; bits already written stay above them and are dropped by the cast to a
    // byte. A count of 32 has its own mask because shifting a 32-bit value by 32 is undefined.
    void Put(uint32_t bits, int count) {  // count 1..32
        acc_ = (acc_ << count) | (bits & (count == 32 ? 0xFFFFFFFFu : ((1u << count) - 1)));
        n_ += count;
        while (n_ >= 8) {
            n_ -= 8;
            out_.push_back(static_cast<uint8_t>(acc_ >> n_));
        }
    }
    // Exponential-Golomb code: v + 1 in binary, preceded by one zero fewer than it has digits. The
    // value 4 becomes 5, binary 101, and is written as 00101; 0 takes the single bit 1.
    void Ue(uint32_t v) {
        uint32_t x = v + 1;
        int len = std::bit_width(x);
        if (len > 1) Put(0, len - 1);
        Put(x, len);
    }
    // Fills the last byte with zero bits; without this call up to 7 bits would never reach the
    // output.
    void Flush() {
        if (n_ > 0) Put(0, 8 - n_);
    }

private:
    std::vector<uint8_t>& out_;
    uint64_t acc_ = 0;
    int n_ = 0;
};

// Reads what BitWriter wrote. Unread bits sit at the top of the cache, and past the end of the
// data zeros are supplied instead of reading further. Callers therefore have to ask Ok() before
// they rely on a value.
class BitReader {
public:
    BitReader(const uint8_t* p, uint32_t len)
        : p_(p), end_(p + len), limit_(static_cast<uint64_t>(len) * 8) {}
    uint32_t Get(int count) {  // count 1..32
        Refill();
        uint32_t v = static_cast<uint32_t>(cache_ >> (64 - count));
        cache_ <<= count;
        bits_ -= count;
        used_ += count;
        return v;
    }
    // The zeros in front give the length of the rest: 00101 has two, so three more bits are read
    // as 5 and the result is 4. More than 20 zeros mark the stream as bad for good, which also
    // catches the endless zeros behind its end.
    uint32_t Ue() {
        Refill();
        int zeros = cache_ ? std::countl_zero(cache_) : 64;
        if (zeros > 20) {
            bad_ = true;
            return 0;
        }
        if (zeros) Get(zeros);
        return Get(zeros + 1) - 1;
    }
    // Compares the bits consumed, not those loaded, since Refill reads ahead of the caller.
    bool Ok() const { return !bad_ && used_ <= limit_; }

private:
    void Refill() {
        // Leaves at least 57 bits in the cache, enough for the largest Get and for the longest
        // accepted code of 41 bits.
        while (bits_ <= 56) {
            uint64_t b = p_ < end_ ? *p_++ : 0;
            cache_ |= b << (56 - bits_);
            bits_ += 8;
        }
    }
    const uint8_t* p_;
    const uint8_t* end_;
    uint64_t cache_ = 0;
    int bits_ = 0;
    uint64_t used_ = 0;
    uint64_t limit_;
    bool bad_ = false;
};

// ---- transform ----

// In place, Mallat layout: each level splits the top-left s x s square into averages and differences.
template <int N>
void ForwardHaar(int32_t* c) {
    // Results are collected here because writing them straight back would overwrite pairs that are
    // still to be read.
    int32_t tmp[N];
    for (int s = N; s > 1; s /= 2) {
        int half = s / 2;
        for (int i = 0; i < s; ++i) {
            int32_t* row = c + i * N;
            for (int j = 0; j < half; ++j) {
                int32_t h = row[2 * j] - row[2 * j + 1];
                // This is the average rounded down, and it loses nothing together with the
                // difference. For 7 and 4 the difference is 3 and the average 4 + 1 = 5; the
                // inverse gets 5 - 1 = 4 and then 4 + 3 = 7.
                tmp[j] = row[2 * j + 1] + (h >> 1);
                tmp[half + j] = h;
            }
            std::memcpy(row, tmp, sizeof(int32_t) * s);
        }
        for (int j = 0; j < s; ++j) {
            for (int i = 0; i < half; ++i) {
                int32_t a = c[(2 * i) * N + j], b = c[(2 * i + 1) * N + j];
                int32_t h = a - b;
                tmp[i] = b + (h >> 1);
                tmp[half + i] = h;
            }
            for (int i = 0; i < s; ++i) c[i * N + j] = tmp[i];
        }
    }
}

// Undoes ForwardHaar exactly by running backwards: smallest square first, and columns before rows
// within each level. The order matters because the averages are rounded, so swapping the two
// passes would not always restore the input.
template <int N>
void InverseHaar(int32_t* c) {
    int32_t tmp[N];
    for (int s = 2; s <= N; s *= 2) {
        int half = s / 2;
        for (int j = 0; j < s; ++j) {
            for (int i = 0; i < half; ++i) {
                int32_t l = c[i * N + j], h = c[(half + i) * N + j];
                int32_t b = l - (h >> 1);
                tmp[2 * i] = b + h;
                tmp[2 * i + 1] = b;
            }
            for (int i = 0; i < s; ++i) c[i * N + j] = tmp[i];
        }
        for (int i = 0; i < s; ++i) {
            int32_t* row = c + i * N;
            for (int j = 0; j < half; ++j) {
                int32_t l = row[j], h = row[half + j];
                int32_t b = l - (h >> 1);
                tmp[2 * j] = b + h;
                tmp[2 * j + 1] = b;
            }
            std::memcpy(row, tmp, sizeof(int32_t) * s);
        }
    }
}

// Coarse to fine: the mean, then per level the three detail bands.
template <int N>
struct Scan {
    std::array<uint16_t, N * N> pos{};
    std::array<uint8_t, N * N> level{};  // 0 the mean, 1 the finest details
    constexpr Scan() {
        int k = 0;
        pos[k] = 0;
        level[k++] = 0;
        int levels = std::bit_width(static_cast<unsigned>(N)) - 1;
        // For N = 16 the squares have sides 1, 2, 4 and 8, which gives 1 + 3 x (1 + 4 + 16 + 64) =
        // 256 entries, so every position is visited once. Fine details, the likeliest to be
        // quantised to zero, come last.
        for (int lv = levels; lv >= 1; --lv) {
            int s = N >> lv;
            for (int band = 0; band < 3; ++band) {
                // The bands are taken top right, bottom left, bottom right; the top-left square
                // belongs to the coarser levels already listed.
                int r0 = band == 0 ? 0 : s, c0 = band == 1 ? 0 : s;
                for (int i = 0; i < s; ++i)
                    for (int j = 0; j < s; ++j) {
                        pos[k] = static_cast<uint16_t>((r0 + i) * N + c0 + j);
                        level[k++] = static_cast<uint8_t>(lv);
                    }
            }
        }
    }
};

constexpr Scan<16> kScan16;
constexpr Scan<8> kScan8;

// Finer details get coarser steps. With quant 8 the mean has step 2, and levels 1 to 4 have 8, 4,
// 2 and 1. The lower limit of 1 keeps the encoder from dividing by zero at small quants.
int StepFor(int quant, int level) {
    if (level == 0) return std::max(1, quant / 4);
    return std::max(1, (2 * quant) >> level);
}

template <int N>
const Scan<N>& ScanOf() {
    if constexpr (N == 16)
        return kScan16;
    else
        return kScan8;
}

// Block of a plane with edges replicated past the picture.
template <int N>
void Gather(const uint8_t* plane, int w, int h, int x0, int y0, int32_t* out) {
    for (int i = 0; i < N; ++i) {
        const uint8_t* row = plane + static_cast<size_t>(std::min(y0 + i, h - 1)) * w;
        if (x0 + N <= w) {
            for (int j = 0; j < N; ++j) out[i * N + j] = row[x0 + j];
        } else {
            for (int j = 0; j < N; ++j) out[i * N + j] = row[std::min(x0 + j, w - 1)];
        }
    }
}

// Writes only the part of the block inside the picture, dropping the replicated edge that Gather
// added. In a picture 20 rows high, the block starting at row 16 stores 4 rows.
template <int N>
void Store(uint8_t* plane, int w, int h, int x0, int y0, const int32_t* in) {
    int rows = std::min(N, h - y0), cols = std::min(N, w - x0);
    for (int i = 0; i < rows; ++i) {
        uint8_t* row = plane + static_cast<size_t>(y0 + i) * w + x0;
        for (int j = 0; j < cols; ++j) row[j] = static_cast<uint8_t>(std::clamp(in[i * N + j], 0, 255));
    }
}

// Codes one block: `pred` is the prediction (128 for key frames), `src` the pixels; `pred` receives
// the reconstruction the decoder will make.
template <int N>
void EncodeBlock(BitWriter& bw, int quant, const int32_t* src, int32_t* pred) {
    const Scan<N>& scan = ScanOf<N>();
    int32_t c[N * N];
    for (int i = 0; i < N * N; ++i) c[i] = src[i] - pred[i];
    ForwardHaar<N>(c);
    int32_t q[N * N];
    int nnz = 0;
    for (int k = 0; k < N * N; ++k) {
        int step = StepFor(quant, scan.level[k]);
        int32_t v = c[scan.pos[k]];
        // Rounds the magnitude to the nearest multiple of the step, halves upwards: with step 8,
        // 11 gives 30 / 16 = 1 and 12 gives 32 / 16 = 2. The sign is put back afterwards, so both
        // signs round alike.
        int32_t m = (std::abs(v) * 2 + step) / (2 * step);
        q[k] = v < 0 ? -m : m;
        if (m) ++nnz;
    }
    // The count of non-zero values comes first, so zeros after the last one need no code.
    bw.Ue(static_cast<uint32_t>(nnz));
    int32_t r[N * N] = {};
    int run = 0;
    for (int k = 0; k < N * N; ++k) {
        if (!q[k]) {
            ++run;
            continue;
        }
        bw.Ue(static_cast<uint32_t>(run));
        // A level written here is never zero, so one less is stored and the shortest code goes to
        // magnitude 1.
        bw.Ue(static_cast<uint32_t>(std::abs(q[k]) - 1));
        bw.Put(q[k] < 0 ? 1 : 0, 1);
        run = 0;
        r[scan.pos[k]] = q[k] * StepFor(quant, scan.level[k]);
    }
    // The prediction already is the reconstruction, just as in DecodeBlock.
    if (!nnz) return;
    InverseHaar<N>(r);
    for (int i = 0; i < N * N; ++i) pred[i] = std::clamp(pred[i] + r[i], 0, 255);
}

// Reads one block and adds it to the prediction in `pred`. On failure it returns false before
// touching `pred`; a count of zero leaves the prediction as the result.
template <int N>
bool DecodeBlock(BitReader& br, int quant, int32_t* pred) {
    const Scan<N>& scan = ScanOf<N>();
    uint32_t nnz = br.Ue();
    if (!br.Ok() || nnz > static_cast<uint32_t>(N * N)) return false;
    if (!nnz) return true;
    int32_t r[N * N] = {};
    uint32_t k = 0;
    for (uint32_t n = 0; n < nnz; ++n) {
        uint32_t run = br.Ue();
        uint32_t mag = br.Ue();
        uint32_t sign = br.Get(1);
        // One check covers all three reads, since errors stick. Comparing the run with the places
        // left keeps k inside the block, and it also rejects a further value once the block is
        // full.
        if (!br.Ok() || run >= N * N - k || mag >= kMaxLevel) return false;
        k += run;
        int step = StepFor(quant, scan.level[k]);
        // Multiplied in 64 bits so that the limit is tested on the true product before it is
        // narrowed.
        int64_t v = (static_cast<int64_t>(mag) + 1) * step;
        if (v > kMaxCoefficient) return false;
        r[scan.pos[k]] = sign ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
        ++k;
    }
    InverseHaar<N>(r);
    for (int i = 0; i < N * N; ++i) pred[i] = std::clamp(pred[i] + r[i], 0, 255);
    return true;
}

// Largest absolute difference between two planes within one block, cut at the picture's edge so
// that replicated pixels play no part.
int MaxDiff(const uint8_t* a, const uint8_t* b, int w, int h, int x0, int y0, int n) {
    int rows = std::min(n, h - y0), cols = std::min(n, w - x0), worst = 0;
    for (int i = 0; i < rows; ++i) {
        const uint8_t* ra = a + static_cast<size_t>(y0 + i) * w + x0;
        const uint8_t* rb = b + static_cast<size_t>(y0 + i) * w + x0;
        for (int j = 0; j < cols; ++j) worst = std::max(worst, std::abs(ra[j] - rb[j]));
    }
    return worst;
}

// Appends the header that ParseHeader reads; height goes before width, both big-endian.
void PutHeader(std::vector<uint8_t>& out, bool key, int width, int height, int quant, int yuvType) {
    uint8_t h[kHeaderSize] = {kMarker, kMarker, kMarker, key ? kKeyFrame : kDeltaFrame};
    oku::bytes::storeBe16(h + 4, static_cast<uint16_t>(height));
    oku::bytes::storeBe16(h + 6, static_cast<uint16_t>(width));
    h[8] = static_cast<uint8_t>(quant);
    h[9] = static_cast<uint8_t>(yuvType ? 1 : 0);
    out.insert(out.end(), h, h + kHeaderSize);
}

uint8_t Clamp8(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

uint32_t SourceSize(int format, int width, int height) {
    uint32_t px = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    switch (format) {
        case SOURCE_YUY2:
        case SOURCE_UYVY:
            return px * 2;
        case SOURCE_I420:
            return px + 2u * ChromaWidth(width) * ChromaHeight(height);
        case SOURCE_BGR24:
            return px * 3;
        default:
            return 0;
    }
}

// The width must be even because packed rows hold pixels in pairs that share chroma. An odd height
// is allowed: the last row then has a chroma row of its own.
bool ValidSize(int width, int height) {
    return width >= 2 && width <= kMaxWidth && width % 2 == 0 && height >= 1 && height <= kMaxHeight;
}

// Higher quality gives a smaller quantiser: 100 gives 3 / 4 = 0, raised to 1, and 75 gives 28 / 4
// = 7. Zero or less selects 75.
int QuantForQuality(int quality) {
    if (quality <= 0) quality = 75;
    quality = std::min(quality, 100);
    return std::clamp((101 - quality + 2) / 4, 1, kMaxQuant);
}

bool ParseHeader(const uint8_t* p, uint32_t length, FrameHeader& h) {
    // This length test must come first: it covers the fixed reads below and keeps the subtraction
    // in the last line from wrapping.
    if (!p || length < kPrefixSize) return false;
    if (p[0] != kMarker || p[1] != kMarker || p[2] != kMarker) return false;
    if (p[3] != kKeyFrame && p[3] != kDeltaFrame && p[3] != kDeltaFrame2) return false;
    h.key = p[3] == kKeyFrame;
    h.height = oku::bytes::loadBe16(p + 4);
    h.width = oku::bytes::loadBe16(p + 6);
    h.quant = p[8];
    h.yuvType = p[9] ? 1 : 0;
    h.streamLength = oku::bytes::loadLe32(p + kHeaderSize);
    if (!ValidSize(h.width, h.height) || h.quant < 1 || h.quant > kMaxQuant) return false;
    // Bytes behind the declared stream are accepted and ignored.
    return h.streamLength <= length - kPrefixSize;
}

// Updates `pic` in place, which works because a block is predicted only from its own position.
// When it returns false, the blocks before the error have already been changed, so the picture is
// no basis for another delta frame.
bool DecodeStream(const FrameHeader& hd, const uint8_t* stream, Planes& pic) {
    BitReader br(stream, hd.streamLength);
    const int w = hd.width, h = hd.height, cw = ChromaWidth(w), ch = ChromaHeight(h);
    int32_t y[256], u[64], v[64];
    for (int my = 0; my * 16 < h; ++my) {
        for (int mx = 0; mx * 16 < w; ++mx) {
            if (hd.key) {
                std::fill(y, y + 256, 128);
                std::fill(u, u + 64, 128);
                std::fill(v, v + 64, 128);
            } else {
                if (!br.Get(1)) continue;  // skipped: the previous picture stands
                Gather<16>(pic.y, w, h, mx * 16, my * 16, y);
                Gather<8>(pic.u, cw, ch, mx * 8, my * 8, u);
                Gather<8>(pic.v, cw, ch, mx * 8, my * 8, v);
            }
            if (!DecodeBlock<16>(br, hd.quant, y) || !DecodeBlock<8>(br, hd.quant, u) ||
                !DecodeBlock<8>(br, hd.quant, v))
                return false;
            Store<16>(pic.y, w, h, mx * 16, my * 16, y);
            Store<8>(pic.u, cw, ch, mx * 8, my * 8, u);
            Store<8>(pic.v, cw, ch, mx * 8, my * 8, v);
        }
        // Needed for delta frames: past the end the reader supplies zeros, which look like skipped
        // blocks and never reach the checks in DecodeBlock.
        if (!br.Ok()) return false;
    }
    return br.Ok();
}

void EncodeFrame(bool key, int quant, int yuvType, const Planes& src, Planes& pic,
                 std::vector<uint8_t>& out) {
    const int w = src.width, h = src.height, cw = ChromaWidth(w), ch = ChromaHeight(h);
    PutHeader(out, key, w, h, quant, yuvType);
    // Positions are kept as offsets because the vector may move its storage while it grows. The
    // four bytes are reserved now and filled once the stream's length is known.
    size_t lengthAt = out.size();
    out.resize(out.size() + 4);
    size_t streamAt = out.size();
    BitWriter bw(out);
    // Blocks within the quantiser of the previous picture stay: coding them again would only trade
    // one rounding error for another.
    const int skipBelow = quant;
    int32_t sy[256], su[64], sv[64], y[256], u[64], v[64];
    for (int my = 0; my * 16 < h; ++my) {
        for (int mx = 0; mx * 16 < w; ++mx) {
            if (key) {
                std::fill(y, y + 256, 128);
                std::fill(u, u + 64, 128);
                std::fill(v, v + 64, 128);
            } else {
                // The comparison is with the reconstruction, not the previous source, so slow
                // changes add up until they pass the limit. One bit covers all three planes, so
                // the worst of them decides: with quant 7 a difference of 7 is skipped and 8 is
                // coded.
                int diff = std::max({MaxDiff(src.y, pic.y, w, h, mx * 16, my * 16, 16),
                                     MaxDiff(src.u, pic.u, cw, ch, mx * 8, my * 8, 8),
                                     MaxDiff(src.v, pic.v, cw, ch, mx * 8, my * 8, 8)});
                if (diff <= skipBelow) {
                    bw.Put(0, 1);
                    continue;
                }
                bw.Put(1, 1);
                Gather<16>(pic.y, w, h, mx * 16, my * 16, y);
                Gather<8>(pic.u, cw, ch, mx * 8, my * 8, u);
                Gather<8>(pic.v, cw, ch, mx * 8, my * 8, v);
            }
            Gather<16>(src.y, w, h, mx * 16, my * 16, sy);
            Gather<8>(src.u, cw, ch, mx * 8, my * 8, su);
            Gather<8>(src.v, cw, ch, mx * 8, my * 8, sv);
            EncodeBlock<16>(bw, quant, sy, y);
            EncodeBlock<8>(bw, quant, su, u);
            EncodeBlock<8>(bw, quant, sv, v);
            // Stores what the decoder will have, not the source, so quantisation errors do not
            // build up from frame to frame.
            Store<16>(pic.y, w, h, mx * 16, my * 16, y);
            Store<8>(pic.u, cw, ch, mx * 8, my * 8, u);
            Store<8>(pic.v, cw, ch, mx * 8, my * 8, v);
        }
    }
    // The last partial byte must be written before the length is measured.
    bw.Flush();
    uint32_t n = static_cast<uint32_t>(out.size() - streamAt);
    oku::bytes::storeLe32(out.data() + lengthAt, n);
}

void SourceToPlanes(const uint8_t* s, int format, Planes& o) {
    const int w = o.width, h = o.height, cw = ChromaWidth(w), ch = ChromaHeight(h);
    switch (format) {
        case SOURCE_YUY2:
        case SOURCE_UYVY: {
            // Offsets of the first luminance byte and of U within a four-byte pixel pair; V lies
            // two bytes after U in both layouts.
            const int yo = format == SOURCE_YUY2 ? 0 : 1, uo = format == SOURCE_YUY2 ? 1 : 0;
            const size_t pitch = static_cast<size_t>(w) * 2;
            for (int r = 0; r < h; ++r) {
                const uint8_t* row = s + r * pitch;
                uint8_t* yr = o.y + static_cast<size_t>(r) * w;
                for (int x = 0; x < w; ++x) yr[x] = row[2 * x + yo];
            }
            for (int r = 0; r < ch; ++r) {
                const uint8_t* a = s + (2 * r) * pitch;
                // Chroma is averaged over two rows; with an odd height the last row is paired with
                // itself instead of reading past the image.
                const uint8_t* b = 2 * r + 1 < h ? a + pitch : a;
                for (int x = 0; x < cw; ++x) {
                    o.u[r * cw + x] = static_cast<uint8_t>((a[4 * x + uo] + b[4 * x + uo] + 1) >> 1);
                    o.v[r * cw + x] = static_cast<uint8_t>((a[4 * x + uo + 2] + b[4 * x + uo + 2] + 1) >> 1);
                }
            }
            break;
        }
        case SOURCE_I420: {
            size_t ys = static_cast<size_t>(w) * h, cs = static_cast<size_t>(cw) * ch;
            std::memcpy(o.y, s, ys);
            std::memcpy(o.u, s + ys, cs);
            std::memcpy(o.v, s + ys + cs, cs);
            break;
        }
        case SOURCE_BGR24: {
            const size_t pitch = static_cast<size_t>(w) * 3;
            for (int r = 0; r < h; ++r) {
                const uint8_t* row = s + r * pitch;
                for (int x = 0; x < w; ++x) {
                    int b = row[3 * x], g = row[3 * x + 1], rr = row[3 * x + 2];
                    // The weights are scaled by 65536 and add up to exactly that, so white stays
                    // 255; adding 32768 rounds to nearest.
                    o.y[static_cast<size_t>(r) * w + x] =
                        static_cast<uint8_t>((19595 * rr + 38470 * g + 7471 * b + 32768) >> 16);
                }
            }
            for (int r = 0; r < ch; ++r) {
                const uint8_t* a = s + (2 * r) * pitch;
                const uint8_t* bb = 2 * r + 1 < h ? a + pitch : a;
                for (int x = 0; x < cw; ++x) {
                    // Sums of 2 x 2 pixels, not averages: the shift by 18 below removes both the
                    // scale of 65536 and the factor 4, rounding only once.
                    int B = a[6 * x] + a[6 * x + 3] + bb[6 * x] + bb[6 * x + 3];
                    int G = a[6 * x + 1] + a[6 * x + 4] + bb[6 * x + 1] + bb[6 * x + 4];
                    int R = a[6 * x + 2] + a[6 * x + 5] + bb[6 * x + 2] + bb[6 * x + 5];
                    // The weights add up to zero, so grey gives 128. Pure blue has B = 1020 and
                    // comes to 128 + 128 = 256, which is why the result is clamped.
                    o.u[r * cw + x] = Clamp8(((-11059 * R - 21709 * G + 32768 * B + 131072) >> 18) + 128);
                    o.v[r * cw + x] = Clamp8(((32768 * R - 27439 * G - 5329 * B + 131072) >> 18) + 128);
                }
            }
            break;
        }
        default:
            break;
    }
}

void PlanesToPacked(const Planes& p, bool uyvy, uint8_t* out) {
    const int w = p.width, cw = ChromaWidth(w);
    for (int r = 0; r < p.height; ++r) {
        const uint8_t* yr = p.y + static_cast<size_t>(r) * w;
        // Each chroma row serves two picture rows, so rows 0 and 1 both read chroma row 0.
        const uint8_t* ur = p.u + static_cast<size_t>(r / 2) * cw;
        const uint8_t* vr = p.v + static_cast<size_t>(r / 2) * cw;
        uint8_t* o = out + static_cast<size_t>(r) * w * 2;
        if (uyvy) {
            for (int x = 0; x < cw; ++x, o += 4) {
                o[0] = ur[x];
                o[1] = yr[2 * x];
                o[2] = vr[x];
                o[3] = yr[2 * x + 1];
            }
        } else {
            for (int x = 0; x < cw; ++x, o += 4) {
                o[0] = yr[2 * x];
                o[1] = ur[x];
                o[2] = yr[2 * x + 1];
                o[3] = vr[x];
            }
        }
    }
}

void PlanesToBgr(const Planes& p, uint8_t* out) {
    const int w = p.width, cw = ChromaWidth(w);
    for (int r = 0; r < p.height; ++r) {
        const uint8_t* yr = p.y + static_cast<size_t>(r) * w;
        const uint8_t* ur = p.u + static_cast<size_t>(r / 2) * cw;
        const uint8_t* vr = p.v + static_cast<size_t>(r / 2) * cw;
        uint8_t* o = out + static_cast<size_t>(r) * w * 3;
        for (int x = 0; x < w; ++x, o += 3) {
            // Chroma is stored around 128 and is shared by two neighbouring pixels.
            int cb = ur[x / 2] - 128, cr = vr[x / 2] - 128, yy = yr[x];
            o[0] = Clamp8(yy + ((116130 * cb + 32768) >> 16));
            o[1] = Clamp8(yy - ((22554 * cb + 46802 * cr - 32768) >> 16));
            // The sum can leave the byte range: with yy = 200 and cr = 100 the added term is 140,
            // and 340 is clamped to 255.
            o[2] = Clamp8(yy + ((91881 * cr + 32768) >> 16));
        }
    }
}

}  // namespace oku::wavelet
