/*
 * Tells what kind of payload a frame carries from a few of its first bytes, and manages the buffer
 * that holds it. The free functions read through a bounds-checked accessor and build on
 * PayloadCodecType, whose answer picks the bytes the others look at. The CFrameData methods pass
 * them the object's buffer and data length, so a caller fills the buffer after AllocBuffer and
 * then calls SetDataLength before asking for a classification.
 */
#include "libs/store/FrameData.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/Bytes.h"

namespace {

uint8_t at(const uint8_t* p, uint32_t len, uint32_t i) {
    return p && i < len ? p[i] : 0;
}

// A little-endian 32-bit field at byte i; bytes past `len` read as zero.
int32_t le32(const uint8_t* p, uint32_t len, uint32_t i) {
    uint8_t b[4] = {at(p, len, i), at(p, len, i + 1), at(p, len, i + 2), at(p, len, i + 3)};
    return oku::bytes::loadLeI32(b);
}

// A big-endian 16-bit field at byte i (the wavelet header's sizes).
int be16(const uint8_t* p, uint32_t len, uint32_t i) {
    uint8_t b[2] = {at(p, len, i), at(p, len, i + 1)};
    return oku::bytes::loadBe16(b);
}

}  // namespace

// A null payload or one shorter than four bytes reads as 0 here and so counts as CODEC_MJPEG.
int PayloadCodecType(const uint8_t* p, uint32_t len) {
    switch (at(p, len, 3)) {
        case 0xA0:
        case 0xA1:
        case 0xA2:
            return CODEC_WAVELET;
        case 0xB0:
        case 0xB6:
            return CODEC_MPEG4;
        default:
            return CODEC_MJPEG;
    }
}

// In a wavelet payload 0xA1 and 0xA2 mark dependent frames, as 0xB6 does for MPEG4. An MJPEG frame
// stands alone, so it is always a key frame, and so is an empty payload.
int PayloadIsKeyFrame(const uint8_t* p, uint32_t len) {
    uint8_t b = at(p, len, 3);
    switch (PayloadCodecType(p, len)) {
        case CODEC_WAVELET:
            return b == 0xA0 ? 1 : 0;
        case CODEC_MPEG4:
            return b == 0xB0 ? 1 : 0;
        default:
            return 1;
    }
}

// Null leaves width and height untouched. Wavelet stores the height first: bytes 4 to 7 of 01 E0
// 02 80 give height 480 and width 640. MPEG4 gives 0 by 0 and still returns 1.
int PayloadResolution(const uint8_t* p, uint32_t len, int& width, int& height) {
    if (!p) return 0;
    switch (PayloadCodecType(p, len)) {
        case CODEC_MJPEG:
            width = le32(p, len, 4);
            height = le32(p, len, 8);
            break;
        case CODEC_WAVELET:
            height = be16(p, len, 4);
            width = be16(p, len, 6);
            break;
        default:
            width = height = 0;
            break;
    }
    return 1;
}

int PayloadYuvType(const uint8_t* p, uint32_t len) {
    return at(p, len, 9) != 0 ? 1 : 0;
}

// Wavelet needs three equal leading bytes from the listed values for 1; MPEG4 needs byte 2 to be
// 1.
int PayloadCodecMethod(const uint8_t* p, uint32_t len) {
    if (!p) return -1;
    switch (PayloadCodecType(p, len)) {
        case CODEC_WAVELET: {
            uint8_t b0 = at(p, len, 0);
            bool same = b0 == at(p, len, 1) && b0 == at(p, len, 2);
            return same && (b0 == 0xA0 || b0 == 0xA2 || b0 == 0xA4 || b0 == 0xA6) ? 1 : 0;
        }
        case CODEC_MPEG4:
            return at(p, len, 2) == 1 ? 1 : 0;
        default:
            return 0;
    }
}

CFrameData::CFrameData() : m_pData(nullptr), m_Capacity(0), m_DataLength(0) {
    std::memset(m_SideBlock1, 0, sizeof m_SideBlock1);
    std::memset(m_SideBlock2, 0, sizeof m_SideBlock2);
    std::memset(m_Sound, 0, sizeof m_Sound);
}

CFrameData::~CFrameData() {
    std::free(m_pData);
}

uint8_t* CFrameData::AllocBuffer(uint8_t* buffer, uint32_t& capacity, uint32_t needed) {
    if (buffer && capacity >= needed) return buffer;
    // Sizes step up to avoid frequent reallocation: 150000 bytes get 204800, while 300000 get
    // exactly that.
    uint32_t size = needed <= 102400 ? 102400 : needed <= 204800 ? 204800 : needed;
    auto* fresh = static_cast<uint8_t*>(std::malloc(size));
    // The old buffer is freed only after this succeeds, so on failure the caller still owns it
    // with its capacity unchanged.
    if (!fresh) return nullptr;
    std::free(buffer);
    capacity = size;
    return fresh;
}

int CFrameData::AllocBuffer(uint32_t needed) {
    if (m_pData && m_Capacity >= needed) return 1;
    uint8_t* b = AllocBuffer(m_pData, m_Capacity, needed);
    if (!b) return 0;
    m_pData = b;
    // The new buffer holds no payload yet; a length kept from the old one would let classification
    // read unset bytes.
    m_DataLength = 0;
    return 1;
}

int CFrameData::GetCodecType() const {
    // Bounded by the data length, not the capacity, so bytes left from a longer earlier frame are
    // not read.
    return PayloadCodecType(m_pData, m_DataLength);
}
int CFrameData::IsKeyFrame() const {
    return PayloadIsKeyFrame(m_pData, m_DataLength);
}
int CFrameData::GetResolution(int& w, int& h) const {
    return PayloadResolution(m_pData, m_DataLength, w, h);
}
int CFrameData::GetYuvType() const {
    return PayloadYuvType(m_pData, m_DataLength);
}
int CFrameData::GetCodecMethod() const {
    return PayloadCodecMethod(m_pData, m_DataLength);
}
