// Decoder front end of the search program: turns one recorded payload (MJPEG, wavelet or MPEG-4, told
// by the caller as codec 0, 1 or 2) into a UYVY or 24-bit picture, keeps one wavelet and one MPEG-4
// decoder per camera channel, and measures block motion between pictures for the motion search.
// Everything is allocated at Open and Prepare, at the largest picture size (720 x 576); decoding
// allocates nothing. No lock: its callers run one decode or measure at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ZeroedBuffer.h"

class CVQADDec;
namespace oku::codec {
class MjpegCodec;
}

class CVideoDecoder {
public:
    static constexpr int kChannels = 16;
    static constexpr int kMaxWidth = 720;
    static constexpr int kMaxHeight = 576;
    static constexpr uint32_t kImageSize = kMaxWidth * kMaxHeight * 3;  // work and staging images
    static constexpr uint32_t kMotionBlocks = 45 * 36;                  // 16 x 16 blocks of 720 x 576
    static constexpr uint32_t kReferenceSize = kMaxWidth * kMaxHeight;
    static constexpr int kMotionStep = 55;  // a sample changed by more than this counts
    static constexpr int kStringCodecOpenFailed = 22;  // "MJPEG Codec open failed."

    CVideoDecoder();
    virtual ~CVideoDecoder();
    CVideoDecoder(const CVideoDecoder&) = delete;
    CVideoDecoder& operator=(const CVideoDecoder&) = delete;

    // Where a failure of Open shows its message (by skin string number); the window sets it.
    void SetMessageSink(std::function<void(int stringId)> sink) { m_MessageSink = std::move(sink); }

    // The wavelet decoders, the work image, the MJPEG decompressor and the MPEG-4 decoders of all
    // channels. 1 when ready, 0 on failure (what was made stays for the destructor).
    int Open();
    // Makes the motion buffers (reference zeroed) and the staging image when asked and missing; 1, or 0
    // when memory runs out.
    int Prepare(uint8_t motionWanted, uint8_t stagingWanted);

    // Decodes `input` into `output` (`outputCapacity` bytes): UYVY, or with `rgb` bottom-up B, G, R
    // rows. MJPEG takes *width and *height as the frame's size; wavelet and MPEG-4 give the size back
    // through them. With `rgb` and `keepInStaging`, a wavelet or MPEG-4 picture stays top-down in the
    // staging image and `output` is not touched. Returns 1, or 0 for a payload that did not decode
    // (corrupt, larger than 720 x 576 or than its buffer, a delta frame without its key frame, RGB
    // without a staging image), a channel outside 0 to 15 or an unknown codec; `output` is then
    // untouched.
    int DecodeFrame(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t outputCapacity, int* width,
                    int* height, int channel, int codec, uint8_t keepInStaging, uint8_t rgb);

    // Motion of the work image (UYVY) against the reference. Method 0 or 2: per 16 x 16 block the
    // count of sampled pixels (every second pixel of every second row) whose luminance changed by more
    // than 55 and the sum of the changes; the picture becomes the reference; returns height / 2.
    // Method 1: the channel's wavelet decoder marks the blocks that moved between its last two
    // pictures; returns 0. Other methods return method - 2 with all counts zero.
    int DetectMotion(uint16_t width, uint16_t height, int sensitivity, uint8_t channel, uint8_t method);
    // Makes the work image the reference of the next DetectMotion.
    void PrimeReference(uint16_t width, uint16_t height);

    uint8_t* WorkImage() { return m_WorkImage.get(); }
    uint8_t* StagingImage() { return m_StagingImage.get(); }
    const uint8_t* MotionCounts() const { return m_Counts.get(); }
    const uint32_t* MotionSums() const { return m_Sums.get(); }
    uint8_t StagingWanted() const { return m_StagingWanted; }

private:
    bool SizeOk(int width, int height) const;
    void SampleMotion(int width, int height, bool measure);

    std::array<std::unique_ptr<CVQADDec>, kChannels> m_Wavelet;
    // Zeroed buffers: no time and no memory before they are used.
    oku::ZeroedBuffer<uint8_t> m_WorkImage;
    oku::ZeroedBuffer<uint8_t> m_StagingImage;
    oku::ZeroedBuffer<uint8_t> m_Counts;
    oku::ZeroedBuffer<uint32_t> m_Sums;
    oku::ZeroedBuffer<uint8_t> m_Reference;
    std::unique_ptr<oku::codec::MjpegCodec> m_Mjpeg;
    std::function<void(int)> m_MessageSink;
    bool m_Mpeg4Open = false;
    uint8_t m_StagingWanted = 0;
    uint8_t m_MotionReady = 0;
};
