// The live view's decoding pipeline: the newest frame of a pane wins, memory stays flat however fast
// frames come, wavelet streams stay in order, a new view forgets the old one, the window is told once.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "DispatchTesting.h"
#include "client/core/LiveFrames.h"
#include "client/core/LivePipeline.h"
#include "libs/codec/KorvoCodec.h"
#include "libs/codec/testing/TestPictures.h"
#include "platform/testing/WaitFor.h"

using namespace oku::client;
using dispatchtest::MjpegPayload;

namespace {

struct Decoders {
    Decoders() {
        MJPEG_DecoderInit();
        WAVELET_DecoderInit();
        WAVELET_EncoderInit();
    }
    ~Decoders() {
        MJPEG_DecoderDestroy();
        WAVELET_DecoderDestroy();
        WAVELET_EncoderDestroy();
    }
};

LiveFrameJob Job(int pane, const std::vector<uint8_t>& data, int w = 352, int h = 240,
                 uint8_t codec = kCodecMjpeg) {
    return LiveFrameJob{pane, codec, w, h, data, true, false};
}

// Wavelet frames of one stream: a key frame every `keyEvery` frames.
std::vector<std::vector<uint8_t>> WaveletStream(int frames, int keyEvery) {
    std::vector<std::vector<uint8_t>> out;
    for (int f = 0; f < frames; ++f) {
        const auto source = oku::testing::MakePacked(352, 240, false, {10 * f, 20, 40});
        std::vector<uint8_t> payload(352 * 240 * 3);
        int length = 0;
        WAVELET_Encoder(reinterpret_cast<const char*>(source.data()), uint32_t(source.size()),
                        reinterpret_cast<char*>(payload.data()), uint32_t(payload.size()), 352, 240, 1,
                        &length, 80, f % keyEvery == 0 ? 1 : 0, 0, 0, 0, 0, 0, 0);
        payload.resize(size_t(length));
        out.push_back(std::move(payload));
    }
    return out;
}

}  // namespace

// Frames that come faster than they are decoded replace each other: one decode, the newest picture.
TEST(LivePipeline, TheNewestFrameOfAPaneWins) {
    Decoders d;
    int told = 0;
    LivePipeline p({0, 8, [](std::span<const uint8_t> f) { return uint64_t(f.size()); }}, [&] { ++told; });
    const auto dark = MjpegPayload(352, 240, 0), light = MjpegPayload(352, 240, 200);
    for (int i = 0; i < 4; ++i) p.Submit(Job(3, dark));
    p.Submit(Job(3, light));
    p.Submit(Job(16, light));  // no such pane
    EXPECT_EQ(p.RunPending(), 1u);
    EXPECT_EQ(told, 1);
    const auto stats = p.GetStats();
    EXPECT_EQ(stats.submitted, 5u);
    EXPECT_EQ(stats.superseded, 4u);
    EXPECT_EQ(stats.decoded, 1u);
    auto pictures = p.TakePictures();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0]->pane, 3);
    EXPECT_EQ(pictures[0]->stamp, light.size());
    EXPECT_EQ(pictures[0]->pixels.size(), 352u * 240 * 2);
    EXPECT_TRUE(p.TakePictures().empty());

    // Pictures the window has not taken are replaced too; the window is told once until it takes.
    p.Submit(Job(3, dark));
    p.RunPending();
    p.Submit(Job(3, light));
    p.RunPending();
    EXPECT_EQ(told, 2);
    EXPECT_EQ(p.GetStats().replaced, 1u);
    EXPECT_EQ(p.TakePictures().size(), 1u);

    // A frame the decoder refuses is counted and gives no picture.
    p.Submit(Job(4, std::vector<uint8_t>(dark.begin(), dark.begin() + 300)));
    p.Submit(Job(5, dark, 720, 600));  // larger than the decoder's buffer
    p.RunPending();
    EXPECT_EQ(p.GetStats().failed, 2u);
    EXPECT_TRUE(p.TakePictures().empty());
}

