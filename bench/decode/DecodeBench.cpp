// Frames a second of the client's decoders against TurboJPEG's decompress-to-YUV (tjDecompressToYUV2,
// same flags) of the same pictures, measured in turns inside one run; the "ratio" counter is ours / peer
// (the aim for MJPEG is 0.95 or more: our decoder adds only the packing to YUY2).
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <vector>

#include "libs/codec/KorvoCodec.h"
#include "libs/codec/MjpegCodec.h"
#include "libs/codec/testing/TestPictures.h"

using namespace oku::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFrames = 8;

struct Clip {
    std::vector<std::vector<uint8_t>> mjpeg;    // MJPEG payloads (header and JPEG)
    std::vector<std::vector<uint8_t>> wavelet;  // a key frame and deltas
};

Clip MakeClip(int w, int h) {
    Clip c;
    MJPEG_EncoderInit();
    WAVELET_EncoderInit();
    std::vector<uint8_t> buf(w * h * 4);
    for (int f = 0; f < kFrames; ++f) {
        auto src = MakePacked(w, h, false, {40 + 16 * f, 40 + 4 * f, 64});
        int len = 0;
        MJPEG_Encoder(src.data(), src.size(), reinterpret_cast<BITMAPINFOHEADER*>(buf.data()), buf.size(), w,
                      h, 0, &len, 8500, 0);
        c.mjpeg.emplace_back(buf.begin(), buf.begin() + len);
        WAVELET_Encoder(reinterpret_cast<const char*>(src.data()), src.size(),
                        reinterpret_cast<char*>(buf.data()), buf.size(), w, h, 0, &len, 80, 0, 0, 0, 0, 0, 0,
                        0);
        c.wavelet.emplace_back(buf.begin(), buf.begin() + len);
    }
    MJPEG_EncoderDestroy();
    WAVELET_EncoderDestroy();
    return c;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// TurboJPEG's own decode of the JPEG data of every payload; seconds taken.
double PeerPass(tjhandle tj, const Clip& c, std::vector<uint8_t>& yuv) {
    auto t0 = Clock::now();
    for (const auto& p : c.mjpeg) {
        int rc = tjDecompressToYUV2(tj, p.data() + 40, p.size() - 40, yuv.data(), 0, 1, 0,
                                    oku::codec::MjpegCodec::DecodeFlags());
        benchmark::DoNotOptimize(rc);
    }
    return Seconds(Clock::now() - t0);
}

void Report(benchmark::State& state, double ours, double peer, long frames) {
    state.counters["fps"] = frames / ours;
    state.counters["turbojpeg_yuv_fps"] = frames / peer;
    state.counters["ratio"] = peer / ours;
}

// Runs our decoder over the clip in turns with the peer and reports both rates.
template <typename Decode>
void Compare(benchmark::State& state, const Clip& clip, int w, int h, Decode decode) {
    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> image(w * h * 2), yuv(w * h * 3);
    double ours = 0, peer = 0;
    long frames = 0;
    for (auto _ : state) {
        peer += PeerPass(tj, clip, yuv);
        auto t0 = Clock::now();
        decode(image);
        ours += Seconds(Clock::now() - t0);
        frames += kFrames;
    }
    Report(state, ours, peer, frames);
    tjDestroy(tj);
}

void BM_MjpegDecoder(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Clip clip = MakeClip(w, h);
    MJPEG_DecoderInit();
    Compare(state, clip, w, h, [&](std::vector<uint8_t>& image) {
        for (const auto& p : clip.mjpeg)
            benchmark::DoNotOptimize(
                MJPEG_Decoder(p.data(), p.size(), image.data(), image.size(), w, h, 0, 0));
    });
    MJPEG_DecoderDestroy();
}

void BM_WaveletDecoder(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Clip clip = MakeClip(w, h);
    WAVELET_DecoderInit();
    Compare(state, clip, w, h, [&](std::vector<uint8_t>& image) {
        for (const auto& p : clip.wavelet)
            benchmark::DoNotOptimize(WAVELET_Decoder(reinterpret_cast<const char*>(p.data()), p.size(),
                                                     reinterpret_cast<char*>(image.data()), image.size(), 0,
                                                     0, 0, 0, 0, 0));
    });
    WAVELET_DecoderDestroy();
}

}  // namespace

BENCHMARK(BM_MjpegDecoder)->Args({352, 240})->Args({704, 576})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveletDecoder)->Args({352, 240})->Args({704, 576})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
