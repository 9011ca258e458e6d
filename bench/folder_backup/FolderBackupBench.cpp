// Folder backup.
//
// BM_FolderBackupDay: the folder backup writer copies a day of 16 cameras (tree selection, the whole day
// checked) from a store into a folder on the same file system, against `cp -r` of the same store
// folder to another folder there, in the same run. Before each timed copy the file system is synced,
// so both start from clean pages with the store in the page cache. Reports MB/s of each (bytes each
// one writes: the tree's files, and the data blocks of the store's files), the ratio backup/cp (1 = as
// fast as cp), the leaves made and their mean size. The fair peer is `cp -r` of the backup's own tree
// (the same files to make, the same bytes to write): backup/cp_tree is its time over the backup's.
//
// Goal: backup/cp_tree >= 0.9 on both days.
//
// Two days: 16 cameras recording two busy hours at 2 frames a second of 8 KiB (384 leaves of about
// 5 MB, the size a recorder's five-minute leaves have), and a whole day at one frame in 8 seconds of
// 6 KiB (4,608 leaves of 230 KB, where making 13,824 small files weighs as much as the data).
//
// The store and the copies go to $OKU_BENCH_DIR (default /var/tmp) and are removed afterwards; the
// larger day takes about 1.9 GB, so the run needs about 6 GB of disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/core/FolderBackup.h"
#include "bench/BenchGoal.h"
#include "bench/StoreBenchPlace.h"
#include "libs/store/Save.h"
#include "platform/File.h"
#include "platform/LocalTime.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace oku::store;
using namespace oku::backup;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCameras = 16;
const SYSTEMTIME kDay{2003, 1, 0, 5, 0, 0, 0, 0};

// What the cameras recorded that day: from `firstHour`, for `hours`, a frame of `frameBytes` every
// `apartMs` milliseconds each.
struct Recording {
    int firstHour, hours, apartMs, frameBytes;

    int64_t Frames() const { return static_cast<int64_t>(hours) * 3600000 / apartMs * kCameras; }
    int SetsNeeded() const {
        const int64_t perSet = (kDataBytesPerDat - kSoundBlockSize) / (frameBytes + 32);
        return static_cast<int>(Frames() / perSet + 2);
    }
};

// MJPEG-like payloads that differ from frame to frame.
bool FillDay(const Recording& r) {
    CSave save;
    save.SetBaseInfo({}, "OkuDat", 0, 99, 2, {});
    if (save.Save_RUN() != SAVE_DONE) return false;
    std::vector<uint8_t> payload(static_cast<size_t>(r.frameBytes), 0x5A);
    payload[0] = 40;  // a BITMAPINFOHEADER first
    payload[1] = payload[2] = payload[3] = 0;
    uint8_t side[16] = {'b', 'e', 'n', 'c', 'h'};
    const int64_t startMs = static_cast<int64_t>(oku::fromSystemTime(kDay) + r.firstHour * 3600) * 1000;
    for (int64_t n = 0; n < r.Frames(); ++n) {
        const int64_t ms = startMs + n / kCameras * r.apartMs;
        tagFrameInfo info{};
        info.time = oku::toSystemTime(static_cast<std::time_t>(ms / 1000));
        info.time.wMilliseconds = static_cast<uint16_t>(ms % 1000);
        info.nCamera = static_cast<uint8_t>(n % kCameras);
        info.nFlags = 1;
        info.nLength = r.frameBytes;
        std::memcpy(payload.data() + 8, &n, sizeof n);
        if (save.SaveCurImage(&info, side, side, payload.data(), 4) != SAVE_DONE) return false;
    }
    return save.Save_STP() == SAVE_DONE;
}

bool Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    return status == 0;
}

void SyncFileSystem(const fs::path& p) {
    oku::File f = oku::File::open(p, O_RDONLY | O_DIRECTORY);
    if (f) ::syncfs(f.fd());
}