// A wavelet stream is decoded in order; when more frames wait than allowed they go, and the pane waits
// for the next key frame. A new view (Clear) drops what waits and what is being decoded.
TEST(LivePipeline, WaveletStreamsStayInOrderAndRestartAtKeyFrames) {
    Decoders d;
    LivePipeline p({0, 4, {}}, [] {});
    const auto stream = WaveletStream(12, 6);
    for (int f = 0; f < 3; ++f) p.Submit(Job(1, stream[size_t(f)], 352, 240, kCodecWavelet));
    EXPECT_EQ(p.RunPending(), 3u);
    EXPECT_EQ(p.GetStats().decoded, 3u);
    EXPECT_EQ(p.GetStats().failed, 0u);
    EXPECT_EQ(p.TakePictures().size(), 1u);
    // Frames 3-5 and more than the queue holds: all go, and so do deltas until key frame 6.
    for (int f = 3; f < 6; ++f) p.Submit(Job(1, stream[size_t(f)], 352, 240, kCodecWavelet));
    p.Submit(Job(1, stream[4], 352, 240, kCodecWavelet));
    p.Submit(Job(1, stream[5], 352, 240, kCodecWavelet));
    EXPECT_EQ(p.GetStats().waveletDropped, 5u);
    EXPECT_EQ(p.RunPending(), 0u);
    for (int f = 6; f < 9; ++f) p.Submit(Job(1, stream[size_t(f)], 352, 240, kCodecWavelet));
    EXPECT_EQ(p.RunPending(), 3u);
    EXPECT_EQ(p.GetStats().failed, 0u);
    EXPECT_EQ(p.TakePictures().size(), 1u);

    p.Submit(Job(2, MjpegPayload(352, 240)));
    p.Submit(Job(1, stream[9], 352, 240, kCodecWavelet));
    p.Clear();
    EXPECT_EQ(p.RunPending(), 0u);
    EXPECT_TRUE(p.TakePictures().empty());
    p.Submit(Job(1, stream[10], 352, 240, kCodecWavelet));  // a delta: the stream waits for a key frame
    EXPECT_EQ(p.RunPending(), 0u);
}

// With workers decoding and sixteen panes flooded with frames nobody looks at, the pipeline holds a
// bounded number of buffers; the window then takes one picture per pane.
TEST(LivePipeline, MemoryStaysFlatUnderAFlood) {
    Decoders d;
    std::atomic<int> told{0};
    LivePipeline p({2, 8, {}}, [&] { ++told; });
    p.Start();
    const auto frame = MjpegPayload(352, 240);
    size_t most = 0;
    for (int round = 0; round < 60; ++round) {
        for (int pane = 0; pane < LivePipeline::kPanes; ++pane) p.Submit(Job(pane, frame));
        most = std::max(most, p.BuffersHeld());
    }
    EXPECT_LE(most, size_t(LivePipeline::kPanes) * 4);
    ASSERT_TRUE(oku::testing::waitFor(
        [&] {
            const auto s = p.GetStats();
            return s.decoded + s.superseded + s.failed == s.submitted;
        },
        60000));
    EXPECT_GE(told.load(), 1);
    EXPECT_EQ(p.TakePictures().size(), size_t(LivePipeline::kPanes));
    EXPECT_LE(p.BuffersHeld(), size_t(LivePipeline::kPanes) * 3);
    EXPECT_EQ(p.GetStats().failed, 0u);
    p.Stop();
    p.Submit(Job(0, frame));  // stopped: refused
    EXPECT_EQ(p.BuffersHeld(), 0u);
}

