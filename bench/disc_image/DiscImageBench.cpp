// Builds ISO 9660 + Joliet images of two trees with `oku-disc image` and with `xorriso -as mkisofs -J`
// (genisoimage -J when xorriso is missing), both as programs, one after the other in each iteration.
// The reported time is ours; `peer_s` is the peer's and `time_ratio` ours / peer (below 1: faster).
//
// Trees: one day of the backup tree (16 cameras x 24 hours x 12 slots = 4,608 leaves of three small
// files) and a few large files (OKU_BENCH_LARGE_MB each, 128 by default; the goal is also for 512).
// Which of the two goes first alternates; the goal line takes the median of the iterations' ratios.
// Each run starts once the disk has written back what the runs before left. A new image is left to the
// system's writeback by both. Ours is then made again over the image of the first run: an image that
// replaces an older one is flushed before it does, so a figure line compares that run with the peer's
// second run over its first image followed by an fsync, the same end state (on large trees the flush
// and the freeing of the old image, bound by the disk, are most of that time).
//
// Goal: peer time / our time >= 4 for a new image on both trees.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchGoal.h"
#include "platform/Paths.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

fs::path findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    for (size_t i = 0; i <= p.size();) {
        size_t end = p.find(':', i);
        if (end == std::string::npos) end = p.size();
        fs::path candidate = fs::path(p.substr(i, end - i)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        i = end + 1;
    }
    return {};
}

// Runs a program with its output discarded; seconds taken, or -1 when it failed.
double timed(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

// Seconds an fsync of `file` takes, or -1.
double flushed(const fs::path& file) {
    auto t0 = std::chrono::steady_clock::now();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int rc = ::fsync(fd);
    ::close(fd);
    return rc == 0 ? std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() : -1;
}

// `timed` once the disk has written back what earlier runs left.
double settledRun(const std::vector<std::string>& argv) {
    ::sync();
    return timed(argv);
}

void writeBytes(const fs::path& p, size_t n, char fill) {
    std::ofstream out(p, std::ios::binary);
    std::string block(std::min<size_t>(n, 1 << 20), fill);
    for (size_t done = 0; done < n; done += block.size())
        out.write(block.data(), std::min(block.size(), n - done));
}

struct Work {
    fs::path dir;
    fs::path small, large;
    fs::path ours, peer;
    std::vector<std::string> peerArgs;  // before "-o OUT SRC"

    Work() {
        char tmpl[] = "/tmp/oku-bench-disc.XXXXXX";
        dir = ::mkdtemp(tmpl);
        small = dir / "small";
        large = dir / "large";
        char name[64];
        for (int cam = 1; cam <= 16; ++cam) {
            for (int h = 0; h < 24; ++h) {
                for (int slot = 0; slot < 12; ++slot) {
                    std::snprintf(name, sizeof name, "2024-05-01/Cam%2d/%2dHour/%2d-%2dMinute", cam, h,
                                  slot * 5, slot * 5 + 4);
                    fs::path leaf = small / name;
                    fs::create_directories(leaf);
                    writeBytes(leaf / "BackUpFile.idx", 24 * 150, 'i');
                    writeBytes(leaf / "BackUpFile.sav", 150 * 4000 / 10 + 351, 's');
                    writeBytes(leaf / "Minute.inx", 32 * 5, 'm');
                }
            }
        }
        const char* mb = std::getenv("OKU_BENCH_LARGE_MB");
        size_t largeBytes = size_t(mb ? std::atoi(mb) : 128) << 20;
        fs::create_directories(large / "Viewer");
        for (const char* f : {"2024-05-01.sav", "2024-05-02.sav", "2024-05-03.sav"})
            writeBytes(large / f, largeBytes, 'L');
        writeBytes(large / "Viewer" / "OkuViewer.exe", 3 << 20, 'v');
        ours = dir / "ours.iso";
        peer = dir / "peer.iso";
        if (auto x = findProgram("xorriso"); !x.empty()) {
            peerArgs = {x.string(), "-as", "mkisofs", "-J", "-quiet"};
        } else if (auto g = findProgram("genisoimage"); !g.empty()) {
            peerArgs = {g.string(), "-J", "-quiet"};
        }
    }
    ~Work() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Work& work() {
    static Work w;
    return w;
}

void compare(benchmark::State& state, const fs::path& tree) {
    Work& w = work();
    if (w.peerArgs.empty()) {
        state.SkipWithError("neither xorriso nor genisoimage is installed");
        return;
    }
    const std::string tool = (oku::installDir() / "oku-disc").string();
    double oursTotal = 0, peerTotal = 0;
    std::vector<double> speedups, durableSpeedups;
    bool peerFirst = false;
    for (auto _ : state) {
        std::vector<std::string> peerArgs = w.peerArgs;
        peerArgs.insert(peerArgs.end(), {"-o", w.peer.string(), tree.string()});
        const std::vector<std::string> oursArgs = {tool, "image", tree.string(), w.ours.string()};
        // Each run starts with nothing left to write back, so that none pays for the one before.
        double peer = 0, ours = 0;
        if (peerFirst) peer = settledRun(peerArgs);
        ours = settledRun(oursArgs);
        if (!peerFirst) peer = settledRun(peerArgs);
        peerFirst = !peerFirst;
        // The flushed pair, each made again over its first image: the peer's then flushed, ours flushed
        // before it replaces the old one.
        const double peerAgain = peer < 0 ? -1 : settledRun(peerArgs);
        const double peerFlush = peerAgain < 0 ? -1 : flushed(w.peer);
        const double replacing = ours < 0 ? -1 : settledRun(oursArgs);
        if (ours < 0 || replacing < 0 || peer < 0 || peerAgain < 0 || peerFlush < 0) {
            state.SkipWithError(ours < 0 || replacing < 0 ? "oku-disc image failed" : "the peer failed");
            break;
        }
        state.SetIterationTime(ours);
        oursTotal += ours;
        peerTotal += peer;
        speedups.push_back(peer / ours);
        durableSpeedups.push_back((peerAgain + peerFlush) / replacing);
        fs::remove(w.ours);
        fs::remove(w.peer);
    }
    if (peerTotal > 0) {
        double n = static_cast<double>(state.iterations());
        state.counters["peer_s"] = peerTotal / n;
        state.counters["time_ratio"] = oursTotal / peerTotal;
        state.SetLabel("peer: " + fs::path(w.peerArgs[0]).filename().string());
        std::sort(speedups.begin(), speedups.end());
        const std::string what =
            "disc image of " + tree.filename().string() + " tree, new image, peer time/ours (median)";
        benchgoal::Report(what.c_str(), speedups[speedups.size() / 2], 4.0);
        std::sort(durableSpeedups.begin(), durableSpeedups.end());
        const std::string durable = "disc image of " + tree.filename().string() +
                                    " tree, replacing an image, (peer time + fsync of its image)/ours (median)";
        std::printf("figure: %s: %.3f\n", durable.c_str(), durableSpeedups[durableSpeedups.size() / 2]);
        std::fflush(stdout);
    }
}

void BM_SmallFilesTree(benchmark::State& state) {
    compare(state, work().small);
}
void BM_LargeFilesTree(benchmark::State& state) {
    compare(state, work().large);
}

BENCHMARK(BM_SmallFilesTree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LargeFilesTree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
