// Milliseconds per colour preview of a 720×576 picture (the dialog's goal: under 50 ms), for the slider
// settings that cost least and most, against libswscale's UYVY to BGR conversion with brightness,
// contrast and saturation applied to the same picture.
//
// Goal: each preview under 50 ms.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchGoal.h"
#include "common/core/ImageFile.h"
#include "search/core/ColourFilters.h"

namespace {

namespace colour = oku::search::colour;
// Packed 4:2:2 stores two bytes per pixel, so a picture here is 720 * 576 * 2 = 829,440 bytes.
constexpr int kWidth = 720, kHeight = 576;

// The fixed seed gives every benchmark the same bytes, so their times compare like with like.
// Values run from 16 to 235, since rng() % 220 is at most 219.
std::vector<uint8_t> Picture() {
    std::vector<uint8_t> p(size_t(kWidth) * kHeight * 2);
    std::mt19937 rng(1);
    for (uint8_t& b : p) b = uint8_t(16 + rng() % 220);
    return p;
}

// The picture and both work buffers are allocated before the loop, so the timing covers only the
// ComposePreview calls.
void Preview(benchmark::State& state, uint32_t fourcc, colour::ColourSettings settings) {
    const auto base = Picture();
    std::vector<uint8_t> a(base.size()), b(base.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            colour::ComposePreview(base.data(), a.data(), b.data(), kWidth, kHeight, fourcc, settings));
        benchmark::ClobberMemory();
    }
}

void SwscaleAdjusted(benchmark::State& state) {
    const auto base = Picture();
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * 3);
    SwsContext* ctx = sws_getContext(kWidth, kHeight, AV_PIX_FMT_UYVY422, kWidth, kHeight, AV_PIX_FMT_BGR24,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    // Returning before the loop keeps a null context away from sws_scale; the run is then reported
    // as an error.
    if (!ctx) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    // Brightness +30, contrast and saturation 1.2 (16.16 fixed point).
    const int* table = sws_getCoefficients(SWS_CS_ITU601);
    // Multiplying before dividing keeps the fraction: 65536 * 6 / 5 = 78643, about 1.2 in 16.16,
    // whereas 6 / 5 alone would truncate to 1. The zeros select limited range for source and
    // destination.
    sws_setColorspaceDetails(ctx, table, 0, table, 0, 30 << 16, (1 << 16) * 6 / 5, (1 << 16) * 6 / 5);
    const uint8_t* src[4] = {base.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {2 * kWidth, 0, 0, 0};
    uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {3 * kWidth, 0, 0, 0};
    for (auto _ : state) {
        sws_scale(ctx, src, srcStride, 0, kHeight, dst, dstStride);
        // Makes the compiler treat the written pixels as observed, so the stores are not optimised
        // away.
        benchmark::ClobberMemory();
    }
    sws_freeContext(ctx);
}

colour::ColourSettings Typical() {
    colour::ColourSettings s;
    s.brightness = 30;
    s.contrast = 30;
    s.sharpness = 1;
    s.hue = 36;
    s.saturation = 10;
    return s;
}

// Brightness and contrast stay at 30 from Typical(); only the other three settings change.
colour::ColourSettings Heaviest() {
    colour::ColourSettings s = Typical();
    s.sharpness = -5;
    s.hue = 360;
    s.saturation = 100;
    return s;
}

}  // namespace

BENCHMARK_CAPTURE(Preview, uyvy_all_zero, oku::image::kFourccUyvy, colour::ColourSettings{})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Preview, uyvy_typical, oku::image::kFourccUyvy, Typical())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Preview, uyvy_heaviest, oku::image::kFourccUyvy, Heaviest())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Preview, yuy2_heaviest, oku::image::kFourccYuy2, Heaviest())->Unit(benchmark::kMillisecond);
BENCHMARK(SwscaleAdjusted)->Unit(benchmark::kMillisecond);

// Prints the usual table and the goal line of every preview run.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    // rfind with position 0 is a prefix test, so the swscale runs appear in the table but get no
    // goal line.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.benchmark_name().rfind("Preview", 0) == 0)
                previews.emplace_back(r.benchmark_name(), r.GetAdjustedCPUTime());
    }
    // GetAdjustedCPUTime answers in the unit of the run, so these are milliseconds only while each
    // Preview registration sets kMillisecond.
    std::vector<std::pair<std::string, double>> previews;  // milliseconds of processor time
};

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Goal lines come after the whole table. A missed goal shows only in the printed text; the
    // exit status remains 0.
    for (const auto& [name, ms] : reporter.previews)
        benchgoal::Report((name + ", processor ms per preview").c_str(), ms, 50.0, true);
    return 0;
}
