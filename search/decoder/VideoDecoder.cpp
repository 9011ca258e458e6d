/*
 * Decodes one payload at a time by codec number, into the caller's buffer or the staging image,
 * and measures how far the brightness of the work image moved from a stored reference. Open has to
 * succeed before DecodeFrame accepts anything, and Prepare has to make the motion buffers or the
 * staging image before those are used. The work image is filled from outside through WorkImage;
 * PrimeReference stores its samples, and DetectMotion compares with them and replaces them.
 * Wavelet motion takes another path: it reads the planes of the channel's own decoder, so that
 * channel must have been given wavelet frames first.
 */
#include "search/decoder/VideoDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "libs/codec/MjpegCodec.h"
#include "outside/KvMpeg4/KvMpeg4.h"
#include "outside/videodec/VQADDec.h"
#include "platform/Log.h"

using oku::codec::MjpegCodec;

CVideoDecoder::CVideoDecoder() = default;

CVideoDecoder::~CVideoDecoder() {
    // The MPEG-4 decoders are known by channel number only and no member owns them, so they need
    // this explicit close. The flag skips it when Open never got as far as starting them.
    if (m_Mpeg4Open)
        for (int c = 0; c < kChannels; ++c) KvMP4_Decoder_Close(c);
}

// A channel's wavelet state (1.6 MB) is made at its first wavelet frame, not here: most sessions see
// few wavelet channels, and sixteen states would be most of the program's memory at start.
int CVideoDecoder::Open() {
    // A repeated Open keeps a work image and an MJPEG decoder that already exist, and starts the
    // MPEG-4 decoders again.
    if (!m_WorkImage && !(m_WorkImage = oku::makeZeroed<uint8_t>(kImageSize))) {
        OKU_LOG_ERROR("codec", "decoder front end: out of memory for the work image");
        return 0;
    }
    if (!m_Mjpeg) {
        m_Mjpeg.reset(new (std::nothrow) MjpegCodec);
        if (!m_Mjpeg || !m_Mjpeg->Ready()) {
            OKU_LOG_ERROR("codec", "decoder front end: the MJPEG decoder could not be made");
            // Dropping the half-made decoder keeps a null m_Mjpeg as the sign of a failed Open:
            // DecodeFrame refuses everything, and a later Open tries again.
            m_Mjpeg.reset();
            if (m_MessageSink) m_MessageSink(kStringCodecOpenFailed);
            return 0;
        }
    }
    // A channel whose MPEG-4 decoder did not open refuses its frames; KvMpeg4 logs why.
    for (int c = 0; c < kChannels; ++c) KvMP4_Decoder_Init(c, KVMP4_FORMAT_UYVY);
    m_Mpeg4Open = true;
    m_StagingWanted = 0;
    // Makes the next Prepare that wants motion allocate zeroed buffers, so no picture from before
    // this Open remains as the reference.
    m_MotionReady = 0;
    return 1;
}

int CVideoDecoder::Prepare(uint8_t motionWanted, uint8_t stagingWanted) {
    if (motionWanted && !m_MotionReady) {
        m_Counts = oku::makeZeroed<uint8_t>(kMotionBlocks);
        m_Sums = oku::makeZeroed<uint32_t>(kMotionBlocks);
        m_Reference = oku::makeZeroed<uint8_t>(kReferenceSize);
        // The ready flag stays 0 if one of the three is missing, so DetectMotion touches none of
        // them and the next Prepare makes all three anew.
        if (!m_Counts || !m_Sums || !m_Reference) return 0;
        m_MotionReady = 1;
    }
    if (stagingWanted && !m_StagingImage && !(m_StagingImage = oku::makeZeroed<uint8_t>(kImageSize))) return 0;
    m_StagingWanted = stagingWanted;
    return 1;
}

// Width and height are tested separately because the block grid is limited in each direction: 736
// x 64 is refused although it has far fewer pixels than 720 x 576.
bool CVideoDecoder::SizeOk(int width, int height) const {
    return width > 0 && height > 0 && width <= kMaxWidth && height <= kMaxHeight;
}

