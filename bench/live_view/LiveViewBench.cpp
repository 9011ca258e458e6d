// The live view under load: oku-recsim sends 16 cameras at 25 frames a second of 704 x 480 to the
// client's real link (CLiveClient), receive dispatcher and decoding pipeline; a painter in place of the
// window's thread takes the newest picture of each pane and paints it into a 720 x 576 offscreen image
// in the 16-pane layout. Reported, over a measured stretch after a warm-up:
// - frames received per second and frames shown (painted) per second;
// - the decode cost per frame (thread CPU time of decoding a frame and making its pane picture)
//   against TurboJPEG doing the same work with the same JPEGs in the same run: decoding at the smallest
//   of its scaling factors that covers the pane and scaling to the pane (nearest pixel, 32-bit), as a
//   ratio peer / ours (goal: 1.0 or more); TurboJPEG's full-size decode alone is shown beside it;
// - recorder-to-picture latency, from the recorder's send stamp in each frame to the moment the frame's
//   picture is painted, 50th and 99th percentile (aim: p99 under 100 ms);
// - the process's resident memory before and after the measured stretch (it stays flat).
// The client sends the recorder its keep-alive every 20 seconds, as the window does, so the stretch may
// be long: OKU_BENCH_LIVE_SECONDS (10 by default; 300 for five minutes).
#include <benchmark/benchmark.h>
#include <time.h>
#include <turbojpeg.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "bench/BenchGoal.h"
#include "client/core/CLiveClient.h"
#include "client/core/LinkHost.h"
#include "client/core/LiveFrames.h"
#include "client/core/LivePipeline.h"
#include "client/core/MainWindowModel.h"
#include "libs/link/LinkMessage.h"
#include "client/core/ReceiveDispatcher.h"
#include "client/core/SlotConnect.h"
#include "libs/codec/KorvoCodec.h"
#include "libs/codec/MjpegCodec.h"
#include "outside/display/SplitLayout.h"
#include "platform/KeyStore.h"
#include "platform/testing/TempRoot.h"
#include "tools/oku-recsim/RecorderMessages.h"
#include "tools/oku-recsim/testing/RecsimProcess.h"

using namespace oku::client;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 704, kHeight = 480, kCameras = 16, kFps = 25;
constexpr auto kWarmUp = std::chrono::seconds(3);
constexpr auto kKeepAlive = std::chrono::milliseconds(kKeepAlivePeriodMs);

std::chrono::seconds Measured() {
    const char* s = std::getenv("OKU_BENCH_LIVE_SECONDS");
    const int n = s ? std::atoi(s) : 0;
    return std::chrono::seconds(n > 0 ? n : 10);
}
constexpr size_t kSamples = 64;  // JPEGs kept for the peer's decode

uint64_t NowUs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
}

uint64_t ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The client's window as far as the live view needs it, without widgets: the dispatcher on the link's
// threads, the pipeline's news handed to the painter.
class BenchWindow : public LinkHost, public DispatchOwner {
public:
    BenchWindow()
        : model(data, oku::KeyStore::machine()),
          pipeline({2, 8,
                    [](std::span<const uint8_t> f) {
                        uint64_t sent = 0;
                        return oku::recsim::ReadSendStamp(f, sent) ? sent : 0;
                    }},
                   [this] {
                       std::lock_guard<std::mutex> g(lock);
                       ready = true;
                       wake.notify_one();
                   }),
          dispatcher(model, *this, pipeline) {
        model.ResetState();
    }

