#include "outside/sound/GsmBlock.h"

#include <gsm.h>

#include <algorithm>

namespace oku::sound {

namespace {
// The first GSM frame of a WAV #49 pair takes 32 bytes when encoded and 33 when decoded: the two share
// a byte, packed by libgsm.
constexpr size_t kFirstEncoded = 32;
constexpr size_t kFirstDecoded = 33;

gsm MakeState() {
    gsm g = gsm_create();
    if (!g) return nullptr;
    int wav49 = 1;
    gsm_option(g, GSM_OPT_WAV49, &wav49);
    return g;
}
}  // namespace

GsmCodec::GsmCodec() : m_pEncoder(MakeState()), m_pDecoder(MakeState()) {}

GsmCodec::~GsmCodec() {
    if (m_pEncoder) gsm_destroy(static_cast<gsm>(m_pEncoder));
    if (m_pDecoder) gsm_destroy(static_cast<gsm>(m_pDecoder));
}

void GsmCodec::Encode(const int16_t samples[kBlockSamples], uint8_t block[kBlockBytes]) {
    auto* g = static_cast<gsm>(m_pEncoder);
    if (!g) {
        std::fill(block, block + kBlockBytes, uint8_t(0));
        return;
    }
    gsm_signal frame[160];
    for (int f = 0; f < kBlockSamples / kFrameSamples; ++f) {
        uint8_t* out = block + size_t(f) * kFrameBytes;
        const int16_t* in = samples + f * kFrameSamples;
        std::copy(in, in + 160, frame);
        gsm_encode(g, frame, out);
        std::copy(in + 160, in + 320, frame);
        gsm_encode(g, frame, out + kFirstEncoded);
    }
}

bool GsmCodec::Decode(const uint8_t block[kBlockBytes], int16_t samples[kBlockSamples]) {
    auto* g = static_cast<gsm>(m_pDecoder);
    if (!g) {
        std::fill(samples, samples + kBlockSamples, int16_t(0));
        return false;
    }
    for (int f = 0; f < kBlockSamples / kFrameSamples; ++f) {
        // libgsm does not write through its input; its interface is not const.
        auto* in = const_cast<gsm_byte*>(block + size_t(f) * kFrameBytes);
        gsm_signal* out = samples + f * kFrameSamples;
        if (gsm_decode(g, in, out) < 0 || gsm_decode(g, in + kFirstDecoded, out + 160) < 0) {
            std::fill(samples, samples + kBlockSamples, int16_t(0));
            gsm_destroy(g);
            m_pDecoder = MakeState();
            return false;
        }
    }
    return true;
}

}  // namespace oku::sound
