/*
 * Encodes synthetic pictures through the MJPEG and wavelet entry points, decodes the payloads
 * again and compares the result with the source picture or with an earlier decode. The fixture
 * opens both encoders and both decoders before a test and closes them after it, so what a channel
 * remembers lasts for one test. Calls return 1 for success and 0 for a refusal. Tests of refusals
 * fill the image with a known byte first, then check that the whole image, or at least the part
 * behind the picture, still holds it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <thread>
#include <vector>

#include "libs/codec/KorvoCodec.h"
#include "libs/codec/MjpegCodec.h"
#include "libs/codec/testing/TestPictures.h"
#include "platform/Bytes.h"

using namespace oku::testing;
using namespace oku::codec;

namespace {

// Room for a 720 x 576 picture at 3 bytes a pixel, which also covers packed output at 2 bytes a
// pixel.
constexpr uint32_t kImageCapacity = 720 * 576 * 3;

class KorvoCodecTest : public ::testing::Test {
protected:
    // A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        ASSERT_NE(MJPEG_DecoderInit(), nullptr);
        ASSERT_NE(MJPEG_EncoderInit(), nullptr);
        ASSERT_NE(WAVELET_DecoderInit(), nullptr);
        ASSERT_NE(WAVELET_EncoderInit(), nullptr);
    }
    // Two tests close a decoder themselves, so for them its destroy call runs a second time here.
    void TearDown() override {
        MJPEG_DecoderDestroy();
        MJPEG_EncoderDestroy();
        WAVELET_DecoderDestroy();
        WAVELET_EncoderDestroy();
    }

    // Encodes one picture and trims the buffer to the reported length. The check is EXPECT because
    // ASSERT can only be used in functions that return void; if length stays 0 the caller gets an
    // empty payload.
    static std::vector<uint8_t> Mjpeg(const std::vector<uint8_t>& src, int type, int w, int h,
                                      int channel = 0) {
        // The extra 1024 bytes leave small pictures room for the headers and tables, which do not
        // shrink with the picture.
        std::vector<uint8_t> payload(w * h * 3 + 1024);
        int length = 0;
        EXPECT_EQ(MJPEG_Encoder(src.data(), src.size(), reinterpret_cast<BITMAPINFOHEADER*>(payload.data()),
                                payload.size(), w, h, channel, &length, 8000, type),
                  1);
        payload.resize(length);
        return payload;
    }
    // The size of the image vector is passed on as the room for output, so a test sets the room by
    // sizing the vector. Width and height must be those of the frame, or the decode is refused.
    static int DecodeMjpeg(const std::vector<uint8_t>& payload, std::vector<uint8_t>& image, int w, int h,
                           int rgb = 0, int channel = 0) {
        return MJPEG_Decoder(payload.data(), payload.size(), image.data(), image.size(), w, h, channel, rgb);
    }
    static std::vector<uint8_t> Wavelet(const std::vector<uint8_t>& src, int format, int w, int h,
                                        int channel, int yuvType = 1) {
        std::vector<uint8_t> payload(w * h * 3);
        int length = 0;
        EXPECT_EQ(WAVELET_Encoder(reinterpret_cast<const char*>(src.data()), src.size(),
                                  reinterpret_cast<char*>(payload.data()), payload.size(), w, h, channel,
                                  &length, 80, 0, format, yuvType, 0, 0, 0, 0),
                  1);
        payload.resize(length);
        return payload;
    }
    // Width and height go in as 0: the tests rely on the decoder finding the picture size without
    // them.
    static int DecodeWavelet(const std::vector<uint8_t>& payload, std::vector<uint8_t>& image, int channel,
                             int rgb = 0) {
        return WAVELET_Decoder(reinterpret_cast<const char*>(payload.data()), payload.size(),
                               reinterpret_cast<char*>(image.data()), image.size(), 0, 0, channel, 0, rgb, 0);
    }
};

// Removes the DHT segments of a JPEG, as many MJPEG cameras send their frames.
std::vector<uint8_t> WithoutHuffmanTables(const std::vector<uint8_t>& jpeg) {
    // The two-byte start marker has no length field, so it is copied before the walk over the
    // segments begins.
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        uint8_t marker = jpeg[i + 1];
        size_t len = oku::bytes::loadBe16(&jpeg[i + 2]);
        // Entropy-coded data follows the scan header and cannot be walked by segment lengths, so
        // everything from here on is copied as it stands below.
        if (marker == 0xDA) break;
        if (marker != 0xC4) out.insert(out.end(), jpeg.begin() + i, jpeg.begin() + i + 2 + len);
        // The length counts itself but not the marker: a table segment with length 31 takes 33
        // bytes.
        i += 2 + len;
    }
    out.insert(out.end(), jpeg.begin() + i, jpeg.end());
    return out;
}

}  // namespace

TEST_F(KorvoCodecTest, MjpegRoundTripsAtBothSizes) {
    // The fourcc is the value expected in the payload header, and uyvyOut tells which byte order
    // the decoder then gives. An I420 source is marked as YUY2 and comes back packed.
    struct Case {
        int type;
        uint32_t fourcc;
        bool uyvyOut;
    } cases[] = {{MJPEG_SOURCE_YUY2, kYuy2Fourcc, false},
                 {MJPEG_SOURCE_UYVY, kUyvyFourcc, true},
                 {MJPEG_SOURCE_I420, kYuy2Fourcc, false}};
    for (auto [w, h] : {std::pair{352, 240}, std::pair{704, 576}}) {
        for (const Case& c : cases) {
            std::vector<uint8_t> src =
                c.type == MJPEG_SOURCE_I420 ? MakeI420(w, h) : MakePacked(w, h, c.type == MJPEG_SOURCE_UYVY);
            // Encoded on channel 3 and decoded on 15, the highest decoder channel: the two sides
            // need not use the same number.
            auto payload = Mjpeg(src, c.type, w, h, 3);
            ASSERT_GT(payload.size(), 40u);
            const auto hd = oku::bytes::loadRecord<BITMAPINFOHEADER>(payload.data());
            EXPECT_EQ(hd.biSize, 40u);
            EXPECT_EQ(hd.biWidth, w);
            EXPECT_EQ(hd.biHeight, h);
            EXPECT_EQ(hd.biPlanes, 1);
            EXPECT_EQ(hd.biBitCount, 24);
            EXPECT_EQ(hd.biCompression, kMjpgFourcc);
            // The image size in the header covers the JPEG data alone, without the 40 header
            // bytes.
            EXPECT_EQ(hd.biSizeImage, payload.size() - 40);
            EXPECT_EQ(hd.biClrImportant, c.fourcc);
            EXPECT_EQ(payload[40], 0xFF);
            EXPECT_EQ(payload[41], 0xD8);

            std::vector<uint8_t> image(kImageCapacity);
            ASSERT_EQ(DecodeMjpeg(payload, image, w, h, 0, 15), 1);
            // JPEG is lossy, so the luma is compared by its mean difference and not byte by byte.
            EXPECT_LT(MeanAbsDiff(LumaOfPacked(image.data(), w, h, c.uyvyOut), LumaOfSource(w, h)), 2.0);
            // The first U byte is at offset 0 in UYVY and at 1 in YUY2; the source value there is
            // 100.
            EXPECT_NEAR(image[c.uyvyOut ? 0 : 1], PictureU(0, 0, w, h), 4);

            // 24-bit output is bottom-up: the picture's first row is the buffer's last.
            ASSERT_EQ(DecodeMjpeg(payload, image, w, h, 1), 1);
            // For 352 x 240 the picture's first row starts at byte 239 * 352 * 3 = 252384.
            const uint8_t* top = image.data() + static_cast<size_t>(h - 1) * w * 3;
            // Byte 1 of a B, G, R pixel is green, which depends on Y, U and V together. With Y 40,
            // U 100 and V 150 it is about 33.9; swapped chroma would give about 52.4 and fail.
            EXPECT_NEAR(top[1],
                        PictureLuma(0, 0, w, h, {}) - 0.34414 * (PictureU(0, 0, w, h) - 128) -
                            0.71414 * (PictureV(0, 0, w, h) - 128),
                        6);
        }
    }
}

// Each channel decodes with its own decompressor: two channels on two threads at once give the
// pictures one channel gives alone.
TEST_F(KorvoCodecTest, MjpegChannelsDecodeAtTheSameTime) {
    const int w = 352, h = 240;
    const auto a = Mjpeg(MakePacked(w, h, false), MJPEG_SOURCE_YUY2, w, h);
    // The square makes the second picture differ from the first, so output that lands in the wrong
    // channel is noticed.
    const auto b = Mjpeg(MakePacked(w, h, false, {200, 90, 30}), MJPEG_SOURCE_YUY2, w, h);
    // The expected pictures are decoded one after the other on channel 0, before the second thread
    // starts.
    std::vector<uint8_t> wantA(w * h * 2), wantB(w * h * 2);
    ASSERT_EQ(DecodeMjpeg(a, wantA, w, h), 1);
    ASSERT_EQ(DecodeMjpeg(b, wantB, w, h), 1);
    auto run = [&](const std::vector<uint8_t>& payload, const std::vector<uint8_t>& want, int channel) {
        std::vector<uint8_t> image(w * h * 2);
        int same = 0;
        // Counts a round only if the decode succeeds and each byte matches.
        for (int i = 0; i < 40; ++i)
            same += DecodeMjpeg(payload, image, w, h, 0, channel) == 1 && image == want;
        return same;
    };
    int sameA = 0, sameB = 0;
    std::thread other([&] { sameB = run(b, wantB, 15); });
    sameA = run(a, wantA, 0);
    // sameB is written by the other thread and may be read only after the join.
    other.join();
    EXPECT_EQ(sameA, 40);
    EXPECT_EQ(sameB, 40);
    std::vector<uint8_t> image(w * h * 2);
    // Decoder channels run from 0 to 15, so the numbers just outside are refused.
    EXPECT_EQ(DecodeMjpeg(a, image, w, h, 0, 16), 0);
    EXPECT_EQ(DecodeMjpeg(a, image, w, h, 0, -1), 0);
}

TEST_F(KorvoCodecTest, MjpegOutputFormatFollowsTheHeader) {
    const int w = 64, h = 32;
    auto payload = Mjpeg(MakePacked(w, h, true), MJPEG_SOURCE_UYVY, w, h);
    std::vector<uint8_t> image(w * h * 2);
    for (uint32_t fourcc : {kUyvyFourcc, kYuy2Fourcc, 0u, MAKEFOURCC('A', 'B', 'C', 'D')}) {
        // Offset 36 is biClrImportant, the field that selects the packed byte order. The JPEG data
        // stays the same, so only the place of the luma bytes may change.
        oku::bytes::storeLe32(payload.data() + 36, fourcc);
        ASSERT_EQ(DecodeMjpeg(payload, image, w, h), 1);
        bool uyvy = fourcc == kUyvyFourcc;  // everything else decodes to YUY2, never to RGB
        EXPECT_LT(MeanAbsDiff(LumaOfPacked(image.data(), w, h, uyvy), LumaOfSource(w, h)), 2.0) << fourcc;
    }
}

TEST_F(KorvoCodecTest, MjpegFramesWithoutHuffmanTablesDecode) {
    const int w = 96, h = 64;
    auto payload = Mjpeg(MakePacked(w, h, false), MJPEG_SOURCE_YUY2, w, h);
    std::vector<uint8_t> jpeg(payload.begin() + 40, payload.end());
    auto bare = WithoutHuffmanTables(jpeg);
    // Makes sure that tables were really removed; otherwise the comparison below would prove
    // nothing.
    ASSERT_LT(bare.size(), jpeg.size());
    // The header is kept as it was, so its image size is now larger than the JPEG data that
    // follows, and the decode must still succeed.
    std::vector<uint8_t> stripped(payload.begin(), payload.begin() + 40);
    stripped.insert(stripped.end(), bare.begin(), bare.end());
    std::vector<uint8_t> a(w * h * 2), b(w * h * 2);
    ASSERT_EQ(DecodeMjpeg(payload, a, w, h), 1);
    ASSERT_EQ(DecodeMjpeg(stripped, b, w, h), 1);
    // Equal pictures show that the tables the decoder falls back on match those the encoder used.
    EXPECT_EQ(a, b);
}

TEST_F(KorvoCodecTest, MjpegFailuresLeaveTheImageAlone) {
    const int w = 64, h = 48;
    auto payload = Mjpeg(MakePacked(w, h, false), MJPEG_SOURCE_YUY2, w, h);
    // Big enough for both output forms, so the refusals below that pass the full size are not for
    // lack of room.
    std::vector<uint8_t> image(w * h * 3, 0x33);
    const auto untouched = image;
    EXPECT_EQ(DecodeMjpeg(payload, image, w, h, 0, -1), 0);
    EXPECT_EQ(DecodeMjpeg(payload, image, w, h, 0, 16), 0);
    EXPECT_EQ(DecodeMjpeg(payload, image, w + 2, h), 0) << "another size than the frame's";
    // One byte less than the picture needs: 6143 of 6144 packed, and 9215 of 9216 for 24-bit
    // output in the next call.
    EXPECT_EQ(MJPEG_Decoder(payload.data(), payload.size(), image.data(), w * h * 2 - 1, w, h, 0, 0), 0);
    EXPECT_EQ(MJPEG_Decoder(payload.data(), payload.size(), image.data(), w * h * 3 - 1, w, h, 0, 1), 0);
    // The 40 bytes are the header alone, with no JPEG data behind it.
    EXPECT_EQ(MJPEG_Decoder(payload.data(), 40, image.data(), image.size(), w, h, 0, 0), 0);
    EXPECT_EQ(MJPEG_Decoder(payload.data(), 60, image.data(), image.size(), w, h, 0, 0), 0) << "header cut";
    // These cuts ask for 24-bit output, which must stay unwritten even when the frame fails late.
    // The packed form is tested after the comparison with the untouched image, since it may write
    // some rows.
    for (size_t cut : {size_t{60}, payload.size() / 2, payload.size() - 2})
        EXPECT_EQ(MJPEG_Decoder(payload.data(), cut, image.data(), image.size(), w, h, 0, 1), 0) << cut;
    auto foreign = payload;
    // Byte 16 is the first of biCompression.
    foreign[16] = 'X';  // not 'MJPG'
    EXPECT_EQ(DecodeMjpeg(foreign, image, w, h), 0);
    auto garbage = payload;
    // Scatters 0xFF bytes, which start markers in a JPEG, and leaves the last two bytes alone.
    for (size_t i = 200; i < garbage.size() - 2; i += 7) garbage[i] = 0xFF;
    EXPECT_EQ(DecodeMjpeg(garbage, image, w, h, 1), 0);
    EXPECT_EQ(image, untouched);
    // Packed rows go out as they are decoded: a frame failing partway is refused and writes nothing
    // past its picture.
    for (size_t cut : {payload.size() / 2, payload.size() - 2})
        EXPECT_EQ(MJPEG_Decoder(payload.data(), cut, image.data(), image.size(), w, h, 0, 0), 0) << cut;
    EXPECT_EQ(DecodeMjpeg(garbage, image, w, h), 0);
    // The packed picture ends at byte 6144, so the remaining 3072 bytes of the buffer must be
    // unchanged.
    EXPECT_TRUE(std::equal(image.begin() + w * h * 2, image.end(), untouched.begin() + w * h * 2));

    MJPEG_DecoderDestroy();
    EXPECT_EQ(DecodeMjpeg(payload, image, w, h), 0) << "decoder closed";
}

// A bad frame of any kind must not break the frames after it, on any output form.
TEST_F(KorvoCodecTest, MjpegGoodFrameAfterABadOneDecodesOnEveryPath) {
    const int w = 96, h = 64;
    struct Path {
        int type, rgb;
    } paths[] = {{MJPEG_SOURCE_YUY2, 0}, {MJPEG_SOURCE_UYVY, 0}, {MJPEG_SOURCE_YUY2, 1}};
    for (const Path& path : paths) {
        auto good = Mjpeg(MakePacked(w, h, path.type == MJPEG_SOURCE_UYVY), path.type, w, h);
        auto cut = good;
        cut.resize(good.size() - 100);
        auto marked = good;  // markers inside the entropy-coded data
        for (size_t i = marked.size() / 2; i < marked.size() - 2; i += 7) marked[i] = 0xFF;
        // The order matters: the check below takes the first three as frames with a false size,
        // refused before any data is decoded. 65500 x 65500 is 4290250000 pixels, which still fits
        // 32 bits, but its size in bytes does not.
        const std::vector<uint8_t> bad[] = {WithFrameSize(good, w, 0), WithFrameSize(good, 65535, h),
                                            WithFrameSize(good, 65500, 65500), cut, marked};
        const size_t picture = static_cast<size_t>(w) * h * (path.rgb ? 3 : 2);
        std::vector<uint8_t> first(picture), image(picture);
        ASSERT_EQ(DecodeMjpeg(good, first, w, h, path.rgb), 1);
        for (size_t b = 0; b < std::size(bad); ++b) {
            // Filled again for each bad frame, because the good decode at the end of the previous
            // round has overwritten the image.
            std::fill(image.begin(), image.end(), 0x5C);
            EXPECT_EQ(DecodeMjpeg(bad[b], image, w, h, path.rgb), 0) << path.rgb << " " << b;
            // Refused before its data, or B, G, R rows: nothing written.
            if (path.rgb || b < 3) {
                EXPECT_EQ(std::count(image.begin(), image.end(), 0x5C), static_cast<long>(picture)) << b;
            }
            ASSERT_EQ(DecodeMjpeg(good, image, w, h, path.rgb), 1)
                << "after bad frame " << b << ", rgb " << path.rgb;
            // The image is not cleared after the bad frame, so equality also shows that the good
            // frame replaced whatever that one left.
            EXPECT_EQ(image, first) << b;
        }
    }
}

// A frame that fails partway (cut short, or markers in its second half) is refused at every size,
// writes nothing past its picture and leaves nothing that spoils the next frame.
TEST_F(KorvoCodecTest, MjpegFrameFailingPartwayIsRefusedAtEverySize) {
    for (auto [w, h] : {std::pair{352, 240}, std::pair{704, 480}}) {
        for (int type : {MJPEG_SOURCE_YUY2, MJPEG_SOURCE_UYVY}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " type " << type);
            const auto good = Mjpeg(MakePacked(w, h, type == MJPEG_SOURCE_UYVY), type, w, h);
            std::vector<std::vector<uint8_t>> bad;
            // The last cut drops only the final two bytes, where a JPEG has its end marker.
            for (size_t cut : {good.size() / 4, good.size() / 2, good.size() * 9 / 10, good.size() - 2})
                bad.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
            auto marked = good;
            for (size_t i = marked.size() * 3 / 4; i < marked.size() - 2; i += 7) marked[i] = 0xFF;
            bad.push_back(marked);
            const size_t picture = static_cast<size_t>(w) * h * 2;
            // The 4096 bytes behind the picture are a guard area. The decoder is told that it may
            // use the whole vector, so only its knowledge of the picture size keeps it out of
            // there.
            std::vector<uint8_t> first(picture + 4096), image(first.size());
            ASSERT_EQ(DecodeMjpeg(good, first, w, h), 1);
            for (size_t b = 0; b < bad.size(); ++b) {
                std::fill(image.begin(), image.end(), 0x5C);
                EXPECT_EQ(DecodeMjpeg(bad[b], image, w, h), 0) << b;
                EXPECT_EQ(std::count(image.begin() + picture, image.end(), 0x5C), 4096) << b;
                ASSERT_EQ(DecodeMjpeg(good, image, w, h), 1) << b;
                // Only the picture is compared: the guard area is 0 in the first vector and 0x5C
                // in the other.
                EXPECT_TRUE(std::equal(first.begin(), first.begin() + picture, image.begin())) << b;
            }
        }
    }
}

TEST_F(KorvoCodecTest, MjpegEncoderChecksChannelTypeAndRoom) {
    const int w = 64, h = 48;
    auto src = MakePacked(w, h, false);
    std::vector<uint8_t> payload(64 * 1024);
    auto* hdr = reinterpret_cast<BITMAPINFOHEADER*>(payload.data());
    // Starts at -1 so that the check after the first call can tell that a refusal sets the length
    // to 0.
    int length = -1;
    // The refusals are, in order, a channel past the last one, an unknown source type, a source
    // one byte short and an output buffer of 100 bytes.
    EXPECT_EQ(MJPEG_Encoder(src.data(), src.size(), hdr, payload.size(), w, h, 16, &length, 8000, 0), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(MJPEG_Encoder(src.data(), src.size(), hdr, payload.size(), w, h, 0, &length, 8000, 7), 0);
    EXPECT_EQ(MJPEG_Encoder(src.data(), src.size() - 1, hdr, payload.size(), w, h, 0, &length, 8000, 0), 0);
    EXPECT_EQ(MJPEG_Encoder(src.data(), src.size(), hdr, 100, w, h, 0, &length, 8000, 0), 0);
    // A negative value in place of 8000 is accepted, and the length shows that data follows the
    // header.
    EXPECT_EQ(MJPEG_Encoder(src.data(), src.size(), hdr, payload.size(), w, h, 0, &length, -1, 0), 1);
    EXPECT_GT(length, 40);
}

// Delta frames build on the frames before them in their channel, so each one is decoded in the
// order it was encoded. Checking every frame also shows that errors do not build up over the
// deltas.
TEST_F(KorvoCodecTest, WaveletRoundTripsKeyThenDeltasAtBothSizes) {
    for (auto [w, h] : {std::pair{352, 240}, std::pair{704, 576}}) {
        std::vector<uint8_t> image(kImageCapacity);
        for (int f = 0; f < 5; ++f) {
            // In the last round the square covers columns 136 to 183 and rows 62 to 109, so it
            // stays inside the smaller picture too.
            Square sq{40 + 24 * f, 30 + 8 * f, 48};
            // Channel 2 gets the moving picture, channel 9 a still one, interleaved.
            auto moving = Wavelet(MakePacked(w, h, true, sq), 1, w, h, 2);
            auto still = Wavelet(MakePacked(w, h, false), 0, w, h, 9, 0);
            // Byte 3 of the payload is 0xA0 for a channel's first frame, the key frame, and 0xA1
            // for the deltas after it.
            EXPECT_EQ(moving[3], f == 0 ? 0xA0 : 0xA1);
            ASSERT_EQ(DecodeWavelet(moving, image, 2), 1) << f;
            EXPECT_LT(MeanAbsDiff(LumaOfPacked(image.data(), w, h, true), LumaOfSource(w, h, sq)), 2.5)
                << w << " " << f;
            // Two channels taking turns would spoil each other's deltas if they shared a reference
            // picture.
            ASSERT_EQ(DecodeWavelet(still, image, 9), 1) << f;
            EXPECT_LT(MeanAbsDiff(LumaOfPacked(image.data(), w, h, false), LumaOfSource(w, h)), 2.5)
                << w << " " << f;
        }
    }
}

TEST_F(KorvoCodecTest, WaveletEntryFailures) {
    const int w = 64, h = 48;
    auto key = Wavelet(MakePacked(w, h, true), 1, w, h, 32);  // the encoders reach channel 32
    // Exactly one packed picture, 6144 bytes, so the 24-bit decode below, which needs 9216, has
    // too little room.
    std::vector<uint8_t> image(w * h * 2, 7);
    const auto untouched = image;
    // Encoder channels go up to 32 but decoder channels stop at 15, so 16 is refused here.
    EXPECT_EQ(DecodeWavelet(key, image, 16), 0);
    EXPECT_EQ(DecodeWavelet(key, image, -1), 0);
    EXPECT_EQ(WAVELET_Decoder(reinterpret_cast<const char*>(key.data()), key.size(),
                              reinterpret_cast<char*>(image.data()), image.size() - 1, w, h, 0, 0, 0, 0),
              0);
    EXPECT_EQ(DecodeWavelet(key, image, 0, 1), 0) << "RGB needs 3 bytes a pixel";
    EXPECT_EQ(image, untouched);
    std::vector<uint8_t> big(720 * 576 * 2);
    int length = 0;
    // Channel 33 is one past the last encoder channel.
    EXPECT_EQ(WAVELET_Encoder(reinterpret_cast<const char*>(big.data()), big.size(),
                              reinterpret_cast<char*>(image.data()), image.size(), w, h, 33, &length, 80, 0,
                              1, 1, 0, 0, 0, 0),
              0);
    EXPECT_EQ(WAVELET_Encoder(reinterpret_cast<const char*>(big.data()), big.size(),
                              reinterpret_cast<char*>(big.data()), big.size(), 722, 576, 0, &length, 80, 0, 1,
                              1, 0, 0, 0, 0),
              0)
        << "larger than 720 x 576";
    WAVELET_DecoderDestroy();
    // The key frame is whole and the buffer fits it, so the closed decoder is the reason for the
    // refusal.
    EXPECT_EQ(DecodeWavelet(key, image, 0), 0);
}

// Decoding for a small pane: the smallest DCT scale that covers the pane, the picture's content at that
// size, the full-size decode when no scale covers it, and failures that leave the image alone.
TEST_F(KorvoCodecTest, MjpegScaledDecodeCoversThePaneAtTheSmallestScale) {
    const int w = 704, h = 480;
    for (bool uyvy : {false, true}) {
        SCOPED_TRACE(uyvy);
        const auto payload =
            Mjpeg(MakePacked(w, h, uyvy), uyvy ? MJPEG_SOURCE_UYVY : MJPEG_SOURCE_YUY2, w, h);
        struct Case {
            // The scales give 352 x 240, 176 x 120 and 88 x 60. A pane of 180 x 144 is wider than
            // 176 and takes the half size, 176 x 120 fits its scale exactly, and a width of 400
            // exceeds 352 and needs the full picture.
            int minW, minH, wantW, wantH;
        } cases[] = {{180, 144, 352, 240}, {176, 120, 176, 120}, {80, 50, 88, 60}, {400, 240, 704, 480}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.minW);
            std::vector<uint8_t> image(kImageCapacity);
            int ow = 0, oh = 0;
            ASSERT_EQ(MJPEG_DecoderScaled(payload.data(), uint32_t(payload.size()), image.data(),
                                          uint32_t(image.size()), w, h, c.minW, c.minH, 2, &ow, &oh),
                      1);
            EXPECT_EQ(ow, c.wantW);
            EXPECT_EQ(oh, c.wantH);
            // The luma of the picture at that size: the source's, sampled.
            const auto luma = LumaOfPacked(image.data(), ow, oh, uyvy);
            const auto full = LumaOfSource(w, h);
            // Picks the source pixel at the matching position: at half size, column 10 reads
            // source column 20.
            std::vector<uint8_t> sampled;
            for (int y = 0; y < oh; ++y)
                for (int x = 0; x < ow; ++x)
                    sampled.push_back(full[size_t(y * h / oh) * w + size_t(x * w / ow)]);
            // A scaled decode blends neighbouring pixels while the reference picks single ones, so
            // the limit is wider than for a full-size decode.
            EXPECT_LT(MeanAbsDiff(luma, sampled), 6.0);
            EXPECT_NEAR(image[uyvy ? 0 : 1], PictureU(0, 0, w, h), 6);
        }
    }
    const auto payload = Mjpeg(MakePacked(w, h, false), MJPEG_SOURCE_YUY2, w, h);
    std::vector<uint8_t> image(kImageCapacity, 0x33);
    const auto untouched = image;
    int ow = 0, oh = 0;
    // Half of the frame is missing. Unlike the packed decode at full size, this one must not leave
    // any rows behind.
    EXPECT_EQ(MJPEG_DecoderScaled(payload.data(), uint32_t(payload.size() / 2), image.data(),
                                  uint32_t(image.size()), w, h, 180, 144, 0, &ow, &oh),
              0);
    // The pane needs the half size, 352 * 240 * 2 = 168960 bytes, and the room given is one byte
    // less.
    EXPECT_EQ(MJPEG_DecoderScaled(payload.data(), uint32_t(payload.size()), image.data(), 352 * 240 * 2 - 1,
                                  w, h, 180, 144, 0, &ow, &oh),
              0);
    // The stated width is 706 but the frame's is 704, which is refused as in the full-size decode.
    EXPECT_EQ(MJPEG_DecoderScaled(payload.data(), uint32_t(payload.size()), image.data(),
                                  uint32_t(image.size()), w + 2, h, 180, 144, 0, &ow, &oh),
              0);
    EXPECT_EQ(image, untouched);
}
