// Disc writing against a plain copy of the same bytes.
//
// BM_PipelineFromDiskFiles: a session of OKU_BENCH_MB MiB (256 by default) in files of 16 MiB on disk
// goes through the write pipeline (reader thread, queue, writer thread, WRITE(10) of 64 KiB) into the
// simulated drive, whose medium is a sparse file; in the same iteration the same files are copied to
// new files in 64 KiB reads and writes. Reported: MB_s (ours), peer_MB_s (the copy), time_ratio =
// ours / copy (above 1: slower).
//
// BM_PipelineThrottledProducer: the same amount from a callback file whose producer is held to
// OKU_BENCH_PRODUCER_MBS MB/s (32 by default, a store read while recording), as the disc job delivers
// it. Only MB_s: the time is the throttle's, so no peer compares with it.
//
// Files go to $OKU_BENCH_DIR (default /var/tmp).
#include <benchmark/benchmark.h>
#include <fcntl.h>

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
#include "platform/File.h"
#include "platform/testing/TempRoot.h"

namespace fs = std::filesystem;
using namespace oku::disc;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kPiece = 65536;
constexpr size_t kFileBytes = 16u << 20;

size_t envSize(const char* name, size_t fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? static_cast<size_t>(std::atoi(v)) : fallback;
}

fs::path benchBase() {
    const char* base = std::getenv("OKU_BENCH_DIR");
    return base && *base ? base : "/var/tmp";
}

struct Work {
    oku::testing::TempRoot root{benchBase()};
    size_t bytes = envSize("OKU_BENCH_MB", 256) << 20;
    std::vector<uint8_t> block = std::vector<uint8_t>(kPiece);
    std::vector<fs::path> sources;
    bool ready = true;

    Work() {
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 131 + 7);
        fs::create_directories(root.path() / "source");
        for (size_t done = 0; done < bytes; done += kFileBytes) {
            fs::path p = root.path() / "source" / ("BackUpFile" + std::to_string(sources.size()) + ".sav");
            oku::File f = oku::File::open(p, O_WRONLY | O_CREAT | O_TRUNC);
            size_t size = std::min(kFileBytes, bytes - done);
            for (size_t at = 0; f && at < size; at += kPiece)
                ready =
                    ready && f.writeAt(static_cast<int64_t>(at), block.data(), std::min(kPiece, size - at));
            ready = ready && f.valid();
            sources.push_back(p);
        }
    }
};

Work& work() {
    static Work w;
    return w;
}

// A fresh simulated DVD+R selected on a session's device.
struct Recorder {
    std::shared_ptr<SimulatedDrive> drive;
    std::unique_ptr<ScsiDevice> dev = ScsiOpenDevices();
    IsoSession s;

    explicit Recorder(const Work& w) {
        fs::path medium = w.root.path() / "disc.img";
        std::error_code ec;
        fs::remove(medium, ec);
        fs::remove(fs::path(medium.string() + ".state"), ec);
        std::string error;
        drive = SimulatedDrive::load(medium, SimProfile::DvdPlusR, &error);
        linkDevice(s, *dev);
        if (!drive || addDevice(*dev, drive, '?', 0, 0, 0) != 0 || !ScsiSelectDevice(*dev, 0)) drive.reset();
        IsoSetVolumeId(s, u"dvr-backup");
    }

    // Seconds of the write, or -1.
    double write() {
        if (!drive || !IsoBuildImage(s)) return -1;
        auto t0 = Clock::now();
        int result = writeAndWait(s);
        double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        return result == 0 ? seconds : -1;
    }
};

double pipelineFromDisk(const Work& w) {
    Recorder r(w);
    for (const fs::path& p : w.sources) {
        if (!addDiskFile(r.s, *r.s.root, p)) return -1;
    }
    return r.write();
}

// The same files copied to new files in 64 KiB pieces.
double copyFiles(const Work& w) {
    fs::path target = w.root.path() / "copy";
    fs::create_directories(target);
    std::vector<uint8_t> buf(kPiece);
    bool ok = true;
    auto t0 = Clock::now();
    for (const fs::path& p : w.sources) {
        oku::File in = oku::File::open(p, O_RDONLY);
        oku::File out = oku::File::open(target / p.filename(), O_WRONLY | O_CREAT | O_TRUNC);
        ok = ok && in && out;
        for (int64_t at = 0; ok;) {
            ssize_t n = in.readSomeAt(at, buf.data(), buf.size());
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            ok = out.writeAt(at, buf.data(), static_cast<size_t>(n));
            at += n;
        }
        ok = out.close() && ok;
    }
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::error_code ec;
    fs::remove_all(target, ec);
    return ok ? seconds : -1;
}

void BM_PipelineFromDiskFiles(benchmark::State& state) {
    Work& w = work();
    double oursTotal = 0, peerTotal = 0;
    for (auto _ : state) {
        double ours = w.ready ? pipelineFromDisk(w) : -1;
        double peer = copyFiles(w);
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
        state.SetLabel("peer: copy of the same files");
    }
}

// The producer: the same 64 KiB block over and over, no faster than a given rate.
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
        std::this_thread::sleep_until(
            p->start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                           static_cast<double>(p->delivered) * p->secondsPerByte)));
        return true;
    }
};

void BM_PipelineThrottledProducer(benchmark::State& state) {
    Work& w = work();
    const double rate = static_cast<double>(envSize("OKU_BENCH_PRODUCER_MBS", 32));
    double total = 0;
    for (auto _ : state) {
        Recorder r(w);
        Producer producer{&w, 1.0 / (rate * 1e6)};
        FindData f;
        f.name = u"BackUpFile.sav";
        f.size = w.bytes;
        double seconds = addCallbackFile(r.s, *r.s.root, f, &Producer::read, &producer) ? r.write() : -1;
        if (seconds < 0) {
            state.SkipWithError("the write failed");
            break;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    if (total > 0) {
        state.counters["MB_s"] =
            static_cast<double>(w.bytes) / 1e6 * static_cast<double>(state.iterations()) / total;
        state.SetLabel("producer held to " + std::to_string(static_cast<int>(rate)) + " MB/s");
    }
}

BENCHMARK(BM_PipelineFromDiskFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PipelineThrottledProducer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
