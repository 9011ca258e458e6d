/*
 * Encodes one channel's frames, choosing key or delta from the picture kept in m_Work and the
 * count of frames since the last key. Encode converts the source into the second half of m_Work
 * and codes it against the first half, which then holds the new reconstruction. VQADEncDll wraps
 * it for callers with a fixed buffer.
 */
#include "outside/videoenc/VQADEnc.h"

#include <cstring>

using namespace oku::wavelet;

namespace {

// Lays Y, U and V end to end without owning the memory. For 352 x 240, U starts at 84,480 and V at
// 105,600. The largest picture, 720 x 576, takes 622,080 bytes, exactly half of m_Work, so the two
// pictures cannot overlap.
Planes PlanesAt(uint8_t* base, int width, int height) {
    Planes p;
    p.width = width;
    p.height = height;
    p.y = base;
    p.u = base + static_cast<size_t>(width) * height;
    p.v = p.u + static_cast<size_t>(ChromaWidth(width)) * ChromaHeight(height);
    return p;
}

}  // namespace

CVQADEnc::CVQADEnc() { std::memset(m_Work, 0, sizeof m_Work); }

CVQADEnc::~CVQADEnc() = default;

int CVQADEnc::Encode(const uint8_t* source, uint32_t sourceLength, int format, int width, int height,
                     const Options& o, std::vector<uint8_t>& payload) {
    payload.clear();
    const uint32_t need = SourceSize(format, width, height);
    if (!source || !ValidSize(width, height) || need == 0 || sourceLength < need) return 0;
    Planes picture = PlanesAt(m_Work, width, height);
    Planes src = PlanesAt(m_Work + kWorkSize / 2, width, height);
    SourceToPlanes(source, format, src);
    const int interval = o.keyInterval > 0 ? o.keyInterval : kDefaultKeyInterval;
    // An interval of 1 makes every frame a key frame; 30 gives one key frame and 29 deltas.
    const bool key = o.key || !m_HasPicture || width != m_Width || height != m_Height || m_SinceKey + 1 >= interval;
    EncodeFrame(key, QuantForQuality(o.quality), o.yuvType, src, picture, payload);
    m_HasPicture = true;
    m_Width = width;
    m_Height = height;
    m_SinceKey = key ? 0 : m_SinceKey + 1;
    return 1;
}

int CVQADEnc::VQADEncDll(const uint8_t* source, uint32_t sourceLength, uint8_t* work, uint8_t* payload,
                         uint32_t capacity, int* result, uint16_t height, uint16_t width, int quality,
                         int keyRequest, int format, int yuvType, int, int keyInterval, int, int, int) {
    if (result) *result = 0;
    if (work != m_Work || !payload) return 0;
    Options o;
    o.quality = quality;
    o.key = keyRequest != 0;
    o.yuvType = yuvType;
    o.keyInterval = keyInterval;
    if (!Encode(source, sourceLength, format, width, height, o, m_Out)) return 0;
    if (m_Out.size() > capacity) {
        m_HasPicture = false;  // the decoders never see this frame, so the next one must be a key frame
        return 0;
    }
    std::memcpy(payload, m_Out.data(), m_Out.size());
    if (result) *result = static_cast<int>(m_Out.size());
    return 1;
}
