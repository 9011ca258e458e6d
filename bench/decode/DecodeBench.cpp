// Frames a second of the client's decoders against TurboJPEG's decompress-to-YUV (tjDecompressToYUV2,
// same flags) of the same pictures, measured in turns inside one run (which goes first alternates, in
// processor time of the thread); the "ratio" counter is peer time / ours. The pictures carry camera-like grain, so that the frames
// compress to the sizes real cameras give (20 to 60 KB at 704x480); "KB" is the mean frame size.
//
// Each MJPEG size runs three times (OKU_BENCH_REPEAT sets another count of at least three); the goal
// line gives the median of the runs' ratios and their minimum.
//
// Goal: MJPEG ratio >= 0.98 at 352x240, 704x480, 704x576 and 1920x1080.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchGoal.h"
#include "libs/codec/KorvoCodec.h"
#include "libs/codec/MjpegCodec.h"
#include "libs/codec/testing/TestPictures.h"

using namespace oku::testing;

namespace {

constexpr int kFrames = 8;

struct Clip {
    std::vector<std::vector<uint8_t>> mjpeg;    // MJPEG payloads (header and JPEG)
    std::vector<std::vector<uint8_t>> wavelet;  // a key frame and deltas
};

// Sensor noise on a packed YUY2 picture: luma and, weaker, chroma, different in every frame.
void AddGrain(std::vector<uint8_t>& yuy2, uint32_t seed) {
    uint32_t x = seed * 2654435761u + 7;
    for (size_t i = 0; i < yuy2.size(); ++i) {
        x = x * 1103515245u + 12345u;
        const int amplitude = i % 2 == 0 ? 5 : 2;  // Y at even bytes
        const int noise = static_cast<int>((x >> 16) % (2 * amplitude + 1)) - amplitude;
        yuy2[i] = static_cast<uint8_t>(std::clamp(yuy2[i] + noise, 16, 235));
    }
}

Clip MakeClip(int w, int h) {
    Clip c;
    MJPEG_EncoderInit();
    WAVELET_EncoderInit();
    std::vector<uint8_t> buf(w * h * 4);
    for (int f = 0; f < kFrames; ++f) {
        auto src = MakePacked(w, h, false, {40 + 16 * f, 40 + 4 * f, 64});
        AddGrain(src, static_cast<uint32_t>(f + 1));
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

// Processor seconds of this thread, so that waiting for a processor on a busy machine is not counted.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// TurboJPEG's own decode of the JPEG data of every payload; seconds taken.
double PeerPass(tjhandle tj, const Clip& c, std::vector<uint8_t>& yuv) {
    const double t0 = ThreadSeconds();
    for (const auto& p : c.mjpeg) {
        int rc = tjDecompressToYUV2(tj, p.data() + 40, p.size() - 40, yuv.data(), 0, 1, 0,
                                    oku::codec::MjpegCodec::DecodeFlags());
        benchmark::DoNotOptimize(rc);
    }
    return ThreadSeconds() - t0;
}

void Report(benchmark::State& state, double ours, double peer, long frames) {
    state.counters["fps"] = frames / ours;
    state.counters["turbojpeg_yuv_fps"] = frames / peer;
    state.counters["ratio"] = peer / ours;
}

double MeanKB(const std::vector<std::vector<uint8_t>>& frames) {
    double bytes = 0;
    for (const auto& f : frames) bytes += static_cast<double>(f.size());
    return bytes / static_cast<double>(frames.size()) / 1024;
}

// Runs our decoder over the clip in turns with the peer and reports both rates.
template <typename Decode>
void Compare(benchmark::State& state, const Clip& clip, int w, int h, Decode decode) {
    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> image(w * h * 2), yuv(w * h * 3);
    double ours = 0, peer = 0;
    long frames = 0;
    bool peerFirst = true;
    for (auto _ : state) {
        if (peerFirst) peer += PeerPass(tj, clip, yuv);
        const double t0 = ThreadSeconds();
        decode(image);
        ours += ThreadSeconds() - t0;
        if (!peerFirst) peer += PeerPass(tj, clip, yuv);
        peerFirst = !peerFirst;
        frames += kFrames;
    }
    Report(state, ours, peer, frames);
    state.counters["KB"] = MeanKB(clip.mjpeg);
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

int Repeats() {
    const char* n = std::getenv("OKU_BENCH_REPEAT");
    return std::max(3, n ? std::atoi(n) : 3);
}

BENCHMARK(BM_MjpegDecoder)
    ->Args({352, 240})
    ->Args({704, 480})
    ->Args({704, 576})
    ->Args({1920, 1080})
    ->Repetitions(Repeats())
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveletDecoder)->Args({352, 240})->Args({704, 480})->Args({704, 576})->Unit(benchmark::kMillisecond);
// Prints the usual table and keeps each MJPEG size's ratios (one per run, no aggregates) for the goal
// lines.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const auto it = r.counters.find("ratio");
            if (it != r.counters.end() && !r.error_occurred && r.run_type == Run::RT_Iteration &&
                r.benchmark_name().rfind("BM_Mjpeg", 0) == 0)
                ratios[r.run_name.function_name + "/" + r.run_name.args].push_back(it->second.value);
        }
    }
    std::map<std::string, std::vector<double>> ratios;
};

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (auto& [name, runs] : reporter.ratios) {
        std::sort(runs.begin(), runs.end());
        const std::string what = name + ", TurboJPEG time/ours (median of " + std::to_string(runs.size()) +
                                 " runs, min " + std::to_string(runs.front()).substr(0, 5) + ")";
        benchgoal::Report(what.c_str(), runs[runs.size() / 2], 0.98);
    }
    return 0;
}