    int DispatchPacket(CLiveClient* link, CDialLink* dial, CAnswerLink* answer, unsigned char* d,
                       unsigned long length, int slot, short tag) override {
        if (sampling.load() && length > kLiveFrameDataAt && d[1] == kCodeLiveFrame) {
            if (const auto f = ReadLiveFrame({d, length})) {
                std::lock_guard<std::mutex> g(lock);
                if (samples.size() < kSamples) samples.emplace_back(f->data.begin(), f->data.end());
            }
        }
        return dispatcher.DispatchPacket(link, dial, answer, d, length, slot, tag);
    }
    void PostToWindow(uint32_t, int64_t, int64_t) override {}
    MainWindowModel& LinkWindow() override { return model; }
    void WarnLater(int id) override { std::fprintf(stderr, "warning %d\n", id); }
    void LoginAccepted(int) override {}
    void ConfigRefreshed(int) override {}
    void ViewChanged() override {}
    void RelaysChanged(int) override {}
    void SpeedFollowed(int, uint8_t) override {}
    void CallbackRequested(int, uint8_t) override {}
    void SoundCameraChanged() override {}
    void SoundBlock(std::span<const uint8_t>) override {}

    // Waits up to 50 ms for news, then takes the newest pictures.
    std::vector<std::shared_ptr<const LivePicture>> Take() {
        {
            std::unique_lock<std::mutex> g(lock);
            wake.wait_for(g, std::chrono::milliseconds(50), [this] { return ready; });
            ready = false;
        }
        return pipeline.TakePictures();
    }

    ClientProgramData data;
    MainWindowModel model;
    LivePipeline pipeline;
    ReceiveDispatcher dispatcher;
    std::mutex lock;
    std::condition_variable wake;
    bool ready = false;
    std::atomic<bool> sampling{false};
    std::vector<std::vector<uint8_t>> samples;
};

// TurboJPEG alone: thread CPU nanoseconds per frame over the samples, repeated for at least a second.
double PeerDecodeNs(const std::vector<std::vector<uint8_t>>& samples) {
    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
    uint64_t spent = 0, frames = 0;
    while (spent < 1000000000u) {
        for (const auto& s : samples) {
            const uint64_t t0 = ThreadCpuNs();
            const int rc = tjDecompress2(tj, s.data() + oku::codec::kMjpegHeaderSize,
                                         s.size() - oku::codec::kMjpegHeaderSize, out.data(), kWidth, 0, kHeight,
                                         TJPF_BGRX, oku::codec::MjpegCodec::DecodeFlags());
            spent += ThreadCpuNs() - t0;
            benchmark::DoNotOptimize(rc);
            ++frames;
        }
    }
    tjDestroy(tj);
    return double(spent) / double(frames);
}

