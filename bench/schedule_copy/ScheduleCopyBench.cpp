// Scheduled copy.
//
// BM_ScheduleCopy: the schedule engine copies 30 seconds of 16 cameras at 25 frames a second (12,000
// frames of `frame_bytes`, MJPEG-like) from the recorder's store on C: into the backup store on D:,
// with its default pace (the bytes/s limit that keeps the copy polite to the recorder) and without
// one. The peer is the recorder itself: the copy must run at least 4 times faster than the cameras
// record (1,600 frames/s), or a busy recorder can never be caught up. The per-frame wait of 10 ms the
// copy had before allowed at most 100 frames/s (0.25 x real time). Reports frames/s, the multiple of
// real time and whether the goal is met; the summary line is printed by the benchmark itself.
//
// The stores go to $OKU_BENCH_DIR (default /var/tmp) and are removed afterwards (about 0.8 GB each at
// 32 KiB frames).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <cstdio>
#include <cstring>
#include <vector>

#include "backup/core/ScheduleBackup.h"
#include "bench/StoreBenchPlace.h"
#include "libs/store/MakeFile.h"
#include "libs/store/Save.h"
#include "platform/LocalTime.h"

using namespace oku::store;
using namespace oku::backup;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCameras = 16;
constexpr int kFps = 25;
constexpr int kSeconds = 30;
constexpr int64_t kFrames = int64_t(kCameras) * kFps * kSeconds;
constexpr double kGoalTimesRealTime = 4.0;
const SYSTEMTIME kStart{2024, 5, 4, 16, 10, 0, 0, 0};  // a Thursday

class QuietHost : public ScheduleHost {
public:
    void SetStatus(int) override {}
    void PostError(int, int64_t) override {}
    bool DriveFullMessage(int, bool) override { return false; }
};

uint16_t SetsFor(int frameBytes) {
    const int64_t perSet = (kDataBytesPerDat - kSoundBlockSize) / (frameBytes + 32);
    return static_cast<uint16_t>(kFrames / perSet + 2);
}

// An empty backup store on D:.
bool MakeBackupStore(const std::filesystem::path& drive, int frameBytes) {
    std::filesystem::remove_all(drive / "OkuBackup");
    CMakeFile mk;
    mk.SetBaseInfo({}, "OkuBackup", 3);
    mk.SetSparse(true);
    uint16_t count = SetsFor(frameBytes), first = 0;
    return mk.MakeAndWait(&count, &first, 1) == 1;
}

bool MakeStores(int frameBytes) {
    if (!storebench::MakeStore(SetsFor(frameBytes), true)) return false;

    CSave save;
    save.SetBaseInfo({}, "OkuDat", 0, 99, 2, {});
    if (save.Save_RUN() != SAVE_DONE) return false;
    std::vector<uint8_t> payload(static_cast<size_t>(frameBytes), 0x5A);
    payload[0] = 40;  // a BITMAPINFOHEADER first
    payload[1] = payload[2] = payload[3] = 0;
    uint8_t side[16] = {'b', 'e', 'n', 'c', 'h'};
    const int64_t startMs = static_cast<int64_t>(oku::fromSystemTime(kStart)) * 1000;
    for (int64_t n = 0; n < kFrames; ++n) {
        const int64_t ms = startMs + n / kCameras * (1000 / kFps);
        tagFrameInfo info{};
        info.time = oku::toSystemTime(static_cast<std::time_t>(ms / 1000));
        info.time.wMilliseconds = static_cast<uint16_t>(ms % 1000);
        info.nCamera = static_cast<uint8_t>(n % kCameras);
        info.nFlags = 1;
        info.nLength = frameBytes;
        std::memcpy(payload.data() + 8, &n, sizeof n);
        if (save.SaveCurImage(&info, side, side, payload.data(), 4) != SAVE_DONE) return false;
    }
    return save.Save_STP() == SAVE_DONE;
}

void BM_ScheduleCopy(benchmark::State& state) {
    const int frameBytes = static_cast<int>(state.range(0));
    const bool paced = state.range(1) != 0;
    storebench::Place place;
    const std::filesystem::path backupDrive = place.root.makeDrive('D');
    if (!MakeStores(frameBytes)) {
        state.SkipWithError("could not make the stores");
        return;
    }
    BackupSetRecord record;
    record.SetHeader();
    record.bytes[kScheduleUseAt] = 1;
    record.bytes[kScheduleModeAt] = kScheduleOnce;
    record.bytes[kScheduleDriveAt] = 3;
    record.bytes[kScheduleOverwriteAt] = 1;
    for (int c = 0; c < kCameras; ++c) record.Table(c, 4, 10) = 1;
    QuietHost host;
    CScheduleBackup::Options options;
    options.runCommand = "OkuBackup 0 1";
    if (!paced) options.copyBytesPerSecond = 0;
    const uint64_t limit = options.copyBytesPerSecond;
    SYSTEMTIME last = kStart;
    last.wMinute = 59;
    last.wSecond = 59;

    double seconds = 0;
    for (auto _ : state) {
        if (!MakeBackupStore(backupDrive, frameBytes)) {
            state.SkipWithError("could not make the backup store");
            break;
        }
        CScheduleBackup engine(host, options);
        engine.SetRecord(record);
        int fileError = 0;
        const auto t0 = Clock::now();
        const int result = engine.CopyWindow(kStart, last, fileError);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
        seconds += s;
        if (result != 1 || engine.LastUnread() != 0) {
            state.SkipWithError("the copy did not end well");
            break;
        }
    }
    if (seconds <= 0) return;
    const double fps = static_cast<double>(kFrames) * static_cast<double>(state.iterations()) / seconds;
    const double times = fps / (kCameras * kFps);
    state.counters["frames/s"] = fps;
    state.counters["x_real_time"] = times;
    state.counters["goal_met"] = times >= kGoalTimesRealTime ? 1 : 0;
    std::printf(
        "schedule copy, %d-byte frames, %s: %.0f frames/s = %.1f x the recording of 16 cameras at 25 fps "
        "(goal: at least %.0f x = %d frames/s; the former 10 ms wait a frame: at most 100 frames/s = 0.25 x) "
        "-> %s\n",
        frameBytes, paced ? ("paced at " + std::to_string(limit >> 20) + " MiB/s").c_str() : "unpaced", fps,
        times, kGoalTimesRealTime, int(kGoalTimesRealTime * kCameras * kFps),
        times >= kGoalTimesRealTime ? "met" : "NOT met");
}

}  // namespace

BENCHMARK(BM_ScheduleCopy)
    ->ArgNames({"frame_bytes", "paced"})
    ->Args({32768, 1})
    ->Args({32768, 0})
    ->Args({8192, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_MAIN();