// Frames that came before the workers started are decoded once they start; after Stop and Start again
// the workers decode what comes next.
TEST(LivePipeline, WorkersTakeWhatWaitedAtTheStartAndStartAgainAfterAStop) {
    Decoders d;
    std::atomic<int> told{0};
    LivePipeline p({2, 8, {}}, [&] { ++told; });
    const auto frame = MjpegPayload(352, 240);
    for (int pane = 0; pane < 4; ++pane) p.Submit(Job(pane, frame));
    EXPECT_EQ(p.GetStats().decoded, 0u);
    auto decoded = [&](uint64_t n) {
        return oku::testing::waitFor([&] { return p.GetStats().decoded == n; }, 60000);
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        p.Start();
        if (round == 1) p.Submit(Job(5, frame));
        ASSERT_TRUE(decoded(round == 0 ? 4 : 5));
        ASSERT_TRUE(oku::testing::waitFor([&] { return told.load() == round + 1; }, 60000));
        const auto pictures = p.TakePictures();
        ASSERT_EQ(pictures.size(), round == 0 ? 4u : 1u);
        if (round == 1) {
            EXPECT_EQ(pictures[0]->pane, 5);
        }
        p.Stop();
        EXPECT_EQ(p.BuffersHeld(), 0u);
    }
}

// A picture is made at the size its pane is shown at, when that is smaller than the frame: the same
// picture the full frame gives, sampled.
TEST(LivePipeline, PicturesAreMadeAtTheSizeTheirPanesShow) {
    Decoders d;
    LivePipeline p({0, 8, {}}, [] {});
    const auto frame = MjpegPayload(704, 480, 100);
    p.Submit(Job(0, frame, 704, 480));
    p.SetPaneSize(1, 176, 141);
    p.Submit(Job(1, frame, 704, 480));
    p.SetPaneSize(2, 1024, 768);  // larger than the frame: the frame's size
    p.Submit(Job(2, frame, 704, 480));
    p.RunPending();
    const auto pictures = p.TakePictures();
    ASSERT_EQ(pictures.size(), 3u);
    const LivePicture &full = *pictures[0], &small = *pictures[1];
    EXPECT_EQ(full.width, 704);
    EXPECT_EQ(small.width, 176);  // even
    EXPECT_EQ(small.height, 141);
    EXPECT_EQ(small.frameWidth, 704);
    EXPECT_EQ(pictures[2]->width, 704);
    EXPECT_EQ(pictures[2]->height, 480);
    auto pixel = [](const LivePicture& l, int x, int y) {
        return uint16_t(l.pixels[(size_t(y) * size_t(l.width) + size_t(x)) * 2] |
                        l.pixels[(size_t(y) * size_t(l.width) + size_t(x)) * 2 + 1] << 8);
    };
    // The small pane's frame was decoded at half size (libjpeg's scaled inverse DCT averages what the
    // full decode samples): each colour of a picture pixel is within 2 of its source pixel's.
    auto channels = [](uint16_t v) { return std::array<int, 3>{v >> 10 & 31, v >> 5 & 31, v & 31}; };
    for (auto [x, y] : {std::pair{0, 0}, {40, 30}, {100, 70}, {175, 140}}) {
        const int sx = x * 704 / 176, sy = y * 480 / 141;
        const auto a = channels(pixel(small, x, y)), b = channels(pixel(full, sx, sy));
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[size_t(c)], b[size_t(c)], 2) << x << "," << y << " colour " << c;
    }
}

// Frames the motion preview wants hand their decoded picture to it, whether the live view draws them
// or not; others do not.
TEST(LivePipeline, MotionFramesReachThePreviewWithTheirDecodedPicture) {
    Decoders d;
    std::vector<std::pair<int, int>> seen;  // pane, width
    size_t bytes = 0;
    LivePipeline::Settings s{0, 8, {}, {}};
    s.motion = [&](int pane, const uint8_t*, size_t size, int width, int height, bool) {
        seen.emplace_back(pane, width);
        bytes = size;
        EXPECT_EQ(height, 240);
    };
    LivePipeline p(s, [] {});
    const auto frame = MjpegPayload(352, 240, 90);
    LiveFrameJob motion = Job(2, frame);
    motion.draw = false;
    motion.motion = true;
    p.Submit(motion);
    p.Submit(Job(6, frame));
    p.RunPending();
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{2, 352}}));
    EXPECT_EQ(bytes, 352u * 240 * 2);
    const auto pictures = p.TakePictures();
    ASSERT_EQ(pictures.size(), 1u);  // the motion frame was not drawn
    EXPECT_EQ(pictures[0]->pane, 6);
}
