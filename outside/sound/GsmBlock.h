// One sound block: one second of 8 kHz 16-bit mono speech as 25 frames of GSM 06.10 in the WAV #49
// framing (65 bytes, two GSM frames each), 1,625 bytes in all.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oku::sound {

inline constexpr int kSampleRate = 8000;
inline constexpr int kBlockSamples = 8000;  // one second
inline constexpr size_t kBlockBytes = 1625;
inline constexpr size_t kFrameBytes = 65;  // two GSM frames of 160 samples
inline constexpr int kFrameSamples = 320;
static_assert(kBlockBytes == kFrameBytes * (kBlockSamples / kFrameSamples));

// A GSM 06.10 coder in the WAV #49 framing: one encoder state and one decoder state, each carried
// from block to block as a stream needs. Not thread-safe.
class GsmCodec {
public:
    GsmCodec();
    ~GsmCodec();
    GsmCodec(const GsmCodec&) = delete;
    GsmCodec& operator=(const GsmCodec&) = delete;

    // False when libgsm could not make its states.
    bool Ready() const { return m_pEncoder && m_pDecoder; }
    void Encode(const int16_t samples[kBlockSamples], uint8_t block[kBlockBytes]);
    // False for a block that does not decode; the samples are then silence and the decoder starts over.
    bool Decode(const uint8_t block[kBlockBytes], int16_t samples[kBlockSamples]);

private:
    void* m_pEncoder = nullptr;
    void* m_pDecoder = nullptr;
};

}  // namespace oku::sound
