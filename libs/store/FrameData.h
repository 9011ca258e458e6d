// One frame as read from the store: payload, two side blocks and a sound block, with the payload's
// classification (codec type, key frame, picture size, YUV type, codec method) from its first bytes.
#pragma once

#include <cstdint>

#include "libs/store/StoreRecords.h"

// Payload kind told by payload byte 3.
enum CodecType : int {
    CODEC_MJPEG = 0,
    CODEC_WAVELET = 1,
    CODEC_MPEG4 = 2,
};

// Classification of a payload, usable without a CFrameData. `len` bounds every byte read; bytes past
// it read as zero.
int PayloadCodecType(const uint8_t* payload, uint32_t len);
int PayloadIsKeyFrame(const uint8_t* payload, uint32_t len);
int PayloadResolution(const uint8_t* payload, uint32_t len, int& width, int& height);  // 1 or 0
int PayloadYuvType(const uint8_t* payload, uint32_t len);
int PayloadCodecMethod(const uint8_t* payload, uint32_t len);  // -1 without payload

class CFrameData {
public:
    CFrameData();
    virtual ~CFrameData();
    CFrameData(const CFrameData&) = delete;
    CFrameData& operator=(const CFrameData&) = delete;

    uint8_t* GetDataBuff() { return m_pData; }
    uint8_t* GetSoundBuff() { return m_Sound; }

    // 1 when the buffer holds at least `needed` bytes afterwards (contents not kept on growth).
    int AllocBuffer(uint32_t needed);
    // The buffer to use for `needed` bytes: `buffer` when `capacity` suffices, else a new one (the old
    // one freed) with `capacity` updated; null when it could not be had.
    static uint8_t* AllocBuffer(uint8_t* buffer, uint32_t& capacity, uint32_t needed);

    int GetCodecType() const;
    int IsKeyFrame() const;
    int GetResolution(int& width, int& height) const;
    int GetYuvType() const;
    int GetCodecMethod() const;

    // Length of the payload last read into the buffer; classification reads no further.
    uint32_t GetDataLength() const { return m_DataLength; }
    void SetDataLength(uint32_t len) { m_DataLength = len <= m_Capacity ? len : m_Capacity; }

    // Public members, in the order the programs read them.
    uint8_t m_SideBlock1[kSideBlockSize + 1];
    uint8_t m_SideBlock2[kSideBlockSize + 1];
    uint8_t* m_pData;
    uint8_t m_Sound[kSoundBlockSize];
    uint32_t m_Capacity;

private:
    uint32_t m_DataLength;
};
