/*
 * Turns one second of speech into 25 packed GSM frame pairs and back, through libgsm functions
 * looked up at run time. Each codec holds two separate states, so encoding never disturbs
 * decoding. Both directions work through whole pairs in order, because a libgsm state remembers
 * which half of a pair comes next.
 */
#include "outside/sound/GsmBlock.h"

#include <gsm.h>

#include <algorithm>
#include <string>

#include "platform/LoadedLibrary.h"
#include "platform/Log.h"

namespace oku::sound {

namespace {
// The first GSM frame of a WAV #49 pair takes 32 bytes when encoded and 33 when decoded: the two share
// a byte, packed by libgsm.
constexpr size_t kFirstEncoded = 32;
constexpr size_t kFirstDecoded = 33;

// libgsm is loaded when the first codec is made: a program that handles no sound never loads it.
struct Gsm {
    decltype(&::gsm_create) create = nullptr;
    decltype(&::gsm_destroy) destroy = nullptr;
    decltype(&::gsm_option) option = nullptr;
    decltype(&::gsm_encode) encode = nullptr;
    decltype(&::gsm_decode) decode = nullptr;
    bool ready = false;
};

// The static is filled once, even with several threads calling, and a failed load is remembered
// rather than tried again. The library object is static too, so it outlives the call that filled
// the pointers.
const Gsm& LoadedGsm() {
    static const Gsm gsm = [] {
        Gsm g;
        static oku::LoadedLibrary library;
        std::string e;
        g.ready = library.Open({"libgsm.so.1"}, e) && library.Find(g.create, "gsm_create", e) &&
                  library.Find(g.destroy, "gsm_destroy", e) && library.Find(g.option, "gsm_option", e) &&
                  library.Find(g.encode, "gsm_encode", e) && library.Find(g.decode, "gsm_decode", e);
        if (!g.ready) OKU_LOG_WARN("sound", "no GSM codec: %s", e.c_str());
        return g;
    }();
    return gsm;
}

gsm MakeState() {
    const Gsm& lib = LoadedGsm();
    if (!lib.ready) return nullptr;
    gsm g = lib.create();
    if (!g) return nullptr;
    // Must be set before the first frame, or the state would use plain 33-byte frames that do not
    // fit the 65-byte pairs.
    int wav49 = 1;
    lib.option(g, GSM_OPT_WAV49, &wav49);
    return g;
}
}  // namespace

GsmCodec::GsmCodec() : m_pEncoder(MakeState()), m_pDecoder(MakeState()) {}

GsmCodec::~GsmCodec() {
    if (m_pEncoder) LoadedGsm().destroy(static_cast<gsm>(m_pEncoder));
    if (m_pDecoder) LoadedGsm().destroy(static_cast<gsm>(m_pDecoder));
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
        // gsm_encode takes a non-const buffer, so the caller's samples are copied first.
        std::copy(in, in + 160, frame);
        LoadedGsm().encode(g, frame, out);
        std::copy(in + 160, in + 320, frame);
        // For f = 1 the pair starts at byte 65 and this half at byte 97; its 33 bytes end at 130,
        // where the next pair begins.
        LoadedGsm().encode(g, frame, out + kFirstEncoded);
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
        if (LoadedGsm().decode(g, in, out) < 0 || LoadedGsm().decode(g, in + kFirstDecoded, out + 160) < 0) {
            std::fill(samples, samples + kBlockSamples, int16_t(0));
            // A fresh state expects the first half of a pair again, as the next block supplies. If
            // it cannot be made, Ready turns false and later calls give silence.
            LoadedGsm().destroy(g);
            m_pDecoder = MakeState();
            return false;
        }
    }
    return true;
}

}  // namespace oku::sound
