// Wavelet encoder of one channel: keeps the picture the decoders will hold, so that its delta frames
// code only what changed since, and a key frame every so many frames.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/videodec/WaveletCodec.h"

class CVQADEnc {
public:
    // One working area: the reconstructed picture, then the source turned into planes.
    static constexpr uint32_t kWorkSize = 2u * (720u * 576u + 2u * 360u * 288u);
    static constexpr int kDefaultKeyInterval = 30;

    struct Options {
        int quality = 75;     // 1..100; 100 is lossless
        bool key = false;     // force a key frame
        int yuvType = 1;      // header byte 9: decoders give UYVY for 1, YUY2 for 0
        int keyInterval = kDefaultKeyInterval;
    };

    CVQADEnc();
    virtual ~CVQADEnc();
    CVQADEnc(const CVQADEnc&) = delete;
    CVQADEnc& operator=(const CVQADEnc&) = delete;

    uint8_t* WorkArea() { return m_Work; }

    // The entry tools call: one frame of `format` (oku::wavelet::SourceFormat) in, one payload out.
    // 1, or 0 for a bad size, format or source length.
    int Encode(const uint8_t* source, uint32_t sourceLength, int format, int width, int height,
               const Options& options, std::vector<uint8_t>& payload);

    // The recorders' form of the call: `work` is WorkArea(); the payload goes into `payload` of
    // `capacity` bytes and its length into *result (0 on failure). quality 1..100, keyRequest non-zero
    // forces a key frame, format an oku::wavelet::SourceFormat, yuvType the header's YUV type,
    // keyInterval 0 for the default; channel and the last three are not used. Returns 1 or 0.
    int VQADEncDll(const uint8_t* source, uint32_t sourceLength, uint8_t* work, uint8_t* payload,
                   uint32_t capacity, int* result, uint16_t height, uint16_t width, int quality, int keyRequest,
                   int format, int yuvType, int channel, int keyInterval, int h, int i, int j);

private:
    uint8_t m_Work[kWorkSize];
    std::vector<uint8_t> m_Out;
    bool m_HasPicture = false;
    int m_Width = 0;
    int m_Height = 0;
    int m_SinceKey = 0;
};
