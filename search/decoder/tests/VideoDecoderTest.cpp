/*
 * Runs the decoder front end against payloads made on the spot by the MJPEG and wavelet encoders
 * and by ffmpeg, and compares the pictures with their source or with ffmpeg's own decoding.
 * Refused frames are checked by filling the output with a known byte beforehand and counting how
 * many remain. The motion tests write brightness values straight into the work image, or decode
 * wavelet pictures with a moving square, and then read the block tables. Channel numbers matter
 * within a test, since the wavelet and MPEG-4 decoders keep state between frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <vector>

#include "libs/codec/MjpegCodec.h"
#include "libs/codec/testing/Mpeg4Clip.h"
#include "libs/codec/testing/TestPictures.h"
#include "outside/videoenc/VQADEnc.h"
#include "search/decoder/VideoDecoder.h"

using namespace oku::testing;

namespace {

// Each test gets its own decoder, encoder and output buffer, so no reference picture or channel
// state passes from one test to another. A failed Open in SetUp keeps the test body from running.
class VideoDecoderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(dec.Open(), 1); }

    // Encodes with a codec of its own, so the decoder under test sees nothing but the payload. The
    // check is an EXPECT because the ASSERT macros cannot be used in a function that returns a
    // value.
    std::vector<uint8_t> Mjpeg(int w, int h, const Square& sq = {}) {
        oku::codec::MjpegCodec codec;
        std::vector<uint8_t> payload;
        auto src = MakePacked(w, h, true, sq);
        EXPECT_EQ(oku::codec::EncodeMjpegPayload(codec, src.data(), src.size(), 1, w, h, 85, payload), 1);
        return payload;
    }
    // For MJPEG w and h must hold the frame's size on entry; for the other codecs they receive it.
    int Decode(const std::vector<uint8_t>& p, std::vector<uint8_t>& out, int& w, int& h, int channel,
               int codec, int keep, int rgb) {
        return dec.DecodeFrame(p.data(), p.size(), out.data(), out.size(), &w, &h, channel, codec, keep, rgb);
    }

    CVideoDecoder dec;
    CVQADEnc enc;
    std::vector<uint8_t> out = std::vector<uint8_t>(CVideoDecoder::kImageSize);
};

}  // namespace

TEST_F(VideoDecoderTest, MjpegToUyvyAndBottomUpRgb) {
    const int w = 352, h = 240;
    auto p = Mjpeg(w, h);
    int ww = w, hh = h;
    ASSERT_EQ(Decode(p, out, ww, hh, 0, 0, 0, 0), 1);
    EXPECT_LT(MeanAbsDiff(LumaOfPacked(out.data(), w, h, true), LumaOfSource(w, h)), 2.0);
    // Channel 15 is the highest accepted; 16 is refused further down.
    ASSERT_EQ(Decode(p, out, ww, hh, 15, 0, 0, 1), 1);
    const uint8_t* lastRow = out.data() + (h - 1) * w * 3;  // the picture's top row
    // Byte 1 of a B, G, R pixel is green, so the expected value is the usual conversion from Y, U
    // and V at the top-left pixel, with a margin for JPEG loss.
    EXPECT_NEAR(lastRow[1],
                PictureLuma(0, 0, w, h, {}) - 0.34414 * (PictureU(0, 0, w, h) - 128) -
                    0.71414 * (PictureV(0, 0, w, h) - 128),
                6);

    // One pixel short: 352 x 240 in UYVY needs 168960 bytes and this has 168958. The fill of ones
    // shows that the refusal wrote nothing.
    std::vector<uint8_t> small(w * h * 2 - 2, 1);
    EXPECT_EQ(dec.DecodeFrame(p.data(), p.size(), small.data(), small.size(), &ww, &hh, 0, 0, 0, 0), 0);
    EXPECT_EQ(std::count(small.begin(), small.end(), 1), static_cast<long>(small.size()));
    // The output has ample room for 736 x 64, so it is the width limit that has to refuse it.
    auto wide = Mjpeg(736, 64);
    int bw = 736, bh = 64;
    EXPECT_EQ(Decode(wide, out, bw, bh, 0, 0, 0, 0), 0) << "wider than 720";
    EXPECT_EQ(Decode(p, out, ww, hh, 16, 0, 0, 0), 0);
    EXPECT_EQ(Decode(p, out, ww, hh, 0, 3, 0, 0), 0) << "unknown codec";
    p.resize(p.size() / 2);
    EXPECT_EQ(Decode(p, out, ww, hh, 0, 0, 0, 0), 0) << "cut short";
}

TEST_F(VideoDecoderTest, MjpegGoodFrameAfterABadOneDecodes) {
    const int w = 176, h = 112;
    const auto good = Mjpeg(w, h);
    auto cut = good;
    cut.resize(good.size() - 64);
    // Two frames whose stated size is impossible or does not match the caller's, and one that lost
    // its last 64 bytes.
    const std::vector<uint8_t> bad[] = {WithFrameSize(good, w, 0), WithFrameSize(good, 65535, h), cut};
    for (uint8_t rgb : {0, 1}) {
        std::vector<uint8_t> first(out.size());
        int ww = w, hh = h;
        // The baseline: after each bad frame the good one must give exactly these bytes again,
        // which shows that the failure left nothing behind in the decoder.
        ASSERT_EQ(Decode(good, first, ww, hh, 0, 0, 0, rgb), 1);
        for (size_t b = 0; b < std::size(bad); ++b) {
            // Refilled for every bad frame so that writes can be detected. Only the cut UYVY frame
            // may change bytes, and at most the first 39424 (176 x 112 x 2); in the other cases
            // the whole buffer must still hold the fill.
            std::fill(out.begin(), out.end(), 0x3A);
            EXPECT_EQ(Decode(bad[b], out, ww, hh, 0, 0, 0, rgb), 0) << b;
            // A cut frame's packed rows go out up to the cut; nothing past the picture.
            const size_t kept = rgb || b < 2 ? 0 : static_cast<size_t>(w) * h * 2;
            EXPECT_EQ(std::count(out.begin() + static_cast<std::ptrdiff_t>(kept), out.end(), 0x3A),
                      static_cast<long>(out.size() - kept))
                << b;
            ASSERT_EQ(Decode(good, out, ww, hh, 0, 0, 0, rgb), 1)
                << "after bad frame " << b << ", rgb " << int{rgb};
            const size_t picture = static_cast<size_t>(w) * h * (rgb ? 3 : 2);
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + picture, first.begin())) << b;
        }
    }
}

TEST_F(VideoDecoderTest, WaveletRgbIsFlippedUnlessKeptInStaging) {
    const int w = 176, h = 112;
    std::vector<uint8_t> payload;
    CVQADEnc::Options o;
    o.yuvType = 1;
    ASSERT_EQ(enc.Encode(MakePacked(w, h, true, {0, 0, 16}).data(), w * h * 2, 1, w, h, o, payload), 1);
    int ww = 0, hh = 0;
    // This refusal comes before the channel's wavelet state is made, so the same payload can still
    // be the first frame of channel 2 below.
    EXPECT_EQ(Decode(payload, out, ww, hh, 2, 1, 0, 1), 0) << "no staging image before Prepare";
    ASSERT_EQ(dec.Prepare(0, 1), 1);
    ASSERT_EQ(Decode(payload, out, ww, hh, 2, 1, 0, 1), 1);
    EXPECT_EQ(ww, w);
    EXPECT_EQ(hh, h);
    const size_t row = w * 3;
    // The white square sits top-left in the picture: bottom-left in the output, top-left in staging.
    EXPECT_GT(out[(h - 1) * row + 1], 200);
    EXPECT_LT(out[1], 180);
    EXPECT_GT(dec.StagingImage()[1], 200);

    // With the picture kept in staging, even one changed byte in the output would be an error.
    std::fill(out.begin(), out.end(), 0x42);
    ASSERT_EQ(enc.Encode(MakePacked(w, h, true, {0, 0, 16}).data(), w * h * 2, 1, w, h, o, payload), 1);
    ASSERT_EQ(Decode(payload, out, ww, hh, 2, 1, 1, 1), 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0x42), static_cast<long>(out.size())) << "output untouched";
    EXPECT_GT(dec.StagingImage()[1], 200);

    // UYVY into the caller's buffer; another channel has no key frame yet.
    ASSERT_EQ(enc.Encode(MakePacked(w, h, true).data(), w * h * 2, 1, w, h, o, payload), 1);
    ASSERT_EQ(payload[3], 0xA1);
    ASSERT_EQ(Decode(payload, out, ww, hh, 2, 1, 0, 0), 1);
    EXPECT_LT(MeanAbsDiff(LumaOfPacked(out.data(), w, h, true), LumaOfSource(w, h)), 2.5);
    // Channel 3 has a decoder of its own that has seen none of channel 2's pictures, so the
    // payload that just decoded there is refused here.
    EXPECT_EQ(Decode(payload, out, ww, hh, 3, 1, 0, 0), 0);
}

TEST_F(VideoDecoderTest, FfmpegMpeg4ClipDecodesFrameByFrame) {
    if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    std::string dir = MakeTempDir();
    const int w = 320, h = 240;
    auto frames = SplitMpeg4(MakeFfmpegClip(dir, w, h, 8, 4));
    auto reference = FfmpegDecodeToUyvy(dir);
    // Both the frames and the reference are in memory by now; removing the directory before the
    // assertions means a failing one does not leave it behind.
    std::filesystem::remove_all(dir);
    ASSERT_EQ(frames.size(), 8u);
    // Eight UYVY pictures of 153600 bytes each, stored one after another; the loop cuts out
    // picture i by that size.
    ASSERT_EQ(reference.size(), 8u * w * h * 2);
    ASSERT_EQ(dec.Prepare(0, 1), 1);
    for (size_t i = 0; i < frames.size(); ++i) {
        int ww = 0, hh = 0;
        // All frames go to one channel in order, because a later frame may build on the pictures
        // before it.
        ASSERT_EQ(Decode(frames[i], out, ww, hh, 6, 2, 0, 0), 1) << i;
        ASSERT_EQ(ww, w);
        ASSERT_EQ(hh, h);
        std::vector<uint8_t> theirs(reference.begin() + i * w * h * 2,
                                    reference.begin() + (i + 1) * w * h * 2);
        // Compares brightness only, and leaves room for small rounding differences between two
        // decoders.
        EXPECT_LT(MeanAbsDiff(LumaOfPacked(out.data(), w, h, true), LumaOfPacked(theirs.data(), w, h, true)),
                  0.5);
    }
    // RGB: the staging picture is top-down and the output its mirror.
    int ww = 0, hh = 0;
    // Channel 7 has decoded nothing yet, so it has to start from the first frame of the clip.
    ASSERT_EQ(Decode(frames[0], out, ww, hh, 7, 2, 0, 1), 1);
    const size_t row = w * 3;
    // The first output row must equal the last staging row, which starts at byte 239 x 960 =
    // 229440.
    EXPECT_EQ(0, std::memcmp(out.data(), dec.StagingImage() + (h - 1) * row, row));
    std::vector<uint8_t> junk(500, 0x11);
    EXPECT_EQ(Decode(junk, out, ww, hh, 7, 2, 0, 0), 0);
}

TEST_F(VideoDecoderTest, MotionMeasureCountsStepsAbove55) {
    ASSERT_EQ(dec.Prepare(1, 0), 1);
    const int w = 64, h = 32;
    uint8_t* work = dec.WorkImage();
    // Y is the second byte of each two-byte pixel: x 16, y 0 is byte 33.
    auto setLuma = [&](int x, int y, uint8_t v) { work[(static_cast<size_t>(y) * w + x) * 2 + 1] = v; };
    std::fill(work, work + w * h * 2, 100);
    dec.PrimeReference(w, h);
    EXPECT_EQ(dec.DetectMotion(w, h, 20, 0, 0), h / 2);
    // Goes through the full table, although a 64 x 32 picture fills only its first eight entries.
    for (uint32_t b = 0; b < CVideoDecoder::kMotionBlocks; ++b) {
        ASSERT_EQ(dec.MotionCounts()[b], 0);
        ASSERT_EQ(dec.MotionSums()[b], 0u);
    }
    // Four blocks make a row here, so the pixel at 34, 18 lies in column 2 of row 1, which is
    // block 6. The steps test both sides of the limit in both directions: 55 is not counted and 56
    // is, while the sum takes in both.
    struct Step {
        int x, y, delta, block;
        uint8_t count;
    } steps[] = {{0, 0, 55, 0, 0}, {16, 0, 56, 1, 1}, {34, 18, -56, 4 + 2, 1}, {50, 2, -55, 3, 0}};
    for (const Step& s : steps) setLuma(s.x, s.y, static_cast<uint8_t>(100 + s.delta));
    setLuma(1, 0, 255);  // odd pixels and rows are not sampled
    setLuma(0, 1, 255);
    EXPECT_EQ(dec.DetectMotion(w, h, 20, 0, 0), h / 2);
    for (const Step& s : steps) {
        EXPECT_EQ(dec.MotionCounts()[s.block], s.count) << s.delta;
        EXPECT_EQ(dec.MotionSums()[s.block], static_cast<uint32_t>(std::abs(s.delta))) << s.delta;
    }
    // The measured picture became the reference.
    EXPECT_EQ(dec.DetectMotion(w, h, 20, 0, 2), h / 2);
    // Block 1 had a sum of 56 a moment ago; measuring the same picture again gives 0.
    EXPECT_EQ(dec.MotionSums()[1], 0u);
    // An unknown method returns its number less 2.
    EXPECT_EQ(dec.DetectMotion(w, h, 20, 0, 5), 3);
    EXPECT_EQ(dec.DetectMotion(800, h, 20, 0, 0), 0);
}

TEST_F(VideoDecoderTest, MotionRowsFollowTheSearchPagesBlockGrid) {
    ASSERT_EQ(dec.Prepare(1, 0), 1);
    const int w = 360, h = 32;  // 23 blocks a row, the last one half wide
    uint8_t* work = dec.WorkImage();
    std::fill(work, work + w * h * 2, 100);
    dec.PrimeReference(w, h);
    // Picture row 16 is sampled row 8, the first of the second block row, so the change belongs to
    // entry 23. A row length rounded down to 22 would put it in entry 22, which must stay 0.
    work[(static_cast<size_t>(16) * w + 0) * 2 + 1] = 200;  // second block row, first column
    dec.DetectMotion(w, h, 20, 0, 0);
    EXPECT_EQ(dec.MotionCounts()[23], 1);
    EXPECT_EQ(dec.MotionCounts()[22], 0);
}

TEST_F(VideoDecoderTest, WaveletMotionMarksChangedBlocksOnly) {
    ASSERT_EQ(dec.Prepare(1, 0), 1);
    const int w = 352, h = 240;
    std::vector<uint8_t> payload;
    int ww = 0, hh = 0;
    // The same picture twice, so that the channel has two pictures to compare and no difference
    // between them.
    for (Square sq : {Square{32, 32, 32}, Square{32, 32, 32}}) {
        ASSERT_EQ(enc.Encode(MakePacked(w, h, true, sq).data(), w * h * 2, 1, w, h, {}, payload), 1);
        ASSERT_EQ(Decode(payload, out, ww, hh, 5, 1, 0, 0), 1);
    }
    EXPECT_EQ(dec.DetectMotion(w, h, 20, 5, 1), 0);
    for (uint32_t b = 0; b < CVideoDecoder::kMotionBlocks; ++b) ASSERT_EQ(dec.MotionCounts()[b], 0) << b;
    // The square jumps from 32, 32 to 288, 160, so the blocks it left change as well as those it
    // enters.
    ASSERT_EQ(enc.Encode(MakePacked(w, h, true, {288, 160, 32}).data(), w * h * 2, 1, w, h, {}, payload), 1);
    ASSERT_EQ(Decode(payload, out, ww, hh, 5, 1, 0, 0), 1);
    dec.DetectMotion(w, h, 20, 5, 1);
    int moved = 0;
    // 352 x 240 gives 22 blocks a row and 15 rows. The square covers columns 2 and 3 of rows 2 and
    // 3 before the jump, and columns 18 and 19 of rows 10 and 11 after it: eight blocks together.
    for (int by = 0; by < 15; ++by)
        for (int bx = 0; bx < 22; ++bx) {
            bool expect =
                (bx >= 2 && bx <= 3 && by >= 2 && by <= 3) || (bx >= 18 && bx <= 19 && by >= 10 && by <= 11);
            EXPECT_EQ(dec.MotionCounts()[by * 22 + bx] != 0, expect) << bx << "," << by;
            moved += dec.MotionCounts()[by * 22 + bx] != 0;
        }
    EXPECT_EQ(moved, 8);
}
