/*
 * Sends generated pictures through the wavelet encoder and decoder and checks header bytes,
 * picture error, motion counts and the answer to damaged input. Most tests make a Channel, encode
 * source frames to payloads and decode them into an image buffer that the test has sized itself.
 * Both halves of a Channel keep the previous picture, so the order of calls decides which frames
 * become deltas and whether a delta can be decoded at all. The last test drives an encoder alone,
 * through its call with raw buffers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "libs/codec/testing/TestPictures.h"
#include "outside/videodec/VQADDec.h"
#include "outside/videoenc/VQADEnc.h"

using namespace oku::testing;
using namespace oku::wavelet;

namespace {

// One encoder with one decoder; their pictures stay in step only while payloads are decoded in the
// order they were encoded. Both are on the heap, as the encoder's working area alone takes
// 1,244,160 bytes inside the object.
struct Channel {
    std::unique_ptr<CVQADEnc> enc = std::make_unique<CVQADEnc>();
    std::unique_ptr<CVQADDec> dec = std::make_unique<CVQADDec>();

    std::vector<uint8_t> Encode(const std::vector<uint8_t>& src, int format, int w, int h,
                                CVQADEnc::Options o = {}) {
        std::vector<uint8_t> payload;
        // A fatal gtest check cannot be used in a function that returns a value, so a failed
        // encode is recorded here and the payload comes back empty.
        EXPECT_EQ(enc->Encode(src.data(), static_cast<uint32_t>(src.size()), format, w, h, o, payload), 1);
        return payload;
    }
    int Decode(const std::vector<uint8_t>& payload, std::vector<uint8_t>& image, int rgb = 0) {
        return Decode(payload.data(), static_cast<uint32_t>(payload.size()), image, rgb);
    }
    // Taking pointer and length lets a test pass a payload that is cut short. The decoder is
    // handed its own planes as working memory, and the image's size as the capacity it must
    // respect: two bytes a pixel, or three when rgb is 1.
    int Decode(const uint8_t* p, uint32_t len, std::vector<uint8_t>& image, int rgb = 0) {
        CVQADDec& d = *dec;
        return d.VQADDecDll(d.Plane(0), d.Plane(1), d.Plane(2), d.Plane(3), d.Plane(4), d.Plane(5), d.Plane(6), p,
                            len, image.data(), static_cast<uint32_t>(image.size()), 0, rgb, 0, 2);
    }
    int Motion(int w, int h, std::vector<uint8_t>& counts, int sensitivity = 20) {
        // The fill value is not zero, so a count the check fails to write cannot pass for "no
        // motion".
        counts.assign(CVQADDec::kMotionBlocks, 0xEE);
        return dec->MotChkDll(dec->Plane(0), dec->Plane(6), h, w, counts.data(), sensitivity);
    }
};

}  // namespace

TEST(WaveletCodec, HeaderCarriesKindSizeAndYuvType) {
    Channel ch;
    auto src = MakePacked(352, 240, false);
    CVQADEnc::Options o;
    o.yuvType = 0;
    auto key = ch.Encode(src, SOURCE_YUY2, 352, 240, o);
    auto delta = ch.Encode(src, SOURCE_YUY2, 352, 240, o);
    // The size limit is tested on the second delta. The first is coded against the key frame's
    // lossy reconstruction, so it may still carry residual although the source is the same.
    auto again = ch.Encode(src, SOURCE_YUY2, 352, 240, o);
    // Height 240 is 0x00F0 and width 352 is 0x0160, high byte first and height before width.
    const uint8_t head[] = {0xA0, 0xA0, 0xA0, 0xA0, 0x00, 0xF0, 0x01, 0x60};
    ASSERT_GE(key.size(), kPrefixSize);
    EXPECT_TRUE(std::equal(head, head + 8, key.begin()));
    EXPECT_EQ(key[9], 0);
    EXPECT_EQ(delta[3], 0xA1);
    // An unchanged picture costs one skip bit a macroblock.
    EXPECT_LE(again.size(), kPrefixSize + (22 * 15 + 7) / 8) << "first delta " << delta.size() << ", key " << key.size();
}

TEST(WaveletCodec, OutputFormsFollowYuvTypeAndRgbOption) {
    const int w = 176, h = 112;
    for (int format : {SOURCE_YUY2, SOURCE_UYVY, SOURCE_I420, SOURCE_BGR24}) {
        Channel ch;
        std::vector<uint8_t> src;
        if (format == SOURCE_I420)
            src = MakeI420(w, h);
        else if (format == SOURCE_BGR24) {
            // The BGR source: decode a UYVY picture of ours to BGR and feed it back.
            Channel tmp;
            // The intermediate picture is coded without quantisation loss, so the error measured
            // later comes from the colour conversion and the one lossy pass under test.
            CVQADEnc::Options lossless;
            lossless.quality = 100;
            auto p = tmp.Encode(MakePacked(w, h, true), SOURCE_UYVY, w, h, lossless);
            src.resize(w * h * 3);
            ASSERT_EQ(tmp.Decode(p, src, 1), 1);
        } else
            src = MakePacked(w, h, format == SOURCE_UYVY);
        for (int yuvType : {0, 1}) {
            CVQADEnc::Options o;
            o.yuvType = yuvType;
            // A forced key frame makes the second YUV type's result independent of the picture
            // left by the first.
            o.key = true;
            auto payload = ch.Encode(src, format, w, h, o);
            std::vector<uint8_t> image(w * h * 2);
            ASSERT_EQ(ch.Decode(payload, image), 1) << format;
            double err = MeanAbsDiff(LumaOfPacked(image.data(), w, h, yuvType != 0), LumaOfSource(w, h));
            EXPECT_LT(err, 3.0) << "format " << format << " yuv type " << yuvType;
            // UYVY stores U, Y, V, Y and YUY2 stores Y, U, Y, V, so U is at byte 0 or byte 1.
            int uAt = yuvType ? 0 : 1;  // U of the first pixel pair
            EXPECT_NEAR(image[uAt], PictureU(0, 0, w, h), 6);
        }
        std::vector<uint8_t> bgr(w * h * 3);
        // With default options this third frame is a delta on the two key frames' channel, so BGR
        // output is also covered for delta decoding.
        ASSERT_EQ(ch.Decode(ch.Encode(src, format, w, h), bgr, 1), 1);
        // Grey-ish gradient: the top-left pixel's green stays near its luma.
        EXPECT_NEAR(bgr[1], PictureLuma(0, 0, w, h, {}), 30);
    }
}

TEST(WaveletCodec, QualityHundredIsLossless) {
    Channel ch;
    const int w = 64, h = 48;
    auto src = MakeI420(w, h, {10, 10, 20});
    CVQADEnc::Options o;
    o.quality = 100;
    std::vector<uint8_t> bgr(w * h * 3), packed(w * h * 2);
    ASSERT_EQ(ch.Decode(ch.Encode(src, SOURCE_I420, w, h, o), packed), 1);
    // Luma must match exactly, not within a tolerance. The default YUV type is 1, hence the UYVY
    // reading of the packed image.
    EXPECT_EQ(LumaOfPacked(packed.data(), w, h, true), LumaOfSource(w, h, {10, 10, 20}));
}

TEST(WaveletCodec, OddHeightAndPartialMacroblocks) {
    Channel ch;
    // 180 x 141 needs 12 x 9 macroblocks; the last column covers only 4 pixels and the last row
    // only 13 lines. Chroma is 71 lines high, the odd line rounded up.
    const int w = 180, h = 141;
    auto src = MakePacked(w, h, true);
    std::vector<uint8_t> image(w * h * 2);
    ASSERT_EQ(ch.Decode(ch.Encode(src, SOURCE_UYVY, w, h), image), 1);
    EXPECT_LT(MeanAbsDiff(LumaOfPacked(image.data(), w, h, true), LumaOfSource(w, h)), 3.0);
}

TEST(WaveletCodec, MotionCountsOnlyWhereThePictureChanged) {
    Channel ch;
    const int w = 352, h = 240;
    std::vector<uint8_t> image(w * h * 2), counts;
    ASSERT_EQ(ch.Decode(ch.Encode(MakePacked(w, h, true, {64, 64, 32}), SOURCE_UYVY, w, h), image), 1);
    EXPECT_EQ(ch.Motion(w, h, counts), 0);  // nothing before the key frame to compare with
    ASSERT_EQ(ch.Decode(ch.Encode(MakePacked(w, h, true, {64, 64, 32}), SOURCE_UYVY, w, h), image), 1);
    // The second frame is a delta of the same source; whatever small corrections it carries must
    // not count as motion.
    EXPECT_EQ(ch.Motion(w, h, counts), 0);
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 0), static_cast<long>(counts.size()));

    // The square moves from blocks (4..5, 4..5) to (12..13, 8..9).
    ASSERT_EQ(ch.Decode(ch.Encode(MakePacked(w, h, true, {192, 128, 32}), SOURCE_UYVY, w, h), image), 1);
    EXPECT_GT(ch.Motion(w, h, counts), 0);
    const int perRow = 22;
    for (int by = 0; by < 15; ++by)
        for (int bx = 0; bx < perRow; ++bx) {
            // Both squares count: the old place changed back to background and the new place
            // changed from it.
            bool old = bx >= 4 && bx <= 5 && by >= 4 && by <= 5;
            bool now = bx >= 12 && bx <= 13 && by >= 8 && by <= 9;
            EXPECT_EQ(counts[by * perRow + bx] != 0, old || now) << bx << "," << by;
        }
    // Another size than the last picture's gives no counts.
    EXPECT_EQ(ch.Motion(176, 112, counts), 0);
    // The whole array must be zeroed even when the sizes do not match, or the caller would read
    // stale counts.
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 0), static_cast<long>(counts.size()));
}

TEST(WaveletCodec, BadInputFailsAndLeavesTheImageAlone) {
    Channel ch;
    const int w = 96, h = 64;
    auto key = ch.Encode(MakePacked(w, h, false), SOURCE_YUY2, w, h);
    // Encoded right after the key frame by the same encoder, so it applies only to that key
    // frame's picture. The decodes below rely on this pairing.
    auto delta = ch.Encode(MakePacked(w, h, false, {20, 20, 16}), SOURCE_YUY2, w, h);
    std::vector<uint8_t> image(w * h * 2, 0x5A);
    const std::vector<uint8_t> untouched = image;

    EXPECT_EQ(ch.Decode(delta, image), 0) << "delta frame before any key frame";
    // Every shorter prefix must fail, from the empty payload to one missing just its last byte.
    for (uint32_t len = 0; len < key.size(); ++len) EXPECT_EQ(ch.Decode(key.data(), len, image), 0) << len;
    std::vector<uint8_t> small(w * h * 2 - 1);
    EXPECT_EQ(ch.Decode(key, small), 0);
    std::vector<uint8_t> rgbTooSmall(w * h * 3 - 1);
    EXPECT_EQ(ch.Decode(key, rgbTooSmall, 1), 0);
    // Starting from 96 x 64, the size edits give widths 608, 209 and 97 and heights 576 and 65.
    // The odd widths break the size rule; the others need more than the image's 12,288 bytes.
    // Quantisers 0 and 64 lie just outside 1..63.
    for (auto mend : std::vector<std::pair<int, uint8_t>>{{0, 0xA1}, {3, 0xA5}, {6, 0x02}, {7, 0xD1}, {7, 0x61},
                                                          {4, 0x02}, {5, 0x41}, {8, 0}, {8, 64}}) {
        auto bad = key;  // foreign marker, unknown kind, width 721 / odd / too large, height too large, quant
        bad[mend.first] = mend.second;
        EXPECT_EQ(ch.Decode(bad, image), 0) << mend.first;
    }
    EXPECT_EQ(image, untouched);

    // A broken frame makes the channel wait for its next key frame.
    ASSERT_EQ(ch.Decode(key, image), 1);
    auto broken = delta;
    broken.resize(kPrefixSize + 2);
    // The length field says 2, which matches the two stream bytes left, so the header passes and
    // the failure has to come from the bit stream.
    broken[10] = 2, broken[11] = broken[12] = broken[13] = 0;
    broken[kPrefixSize] = 0xFF, broken[kPrefixSize + 1] = 0x00;  // coded block, then a run of zeros
    EXPECT_EQ(ch.Decode(broken, image), 0);
    // This delta is intact, but its reference picture was spoilt by the broken frame, so it is
    // refused until the key frame has been decoded again.
    EXPECT_EQ(ch.Decode(delta, image), 0);
    EXPECT_EQ(ch.Decode(key, image), 1);
    EXPECT_EQ(ch.Decode(delta, image), 1);
}

TEST(WaveletCodec, FlippedBitsNeverReadOutside) {
    Channel ch;
    const int w = 64, h = 48;
    auto key = ch.Encode(MakePacked(w, h, false, {8, 8, 16}), SOURCE_YUY2, w, h);
    // A fixed seed gives the same 300 damaged payloads on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<uint8_t> image(w * h * 2);
    for (int i = 0; i < 300; ++i) {
        auto bad = key;
        // Only bytes after the prefix are hit, so the header stays valid and the damage reaches
        // the bit-stream decoder. Three flips can never cancel out completely, even if two fall on
        // the same bit.
        for (int k = 0; k < 3; ++k) bad[kPrefixSize + rng() % (bad.size() - kPrefixSize)] ^= 1 << (rng() % 8);
        int r = ch.Decode(bad, image);
        // Either result is accepted because damaged bits may still form a decodable stream. A
        // stray access would show as a crash or a sanitizer report.
        EXPECT_TRUE(r == 0 || r == 1);
    }
}

TEST(WaveletCodec, EncoderCallChecksItsBuffers) {
    CVQADEnc enc;
    const int w = 64, h = 48;
    auto src = MakePacked(w, h, true);
    std::vector<uint8_t> payload(64);
    // Starts at -1 to prove that a failed call writes 0 itself.
    int length = -1;
    EXPECT_EQ(enc.VQADEncDll(src.data(), src.size(), enc.WorkArea(), payload.data(), payload.size(), &length, h, w, 75,
                             0, SOURCE_UYVY, 1, 0, 0, 0, 0, 0),
              0);
    EXPECT_EQ(length, 0);
    payload.resize(64 * 1024);
    EXPECT_EQ(enc.VQADEncDll(src.data(), src.size() - 1, enc.WorkArea(), payload.data(), payload.size(), &length, h,
                             w, 75, 0, SOURCE_UYVY, 1, 0, 0, 0, 0, 0),
              0);
    EXPECT_EQ(enc.VQADEncDll(src.data(), src.size(), enc.WorkArea(), payload.data(), payload.size(), &length, h, w,
                             75, 0, 9, 1, 0, 0, 0, 0, 0),
              0);
    ASSERT_EQ(enc.VQADEncDll(src.data(), src.size(), enc.WorkArea(), payload.data(), payload.size(), &length, h, w,
                             75, 0, SOURCE_UYVY, 1, 0, 0, 0, 0, 0),
              1);
    EXPECT_GT(length, static_cast<int>(kPrefixSize));
    EXPECT_EQ(payload[3], 0xA0) << "the frame after one that did not fit is a key frame";
    // The key frame before left the count at 0. With interval 3 the next two frames are deltas,
    // since 0 + 1 and 1 + 1 are below 3, and the third is a key frame, as 2 + 1 reaches it.
    ASSERT_EQ(enc.VQADEncDll(src.data(), src.size(), enc.WorkArea(), payload.data(), payload.size(), &length, h, w,
                             75, 0, SOURCE_UYVY, 1, 0, 3, 0, 0, 0),
              1);
    EXPECT_EQ(payload[3], 0xA1);
    ASSERT_EQ(enc.VQADEncDll(src.data(), src.size(), enc.WorkArea(), payload.data(), payload.size(), &length, h, w,
                             75, 0, SOURCE_UYVY, 1, 0, 3, 0, 0, 0),
              1);
    ASSERT_EQ(enc.VQADEncDll(src.data(), src.size(), enc.WorkArea(), payload.data(), payload.size(), &length, h, w,
                             75, 0, SOURCE_UYVY, 1, 0, 3, 0, 0, 0),
              1);
    EXPECT_EQ(payload[3], 0xA0) << "key interval 3";
}