// Bytes of the files below `dir`: their sizes, or their data blocks (what a sparse-aware copy writes).
uint64_t TreeBytes(const fs::path& dir, bool blocks) {
    uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        if (!e.is_regular_file() || ::stat(e.path().c_str(), &st) != 0) continue;
        total +=
            blocks ? std::min<uint64_t>(st.st_size, static_cast<uint64_t>(st.st_blocks) * 512) : st.st_size;
    }
    return total;
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void BM_FolderBackupDay(benchmark::State& state) {
    const Recording recording{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                              static_cast<int>(state.range(2)), static_cast<int>(state.range(3))};
    storebench::Place place;
    if (!storebench::MakeStore(recording.SetsNeeded(), true) || !FillDay(recording)) {
        state.SkipWithError("could not make the store");
        return;
    }
    const fs::path tree = place.root.path() / "tree", copy = place.root.path() / "copy";
    const uint64_t storeBytes = TreeBytes(place.store(), true);
    // Warm the page cache with the store, as the cp peer's first read would.
    Run({"cp", "-r", place.store().string(), copy.string()});
    fs::remove_all(copy);

    CSearch reader;
    if (reader.LoadOkuInformation() != SEARCH_OK) {
        state.SkipWithError("the store did not open");
        return;
    }
    BackupRequest request;
    request.target = tree;
    request.trailer = MakeTrailerTemplate("", "", "");
    const uint8_t all[kBackupCameras] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    DaySelection day{kDay, {}};
    day.map.SelectAll(all);
    request.days.push_back(day);

    double backupSeconds = 0, cpSeconds = 0, cpTreeSeconds = 0;
    uint64_t treeBytes = 0, leaves = 0;
    for (auto _ : state) {
        fs::remove_all(tree);
        SyncFileSystem(place.root.path());
        auto t0 = Clock::now();
        FolderBackup backup(reader);
        backup.SetRequest(request);
        const int result = backup.RunBackup();
        const double s = Seconds(t0);
        state.SetIterationTime(s);
        backupSeconds += s;
        if (result != BACKUP_COMPLETED ||
            backup.FramesWritten() != static_cast<uint64_t>(recording.Frames())) {
            state.SkipWithError("the backup did not copy every frame");
            break;
        }
        treeBytes = TreeBytes(tree, false);
        leaves = 0;
        for (const auto& e : fs::recursive_directory_iterator(tree))
            leaves += e.path().filename() == kIndexFileName;

        fs::remove_all(copy);
        SyncFileSystem(place.root.path());
        auto c0 = Clock::now();
        if (!Run({"cp", "-r", place.store().string(), copy.string()})) {
            state.SkipWithError("cp failed");
            break;
        }
        cpSeconds += Seconds(c0);

        // The fair peer: the backup's tree copied by cp from the page cache, as the backup reads its
        // store from there.
        fs::remove_all(copy);
        SyncFileSystem(place.root.path());
        auto k0 = Clock::now();
        if (!Run({"cp", "-r", tree.string(), copy.string()})) {
            state.SkipWithError("cp of the tree failed");
            break;
        }
        cpTreeSeconds += Seconds(k0);
        fs::remove_all(copy);
    }
    fs::remove_all(tree);
    fs::remove_all(copy);
    if (backupSeconds > 0 && cpSeconds > 0) {
        const double iterations = static_cast<double>(state.iterations());
        const double backupRate = static_cast<double>(treeBytes) * iterations / 1e6 / backupSeconds;
        const double cpRate = static_cast<double>(storeBytes) * iterations / 1e6 / cpSeconds;
        state.counters["backup_MB/s"] = backupRate;
        state.counters["cp_MB/s"] = cpRate;
        state.counters["backup/cp"] = backupRate / cpRate;
        state.counters["backup/cp_tree"] = cpTreeSeconds / backupSeconds;
        const std::string what = "folder backup of " + std::to_string(leaves) + " leaves, backup/cp_tree";
        benchgoal::Report(what.c_str(), cpTreeSeconds / backupSeconds, 0.9);
        state.counters["tree_GB"] = static_cast<double>(treeBytes) / 1e9;
        state.counters["store_GB"] = static_cast<double>(storeBytes) / 1e9;
        state.counters["leaves"] = static_cast<double>(leaves);
        state.counters["leaf_MB"] =
            leaves ? static_cast<double>(treeBytes) / 1e6 / static_cast<double>(leaves) : 0;
    }
}

}  // namespace

BENCHMARK(BM_FolderBackupDay)
    ->ArgNames({"from", "hours", "apart_ms", "frame_bytes"})
    ->Args({8, 2, 500, 8192})
    ->Args({0, 24, 8000, 6144})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_MAIN();