int CVideoDecoder::DecodeFrame(const uint8_t* input, uint32_t inputLength, uint8_t* output,
                               uint32_t outputCapacity, int* width, int* height, int channel, int codec,
                               uint8_t keepInStaging, uint8_t rgb) {
    if (!m_Mjpeg || !input || inputLength == 0 || !output || !width || !height) return 0;
    if (channel < 0 || channel >= kChannels) return 0;
    if (codec == 0) {
        // For MJPEG the size comes in from the caller, so it is checked before decoding. This path
        // needs no staging image, because the codec is asked for bottom-up rows directly, and
        // keepInStaging has no effect on it.
        if (!SizeOk(*width, *height)) return 0;
        auto form = rgb ? MjpegCodec::OUTPUT_BGR_BOTTOM_UP : MjpegCodec::OUTPUT_UYVY;
        return m_Mjpeg->DecodePayload(input, inputLength, *width, *height, form, output, outputCapacity) ? 1
                                                                                                         : 0;
    }
    if (codec != 1 && codec != 2) return 0;
    // Wavelet and MPEG-4 colour pictures are decoded top-down into staging and then flipped into
    // the output, so staging is needed even when the caller does not keep the picture there.
    if (rgb && !m_StagingImage) return 0;
    uint8_t* target = rgb ? m_StagingImage.get() : output;
    // Never more than a 720 x 576 picture, whatever room the caller has.
    uint32_t room =
        rgb ? kImageSize : std::min(outputCapacity, static_cast<uint32_t>(kMaxWidth * kMaxHeight * 2));
    // Kept in locals so that a refused wavelet or MPEG-4 frame leaves the caller's width and
    // height as they were.
    int w = 0, h = 0;
    if (codec == 1) {
        if (!m_Wavelet[channel]) m_Wavelet[channel].reset(new (std::nothrow) CVQADDec);
        if (!m_Wavelet[channel]) {
            OKU_LOG_ERROR("codec", "decoder front end: out of memory for the wavelet state of channel %d",
                          channel);
            return 0;
        }
        CVQADDec& d = *m_Wavelet[channel];
        if (!d.VQADDecDll(d.Plane(0), d.Plane(1), d.Plane(2), d.Plane(3), d.Plane(4), d.Plane(5), d.Plane(6),
                          input, inputLength, target, room, 0, rgb, 0, 2)) {
            OKU_LOG_DEBUG("codec", "wavelet frame of %u bytes refused on channel %d", inputLength, channel);
            return 0;
        }
        w = d.Width();
        h = d.Height();
    } else {
        int key = 0, used = 0;
        if (KvMP4_Decoder_Decode(channel, input, inputLength, target, room, &w, &h, &key, &used, 0,
                                 rgb ? KVMP4_FORMAT_BGR24 : KVMP4_FORMAT_UYVY) < 0)
            return 0;
        if (!SizeOk(w, h)) return 0;  // the callers' pictures and motion tables stop at 720 x 576
    }
    if (rgb && !keepInStaging) {
        // The decoder was given the room of the staging image, so the caller's capacity is checked
        // only here, before the first byte is copied. A 176 x 112 picture has rows of 528 bytes
        // and needs 59136.
        const size_t row = static_cast<size_t>(w) * 3;
        if (row * h > outputCapacity) return 0;
        for (int i = 0; i < h; ++i) std::memcpy(output + (h - 1 - i) * row, target + i * row, row);
    }
    *width = w;
    *height = h;
    return 1;
}

