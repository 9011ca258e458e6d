// Playback speed of the search program's engine.
//
// BM_Play16: the engine plays 16 cameras (the 16-pane split) at the highest speed (a step every
// millisecond) through a store of D1 (720 x 576) MJPEG frames, five a second from every camera, with a
// display that draws nothing: its session thread fetches and decodes each frame, the window's side takes
// it as the window would (pane, texts, time bar) and hands it to the display. The peer, in the same run:
// the store reader stepping forward through the same frames (as bench/store_read does) and TurboJPEG
// decoding each one to YUV (tjDecompressToYUV2, the flags our MJPEG decoder uses). Both read from a warm
// page cache; they take turns at going first; the fastest of four runs of each counts. Reports frames/s
// of both and engine/peer (goal 0.8 or more).
//
// The store goes to $OKU_BENCH_DIR (default /var/tmp) and is removed afterwards (about 300 MB).
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "bench/BenchGoal.h"
#include "bench/StoreBenchPlace.h"
#include "libs/codec/MjpegCodec.h"
#include "libs/store/Save.h"
#include "libs/store/Search.h"
#include "platform/LocalTime.h"
#include "search/core/SearchWindowCore.h"
#include "tools/oku-store/SyntheticFrames.h"

using namespace oku::search;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCameras = 16;
constexpr int kFps = 5;
constexpr int kSeconds = 40;
constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr int kSets = 8;
const SYSTEMTIME kStart{2003, 1, 0, 5, 10, 0, 0, 0};

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// A camera's D1 picture of a second, with the grain of a real camera, as an MJPEG payload.
std::vector<uint8_t> Payload(tjhandle tj, int camera, const SYSTEMTIME& t) {
    std::vector<uint8_t> rgb = oku::storetool::DrawPicture(camera, t, kWidth, kHeight);
    uint32_t x = uint32_t(camera * 7919 + t.wSecond);
    for (uint8_t& v : rgb) {
        x = x * 1103515245u + 12345u;
        v = uint8_t(std::clamp(int(v) + int((x >> 16) % 25) - 12, 0, 255));
    }
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_422, 80, 0) != 0) {
        if (jpeg) tjFree(jpeg);
        return {};
    }
    const BITMAPINFOHEADER bih = oku::storetool::MjpegHeader(kWidth, kHeight, uint32_t(size));
    std::vector<uint8_t> payload(sizeof bih + size);
    std::memcpy(payload.data(), &bih, sizeof bih);
    std::memcpy(payload.data() + sizeof bih, jpeg, size);
    tjFree(jpeg);
    return payload;
}

// Fills the store: every camera five frames a second; the frames of a second share the camera's picture
// of that second. The number of frames written, -1 on failure.
int64_t FillStore() {
    tjhandle tj = tjInitCompress();
    CSave save;
    save.SetBaseInfo({}, "OkuDat", 1, 99, 2, {});
    if (!tj || save.Save_RUN() != SAVE_DONE) return -1;
    uint8_t side1[kSideBlockSize] = {}, side2[kSideBlockSize] = {};
    int64_t frames = 0;
    const std::time_t start = oku::fromSystemTime(kStart);
    for (int s = 0; s < kSeconds; ++s) {
        const SYSTEMTIME second = oku::toSystemTime(start + s);
        std::vector<std::vector<uint8_t>> pictures;
        for (int c = 0; c < kCameras; ++c) pictures.push_back(Payload(tj, c, second));
        for (int slot = 0; slot < kFps; ++slot)
            for (int c = 0; c < kCameras; ++c) {
                tagFrameInfo info{};
                info.time = second;
                info.time.wMilliseconds = uint16_t(slot * 1000 / kFps);
                info.nCamera = uint8_t(c);
                info.nFlags = 1;
                info.nLength = int32_t(pictures[size_t(c)].size());
                oku::storetool::SideBlocks(c, info.time, side1, side2);
                if (save.SaveCurImage(&info, side1, side2, pictures[size_t(c)].data(), 4) != SAVE_DONE)
                    return -1;
                ++frames;
            }
    }
    tjDestroy(tj);
    return save.Save_STP() == SAVE_DONE ? frames : -1;
}

