/*
 * Turns one channel's compressed frames into displayable pictures and reports which parts of the
 * picture moved. VQADDecDll checks the header, keeps luminance samples of the old picture in plane
 * 6, lets DecodeStream update planes 0 and 3 in place and then converts them into the caller's
 * image. MotChkDll compares plane 0 with plane 6, so it has to follow a successful decode. The
 * validity flag and the stored size tie the calls together: they tell whether the planes hold a
 * picture and how large it is.
 */
#include "outside/videodec/VQADDec.h"

#include <cstring>

using namespace oku::wavelet;

namespace {

constexpr size_t PlaneOffset(int i) {
    size_t off = 0;
    for (int k = 0; k < i; ++k) off += CVQADDec::kPlaneSizes[k];
    return off;
}

// Luminance samples (every second pixel of every second row) that the motion check compares.
void SampleLuma(const uint8_t* y, int width, int height, uint8_t* samples) {
    const int sw = width / 2, sh = (height + 1) / 2;
    for (int r = 0; r < sh; ++r) {
        const uint8_t* row = y + static_cast<size_t>(2 * r) * width;
        for (int c = 0; c < sw; ++c) samples[r * sw + c] = row[2 * c];
    }
}

}  // namespace

static_assert(PlaneOffset(7) == 1631232, "the working planes fill the decoder's state");
// The planes in use: 0 the picture's luminance, 3 its two chroma planes, 6 the motion samples.
static_assert(CVQADDec::kPlaneSizes[0] >= 720u * 576u);
static_assert(CVQADDec::kPlaneSizes[3] >= 2u * 360u * 288u);
static_assert(CVQADDec::kPlaneSizes[6] >= 360u * 288u);

CVQADDec::CVQADDec() { std::memset(m_Area, 0, sizeof m_Area); }

CVQADDec::~CVQADDec() = default;

uint8_t* CVQADDec::Plane(int i) { return i >= 0 && i < kPlaneCount ? m_Area + PlaneOffset(i) : nullptr; }

Planes CVQADDec::PictureIn(uint8_t* luma, uint8_t* chroma, int width, int height) const {
    Planes p;
    p.y = luma;
    p.u = chroma;
    // The second chroma plane follows the first without a gap inside plane 3, so its start moves
    // with the picture size.
    p.v = chroma + static_cast<size_t>(ChromaWidth(width)) * ChromaHeight(height);
    p.width = width;
    p.height = height;
    return p;
}

int CVQADDec::VQADDecDll(uint8_t* p0, uint8_t*, uint8_t*, uint8_t* p3, uint8_t*, uint8_t*, uint8_t* p6,
                         const uint8_t* payload, uint32_t length, uint8_t* image, uint32_t capacity, int,
                         int option2, int, int) {
    // Whatever fails, a frame of the stream is lost: the next delta frame would not fit the picture.
    const bool wasValid = m_Valid;
    m_Valid = false;
    if (p0 != Plane(0) || p3 != Plane(3) || p6 != Plane(6) || !image) return 0;
    FrameHeader h;
    if (!ParseHeader(payload, length, h)) return 0;
    const bool rgb = option2 != 0;
    const uint64_t need = static_cast<uint64_t>(h.width) * h.height * (rgb ? 3 : 2);
    if (need > capacity) return 0;
    const bool sameSize = wasValid && h.width == m_Width && h.height == m_Height;
    if (!h.key && !sameSize) return 0;  // a delta frame needs the picture of its own stream
    Planes pic = PictureIn(p0, p3, h.width, h.height);
    // Decoding overwrites plane 0, so the old samples must be saved first. A key frame of
    // unchanged size takes this path too, which lets the motion check work across key frames.
    if (sameSize) SampleLuma(p0, h.width, h.height, p6);
    if (!DecodeStream(h, payload + kPrefixSize, pic)) return 0;
    if (!sameSize) SampleLuma(p0, h.width, h.height, p6);  // nothing to compare with yet
    m_Valid = true;
    m_Width = h.width;
    m_Height = h.height;
    if (rgb)
        PlanesToBgr(pic, image);
    else
        PlanesToPacked(pic, h.yuvType != 0, image);
    return 1;
}

int CVQADDec::MotChkDll(const uint8_t* current, const uint8_t* previous, int height, int width, uint8_t* counts,
                        int sensitivity) {
    if (!counts) return 0;
    std::memset(counts, 0, kMotionBlocks);
    // The size test also bounds the loops below, which index the planes and counts by width and
    // height.
    if (!m_Valid || width != m_Width || height != m_Height || current != Plane(0) || previous != Plane(6))
        return 0;
    const int sw = width / 2, sh = (height + 1) / 2, perRow = (width + 15) / 16;
    const int threshold = 10 + sensitivity;
    for (int r = 0; r < sh; ++r) {
        const uint8_t* cur = current + static_cast<size_t>(2 * r) * width;
        const uint8_t* prev = previous + static_cast<size_t>(r) * sw;
        uint8_t* blockRow = counts + perRow * (r / 8);
        for (int c = 0; c < sw; ++c) {
            int d = cur[2 * c] - prev[c];
            // A block spans 8 x 8 samples, so a count reaches 64 at most and fits its byte. With
            // sensitivity 0 a difference of 10 is ignored and 11 counts.
            if (d > threshold || -d > threshold) ++blockRow[c / 8];
        }
    }
    int moving = 0;
    for (uint32_t i = 0; i < kMotionBlocks; ++i) moving += counts[i] != 0;
    return moving;
}