namespace {

// Eight samples of a block row: the Y of every second pixel of a UYVY row from `uyvy` (32 bytes), the
// count of those that changed by more than `step` against `ref` and the sum of the changes; `ref`
// takes the new samples.
inline void SampleEight(const uint8_t* uyvy, uint8_t* ref, int step, unsigned& count, unsigned& sum) {
#if defined(__SSE2__)
    // Each 32-bit lane holds U, Y, V, Y of a pixel pair. Shifting by 8 and masking leaves the
    // first Y, and the two packs narrow eight of them to bytes without saturating.
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uyvy));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uyvy + 16));
    const __m128i mask = _mm_set1_epi32(0xFF);
    const __m128i words = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(low, 8), mask),
                                          _mm_and_si128(_mm_srli_epi32(high, 8), mask));
    const __m128i y = _mm_packus_epi16(words, _mm_setzero_si128());
    const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ref));
    // One of the two saturating differences is zero, so OR gives the absolute change. Taking off
    // the step then leaves zero for 55 and 1 for 56.
    const __m128i d = _mm_or_si128(_mm_subs_epu8(y, old), _mm_subs_epu8(old, y));
    const __m128i over = _mm_subs_epu8(d, _mm_set1_epi8(static_cast<char>(step)));
    // Set bits mark samples that did not pass the step; the mask drops the eight padding lanes,
    // which would count as still.
    const int still = _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) & 0xFF;
    count += 8u - static_cast<unsigned>(__builtin_popcount(static_cast<unsigned>(still)));
    sum += static_cast<unsigned>(_mm_cvtsi128_si32(_mm_sad_epu8(y, old)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(ref), y);
#else
    for (int i = 0; i < 8; ++i) {
        const int y = uyvy[4 * i + 1];
        const int d = std::abs(y - ref[i]);
        count += d > step;
        sum += static_cast<unsigned>(d);
        ref[i] = static_cast<uint8_t>(y);
    }
#endif
}

}  // namespace

void CVideoDecoder::SampleMotion(int width, int height, bool measure) {
    const uint8_t* work = m_WorkImage.get();
    uint8_t* ref = m_Reference.get();
    // Rounded up, so a width of 360 gives 23 blocks, the last with only four samples a row.
    const int perRow = (width + 15) / 16;
    // Also the row stride of the reference, so a reference taken at one width does not line up
    // with a picture of another.
    const int samples = width / 2;
    for (int r = 0; r < height / 2; ++r) {
        const uint8_t* row = work + static_cast<size_t>(r) * 4 * width;
        // The reference keeps the samples only, row after row.
        uint8_t* refRow = ref + static_cast<size_t>(r) * samples;
        if (!measure) {
            for (int c = 0; c < samples; ++c) refRow[c] = row[4 * c + 1];
            continue;
        }
        // Eight samples of a row fall in one block: counted together, added once.
        uint8_t* counts = m_Counts.get() + static_cast<size_t>(perRow) * (r / 8);
        uint32_t* sums = m_Sums.get() + static_cast<size_t>(perRow) * (r / 8);
        for (int c0 = 0; c0 < samples; c0 += 8) {
            unsigned count = 0, sum = 0;
            if (c0 + 8 <= samples) {
                SampleEight(row + 4 * c0, refRow + c0, kMotionStep, count, sum);
            } else {
                for (int c = c0; c < samples; ++c) {
                    const int y = row[4 * c + 1];
                    const int d = std::abs(y - refRow[c]);
                    count += d > kMotionStep;
                    sum += static_cast<unsigned>(d);
                    refRow[c] = static_cast<uint8_t>(y);
                }
            }
            // A block has at most 8 x 8 samples, so its count of 64 fits a byte.
            counts[c0 / 8] = static_cast<uint8_t>(counts[c0 / 8] + count);
            sums[c0 / 8] += sum;
        }
    }
}

int CVideoDecoder::DetectMotion(uint16_t width, uint16_t height, int sensitivity, uint8_t channel,
                                uint8_t method) {
    if (!m_MotionReady || !m_WorkImage) return 0;
    // The whole table is cleared, not just the current picture's blocks, so nothing remains from a
    // larger picture.
    std::memset(m_Counts.get(), 0, kMotionBlocks);
    if (method == 1) {
        // A channel without a wavelet frame yet has no motion to count.
        if (channel >= kChannels || !m_Wavelet[channel]) return 0;
        // The work image plays no part here, and this is the one method that uses the sensitivity;
        // the others count against kMotionStep.
        CVQADDec& d = *m_Wavelet[channel];
        d.MotChkDll(d.Plane(0), d.Plane(6), height, width, m_Counts.get(), sensitivity);
        return 0;
    }
    if (method != 0 && method != 2) return method - 2;
    std::memset(m_Sums.get(), 0, kMotionBlocks * sizeof(uint32_t));
    // Checked after clearing, so a refused size leaves both tables zero.
    if (!SizeOk(width, height)) return 0;
    SampleMotion(width, height, true);
    return height / 2;
}

void CVideoDecoder::PrimeReference(uint16_t width, uint16_t height) {
    if (!m_MotionReady || !m_WorkImage || !SizeOk(width, height)) return;
    SampleMotion(width, height, false);
}