// The peer: the reader steps through every frame of all cameras and TurboJPEG decodes each to YUV.
int64_t PeerPass(tjhandle tj, std::vector<uint8_t>& yuv) {
    CSearch search;
    SYSTEMTIME last{};
    if (search.LoadOkuInformation(&last) != SEARCH_OK) return -1;
    const SYSTEMTIME from = kStart, to = oku::toSystemTime(oku::fromSystemTime(last) + 60);
    const std::time_t limit = oku::fromSystemTime(to);
    const uint8_t all[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    static CFrameData frames[16];
    tagFrameInfo info{};
    int64_t n = 0;
    if (search.FindFrameData(&from, &to, &info, &frames[0]) != 1) return -1;
    do {
        CFrameData& f = frames[info.nCamera];
        const uint32_t length = f.GetDataLength();
        if (length <= sizeof(BITMAPINFOHEADER)) return -1;
        if (tjDecompressToYUV2(tj, f.GetDataBuff() + sizeof(BITMAPINFOHEADER),
                               length - sizeof(BITMAPINFOHEADER), yuv.data(), 0, 1, 0,
                               oku::codec::MjpegCodec::DecodeFlags()) != 0)
            return -1;
        ++n;
    } while (search.NextFrameData(1, all, limit, &info, frames, 0) == SEARCH_OK);
    return n;
}

// The search window without widgets: its GUI thread is the benchmark's, which runs what the session
// delivers; its display draws nothing.
class PlaybackWindow : public SearchWindowCore {
public:
    PlaybackWindow() {
        m_pSession = std::make_unique<SearchSession>([this](std::function<void()> fn) {
            std::lock_guard g(m_Lock);
            m_Queue.push_back(std::move(fn));
            m_Arrived.notify_one();
        });
    }
    ~PlaybackWindow() override { m_pSession->Stop(); }

    bool Open() {
        if (m_pSession->OpenDecoder() != 1) return false;
        m_pSession->Start();
        StartPlayer(kSpeedDefault);
        m_pSession->SetBaseInfo(0xFFFFFFFF, "OkuDat", -1, 0);
        int loaded = 0;
        m_pSession->LoadStore(false, kStart.wYear, kStart.wMonth,
                              [&](const StoreSummary& s) { loaded = s.result; });
        RunUntil([&] { return loaded != 0; });
        if (loaded != SEARCH_OK) return false;
        EnableControls(true, true);
        OnDaySelected(kStart.wYear, kStart.wMonth, kStart.wDay, 1);
        RunUntil([&] { return !Busy(); });
        // The first frame of the day on camera 1, in sixteen panes, at the highest speed.
        OnTimeBarClick(kStart.wHour * 60 + kStart.wMinute - ScrollOffset(), 0);
        OnSplit(IDC_SPLIT16);
        SetSpeed(1);
        RunUntil([&] { return !Busy(); });
        return ShownFrame().result == SEARCH_OK;
    }
    // Plays to the end of the day; the frames drawn, or -1.
    int64_t Play() {
        m_nDrawn = 0;
        OnTransport(IDC_PLAY);
        RunUntil([&] { return m_nPlayMode == kStill && !Busy(); });
        return m_nDrawn - 1;  // the still frame at the start, shown again at the end
    }

protected:
    struct CountingDisplay : NullDisplay {
        int64_t* drawn;
        int DrawImage(const uint8_t*, int, int, int, int, const char*, const char*, const char*, const char*,
                      const char*) override {
            ++*drawn;
            return 1;
        }
    } m_Display;
    PlaybackDisplay& Display() override {
        m_Display.drawn = &m_nDrawn;
        return m_Display;
    }
    void EnableControl(int, bool) override {}
    void SetCheck(int id, bool on) override { m_Checked[size_t(id - IDC_SINGLE) % 64] = on; }
    bool IsChecked(int id) const override { return m_Checked[size_t(id - IDC_SINGLE) % 64]; }
    int ScrollOffset() const override { return m_nScroll; }
    void SetScrollOffset(int offset) override { m_nScroll = offset; }
    void SetCameraPageSlider(int) override {}
    int TimeBarWidth() const override { return 600; }
    void TimeBarChanged() override {}
    bool TimeBarBusy() const override { return false; }
    void SetTimeBarBusy(bool) override {}
    void UpdateCameraButton(int, bool) override {}
    void FrameTextsChanged() override {}
    void DrawReasonLamps(uint8_t) override {}
    void StatusTextChanged() override {}
    void ShowMessage(int) override {}
    bool CalendarSelectDay(uint16_t, uint16_t, uint16_t) override { return false; }

private:
    void RunUntil(const std::function<bool()>& done) {
        while (!done()) {
            std::function<void()> fn;
            {
                std::unique_lock g(m_Lock);
                m_Arrived.wait(g, [&] { return !m_Queue.empty(); });
                fn = std::move(m_Queue.front());
                m_Queue.pop_front();
            }
            fn();
        }
    }

    std::mutex m_Lock;
    std::condition_variable m_Arrived;
    std::deque<std::function<void()>> m_Queue;
    bool m_Checked[64] = {};
    int m_nScroll = 0;
    int64_t m_nDrawn = 0;
};

void BM_Play16(benchmark::State& state) {
    storebench::Place place;
    if (!storebench::MakeStore(kSets, true)) {
        state.SkipWithError("could not make the store");
        return;
    }
    const int64_t written = FillStore();
    if (written < 0) {
        state.SkipWithError("could not fill the store");
        return;
    }
    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> yuv(size_t(kWidth) * kHeight * 3);
    double engineSeconds = 1e9, peerSeconds = 1e9;
    int64_t engineFrames = 0, peerFrames = 0;
    bool peerFirst = false;
    // The page cache is warm before the first run.
    PeerPass(tj, yuv);
    const auto peer = [&]() {
        const auto t0 = Clock::now();
        peerFrames = PeerPass(tj, yuv);
        peerSeconds = std::min(peerSeconds, Seconds(t0));
    };
    for (auto _ : state) {
        if (peerFirst) peer();
        PlaybackWindow window;
        if (!window.Open()) {
            state.SkipWithError("the engine could not open the store");
            break;
        }
        const auto t0 = Clock::now();
        engineFrames = window.Play();
        const double s = Seconds(t0);
        state.SetIterationTime(s);
        engineSeconds = std::min(engineSeconds, s);
        if (!peerFirst) peer();
        peerFirst = !peerFirst;
        // The engine shows every frame after the one it started on.
        if (peerFrames != written || engineFrames != written - 1) {
            state.SkipWithError("the engine or the peer did not go through every frame");
            break;
        }
    }
    tjDestroy(tj);
    if (engineFrames > 0 && peerFrames > 0) {
        state.counters["engine_fps"] = double(engineFrames) / engineSeconds;
        state.counters["peer_fps"] = double(peerFrames) / peerSeconds;
        state.counters["engine/peer"] =
            (double(engineFrames) / engineSeconds) / (double(peerFrames) / peerSeconds);
        state.counters["frames"] = double(written);
        benchgoal::Report("16-camera playback, engine/peer", (double(engineFrames) / engineSeconds) /
                                                                 (double(peerFrames) / peerSeconds),
                          0.8);
    }
}

}  // namespace

BENCHMARK(BM_Play16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK_MAIN();
