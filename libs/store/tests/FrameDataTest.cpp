/*
 * Checks how CFrameData sizes its buffer and what it reads out of a payload's leading bytes: codec
 * type, key frame, resolution, YUV type and method. Payloads are built by hand, copied into the
 * buffer and given a length, since the readers work on that length. The free functions are also
 * tried on a payload too short for its fields.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "libs/store/FrameData.h"
#include "platform/Win32Types.h"

TEST(FrameData, BufferGrowsInStepsAndKeepsItsLargestSize) {
    CFrameData f;
    EXPECT_EQ(f.GetDataBuff(), nullptr);
    int w = -1, h = -1;
    EXPECT_EQ(f.GetResolution(w, h), 0);
    EXPECT_EQ(f.GetCodecMethod(), -1);
    struct Step {
        // 50000 is raised to 102400 and 150000 to 204800, 300000 is taken as it is, and 1000
        // leaves the larger buffer in place.
        uint32_t needed, capacity;
    } steps[] = {{50000, 102400}, {150000, 204800}, {300000, 300000}, {1000, 300000}};
    for (auto s : steps) {
        ASSERT_EQ(f.AllocBuffer(s.needed), 1);
        EXPECT_EQ(f.m_Capacity, s.capacity) << s.needed;
    }
    uint32_t cap = 0;
    uint8_t* b = CFrameData::AllocBuffer(nullptr, cap, 10);
    EXPECT_EQ(cap, 102400u);
    EXPECT_EQ(CFrameData::AllocBuffer(b, cap, 102400), b);
    // A request equal to the capacity returns the same block, but one byte more may move it, so
    // the returned pointer is freed and not b.
    std::free(CFrameData::AllocBuffer(b, cap, 102401));
}

TEST(FrameData, ClassifiesPayloadsByTheirFirstBytes) {
    struct Case {
        std::vector<uint8_t> bytes;
        int type, key, width, height, yuv, method;
    };
    BITMAPINFOHEADER bih{40, 704, 576, 1, 24, MAKEFOURCC('M', 'J', 'P', 'G'), 0, 0, 0, 0, 0};
    std::vector<uint8_t> mjpeg(sizeof bih + 4);
    std::memcpy(mjpeg.data(), &bih, sizeof bih);
    // In the rows of type 1, bytes 4-5 hold the height and 6-7 the width, high byte first: 0x00F0
    // is 240 and 0x0160 is 352. In the last row the height 576 is 0x0240, so byte 9 is 2, and the
    // expected YUV type is 1.
    Case cases[] = {
        {{0xA0, 0xA0, 0xA0, 0xA0, 0x00, 0xF0, 0x01, 0x60, 0x00, 0x01}, 1, 1, 352, 240, 1, 1},
        {{0xA0, 0xA1, 0xA0, 0xA0, 0x00, 0xF0, 0x01, 0x60, 0x00, 0x01}, 1, 1, 352, 240, 1, 0},
        {{0xA2, 0xA2, 0xA2, 0xA2, 0x02, 0x40, 0x02, 0xC0, 0x00, 0x00}, 1, 0, 704, 576, 0, 1},
        {{0x00, 0x00, 0x01, 0xB6, 0, 0, 0, 0, 0, 0}, 2, 0, 0, 0, 0, 1},
        {{0x00, 0x00, 0x01, 0xB0, 0, 0, 0, 0, 0, 0}, 2, 1, 0, 0, 0, 1},
        {mjpeg, 0, 1, 704, 576, 1, 0},  // byte 9 is biHeight's second byte
    };
    for (auto& c : cases) {
        CFrameData f;
        ASSERT_EQ(f.AllocBuffer(static_cast<uint32_t>(c.bytes.size())), 1);
        std::memcpy(f.GetDataBuff(), c.bytes.data(), c.bytes.size());
        f.SetDataLength(static_cast<uint32_t>(c.bytes.size()));
        int w = 0, h = 0;
        EXPECT_EQ(f.GetCodecType(), c.type);
        EXPECT_EQ(f.IsKeyFrame(), c.key);
        EXPECT_EQ(f.GetResolution(w, h), 1);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(f.GetYuvType(), c.yuv);
        EXPECT_EQ(f.GetCodecMethod(), c.method);
    }
    // A short payload reads no further than its length.
    uint8_t shortWavelet[4] = {0xA0, 0xA0, 0xA0, 0xA0};
    int w = 7, h = 7;
    EXPECT_EQ(PayloadResolution(shortWavelet, 4, w, h), 1);
    // The width would lie in bytes 6-7, past the length of 4, so it becomes 0 and does not keep
    // the 7 it came in with.
    EXPECT_EQ(w, 0);
    EXPECT_EQ(PayloadYuvType(shortWavelet, 4), 0);
}
