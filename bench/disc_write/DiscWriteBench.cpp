// Writes one session of OKU_BENCH_MB MiB (256 by default) through the write pipeline (reader thread,
// queue, writer thread, WRITE(10) of 64 KiB) into the simulated drive, whose medium is a sparse file,
// and in the same iteration copies the same bytes from one file to another in 64 KiB reads and
// writes. The session's data comes from a callback file, as the disc job delivers it: unthrottled, or
// with the producer held to OKU_BENCH_PRODUCER_MBS MB/s (32 by default, a store read while recording).
// Reported: MB_s (ours), peer_MB_s (the copy), time_ratio = ours / copy (above 1: slower).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "backup/disc/IsoLayout.h"
#include "backup/disc/IsoWriter.h"
#include "backup/disc/ScsiCommands.h"
#include "backup/disc/SimulatedDrive.h"

namespace fs = std::filesystem;
using namespace oku::disc;
using Clock = std::chrono::steady_clock;

namespace {

size_t envSize(const char* name, size_t fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? static_cast<size_t>(std::atoi(v)) : fallback;
}

struct Work {
    fs::path dir;
    size_t bytes = envSize("OKU_BENCH_MB", 256) << 20;
    std::vector<uint8_t> block = std::vector<uint8_t>(65536);
    fs::path source;

    Work() {
        char tmpl[] = "/tmp/oku-bench-write.XXXXXX";
        dir = ::mkdtemp(tmpl);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 131 + 7);
        source = dir / "source.bin";
        int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (size_t done = 0; fd >= 0 && done < bytes; done += block.size()) {
            if (::write(fd, block.data(), block.size()) < 0) break;
        }
        if (fd >= 0) ::close(fd);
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

// The producer: the same 64 KiB block over and over, optionally no faster than a given rate.
struct Producer {
    const Work* w;
    double secondsPerByte = 0;
    Clock::time_point start{};
    uint64_t delivered = 0;

    static bool read(IsoFileEntry*, uint32_t offset, uint8_t* dest, uint32_t* count, void* ctx) {
        auto* p = static_cast<Producer*>(ctx);
        if (p->delivered == 0) p->start = Clock::now();
        std::memcpy(dest, p->w->block.data() + offset, *count);
        p->delivered += *count;
        if (p->secondsPerByte > 0) {
            std::this_thread::sleep_until(
                p->start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(p->delivered * p->secondsPerByte)));
        }
        return true;
    }
};

// One session through the pipeline onto a fresh simulated DVD+R: seconds, or -1 on failure.
double writeSession(const Work& w, double producerMBs) {
    fs::path medium = w.dir / "disc.img";
    std::error_code ec;
    fs::remove(medium, ec);
    fs::remove(fs::path(medium.string() + ".state"), ec);
    std::string error;
    auto drive = SimulatedDrive::load(medium, SimProfile::DvdPlusR, &error);
    if (!drive) return -1;
    auto dev = ScsiOpenDevices();
    IsoSession s;
    linkDevice(s, *dev);
    if (addDevice(*dev, drive, '?', 0, 0, 0) != 0 || !ScsiSelectDevice(*dev, 0)) return -1;
    IsoSetVolumeId(s, u"dvr-backup");
    Producer producer{&w, producerMBs > 0 ? 1.0 / (producerMBs * 1e6) : 0};
    FindData f;
    f.name = u"BackUpFile.sav";
    f.size = w.bytes;
    if (!addCallbackFile(s, *s.root, f, &Producer::read, &producer) || !IsoBuildImage(s)) return -1;

    auto t0 = Clock::now();
    int result = writeAndWait(s);
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return result == 0 ? seconds : -1;
}

// The same bytes copied from the source file to a new file in 64 KiB pieces.
double copyFile(const Work& w) {
    fs::path target = w.dir / "copy.bin";
    std::vector<uint8_t> buf(65536);
    auto t0 = Clock::now();
    int in = ::open(w.source.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = in >= 0 && out >= 0;
    for (ssize_t n; ok && (n = ::read(in, buf.data(), buf.size())) > 0;)
        ok = ::write(out, buf.data(), size_t(n)) == n;
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::error_code ec;
    fs::remove(target, ec);
    return ok ? seconds : -1;
}

void compare(benchmark::State& state, double producerMBs) {
    Work& w = work();
    double oursTotal = 0, peerTotal = 0;
    for (auto _ : state) {
        double ours = writeSession(w, producerMBs);
        double peer = copyFile(w);
        if (ours < 0 || peer < 0) {
            state.SkipWithError(ours < 0 ? "the write failed" : "the copy failed");
            break;
        }
        state.SetIterationTime(ours);
        oursTotal += ours;
        peerTotal += peer;
    }
    if (oursTotal > 0 && peerTotal > 0) {
        double n = static_cast<double>(state.iterations());
        double mb = static_cast<double>(w.bytes) / 1e6;
        state.counters["MB_s"] = mb * n / oursTotal;
        state.counters["peer_MB_s"] = mb * n / peerTotal;
        state.counters["time_ratio"] = oursTotal / peerTotal;
        state.SetLabel("peer: plain file copy");
    }
}

void BM_PipelineUnthrottled(benchmark::State& state) {
    compare(state, 0);
}
void BM_PipelineThrottledProducer(benchmark::State& state) {
    compare(state, static_cast<double>(envSize("OKU_BENCH_PRODUCER_MBS", 32)));
}

BENCHMARK(BM_PipelineUnthrottled)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PipelineThrottledProducer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
