// Store reading.
//
// BM_ForwardStep: the reader steps forward through every frame of all 16 cameras of a store of more
// than 1 GiB (CSearch::NextFrameData with frame buffers: side blocks and payload read, the step limit
// computed once before the loop), against two peers in the same run: one pread per frame of the same
// bytes (side blocks and payload, after reading each set's index), which shows the reader's own
// overhead, and `cat` of the same .dat files to /dev/null. All read from a warm page cache: the store
// is written just before and `cat` reads it once before timing. Four runs; the reader and the pread
// peer take turns at going first. Reports frames/s, MB/s of each and the ratios reader/pread and
// reader/cat (1 = as fast as the peer), from the fastest run of each.
// Goal: reader/cat >= 0.85 and reader/pread >= 1.0.
//
// BM_LoadOkuInformation: CSearch::LoadOkuInformation on a store of 1,000 and 10,000 sets, with set
// times from info2.inx (one read) and from info.inx (one 32-byte read per set), against a plain loop
// of the same reads (the drive header, the ring, each set's times) in the same run. Reports ms per
// load and the ratio load/plain.
//
// The stores go to $OKU_BENCH_DIR (default /var/tmp) and are removed afterwards; the large one takes
// about 1.1 GB of disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchGoal.h"
#include "bench/StoreBenchPlace.h"
#include "libs/store/Save.h"
#include "libs/store/Search.h"
#include "platform/File.h"
#include "platform/LocalTime.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace oku::store;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

using storebench::Place;

// --- forward stepping ------------------------------------------------------------------------------

constexpr int kCameras = 16;
constexpr int kFrameBytes = 24 * 1024;
constexpr int kFps = 25;
constexpr int kSetsFilled = 17;  // 17 x 64 MiB > 1 GiB
const SYSTEMTIME kStart{2003, 1, 0, 5, 10, 0, 0, 0};

// Fills the first kSetsFilled sets with 16 cameras of 24 KiB frames; the number of frames written.
int64_t FillStore() {
    CSave save;
    save.SetBaseInfo({}, "OkuDat", 0, 99, 2, {});
    if (save.Save_RUN() != SAVE_DONE) return -1;
    std::vector<uint8_t> payload(kFrameBytes, 0x5A);
    payload[0] = 40;  // MJPEG: a BITMAPINFOHEADER first
    payload[1] = payload[2] = payload[3] = 0;
    uint8_t side[kSideBlockSize] = {'b', 'e', 'n', 'c', 'h'};
    const std::time_t start = oku::fromSystemTime(kStart);
    const int64_t perSet = (kDataBytesPerDat - kSoundBlockSize) / (kFrameBytes + kSideBlocksSize);
    const int64_t frames = perSet * kSetsFilled;
    SYSTEMTIME second{};
    for (int64_t n = 0; n < frames; ++n) {
        if (n % (kCameras * kFps) == 0)
            second = oku::toSystemTime(start + static_cast<std::time_t>(n / (kCameras * kFps)));
        tagFrameInfo info{};
        info.time = second;
        info.time.wMilliseconds = static_cast<uint16_t>((n / kCameras) % kFps * (1000 / kFps));
        info.nCamera = static_cast<uint8_t>(n % kCameras);
        info.nFlags = 1;
        info.nLength = kFrameBytes;
        std::memcpy(payload.data() + 8, &n, sizeof n);
        if (save.SaveCurImage(&info, side, side, payload.data(), 4) != SAVE_DONE) return -1;
    }
    return save.Save_STP() == SAVE_DONE ? frames : -1;
}

