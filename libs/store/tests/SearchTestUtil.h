// Recordings for the reader tests: frames written through CSave and kept, so that what the reader
// hands back can be compared byte for byte with what was written.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "libs/store/FrameData.h"
#include "libs/store/Save.h"
#include "libs/store/Search.h"
#include "libs/store/tests/StoreTestUtil.h"
#include "platform/LocalTime.h"
#include "tools/oku-store/SyntheticFrames.h"

namespace storetest {

// Payloads of each kind: the classifying bytes first, then bytes that differ from frame to frame.
inline std::vector<uint8_t> Filler(std::vector<uint8_t> head, int length, uint32_t seed) {
    std::vector<uint8_t> p(static_cast<size_t>(std::max<int>(length, static_cast<int>(head.size()))));
    // A pseudo-random block, repeated with a running count so that large payloads stay cheap to make.
    uint8_t block[4096];
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : block) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    for (size_t at = 0, n = 0; at < p.size(); at += sizeof block, ++n) {
        const size_t part = std::min(sizeof block, p.size() - at);
        std::memcpy(p.data() + at, block, part);
        p[at] = static_cast<uint8_t>(n);
    }
    std::copy(head.begin(), head.end(), p.begin());
    return p;
}
inline std::vector<uint8_t> Mjpeg(int length, uint32_t seed) {
    return Filler({40, 0, 0, 0}, length, seed);  // a BITMAPINFOHEADER's biSize first
}
inline std::vector<uint8_t> WaveletKey(int length, uint32_t seed) {
    return Filler({0xA0, 0xA0, 0xA0, 0xA0}, length, seed);
}
inline std::vector<uint8_t> WaveletDelta(int length, uint32_t seed) {
    return Filler({0xA0, 0xA0, 0xA0, 0xA1}, length, seed);
}

// One frame as written.
struct Shot {
    int camera = 0;
    SYSTEMTIME time{};
    uint8_t flags = 1;
    uint32_t version = 4;
    std::vector<uint8_t> payload;
    uint8_t side1[16] = {};
    uint8_t side2[16] = {};
    bool sound = false;
    std::array<uint8_t, kSoundBlockSize> soundBlock{};
};

inline SYSTEMTIME Plus(SYSTEMTIME t, int seconds) {
    return oku::toSystemTime(oku::fromSystemTime(t) + seconds);
}

class Recording {
public:
    void Start(uint8_t overwrite = 1, int32_t drive = -1, const char* folder = "OkuDat") {
        save.SetBaseInfo({}, folder, overwrite, 0, drive, {});
        ASSERT_EQ(save.Save_RUN(), SAVE_DONE);
    }
    // Writes a frame (and a sound block after it); side blocks and sound come from the oku-store
    // generators. A version other than the set's makes the writer begin a new set.
    void Add(int camera, const SYSTEMTIME& t, std::vector<uint8_t> payload, uint32_t version = 4,
             bool sound = false, uint8_t flags = 1) {
        Shot s;
        s.camera = camera;
        s.time = t;
        s.flags = flags;
        s.version = version;
        s.payload = std::move(payload);
        s.sound = sound;
        oku::storetool::SideBlocks(camera, t, s.side1, s.side2);
        oku::storetool::SoundBlock(camera, t, s.soundBlock.data());
        tagFrameInfo info{};
        info.time = t;
        info.nCamera = static_cast<uint8_t>(camera);
        info.nFlags = flags;
        info.nLength = static_cast<int32_t>(s.payload.size());
        ASSERT_EQ(save.SaveCurImage(&info, s.side1, s.side2, s.payload.data(), version), SAVE_DONE);
        if (sound) {
            ASSERT_EQ(save.SaveCurSound(s.soundBlock.data(), static_cast<uint8_t>(camera)), SAVE_DONE);
            s.flags |= oku::store::kSoundFlag;
        }
        shots.push_back(std::move(s));
    }
    void Stop() { ASSERT_EQ(save.Save_STP(), SAVE_DONE); }

    std::vector<const Shot*> Of(int camera) const {
        std::vector<const Shot*> out;
        for (const Shot& s : shots)
            if (s.camera == camera) out.push_back(&s);
        return out;
    }

    CSave save;
    std::vector<Shot> shots;
};

// The reader handed back exactly the frame written: descriptor, side blocks, payload and (in sound
// modes 1 and 2) the sound block.
inline void ExpectShot(const Shot& s, const tagFrameInfo& info, const CFrameData& f, uint8_t soundMode = 2) {
    EXPECT_EQ(info.nCamera, s.camera);
    EXPECT_EQ(oku::compareTime(info.time, s.time), 0) << oku::dateTimeText(info.time);
    EXPECT_EQ(info.nFlags, s.flags);
    EXPECT_EQ(info.wSound, s.sound ? 1 : 0);
    ASSERT_EQ(info.nLength, static_cast<int32_t>(s.payload.size()));
    if (soundMode != 1) {
        ASSERT_EQ(f.GetDataLength(), s.payload.size());
        EXPECT_EQ(std::memcmp(f.m_pData, s.payload.data(), s.payload.size()), 0);
    }
    if (s.version > 2) {
        EXPECT_EQ(std::memcmp(f.m_SideBlock1, s.side1, 16), 0);
        EXPECT_EQ(std::memcmp(f.m_SideBlock2, s.side2, 16), 0);
    } else {
        EXPECT_EQ(f.m_SideBlock1[0], 0);
        EXPECT_EQ(f.m_SideBlock2[0], 0);
    }
    EXPECT_EQ(f.m_SideBlock1[16], 0);
    EXPECT_EQ(f.m_SideBlock2[16], 0);
    if (s.sound && soundMode != 0) {
        EXPECT_EQ(std::memcmp(f.m_Sound, s.soundBlock.data(), kSoundBlockSize), 0);
    }
}

inline std::time_t At(const SYSTEMTIME& t) {
    return oku::fromSystemTime(t);
}

}  // namespace storetest
