// Megapixels per second of packed YUV 4:2:2 to RGB555, ours against libswscale's, at 720×576 and
// 352×240. After the usual table, our runs and libswscale's are interleaved in pairs on the same
// frames (processor time of the thread) and the median ratio of 15 pairs is printed with the goal.
//
// Goal: ours >= 6x libswscale (median of the interleaved pairs) for every case.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libs/display/YuvConvert.h"

namespace {

using oku::display::YuvLayout;

struct Frame {
    int width, height;
    std::vector<uint8_t> storage;
    uint8_t* src;
    uint8_t* dst;
};

// 64-byte aligned source and destination, the source filled with plausible noise.
Frame makeFrame(int width, int height) {
    Frame f{width, height, {}, nullptr, nullptr};
    const size_t bytes = static_cast<size_t>(width) * height * 2;
    f.storage.resize(2 * bytes + 128);
    uint8_t* base = f.storage.data();
    f.src = base + (64 - reinterpret_cast<uintptr_t>(base) % 64) % 64;
    f.dst = f.src + ((bytes + 63) / 64) * 64;
    std::mt19937 rng(1);
    for (size_t i = 0; i < bytes; ++i) f.src[i] = static_cast<uint8_t>(16 + rng() % 220);
    return f;
}

void setRate(benchmark::State& state, int width, int height) {
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(width) * height);
}

void Oku(benchmark::State& state, YuvLayout layout, int width, int height) {
    Frame f = makeFrame(width, height);
    for (auto _ : state) {
        oku::display::convertToRgb555(layout, f.src, f.dst, 2 * width, width, height);
        benchmark::DoNotOptimize(f.dst);
        benchmark::ClobberMemory();
    }
    setRate(state, width, height);
}

SwsContext* swsContext(YuvLayout layout, int width, int height) {
    const AVPixelFormat in = layout == YuvLayout::Yuy2 ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_UYVY422;
    return sws_getContext(width, height, in, width, height, AV_PIX_FMT_RGB555LE, SWS_POINT, nullptr, nullptr,
                          nullptr);
}

void Swscale(benchmark::State& state, YuvLayout layout, int width, int height) {
    Frame f = makeFrame(width, height);
    SwsContext* ctx = swsContext(layout, width, height);
    if (!ctx) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    const uint8_t* srcPlanes[4] = {f.src, nullptr, nullptr, nullptr};
    const int srcStride[4] = {2 * width, 0, 0, 0};
    uint8_t* dstPlanes[4] = {f.dst, nullptr, nullptr, nullptr};
    const int dstStride[4] = {2 * width, 0, 0, 0};
    for (auto _ : state) {
        sws_scale(ctx, srcPlanes, srcStride, 0, height, dstPlanes, dstStride);
        benchmark::DoNotOptimize(f.dst);
        benchmark::ClobberMemory();
    }
    sws_freeContext(ctx);
    setRate(state, width, height);
}

struct Case {
    const char* layoutName;
    YuvLayout layout;
    int width, height;
};
const Case kCases[] = {
    {"YUY2", YuvLayout::Yuy2, 720, 576},
    {"YUY2", YuvLayout::Yuy2, 352, 240},
    {"UYVY", YuvLayout::Uyvy, 720, 576},
    {"UYVY", YuvLayout::Uyvy, 352, 240},
};

std::string caseName(const Case& c) {
    return std::string(c.layoutName) + "/" + std::to_string(c.width) + "x" + std::to_string(c.height);
}

// Prints the usual table and keeps each run's rate for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end() && !r.error_occurred)
                rates[r.benchmark_name()] = it->second.value / 1e6;
        }
    }
    std::map<std::string, double> rates;  // megapixels per second by benchmark name
};

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processor seconds of this thread per frame over `frames` frames of one converter: time the thread
// waits for a processor on a busy machine is not counted.
template <typename Convert>
double secondsPerFrame(Convert convert, int frames) {
    const double t0 = threadSeconds();
    for (int i = 0; i < frames; ++i) convert();
    return (threadSeconds() - t0) / frames;
}

// Our speed over libswscale's in `pairs` back-to-back pairs of runs (which one goes first alternates),
// so that load from other work on the machine falls on both alike; the median ratio.
double interleavedRatio(const Case& c, int pairs) {
    Frame f = makeFrame(c.width, c.height);
    SwsContext* ctx = swsContext(c.layout, c.width, c.height);
    if (!ctx) return 0;
    const uint8_t* srcPlanes[4] = {f.src, nullptr, nullptr, nullptr};
    const int srcStride[4] = {2 * c.width, 0, 0, 0};
    uint8_t* dstPlanes[4] = {f.dst, nullptr, nullptr, nullptr};
    const int dstStride[4] = {2 * c.width, 0, 0, 0};
    auto ours = [&] {
        oku::display::convertToRgb555(c.layout, f.src, f.dst, 2 * c.width, c.width, c.height);
        benchmark::ClobberMemory();
    };
    auto theirs = [&] {
        sws_scale(ctx, srcPlanes, srcStride, 0, c.height, dstPlanes, dstStride);
        benchmark::ClobberMemory();
    };
    const int frames = std::max(20, 40'000'000 / (c.width * c.height));  // about 0.1 s of ours a run
    secondsPerFrame(ours, frames / 4);
    secondsPerFrame(theirs, frames / 40);
    std::vector<double> ratios;
    for (int i = 0; i < pairs; ++i) {
        double a = 0, b = 0;
        if (i % 2) {
            b = secondsPerFrame(theirs, frames / 8);
            a = secondsPerFrame(ours, frames);
        } else {
            a = secondsPerFrame(ours, frames);
            b = secondsPerFrame(theirs, frames / 8);
        }
        ratios.push_back(b / a);
    }
    sws_freeContext(ctx);
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark(("oku/" + caseName(c)).c_str(),
                                     [c](benchmark::State& s) { Oku(s, c.layout, c.width, c.height); });
        benchmark::RegisterBenchmark(("swscale/" + caseName(c)).c_str(),
                                     [c](benchmark::State& s) { Swscale(s, c.layout, c.width, c.height); });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-18s %12s %12s %8s\n", "to RGB555", "oku MP/s", "swscale MP/s", "ratio");
    for (const Case& c : kCases) {
        const std::string name = caseName(c);
        auto a = reporter.rates.find("oku/" + name), b = reporter.rates.find("swscale/" + name);
        if (a == reporter.rates.end() || b == reporter.rates.end()) continue;
        std::printf("%-18s %12.1f %12.1f %7.2fx\n", name.c_str(), a->second, b->second,
                    a->second / b->second);
    }
    std::printf("(path: %s)\n", oku::display::convertPathName(oku::display::bestConvertPath()));

    constexpr int kPairs = 15;
    constexpr double kGoal = 6.0;
    bool holds = true;
    std::printf("\ninterleaved, median of %d pairs (goal: >= %.1fx libswscale)\n", kPairs, kGoal);
    for (const Case& c : kCases) {
        const double ratio = interleavedRatio(c, kPairs);
        holds = holds && ratio >= kGoal;
        std::printf("%-18s %7.2fx %s\n", caseName(c).c_str(), ratio, ratio >= kGoal ? "holds" : "misses");
    }
    std::printf("goal %s\n", holds ? "holds" : "missed");
    return 0;
}
