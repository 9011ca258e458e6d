// Sustained store writing: CSave with 16 cameras of 20 KB frames, against a plain sequential write
// loop of the same bytes to a pre-allocated file on the same filesystem, in the same run. Reports the
// writer's frames/s and MB/s and its ratio to the plain loop.
//
// Goal: store/plain >= 0.9, also on a busy disk.
//
// The store goes to $OKU_BENCH_DIR (default /var/tmp): four real (pre-allocated) sets, about 264 MB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench/BenchGoal.h"
#include "bench/StoreBenchPlace.h"
#include "libs/store/Save.h"
#include "platform/File.h"
#include "platform/LocalTime.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCameras = 16;
constexpr int kFrameBytes = 20 * 1024;
constexpr int kFramesPerIteration = kCameras * 25 * 4;  // four seconds at 25 fps per camera

using storebench::Place;

// The peer: the same data and index bytes, written in order into a pre-allocated 64 MiB file that is
// flushed and rewound whenever it is full, as the writer closes and flushes its sets.
double PlainWrite(const oku::File& file, const std::vector<uint8_t>& record, int frames) {
    static uint8_t entry[sizeof(tagFrameInfo)];
    auto t0 = std::chrono::steady_clock::now();
    static int64_t pos = oku::store::kFirstRecordOffset;
    for (int i = 0; i < frames; ++i) {
        if (pos + static_cast<int64_t>(record.size()) > oku::store::kDatFileSize) {
            file.syncData();
            pos = oku::store::kFirstRecordOffset;
        }
        if (!file.writeAt(pos, record.data(), record.size()) || !file.writeAt(0, entry, sizeof entry)) break;
        pos += static_cast<int64_t>(record.size());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_StoreWrite(benchmark::State& state) {
    Place place;
    if (!storebench::MakeStore(4, false)) {
        state.SkipWithError("could not make the store");
        return;
    }
    CSave save;
    save.SetBaseInfo({}, "OkuDat", 1, 99, 2, {});
    if (save.Save_RUN() != SAVE_DONE) {
        state.SkipWithError("the writer did not start");
        return;
    }
    const oku::File peer = oku::File::open(place.root.path() / "plain.bin", O_RDWR | O_CREAT, 0644);
    if (!peer || ::posix_fallocate(peer.fd(), 0, oku::store::kDatFileSize) != 0) {
        state.SkipWithError("could not make the peer's file");
        return;
    }

    std::vector<uint8_t> payload(kFrameBytes, 0x5A);
    payload[0] = 40;  // MJPEG: a BITMAPINFOHEADER first
    payload[1] = payload[2] = payload[3] = 0;
    uint8_t side[kSideBlockSize] = {};
    std::vector<uint8_t> record(oku::store::kSideBlocksSize + kFrameBytes, 0x5A);
    std::time_t start = oku::fromSystemTime(SYSTEMTIME{2003, 1, 0, 5, 10, 0, 0, 0});
    int64_t n = 0;
    SYSTEMTIME second{};  // the frames' time, converted once a second
    double storeSeconds = 0, plainSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kFramesPerIteration; ++i, ++n) {
            if (n % (kCameras * 25) == 0)
                second = oku::toSystemTime(start + static_cast<std::time_t>(n / (kCameras * 25)));
            tagFrameInfo info{};
            info.time = second;
            info.time.wMilliseconds = static_cast<uint16_t>((n / kCameras) % 25 * 40);
            info.nCamera = static_cast<uint8_t>(n % kCameras);
            info.nFlags = 1;
            info.nLength = kFrameBytes;
            if (save.SaveCurImage(&info, side, side, payload.data(), 4) != SAVE_DONE) {
                state.SkipWithError("a frame was not stored");
                break;
            }
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        storeSeconds += s;
        state.SetIterationTime(s);
        plainSeconds += PlainWrite(peer, record, kFramesPerIteration);
    }
    save.Save_STP();

    const double frames = static_cast<double>(state.iterations()) * kFramesPerIteration;
    const double mb = frames * (oku::store::kSideBlocksSize + kFrameBytes + sizeof(tagFrameInfo)) / 1e6;
    if (storeSeconds > 0 && plainSeconds > 0) {
        state.counters["frames/s"] = frames / storeSeconds;
        state.counters["store_MB/s"] = mb / storeSeconds;
        state.counters["plain_MB/s"] = mb / plainSeconds;
        state.counters["store/plain"] = plainSeconds / storeSeconds;
        benchgoal::Report("store write, store/plain", plainSeconds / storeSeconds, 0.9);
    }
}

}  // namespace

BENCHMARK(BM_StoreWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