bool Cat(const std::vector<std::string>& files) {
    std::vector<char*> argv;
    std::string cat = "cat";
    argv.push_back(cat.data());
    for (const auto& f : files) argv.push_back(const_cast<char*>(f.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int status = -1;
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status == 0;
}

// The pread peer: each set's index read whole, then one pread per frame of its side blocks and payload,
// in the order the reader steps, into a buffer per camera as the reader's caller has them. The frames
// and bytes read.
std::pair<int64_t, int64_t> PreadFrames(const fs::path& dir, int sets) {
    std::vector<tagFrameInfo> entries;
    std::vector<uint8_t> buffers[kCameras];
    int64_t frames = 0, bytes = 0;
    for (int n = 0; n < sets; ++n) {
        const oku::File idx = oku::File::open(dir / SetFileName(static_cast<uint16_t>(n), "idx"), O_RDONLY);
        const oku::File dat = oku::File::open(dir / SetFileName(static_cast<uint16_t>(n), "dat"), O_RDONLY);
        tagFileInfo info{};
        if (!idx || !dat || !idx.readAt(kFileInfoOffset, &info, sizeof info)) return {-1, -1};
        entries.resize(static_cast<size_t>(info.nCount));
        if (!idx.readAt(EntryOffset(0), entries.data(), entries.size() * sizeof(tagFrameInfo)))
            return {-1, -1};
        for (const tagFrameInfo& e : entries) {
            const size_t size = kSideBlocksSize + static_cast<size_t>(e.nLength);
            std::vector<uint8_t>& buffer = buffers[e.nCamera % kCameras];
            if (buffer.size() < size) buffer.resize(size);
            if (!dat.readAt(e.nOffset, buffer.data(), size)) return {-1, -1};
            ++frames;
            bytes += static_cast<int64_t>(size);
        }
    }
    benchmark::DoNotOptimize(buffers[0].data());
    return {frames, bytes};
}

void BM_ForwardStep(benchmark::State& state) {
    Place place;
    if (!storebench::MakeStore(kSetsFilled + 1, true)) {
        state.SkipWithError("could not make the store");
        return;
    }
    const int64_t written = FillStore();
    if (written < 0) {
        state.SkipWithError("could not fill the store");
        return;
    }
    std::vector<std::string> dats;
    for (int n = 0; n < kSetsFilled; ++n)
        dats.push_back((place.store() / SetFileName(static_cast<uint16_t>(n), "dat")).string());
    if (!Cat(dats)) {
        state.SkipWithError("cat failed");
        return;
    }
    const int64_t catBytes = static_cast<int64_t>(kSetsFilled) * kDatFileSize;
    const uint8_t all[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    auto* frames = new CFrameData[16];
    int64_t steppedFrames = 0, steppedBytes = 0;
    // Each one's fastest run counts: on a busy machine a run may lose the processor for a while.
    double readerSeconds = 1e9, preadSeconds = 1e9, catSeconds = 1e9;
    // The reader and the pread peer take turns at going first: whichever reads right after the other
    // finds the page cache's lookups warm.
    bool peerFirst = false;
    const auto peer = [&]() {
        auto p0 = Clock::now();
        const auto got = PreadFrames(place.store(), kSetsFilled);
        preadSeconds = std::min(preadSeconds, Seconds(p0));
        return got;
    };
    for (auto _ : state) {
        std::pair<int64_t, int64_t> peerRead{-1, -1};
        if (peerFirst) peerRead = peer();
        auto t0 = Clock::now();
        CSearch search;
        SYSTEMTIME last{};
        if (search.LoadOkuInformation(&last) != SEARCH_OK) {
            state.SkipWithError("the store did not open");
            break;
        }
        const SYSTEMTIME from = kStart, to = oku::toSystemTime(oku::fromSystemTime(last) + 60);
        const std::time_t limit = oku::fromSystemTime(to);
        tagFrameInfo info{};
        int64_t n = 0, bytes = 0;
        if (search.FindFrameData(&from, &to, &info, &frames[0]) == 1) {
            do {
                ++n;
                bytes += info.nLength + kSideBlocksSize;
            } while (search.NextFrameData(1, all, limit, &info, frames, 0) == SEARCH_OK);
        }
        const double s = Seconds(t0);
        state.SetIterationTime(s);
        readerSeconds = std::min(readerSeconds, s);
        if (n != written) {
            state.SkipWithError("the reader did not step through every frame");
            break;
        }
        steppedFrames += n;
        steppedBytes += bytes;
        if (!peerFirst) peerRead = peer();
        peerFirst = !peerFirst;
        if (peerRead.first != n || peerRead.second != bytes) {
            state.SkipWithError("the pread peer did not read the same frames");
            break;
        }

        auto c0 = Clock::now();
        Cat(dats);
        catSeconds = std::min(catSeconds, Seconds(c0));
    }
    delete[] frames;
    if (steppedFrames > 0) {
        const double iterations = static_cast<double>(state.iterations());
        const double frames1 = static_cast<double>(steppedFrames) / iterations;
        const double bytes1 = static_cast<double>(steppedBytes) / iterations;
        state.counters["frames/s"] = frames1 / readerSeconds;
        state.counters["reader_MB/s"] = bytes1 / 1e6 / readerSeconds;
        state.counters["pread_MB/s"] = bytes1 / 1e6 / preadSeconds;
        state.counters["cat_MB/s"] = static_cast<double>(catBytes) / 1e6 / catSeconds;
        state.counters["reader/pread"] = preadSeconds / readerSeconds;
        state.counters["reader/cat"] =
            (bytes1 / readerSeconds) / (static_cast<double>(catBytes) / catSeconds);
        state.counters["store_GB"] = static_cast<double>(catBytes) / 1e9;
        benchgoal::Report("16-camera forward read, reader/cat", (bytes1 / readerSeconds) /
                                                                    (static_cast<double>(catBytes) / catSeconds),
                          0.85);
        benchgoal::Report("16-camera forward read, reader/pread", preadSeconds / readerSeconds, 1.0);
    }
}

// --- opening -----------------------------------------------------------------------------------------

// A store of `sets` sets whose index files hold set times (the set files themselves are not needed to
// open it): oku.inx with its ring, info.inx (sparse, 9,680 bytes a set) and info2.inx.
bool MakeIndexFiles(const fs::path& dir, int sets) {
    fs::create_directories(dir);
    StoreDriveHeader h = NewDriveHeader(sets);
    h.nCurrent = sets - 1;
    const std::time_t start = oku::fromSystemTime(kStart);
    SYSTEMTIME newest = oku::toSystemTime(start + static_cast<std::time_t>(sets) * 120);
    h.nLastDate = DateNumber(newest);
    h.nLastTime = TimeNumber(newest);
    std::vector<uint16_t> ring(static_cast<size_t>(sets));
    std::vector<Info2Record> times(static_cast<size_t>(sets));
    for (int n = 0; n < sets; ++n) {
        ring[static_cast<size_t>(n)] = static_cast<uint16_t>(n);
        times[static_cast<size_t>(n)].first = oku::toSystemTime(start + static_cast<std::time_t>(n) * 120);
        times[static_cast<size_t>(n)].last =
            oku::toSystemTime(start + static_cast<std::time_t>(n) * 120 + 119);
    }
    StoreFile oku, info, info2;
    bool ok =
        oku.open(dir / "oku.inx", StoreFile::kReadWrite, StoreFile::kShareAll, StoreFile::kCreateAlways) &&
        oku.writeAt(0, &h, sizeof h) && oku.writeAt(kDriveHeaderSize, ring.data(), ring.size() * 2) &&
        info.open(dir / "info.inx", StoreFile::kReadWrite, StoreFile::kShareAll, StoreFile::kCreateAlways) &&
        info.setSize(static_cast<int64_t>(sets) * kIndexInfoSize) &&
        info2.open(dir / "info2.inx", StoreFile::kReadWrite, StoreFile::kShareAll,
                   StoreFile::kCreateAlways) &&
        info2.writeAt(0, times.data(), times.size() * sizeof(Info2Record));
    for (int n = 0; ok && n < sets; ++n) {
        tagSimpleIndexInfo head = EmptyIndexInfo();
        head.nCount = 1;
        head.nLast = 0;
        head.first = times[static_cast<size_t>(n)].first;
        head.last = times[static_cast<size_t>(n)].last;
        ok = info.writeAt(static_cast<int64_t>(n) * kIndexInfoSize, &head, 40);
    }
    return ok;
}

// The peer: the reads an open needs, and nothing else.
double PlainReads(const fs::path& dir, int sets, bool info2) {
    auto t0 = Clock::now();
    StoreFile oku, times;
    StoreDriveHeader h{};
    std::vector<uint16_t> ring(static_cast<size_t>(sets));
    std::vector<Info2Record> records(static_cast<size_t>(sets));
    oku.open(dir / "oku.inx", StoreFile::kRead, StoreFile::kShareAll);
    oku.readAt(0, &h, 28);
    oku.readAt(kDriveHeaderSize, ring.data(), ring.size() * 2);
    times.open(dir / (info2 ? "info2.inx" : "info.inx"), StoreFile::kRead, StoreFile::kShareAll);
    if (info2) {
        times.readAt(0, records.data(), records.size() * sizeof(Info2Record));
    } else {
        for (int n = 0; n < sets; ++n)
            times.readAt(static_cast<int64_t>(ring[static_cast<size_t>(n)]) * kIndexInfoSize + 8,
                         &records[static_cast<size_t>(n)], sizeof(Info2Record));
    }
    benchmark::DoNotOptimize(records.data());
    return Seconds(t0);
}

void BM_LoadOkuInformation(benchmark::State& state) {
    const int sets = static_cast<int>(state.range(0));
    const bool info2 = state.range(1) != 0;
    Place place;
    if (!MakeIndexFiles(place.store(), sets)) {
        state.SkipWithError("could not make the store");
        return;
    }
    if (!info2) fs::remove(place.store() / "info2.inx");
    double loadSeconds = 0, plainSeconds = 0;
    CSearch search;  // made once, as the programs do; each switch of store loads it again
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (search.LoadOkuInformation() != SEARCH_OK) {
            state.SkipWithError("the store did not open");
            break;
        }
        const double s = Seconds(t0);
        state.SetIterationTime(s);
        loadSeconds += s;
        plainSeconds += PlainReads(place.store(), sets, info2);
    }
    if (loadSeconds > 0 && plainSeconds > 0) {
        const double iterations = static_cast<double>(state.iterations());
        state.counters["load_ms"] = loadSeconds * 1e3 / iterations;
        state.counters["plain_ms"] = plainSeconds * 1e3 / iterations;
        state.counters["load/plain"] = loadSeconds / plainSeconds;
    }
}

}  // namespace

BENCHMARK(BM_ForwardStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_LoadOkuInformation)
    ->ArgNames({"sets", "info2"})
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
