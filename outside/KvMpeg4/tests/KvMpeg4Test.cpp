/*
 * Checks the channel decoder in three ways: against ffmpeg's own decoding of a generated clip, by
 * its failure codes, and in a round trip with Mpeg4Encoder. Pictures are compared by mean luma
 * difference, so small rounding differences between conversions do not matter. The decoder slots
 * belong to the process and not to the fixture, which is why TearDown closes all sixteen.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "libs/codec/testing/Mpeg4Clip.h"
#include "libs/codec/testing/TestPictures.h"
#include "libs/store/FrameData.h"
#include "outside/KvMpeg4/KvMpeg4.h"
#include "outside/KvMpeg4/Mpeg4Encoder.h"

using namespace oku::testing;

namespace {

class KvMpeg4Test : public ::testing::Test {
protected:
    void SetUp() override { dir_ = MakeTempDir(); }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        // A slot left open would outlive its test; the failure test counts on channel 0 not being
        // open when it starts.
        for (int c = 0; c < 16; ++c) KvMP4_Decoder_Close(c);
    }
    std::string dir_;
};

}  // namespace

TEST_F(KvMpeg4Test, FfmpegClipDecodesFrameByFrame) {
    if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    const int w = 352, h = 240;
    auto clip = MakeFfmpegClip(dir_, w, h, 12, 5);
    ASSERT_FALSE(clip.empty());
    auto frames = SplitMpeg4(clip);
    ASSERT_EQ(frames.size(), 12u);
    auto reference = FfmpegDecodeToUyvy(dir_);
    // A UYVY frame of 352 x 240 has 168960 bytes, so the twelve make 2027520.
    ASSERT_EQ(reference.size(), 12u * w * h * 2);

    ASSERT_EQ(KvMP4_Decoder_Init(3, KVMP4_FORMAT_UYVY), 1);
    // Much larger than the picture, so the true size has to come from width and height.
    std::vector<uint8_t> image(720 * 576 * 3);
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        // Key frames are expected at 0, 5 and 10.
        const bool key = i % 5 == 0;
        EXPECT_EQ(PayloadCodecType(f.data(), f.size()), CODEC_MPEG4);
        EXPECT_EQ(PayloadIsKeyFrame(f.data(), f.size()), key ? 1 : 0) << i;
        // isKey starts at -1, a value the decoder never stores, so a call that forgot to set it
        // would fail the check below.
        int width = 0, height = 0, isKey = -1, used = 0;
        ASSERT_EQ(KvMP4_Decoder_Decode(3, f.data(), f.size(), image.data(), image.size(), &width, &height, &isKey,
                                       &used, 0, KVMP4_FORMAT_UYVY),
                  1)
            << i;
        EXPECT_EQ(width, w);
        EXPECT_EQ(height, h);
        EXPECT_EQ(isKey, key ? 1 : 0);
        EXPECT_EQ(used, static_cast<int>(f.size()));
        std::vector<uint8_t> ours(image.begin(), image.begin() + w * h * 2);
        std::vector<uint8_t> theirs(reference.begin() + i * w * h * 2, reference.begin() + (i + 1) * w * h * 2);
        EXPECT_LT(MeanAbsDiff(LumaOfPacked(ours.data(), w, h, true), LumaOfPacked(theirs.data(), w, h, true)), 0.5)
            << i;
    }
    // 24-bit output: top-down B, G, R rows; the init format is used for an unknown one.
    ASSERT_EQ(KvMP4_Decoder_Init(4, KVMP4_FORMAT_BGR24), 1);
    int width = 0, height = 0;
    // Frame 0 is a key frame, so the fresh channel 4 can start with it. The capacity is exactly
    // the 253440 bytes BGR24 needs, the format 0 is unknown and falls back to that of Init, and
    // two result pointers are null.
    ASSERT_EQ(KvMP4_Decoder_Decode(4, frames[0].data(), frames[0].size(), image.data(), w * h * 3, &width, &height,
                                   nullptr, nullptr, 0, 0),
              1);
    EXPECT_EQ(width, w);
}

TEST_F(KvMpeg4Test, FailuresAreNegativeAndLeaveTheImageAlone) {
    oku::Mpeg4Encoder enc;
    const int w = 176, h = 112;
    ASSERT_EQ(enc.Open(w, h, {}), 1);
    std::vector<uint8_t> key;
    auto src = MakePacked(w, h, true);
    // The first picture of a new encoder is a key frame even without forceKey, so this payload
    // carries the stream headers.
    ASSERT_EQ(enc.Encode(src.data(), src.size(), 1, false, key), 1);
    // Filled with 9 so that a write by a failing call shows in the comparison at the end.
    std::vector<uint8_t> image(w * h * 2, 9);
    const auto untouched = image;
    // No Init has been made for channel 0 yet.
    EXPECT_EQ(KvMP4_Decoder_Decode(0, key.data(), key.size(), image.data(), image.size(), nullptr, nullptr, nullptr,
                                   nullptr, 0, 16),
              KVMP4_ERR_NOT_OPEN);
    EXPECT_EQ(KvMP4_Decoder_Init(16, 16), KVMP4_ERR_ARGUMENT);
    EXPECT_EQ(KvMP4_Decoder_Init(-1, 16), KVMP4_ERR_ARGUMENT);
    ASSERT_EQ(KvMP4_Decoder_Init(0, 16), 1);
    // One byte short: 39423 bytes for a picture of 176 * 112 * 2 = 39424.
    EXPECT_EQ(KvMP4_Decoder_Decode(0, key.data(), key.size(), image.data(), image.size() - 1, nullptr, nullptr,
                                   nullptr, nullptr, 0, 16),
              KVMP4_ERR_TOO_LARGE);
    // The same buffer holds the UYVY picture but not the 59136 bytes of BGR24.
    EXPECT_EQ(KvMP4_Decoder_Decode(0, key.data(), key.size(), image.data(), image.size(), nullptr, nullptr, nullptr,
                                   nullptr, 0, KVMP4_FORMAT_BGR24),
              KVMP4_ERR_TOO_LARGE);
    EXPECT_EQ(KvMP4_Decoder_Decode(0, key.data(), 0, image.data(), image.size(), nullptr, nullptr, nullptr, nullptr, 0,
                                   16),
              KVMP4_ERR_ARGUMENT);
    // Only the sign is checked, because libavcodec may refuse such bytes or just find no picture
    // in them.
    std::vector<uint8_t> junk(300, 0x5A);
    EXPECT_LT(KvMP4_Decoder_Decode(0, junk.data(), junk.size(), image.data(), image.size(), nullptr, nullptr, nullptr,
                                   nullptr, 0, 16),
              0);
    // One comparison covers all the failed decodes above.
    EXPECT_EQ(image, untouched);
    EXPECT_EQ(KvMP4_Decoder_Close(16), KVMP4_ERR_ARGUMENT);
}

TEST_F(KvMpeg4Test, EncoderPayloadsRoundTrip) {
    const int w = 352, h = 240;
    oku::Mpeg4Encoder enc;
    oku::Mpeg4Encoder::Options o;
    // Key frames fall on 0 and 4; picture 6 would be an ordinary one and becomes a key frame only
    // because it is forced.
    o.keyInterval = 4;
    o.quality = 90;
    ASSERT_EQ(enc.Open(w, h, o), 1);
    ASSERT_EQ(KvMP4_Decoder_Init(7, 16), 1);
    std::vector<uint8_t> payload, image(w * h * 2);
    for (int f = 0; f < 7; ++f) {
        // The square changes by 16 with each picture, from 20 to 116, so the frames between key
        // frames have motion to encode.
        Square sq{20 + 16 * f, 40, 40};
        const bool forced = f == 6;
        int format = f % 4;  // every source layout
        std::vector<uint8_t> src;
        if (format == 2)
            src = MakeI420(w, h, sq);
        else if (format == 3) {
            src.resize(w * h * 3);
            auto luma = LumaOfSource(w, h, sq);
            // Equal B, G and R give a grey picture whose brightness is the luma pattern.
            for (size_t i = 0; i < luma.size(); ++i) src[3 * i] = src[3 * i + 1] = src[3 * i + 2] = luma[i];
        } else
            src = MakePacked(w, h, format == 1, sq);
        // A source one byte short is refused before anything is sent to the encoder, so the extra
        // call does not shift the key interval checked below.
        EXPECT_EQ(enc.Encode(src.data(), src.size() - 1, format, false, payload), 0);
        ASSERT_EQ(enc.Encode(src.data(), src.size(), format, forced, payload), 1);
        const bool key = f % 4 == 0 || forced;
        ASSERT_GT(payload.size(), 4u);
        EXPECT_EQ(payload[0], 0);
        EXPECT_EQ(payload[1], 0);
        EXPECT_EQ(payload[2], 1);
        EXPECT_EQ(payload[3], key ? 0xB0 : 0xB6) << f;
        int width = 0, height = 0;
        ASSERT_EQ(KvMP4_Decoder_Decode(7, payload.data(), payload.size(), image.data(), image.size(), &width, &height,
                                       nullptr, nullptr, 0, 16),
                  1);
        // For BGR24 the expected values are squeezed below: 0 becomes 16 and 255 becomes 16 + 219
        // = 235.
        auto expected = LumaOfSource(w, h, sq);
        if (format == 3)  // RGB enters the encoder's YUV in studio range
            for (auto& y : expected) y = static_cast<uint8_t>(16 + y * 219 / 255);
        // The limit is wider than for the ffmpeg clip, as here the loss of the encoding itself is
        // part of the difference.
        EXPECT_LT(MeanAbsDiff(LumaOfPacked(image.data(), w, h, true), expected), 3.0) << f;
    }
    // Format 9 does not exist. The payload is source and result at once, which does no harm
    // because the format is refused before the source is read.
    EXPECT_EQ(enc.Encode(payload.data(), payload.size(), 9, false, payload), 0);
}
