// Wavelet decoder of one channel. The object carries its seven working planes itself (the callers
// hand them back on every call, as the recorders' decoder takes them); the state between frames is the
// previous picture and its luminance samples for the motion check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "outside/videodec/WaveletCodec.h"

class CVQADDec {
public:
    // Sizes of the seven working planes, in the order the callers pass them.
    static constexpr uint32_t kPlaneSizes[7] = {414720, 101376, 101376, 405504, 101376, 101376, 405504};
    static constexpr int kPlaneCount = 7;
    // Motion counts cover 16 x 16 blocks of a picture of at most 720 x 576.
    static constexpr uint32_t kMotionBlocks = 45 * 36;

    CVQADDec();
    virtual ~CVQADDec();
    CVQADDec(const CVQADDec&) = delete;
    CVQADDec& operator=(const CVQADDec&) = delete;

    uint8_t* Plane(int i);

    // Decodes one frame into `image`: packed YUV (YUY2 for YUV type 0, UYVY otherwise) with `option2`
    // zero, top-down B, G, R rows with `option2` non-zero. Returns 1, or 0 when the payload is not a
    // frame of ours, is cut short or corrupt, does not fit `capacity`, or is a delta frame without its
    // key frame; `image` is then untouched and the channel waits for its next key frame. The planes
    // must be this object's own (Plane(0..6)). option1, option3 and mode are not used.
    int VQADDecDll(uint8_t* p0, uint8_t* p1, uint8_t* p2, uint8_t* p3, uint8_t* p4, uint8_t* p5, uint8_t* p6,
                   const uint8_t* payload, uint32_t length, uint8_t* image, uint32_t capacity, int option1,
                   int option2, int option3, int mode);

    // Per 16 x 16 block (index (width + 15) / 16 x row + column), how many luminance samples (every
    // second pixel of every second row) moved by more than 10 + sensitivity between the last two
    // pictures; `counts` holds kMotionBlocks bytes. `current` is plane 0, `previous` plane 6. Returns the
    // number of blocks with motion; 0 with all counts zero when the size is not the last picture's.
    int MotChkDll(const uint8_t* current, const uint8_t* previous, int height, int width, uint8_t* counts,
                  int sensitivity);

    // Size of the last decoded picture; 0 x 0 while the channel waits for a key frame.
    int Width() const { return m_Valid ? m_Width : 0; }
    int Height() const { return m_Valid ? m_Height : 0; }

private:
    static constexpr size_t kAreaSize = 414720 + 101376 * 4 + 405504 * 2;
    oku::wavelet::Planes PictureIn(uint8_t* luma, uint8_t* chroma, int width, int height) const;

    uint8_t m_Area[kAreaSize];
    bool m_Valid = false;
    int m_Width = 0;
    int m_Height = 0;
};