// TurboJPEG doing the pipeline's work: the JPEG decoded at its smallest scaling factor that still covers
// the pane, then scaled to the pane by nearest pixel; thread CPU nanoseconds per frame.
double PeerDecodeScaledNs(const std::vector<std::vector<uint8_t>>& samples, int paneWidth, int paneHeight) {
    tjhandle tj = tjInitDecompress();
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    int sw = kWidth, sh = kHeight;
    for (int i = 0; i < count; ++i) {
        const int w = TJSCALED(kWidth, factors[i]), h = TJSCALED(kHeight, factors[i]);
        if (w >= paneWidth && h >= paneHeight && w * h < sw * sh) sw = w, sh = h;
    }
    std::vector<uint32_t> decoded(size_t(sw) * sh), pane(size_t(paneWidth) * paneHeight);
    std::vector<int> columns(static_cast<size_t>(paneWidth));
    for (int x = 0; x < paneWidth; ++x) columns[size_t(x)] = x * sw / paneWidth;
    uint64_t spent = 0, frames = 0;
    while (spent < 1000000000u) {
        for (const auto& s : samples) {
            const uint64_t t0 = ThreadCpuNs();
            const int rc = tjDecompress2(tj, s.data() + oku::codec::kMjpegHeaderSize,
                                         s.size() - oku::codec::kMjpegHeaderSize,
                                         reinterpret_cast<uint8_t*>(decoded.data()), sw, 0, sh, TJPF_BGRX,
                                         oku::codec::MjpegCodec::DecodeFlags());
            for (int y = 0; y < paneHeight; ++y) {
                const uint32_t* in = decoded.data() + size_t(y * sh / paneHeight) * sw;
                uint32_t* o = pane.data() + size_t(y) * paneWidth;
                for (int x = 0; x < paneWidth; ++x) o[x] = in[columns[size_t(x)]];
            }
            spent += ThreadCpuNs() - t0;
            benchmark::DoNotOptimize(rc);
            benchmark::DoNotOptimize(pane.data());
            ++frames;
        }
    }
    tjDestroy(tj);
    return double(spent) / double(frames);
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void BM_LiveView16x25(benchmark::State& state) {
#ifdef OKU_BENCH_BUILD_DIR
    setenv("OKU_BUILD_DIR", OKU_BENCH_BUILD_DIR, 0);
#endif
    oku::testing::TempRoot root("/var/tmp");
    oku::recsim::testing::RecsimProcess sim;
    std::string error;
    if (!sim.Start({"--cameras", std::to_string(kCameras), "--fps", std::to_string(kFps), "--size",
                    std::to_string(kWidth) + "x" + std::to_string(kHeight), "--quality", "75"},
                   &error)) {
        state.SkipWithError(("oku-recsim did not start: " + error).c_str());
        return;
    }
    MJPEG_DecoderInit();
    WAVELET_DecoderInit();
    auto window = std::make_unique<BenchWindow>();
    window->pipeline.Start();
    window->model.Blocks().system.displayMode = 7;  // the sixteen-pane split: every camera is asked for
    CLiveClient link(*window);
    link.SetAccount("admin", "admin");
    ConnectPlan plan;
    plan.slot = 0;
    plan.kind = kLinkTcp;
    plan.link = &link;
    plan.host = "127.0.0.1";
    plan.port = sim.Port();
    window->model.ConnectTargetChosen(0, kLinkTcp, 0);
    ConnectJob job(plan, window->model, [] {});
    job.Start();
    if (job.TakeResult().failure != ConnectFailure::None) {
        state.SkipWithError("the client could not connect to oku-recsim");
        return;
    }
    window->model.ConnectUp(0);

    // The pipeline makes each camera's picture at its pane's size, as the window tells it.
    for (int pane = 0; pane < kCameras; ++pane) {
        const RECT r = oku::display::paneRect(oku::display::kLayoutNormal, 7, pane);
        window->pipeline.SetPaneSize(pane, r.right - r.left, r.bottom - r.top);
    }
    QImage screen(720, 576, QImage::Format_RGB32);
    screen.fill(Qt::black);
    QPainter painter(&screen);
    auto paint = [&](const LivePicture& p) {
        const RECT r = oku::display::paneRect(oku::display::kLayoutNormal, 7, p.pane);
        const QImage image(p.pixels.data(), p.width, p.height, p.width * 2, QImage::Format_RGB555);
        painter.drawImage(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), image);
    };

    const auto request = oku::link::KeepAliveRequest();
    auto nextKeepAlive = Clock::now() + kKeepAlive;
    auto keepAlive = [&] {
        if (Clock::now() < nextKeepAlive) return;
        link.Send(request.data(), request.size(), oku::link::kTypeMainCommand, nullptr);
        nextKeepAlive += kKeepAlive;
    };
    const RECT paneRect = oku::display::paneRect(oku::display::kLayoutNormal, 7, 0);
    const int paneWidth = paneRect.right - paneRect.left, paneHeight = paneRect.bottom - paneRect.top;

    for (auto _ : state) {
        const auto warm = Clock::now() + kWarmUp;
        while (Clock::now() < warm) {
            keepAlive();
            for (const auto& p : window->Take()) paint(*p);
        }
        const long rssBefore = ResidentKiB();
        const auto received0 = window->dispatcher.GetStats();
        const auto stats0 = window->pipeline.GetStats();
        window->sampling = true;
        uint64_t shown = 0, paintNs = 0;
        std::vector<double> latencyMs;
        const auto start = Clock::now(), end = start + Measured();
        while (Clock::now() < end) {
            keepAlive();
            for (const auto& p : window->Take()) {
                const uint64_t t0 = ThreadCpuNs();
                paint(*p);
                paintNs += ThreadCpuNs() - t0;
                ++shown;
                if (p->stamp) latencyMs.push_back(double(NowUs() - p->stamp) / 1000.0);
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        window->sampling = false;
        const auto received1 = window->dispatcher.GetStats();
        const auto stats1 = window->pipeline.GetStats();
        const long rssAfter = ResidentKiB();

        const double received = double(received1.frames - received0.frames) / seconds;
        const double decoded = double(stats1.decoded - stats0.decoded);
        const double oursNs = decoded > 0 ? double(stats1.decodeNs - stats0.decodeNs) / decoded : 0;
        std::vector<std::vector<uint8_t>> samples;
        {
            std::lock_guard<std::mutex> g(window->lock);
            samples = window->samples;
        }
        const double peerNs = samples.empty() ? 0 : PeerDecodeNs(samples);
        const double peerScaledNs = samples.empty() ? 0 : PeerDecodeScaledNs(samples, paneWidth, paneHeight);
        const double scaledRatio = oursNs > 0 ? peerScaledNs / oursNs : 0;
        state.counters["turbojpeg_scaled_us"] = peerScaledNs / 1000.0;
        state.counters["decode_scaled_ratio"] = scaledRatio;
        state.counters["received_fps"] = received;
        state.counters["shown_fps"] = double(shown) / seconds;
        state.counters["decoded_fps"] = decoded / seconds;
        state.counters["superseded_fps"] = double(stats1.superseded - stats0.superseded) / seconds;
        state.counters["failed"] = double(stats1.failed - stats0.failed);
        state.counters["decode_us"] = oursNs / 1000.0;
        state.counters["turbojpeg_us"] = peerNs / 1000.0;
        state.counters["decode_ratio"] = oursNs > 0 ? peerNs / oursNs : 0;
        state.counters["paint_us"] = shown ? double(paintNs) / double(shown) / 1000.0 : 0;
        state.counters["latency_p50_ms"] = Percentile(latencyMs, 0.50);
        state.counters["latency_p99_ms"] = Percentile(latencyMs, 0.99);
        state.counters["rss_before_MiB"] = double(rssBefore) / 1024.0;
        state.counters["rss_after_MiB"] = double(rssAfter) / 1024.0;
        std::printf(
            "live view: %.0f frames/s received, %.0f shown (%.0f decoded, %.0f superseded), decode %.0f us/frame "
            "vs TurboJPEG alone %.0f us (ratio %.2f), paint %.0f us/picture, latency p50 %.1f ms p99 %.1f ms, "
            "RSS %.1f -> %.1f MiB\n",
            received, double(shown) / seconds, decoded / seconds,
            double(stats1.superseded - stats0.superseded) / seconds, oursNs / 1000.0, peerNs / 1000.0,
            oursNs > 0 ? peerNs / oursNs : 0.0, shown ? double(paintNs) / double(shown) / 1000.0 : 0.0,
            Percentile(latencyMs, 0.50), Percentile(latencyMs, 0.99),
            double(rssBefore) / 1024.0, double(rssAfter) / 1024.0);
        std::printf("TurboJPEG decode and scale to the %dx%d pane: %.0f us/frame\n", paneWidth, paneHeight,
                    peerScaledNs / 1000.0);
        benchgoal::Report("live view decode, TurboJPEG decode+scale time/ours", scaledRatio, 1.0);
    }
    painter.end();
    link.Stop();
    window->pipeline.Stop();
    MJPEG_DecoderDestroy();
    WAVELET_DecoderDestroy();
    sim.Stop();
}

}  // namespace

BENCHMARK(BM_LiveView16x25)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
