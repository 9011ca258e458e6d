// Crashes of a recording `oku-store fill`: stores left unclosed or cut at every point of the writer's
// work, repaired by the check and read back through the reader against the frames the filler made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "libs/store/CheckFile.h"
#include "libs/store/DayLog.h"
#include "libs/store/Save.h"
#include "libs/store/Search.h"
#include "libs/store/tests/MemoryFileLayer.h"
#include "libs/store/tests/StoreTestUtil.h"
#include "platform/Executor.h"
#include "platform/File.h"
#include "platform/LocalTime.h"
#include "tools/oku-store/SyntheticFrames.h"

extern char** environ;

using namespace oku::store;
using namespace oku::storetool;
using namespace storetest;

namespace {

constexpr int kPad = 2 << 20;  // 31 frames to a set

fs::path ToolPath() {
    const char* build = std::getenv("OKU_BUILD_DIR");
    return (build ? fs::path(build) : oku::installDir().parent_path()) / "bin" / "oku-store";
}

// Starts the tool with its standard output in `out`, emptied first (the caller may watch it at once).
pid_t Spawn(std::vector<std::string> args, const fs::path& out) {
    std::ofstream(out, std::ios::trunc).close();
    const fs::path exe = ToolPath();
    args.insert(args.begin(), exe.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int RunTool(const std::vector<std::string>& args, const fs::path& out) {
    pid_t pid = Spawn(args, out);
    if (pid < 0) return -1;
    int status = Wait(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A copy of a store folder that keeps the data files sparse.
void CopyStore(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    std::vector<char> buffer(1 << 20);
    for (const auto& file : fs::directory_iterator(from)) {
        const oku::File in = oku::File::open(file.path(), O_RDONLY);
        const oku::File out =
            oku::File::open(to / file.path().filename(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_TRUE(in && out);
        const int64_t size = in.size();
        ASSERT_TRUE(out.truncate(size));
        for (off_t at = ::lseek(in.fd(), 0, SEEK_DATA); at >= 0 && at < size;
             at = ::lseek(in.fd(), at, SEEK_DATA)) {
            const off_t end = ::lseek(in.fd(), at, SEEK_HOLE);
            for (; at < end;) {
                const size_t n =
                    static_cast<size_t>(std::min<off_t>(end - at, static_cast<off_t>(buffer.size())));
                ASSERT_TRUE(in.readAt(at, buffer.data(), n) && out.writeAt(at, buffer.data(), n));
                at += static_cast<off_t>(n);
            }
        }
    }
}

int Check(const char* folder, int drive) {
    CCheckFile check;
    return RunCheck(check, folder, drive);
}

std::string Text(const SYSTEMTIME& t) {
    return oku::dateTimeText(t);
}

// One fill run: its plan and what it reported.
struct Fill {
    FillPlan plan;
    int pad = kPad;
    std::vector<std::pair<uint16_t, int64_t>> sets;  // file number entered, from frame
    bool finished = false;                           // closed its store and said so

    std::vector<std::string> Args(const fs::path& disk, bool close = true) const {
        std::vector<std::string> a = {"fill",      disk.string(),
                                      "--start",   Text(plan.start),
                                      "--seconds", std::to_string(plan.seconds),
                                      "--cameras", std::to_string(plan.cameras),
                                      "--fps",     std::to_string(plan.fps),
                                      "--pad",     std::to_string(pad)};
        if (plan.sound) a.push_back("--sound");
        if (!close) a.push_back("--no-close");
        return a;
    }
    void Parse(const std::string& out) {
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            char letter = 0;
            unsigned file = 0;
            long long from = 0;
            if (std::sscanf(line.c_str(), "set %c:%u from frame %lld", &letter, &file, &from) == 3)
                sets.emplace_back(static_cast<uint16_t>(file), from);
            else if (line.rfind("stored ", 0) == 0 && line.find("left open") == std::string::npos)
                finished = true;
        }
    }
    // Frames before this one lie in sets the writer closed.
    int64_t ClosedBefore() const {
        if (finished) return plan.frames();
        return sets.size() >= 2 ? sets.back().second : 0;
    }
};

// A frame by its fill run and its index in that run.
struct Ref {
    int run;
    int64_t n;
    bool operator<(const Ref& o) const { return run != o.run ? run < o.run : n < o.n; }
};

// Walks a store with the reader from the oldest set on and checks every frame against the frames the
// fills made: descriptor, side blocks, payload and sound. Each frame's payload digest is computed once.
class Walker {
public:
    explicit Walker(const std::vector<Fill>& fills, int pad = kPad) : fills_(fills) {
        std::string error;
        encoder_ = MakeEncoder(Codec::kMjpeg, error, pad);
        EXPECT_TRUE(encoder_) << error;
    }

    // The frames in chronological order with the file number of their set.
    std::vector<std::pair<Ref, uint16_t>> Walk(const char* folder, int drive) {
        std::vector<std::pair<Ref, uint16_t>> seen;
        CSearch search;
        search.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE | SEARCH_SET_SOUND, nullptr, folder, drive, 2,
                           0);
        const int loaded = search.LoadOkuInformation();
        if (loaded == SEARCH_NO_STORE) return seen;  // nothing recorded yet
        EXPECT_EQ(loaded, SEARCH_OK);
        const auto header = Read<StoreDriveHeader>(StoreFolder(Volumes(), drive, folder) / "oku.inx", 0);
        CFrameData& first = first_;
        CFrameData* frames = frames_;
        tagFrameInfo info{};
        int r = SEARCH_NO_FRAME;
        for (int32_t k = 0; k < header.nCount && r == SEARCH_NO_FRAME; ++k)
            r = search.GetFrameData(0, 0, static_cast<uint16_t>((header.nOldest + k) % header.nCount), 0,
                                    &info, &first, nullptr);
        if (r == SEARCH_NO_FRAME) return seen;  // no set holds a frame yet
        EXPECT_EQ(r, SEARCH_OK);
        const uint8_t all[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        const std::time_t limit = oku::fromSystemTime(Time(2030, 1, 1, 0, 0, 0));
        for (bool atFirst = true; r == SEARCH_OK; atFirst = false) {
            Ref ref{};
            if (!Verify(info, atFirst ? first : frames[info.nCamera], ref)) break;
            if (!seen.empty() && !(seen.back().first < ref)) {
                ADD_FAILURE() << "frame " << ref.run << "/" << ref.n << " after " << seen.back().first.run
                              << "/" << seen.back().first.n;
                break;
            }
            uint8_t d = 0;
            uint32_t file = 0, entry = 0;
            search.GetCurFrameFileInfo(0, d, file, entry);
            seen.emplace_back(ref, static_cast<uint16_t>(file));
            r = search.NextFrameData(1, all, limit, &info, frames, 2);
        }
        EXPECT_EQ(r, SEARCH_END);
        return seen;
    }

private:
    bool Verify(const tagFrameInfo& info, const CFrameData& f, Ref& ref) {
        const std::time_t t = oku::fromSystemTime(info.time);
        ref.run = -1;
        for (size_t i = 0; i < fills_.size(); ++i) {
            const std::time_t start = oku::fromSystemTime(fills_[i].plan.start);
            if (t >= start && t < start + fills_[i].plan.seconds) ref = Ref{static_cast<int>(i), t - start};
        }
        if (ref.run < 0 || info.nCamera >= 16) {
            ADD_FAILURE() << "a frame no fill made: " << Text(info.time) << " camera " << int(info.nCamera);
            return false;
        }
        const FillPlan& plan = fills_[static_cast<size_t>(ref.run)].plan;
        ref.n = ref.n * plan.cameras * plan.fps + info.nCamera;  // one frame a second per camera
        const PlannedFrame p = FrameAt(plan, ref.n);
        const bool sound = SoundAfter(plan, ref.n);
        uint8_t side1[16], side2[16];
        SideBlocks(p.camera, p.time, side1, side2);
        auto& digest = digests_[ref];
        if (digest.first == 0) {
            EXPECT_TRUE(encoder_->Encode(p.camera, p.time, payload_));
            digest = {payload_.size(), Hash(payload_.data(), payload_.size())};
        }
        bool ok = p.camera == info.nCamera && info.nFlags == (kFrameFlags | (sound ? kSoundFlag : 0)) &&
                  info.wSound == (sound ? 1 : 0) && f.GetDataLength() == digest.first &&
                  Hash(f.m_pData, f.GetDataLength()) == digest.second &&
                  std::memcmp(f.m_SideBlock1, side1, 16) == 0 && std::memcmp(f.m_SideBlock2, side2, 16) == 0;
        if (ok && sound) {
            uint8_t block[kSoundBlockSize];
            SoundBlock(p.camera, p.time, block);
            ok = std::memcmp(f.m_Sound, block, sizeof block) == 0;
        }
        if (!ok)
            ADD_FAILURE() << "frame " << ref.run << "/" << ref.n << " at " << Text(info.time) << " differs";
        return ok;
    }
    // 32 bytes a step: the walks of the cut writers hash every frame of the store each time.
    static size_t Hash(const uint8_t* p, size_t size) {
        constexpr uint64_t kPrime = 0x100000001B3ull;
        uint64_t lane[4] = {size, 1, 2, 3}, w[4];
        size_t i = 0;
        for (; i + 32 <= size; i += 32) {
            std::memcpy(w, p + i, 32);
            for (int k = 0; k < 4; ++k) lane[k] = ((lane[k] << 7) | (lane[k] >> 57)) + (w[k] ^ i);
        }
        uint64_t h = lane[0];
        for (int k = 1; k < 4; ++k) h = (h ^ lane[k]) * kPrime;
        for (; i < size; ++i) h = (h ^ p[i]) * kPrime;
        return static_cast<size_t>(h);
    }

    const std::vector<Fill>& fills_;
    std::unique_ptr<FrameEncoder> encoder_;
    // Buffers kept from walk to walk: large buffers made anew for every frame cost more than the frame.
    std::vector<uint8_t> payload_;
    CFrameData first_, frames_[16];
    std::map<Ref, std::pair<size_t, size_t>> digests_;
};

FillPlan Plan(const SYSTEMTIME& start, int seconds, int cameras) {
    FillPlan plan;
    plan.start = start;
    plan.seconds = seconds;
    plan.cameras = cameras;
    plan.fps = 1;
    plan.sound = true;
    return plan;
}

const SYSTEMTIME t0 = Time(2003, 1, 5, 10, 0, 0);

SYSTEMTIME Later(const SYSTEMTIME& t, int seconds) {
    return oku::toSystemTime(oku::fromSystemTime(t) + seconds);
}

tagFileInfo FileInfoOf(const fs::path& disk) {
    return Read<tagFileInfo>(disk / "OkuDat" / "00000.idx", kFileInfoOffset);
}

// Set 0's records and the drive header, the milliseconds of their times cleared.
std::vector<std::vector<uint8_t>> Records(const fs::path& disk) {
    const fs::path dir = disk / "OkuDat";
    auto idx = Read<tagFileHeader>(dir / "00000.idx", 0);
    auto info = FileInfoOf(disk);
    auto dat = Read<tagFileHeader>(dir / "00000.dat", 0);
    auto minutes = Read<tagSimpleIndexInfo>(dir / "info.inx", 0);
    auto times = Read<Info2Record>(dir / "info2.inx", 0);
    info.newest.time.wMilliseconds = 0;
    for (SYSTEMTIME* t : {&minutes.first, &minutes.last, &times.first, &times.last}) t->wMilliseconds = 0;
    const auto bytes = [](const auto& v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        return std::vector<uint8_t>(p, p + sizeof v);
    };
    return {bytes(idx),     bytes(info),  bytes(dat),
            bytes(minutes), bytes(times), ReadBytes(dir / "oku.inx", 0, 40)};
}

// A store copied while the writer was in its second set (that set's records never written) is repaired
// in its backup folder: every frame reads back byte-exact except the last one the check accepted.
TEST(CheckCrash, AStoreCopiedMidRecordingReadsBackWhole) {
    oku::testing::TempRoot root;
    const fs::path disk = root.makeDrive('D');
    root.makeDrive('E');
    const fs::path out = root.path() / "fill.out";
    MakeStore(root, 'D', 2);
    std::vector<Fill> fills(1);
    fills[0].plan = Plan(t0, 48, 1);
    ASSERT_EQ(RunTool(fills[0].Args(disk, false), out), 0);
    fills[0].Parse(Slurp(out));
    ASSERT_EQ(fills[0].sets.size(), 2u);
    ASSERT_FALSE(fills[0].finished);

    CopyStore(disk / "OkuDat", root.path() / "drives" / "E" / "OkuBackup");
    ASSERT_EQ(RunTool({"check", (root.path() / "drives" / "E").string(), "--folder", "OkuBackup"}, out), 0);
    EXPECT_EQ(Slurp(out), "check completed\n");

    Walker walker(fills);
    auto seen = walker.Walk("OkuBackup", DriveIndex('E'));
    ASSERT_EQ(seen.size(), 47u);
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].first.n, static_cast<int64_t>(i));
    EXPECT_EQ(seen.back().second, 1);
}

// "last 99, valid 100 to 140": a set closed after 100 frames, then 41 more stored without a close. The
// check leaves it as the writer would have closed it after frame 139: the same records (milliseconds
// aside, which the per-second counts fill in) and drive header, frame 140 left out.
TEST(CheckCrash, EntriesStoredAfterTheLastCloseAreTakenUpButTheLast) {
    oku::testing::TempRoot root;
    const fs::path crashed = root.makeDrive('D'), closed = root.makeDrive('E');
    const fs::path out = root.path() / "fill.out";
    std::vector<Fill> fills(2);
    fills[0].plan = Plan(t0, 100, 1);
    fills[1].plan = Plan(Time(2003, 1, 5, 10, 1, 40), 41, 1);
    fills[0].pad = fills[1].pad = 0;  // small frames: one set holds them all
    Fill shorter = fills[1];
    shorter.plan.seconds = 40;
    MakeStore(root, 'D', 2);
    ASSERT_EQ(RunTool(fills[0].Args(crashed), out), 0);
    CopyStore(crashed / "OkuDat", closed / "OkuDat");
    // The records as the close left them: put back after the second run, as if none it wrote for
    // readers on the way had reached the disk.
    const fs::path dir = crashed / "OkuDat";
    const auto idx = Read<std::array<uint8_t, 128>>(dir / "00000.idx", 0);
    const auto dat = Read<tagFileHeader>(dir / "00000.dat", 0);
    const auto closedMinutes = Read<tagSimpleIndexInfo>(dir / "info.inx", 0);
    const auto closedTimes = Read<Info2Record>(dir / "info2.inx", 0);
    ASSERT_EQ(RunTool(fills[1].Args(crashed, false), out), 0);
    ASSERT_EQ(RunTool(shorter.Args(closed), out), 0);
    EXPECT_GT(FileInfoOf(crashed).nLast, 99);
    Write(dir / "00000.idx", 0, idx);
    Write(dir / "00000.dat", 0, dat);
    Write(dir / "info.inx", 0, closedMinutes);
    Write(dir / "info2.inx", 0, closedTimes);
    ASSERT_EQ(FileInfoOf(crashed).nLast, 99);

    ASSERT_EQ(Check("OkuDat", DriveIndex('D')), 1);
    const auto info = FileInfoOf(crashed);
    EXPECT_EQ(info.nLast, 139);
    const auto want = Records(closed), got = Records(crashed);
    EXPECT_EQ(got, want);
    const auto minutes = Read<tagSimpleIndexInfo>(crashed / "OkuDat" / "info.inx", 0);
    EXPECT_EQ(minutes.nLast, 2);  // 10:00, 10:01 and 10:02, begun at entry 120
    const int32_t begun = minutes.entries[2].entry;
    EXPECT_EQ(begun, 120);
    const auto h = Read<StoreDriveHeader>(crashed / "OkuDat" / "oku.inx", 0);
    EXPECT_EQ(h.nLastTime, 100219);

    Walker walker(fills, 0);
    auto seen = walker.Walk("OkuDat", DriveIndex('D'));
    ASSERT_EQ(seen.size(), 140u);
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].first.run * 100 + seen[i].first.n, static_cast<int64_t>(i));
}

// One fill run in this process, through the memory layer: the sets it entered (file number, first frame,
// and how many file operations had been done when the fill reported it), and how many were done when the
// store was closed. Every frame is written one wall second after the one before.
struct CutFill {
    Fill fill;
    std::vector<size_t> reportedAt;  // per fill.sets entry
    size_t closedAt = 0;

    // The fill as a writer cut after `ops` operations had reported it.
    Fill At(size_t ops) const {
        Fill f = fill;
        f.sets.clear();
        for (size_t i = 0; i < fill.sets.size(); ++i)
            if (reportedAt[i] <= ops) f.sets.push_back(fill.sets[i]);
        f.finished = closedAt <= ops;
        return f;
    }
};

// `step`: the wall time between two frames.
void FillInProcess(const Fill& plan, MemoryFileLayer& layer, CutFill& out,
                   std::chrono::seconds step = std::chrono::seconds(1)) {
    out.fill = plan;
    std::string error;
    auto encoder = MakeEncoder(Codec::kMjpeg, error, plan.pad);
    ASSERT_TRUE(encoder) << error;
    oku::ManualClock clock;
    CSave save;
    save.SetClock(clock.Fn());
    save.SetBaseInfo({}, "OkuDat", 1, plan.plan.sound ? kSoundCamera : 99, DriveIndex('D'), {});
    ASSERT_EQ(save.Save_RUN(), SAVE_DONE);
    int64_t setFile = -1;
    const auto report = [&](int64_t n) {
        uint8_t d = 0;
        uint16_t f = 0;
        uint32_t last = 0;
        save.GetCurImageInfo(d, f, last);
        if (f == setFile) return;
        setFile = f;
        out.fill.sets.emplace_back(f, n);
        out.reportedAt.push_back(layer.OpCount());
    };
    report(0);
    std::vector<uint8_t> payload;
    uint8_t side1[kSideBlockSize], side2[kSideBlockSize], sound[kSoundBlockSize];
    FrameSequence frames(plan.plan);
    for (int64_t n = 0; n < plan.plan.frames(); ++n) {
        const PlannedFrame f = frames.At(n);
        ASSERT_TRUE(encoder->Encode(f.camera, f.time, payload));
        SideBlocks(f.camera, f.time, side1, side2);
        tagFrameInfo info{};
        info.time = f.time;
        info.nCamera = static_cast<uint8_t>(f.camera);
        info.nFlags = kFrameFlags;
        info.nLength = static_cast<int32_t>(payload.size());
        ASSERT_EQ(save.SaveCurImage(&info, side1, side2, payload.data(), 4), SAVE_DONE);
        report(n);
        if (SoundAfter(plan.plan, n)) {
            SoundBlock(f.camera, f.time, sound);
            ASSERT_EQ(save.SaveCurSound(sound, static_cast<uint8_t>(f.camera)), SAVE_DONE);
        }
        clock.Advance(step);
    }
    ASSERT_EQ(save.Save_STP(), SAVE_DONE);
    out.fill.finished = true;
    out.closedAt = layer.OpCount();
}

// The frames that must survive a cut writer: those present before its run and those in sets it closed,
// unless their set was entered (and reset) since; a cut run may have begun resetting the set after its
// last.
std::vector<Ref> MustSurvive(const std::map<Ref, uint16_t>& present, const Fill& f, int run, int sets) {
    std::set<uint16_t> reset;
    for (size_t k = 1; k < f.sets.size(); ++k) reset.insert(f.sets[k].first);
    const int successor = !f.finished && !f.sets.empty() ? (f.sets.back().first + 1) % sets : -1;
    std::vector<Ref> keep;
    for (const auto& [ref, file] : present)
        if (!reset.count(file) && file != successor) keep.push_back(ref);
    for (int64_t n = 0; n < f.ClosedBefore(); ++n) {
        size_t k = 0;
        while (k + 1 < f.sets.size() && f.sets[k + 1].second <= n) ++k;
        bool reused = false;
        for (size_t later = k + 1; later < f.sets.size(); ++later)
            reused |= f.sets[later].first == f.sets[k].first;
        if (!reused) keep.push_back(Ref{run, n});
    }
    return keep;
}

// A writer cut at every point of its work, on a store of three sets whose ring wraps every few runs.
// Each fill run is done once in memory, listing every write and flush in order; then it is played
// again from the store it began with: up to each flush and every few writes in between as a killed
// process leaves it (every write done is there), and after each flush as a power cut leaves it (only
// flushed data is there; between two flushes it is the same). Each time the check completes, the reader
// opens the store and steps through frames that are all exactly what the filler wrote, in the order
// it wrote them, and every frame written before the writer's last set close is there (unless its set
// has been reused since). The next run begins from the store one of these cuts left, repaired (the
// last crash checked at a point picked at random with a fixed seed).
//
// One test a run and kind of cut: the runs before it are played again only to the cut the next one
// goes on from.
class CheckCrashCuts : public ::testing::TestWithParam<std::tuple<int, MemoryFileLayer::Crash>> {};

TEST_P(CheckCrashCuts, KilledWritersLeaveStoresTheCheckRepairs) {
    constexpr int kSets = 3, kWriteStride = 32;
    const auto [target, kind] = GetParam();
    std::mt19937 random(20030105u);

    oku::testing::TempRoot root;
    const fs::path disk = root.makeDrive('D');
    MakeStore(root, 'D', kSets);
    MemoryFileLayer layer;
    ASSERT_TRUE(layer.Load(disk / "OkuDat"));
    UsingFileLayer using_(layer);

    std::vector<Fill> fills;
    Walker walker(fills);
    std::map<Ref, uint16_t> present;  // after the last check: frame and the file number of its set
    int cuts = 0;
    for (int run = 0; run <= target; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Fill fill;
        fill.plan =
            Plan(fills.empty() ? t0 : Later(fills.back().plan.start, fills.back().plan.seconds + 1), 36, 1);
        fills.push_back(fill);
        const MemoryFileLayer::Files start = layer.Contents();
        CutFill done;
        layer.Record(true);
        FillInProcess(fill, layer, done);
        layer.Record(false);
        const std::vector<MemoryFileLayer::Op> ops = layer.TakeOps();
        ASSERT_FALSE(::testing::Test::HasFailure());

        // The points: a kill before every flush, a power cut after it (flushed contents change nowhere
        // else), a kill every few writes, and the end.
        std::map<size_t, std::vector<MemoryFileLayer::Crash>> points;
        for (size_t i = 0; i < ops.size(); ++i) {
            if (ops[i].kind == MemoryFileLayer::Op::kSync || ops[i].kind == MemoryFileLayer::Op::kReplace) {
                points[i].push_back(MemoryFileLayer::Crash::kKill);
                points[i + 1].push_back(MemoryFileLayer::Crash::kPowerCut);
            } else if (i % kWriteStride == 0) {
                points[i].push_back(MemoryFileLayer::Crash::kKill);
            }
        }
        points[ops.size()].push_back(MemoryFileLayer::Crash::kKill);
        // The cut the next run goes on from (the first run goes to its end).
        const long pick = std::uniform_int_distribution<long>(0, long(points.size()) - 1)(random);
        const size_t next = run == 0 ? ops.size() : std::next(points.begin(), pick)->first;
        // A run before the one under test: only its last crash at the cut the next run goes on from.
        const bool tested = run == target;

        MemoryFileLayer::Files now = start, flushed = start;
        size_t applied = 0;
        std::map<Ref, uint16_t> after;
        MemoryFileLayer::Files carried;
        for (const auto& [at, crashes] : points) {
            if (!tested && at != next) continue;
            MemoryFileLayer::Apply(now, flushed, ops, applied, at);
            applied = at;
            for (size_t c = tested ? 0 : crashes.size() - 1; c < crashes.size(); ++c) {
                if (tested && crashes[c] != kind) continue;
                const bool kill = crashes[c] == MemoryFileLayer::Crash::kKill;
                SCOPED_TRACE(std::string(kill ? "killed" : "power cut") + " after " + std::to_string(at) +
                             " of " + std::to_string(ops.size()) + " operations");
                cuts += tested;
                // A power cut keeps what the last flushes kept: the sets the fill had reported by then.
                const Fill f = done.At(at);
                const std::vector<Ref> keep = MustSurvive(present, f, run, kSets);
                layer.SetContents(kill ? now : flushed);
                ASSERT_EQ(Check("OkuDat", DriveIndex('D')), 1);
                fills.back() = f;
                auto seen = walker.Walk("OkuDat", DriveIndex('D'));
                ASSERT_FALSE(::testing::Test::HasFailure());
                std::map<Ref, uint16_t> found;
                for (auto& [ref, file] : seen) found[ref] = file;
                for (const Ref& ref : keep)
                    ASSERT_TRUE(found.count(ref)) << "frame " << ref.run << "/" << ref.n << " lost";
                if (at == next) {
                    after = found;
                    carried = layer.Contents();
                }
            }
        }
        // The walks went through the run's cuts up to its end.
        fills.back() = done.At(points.rbegin()->first);
        present = after;
        layer.SetContents(carried);
    }
    std::printf("%d cuts checked\n", cuts);
}

INSTANTIATE_TEST_SUITE_P(EveryRun, CheckCrashCuts,
                         ::testing::Combine(::testing::Range(0, 5),
                                            ::testing::Values(MemoryFileLayer::Crash::kKill,
                                                              MemoryFileLayer::Crash::kPowerCut)),
                         [](const auto& info) {
                             const bool kill = std::get<1>(info.param) == MemoryFileLayer::Crash::kKill;
                             return "run" + std::to_string(std::get<0>(info.param)) +
                                    (kill ? "_killed" : "_powerCut");
                         });

// The test layer itself: what a replay up to each point leaves, after a kill and after a power cut.
TEST(MemoryFileLayerTest, AKillKeepsEveryWriteAPowerCutOnlyWhatWasFlushed) {
    oku::testing::TempRoot root;
    const fs::path dir = root.path() / "d";
    fs::create_directories(dir);
    ASSERT_TRUE(oku::writeFileAtomic(dir / "a", std::vector<uint8_t>{1, 2, 3}));
    MemoryFileLayer layer;
    ASSERT_TRUE(layer.Load(dir));
    const MemoryFileLayer::Files start = layer.Contents();
    {
        UsingFileLayer using_(layer);
        layer.Record(true);
        StoreFile a, b;
        ASSERT_TRUE(a.open(dir / "a", StoreFile::kReadWrite, StoreFile::kDenyWrite));
        EXPECT_FALSE(b.open(dir / "a", StoreFile::kRead, StoreFile::kDenyWrite));  // a writer holds it
        const uint8_t nine = 9, eight = 8;
        ASSERT_TRUE(a.writeAt(1, &nine, 1));                // op 0
        ASSERT_TRUE(a.sync());                              // op 1
        ASSERT_TRUE(a.writeAt(70000, &eight, 1));           // op 2: grows the file over a page
        ASSERT_TRUE(a.setSize(2));                          // op 3
        layer.Record(false);
    }
    const auto ops = layer.TakeOps();
    ASSERT_EQ(ops.size(), 4u);
    const auto bytes = [](const MemoryFileLayer::Files& files, const fs::path& p) {
        std::vector<uint8_t> out;
        const auto& c = files.at(p.lexically_normal().string());
        for (int64_t i = 0; i < c.size; ++i) {
            const auto& page = c.pages[static_cast<size_t>(i / MemoryFileLayer::kPageSize)];
            out.push_back(page ? (*page)[static_cast<size_t>(i % MemoryFileLayer::kPageSize)] : 0);
        }
        return out;
    };
    using Crash = MemoryFileLayer::Crash;
    const struct {
        size_t ops;
        Crash crash;
        std::vector<uint8_t> want;
    } cases[] = {
        {0, Crash::kKill, {1, 2, 3}},      {1, Crash::kKill, {1, 9, 3}}, {1, Crash::kPowerCut, {1, 2, 3}},
        {2, Crash::kPowerCut, {1, 9, 3}},  {4, Crash::kKill, {1, 9}},    {4, Crash::kPowerCut, {1, 9, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ops) + (c.crash == Crash::kKill ? " killed" : " power cut"));
        EXPECT_EQ(bytes(MemoryFileLayer::Replay(start, ops, c.ops, c.crash), dir / "a"), c.want);
    }
    const auto grown = bytes(MemoryFileLayer::Replay(start, ops, 3, Crash::kKill), dir / "a");
    ASSERT_EQ(grown.size(), 70001u);
    EXPECT_EQ(grown[70000], 8);
    EXPECT_EQ(grown[69999], 0);
}

// The writer's waits for the disk while frames come faster than real time (no wall second passes, so
// no set is shown to readers on the way). A roll-over (here at each change of version, every second
// frame) waits three times, each for what the next step needs on the disk: the closed set's data and
// entries, then its records with the next set's fresh ones, then the drive header naming that set,
// alone, before any of its data. A new store's header goes out with its first frame shown; a clean
// stop flushes data, records and header.
TEST(WriterFlushes, EachStepOfARollOverWaitsForTheOneBefore) {
    oku::testing::TempRoot root;
    const fs::path disk = root.makeDrive('D');
    MakeStore(root, 'D', 3);
    MemoryFileLayer layer;
    ASSERT_TRUE(layer.Load(disk / "OkuDat"));
    UsingFileLayer using_(layer);
    std::string error;
    auto encoder = MakeEncoder(Codec::kMjpeg, error);
    ASSERT_TRUE(encoder) << error;
    oku::ManualClock clock;
    std::vector<uint16_t> sets;
    layer.Record(true);
    {
        CSave save;
        save.SetClock(clock.Fn());
        save.SetBaseInfo({}, "OkuDat", 1, 99, DriveIndex('D'), {});
        ASSERT_EQ(save.Save_RUN(), SAVE_DONE);
        std::vector<uint8_t> payload;
        for (int n = 0; n < 8; ++n) {
            tagFrameInfo info{};
            info.time = Later(t0, n);
            info.nFlags = kFrameFlags;
            ASSERT_TRUE(encoder->Encode(0, info.time, payload));
            info.nLength = static_cast<int32_t>(payload.size());
            ASSERT_EQ(save.SaveCurImage(&info, nullptr, nullptr, payload.data(), n / 2 % 2 ? 3 : 4), SAVE_DONE);
            uint8_t d = 0;
            uint16_t file = 0;
            uint32_t last = 0;
            save.GetCurImageInfo(d, file, last);
            if (sets.empty() || sets.back() != file) sets.push_back(file);
        }
        ASSERT_EQ(save.Save_STP(), SAVE_DONE);
    }
    layer.Record(false);
    ASSERT_EQ(sets, (std::vector<uint16_t>{0, 1, 2, 0}));
    std::vector<std::vector<std::string>> waits;
    for (const auto& wait : layer.TakeWaits()) {
        std::vector<std::string> names;
        for (const std::string& key : wait) names.push_back(fs::path(key).filename().string());
        std::sort(names.begin(), names.end());
        waits.push_back(names);
    }
    using Names = std::vector<std::string>;
    const auto withHeader = [](const char* dat, const char* idx) { return Names{dat, idx, "oku.inx"}; };
    const auto reset = [](const char* closed, const char* fresh, bool header = false) {
        Names n{std::string(closed) + ".dat", std::string(closed) + ".idx", std::string(fresh) + ".dat",
                std::string(fresh) + ".idx", "info.inx", "info2.inx"};
        if (header) n.push_back("oku.inx");
        return n;
    };
    const Names header = {"oku.inx"};
    const std::vector<Names> want = {
        withHeader("00000.dat", "00000.idx"),  // the first frame shown: the new store's header with it
        {"00000.dat", "00000.idx"},
        reset("00000", "00001"),
        header,
        {"00001.dat", "00001.idx"},
        reset("00001", "00002"),
        header,
        {"00002.dat", "00002.idx"},
        // The ring wraps: the header marks the drive full on the way (naming the closed set still).
        reset("00002", "00000", true),
        header,
        {"00000.dat", "00000.idx"},
        {"00000.idx", "00000.dat", "info.inx", "info2.inx"},
        header,  // the stop's newest time
    };
    std::vector<Names> sorted = want;
    for (Names& n : sorted) std::sort(n.begin(), n.end());
    EXPECT_EQ(waits, sorted);
}

// Names are looked up regardless of case in the layer in use, and the daily failure log is written
// through it: with the memory layer neither reaches the disk.
TEST(MemoryFileLayerTest, NamesAndTheDayLogGoThroughTheLayer) {
    oku::testing::TempRoot root;
    MemoryFileLayer layer;
    UsingFileLayer using_(layer);
    const fs::path store = root.path() / "drives" / "D" / "OkuDat";
    {
        StoreFile f;
        ASSERT_TRUE(f.open(store / "Oku.inx", StoreFile::kReadWrite, StoreFile::kDenyWrite,
                           StoreFile::kCreateIfMissing));
    }
    ASSERT_FALSE(fs::exists(store));
    const struct {
        fs::path asked;
        std::optional<fs::path> found;
    } cases[] = {
        {store / "Oku.inx", store / "Oku.inx"},
        {root.path() / "DRIVES" / "d" / "okudat" / "OKU.INX", store / "Oku.inx"},
        {store / "info.inx", std::nullopt},
        {root.path() / "drives" / "E" / "OkuDat" / "oku.inx", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked.string());
        EXPECT_EQ(FindExisting(c.asked), c.found);
    }
    EXPECT_EQ(ResolveExisting(root.path() / "drives" / "d" / "x"), root.path() / "drives" / "d" / "x");

    CDayLog(1).WriteLog("Save : FileOpen(Save_RUN)  nResult = %d", 3);
    const auto files = layer.Contents();
    const auto log = std::find_if(files.begin(), files.end(),
                                  [](const auto& f) { return f.first.find("/MS/") != std::string::npos; });
    ASSERT_NE(log, files.end());
    EXPECT_EQ(fs::path(log->first).extension(), ".lgr");
    EXPECT_EQ(log->second.size, 192);  // the day's header and the record
    EXPECT_FALSE(fs::exists(log->first));
}

// The frames of one fill run from frame `from` to frame `to` (exclusive).
std::vector<int64_t> Frames(int64_t from, int64_t to) {
    std::vector<int64_t> r;
    for (int64_t n = from; n < to; ++n) r.push_back(n);
    return r;
}

std::vector<int64_t> Indexes(const std::vector<std::pair<Ref, uint16_t>>& seen) {
    std::vector<int64_t> r;
    for (const auto& [ref, file] : seen) r.push_back(ref.n);
    return r;
}

// oku-store make W --sets 2 --sparse, then oku-store fill W --start "2026-03-02 00:00:30" --seconds 40
// --cameras 2 --fps 1 --pad 2000000: sets of about 15 seconds on a ring of two, so that the oldest set
// left begins in the middle of minute 00:00 after the set holding that minute's beginning was reused.
// Its frames of 00:00 are found by the minute map, by a time search and as the store's first time.
TEST(MidMinuteSets, AFillWhoseOldestSetBeginsMidMinuteFindsEveryFrame) {
    oku::testing::TempRoot root;
    const fs::path disk = root.makeDrive('W');
    const fs::path out = root.path() / "fill.out";
    ASSERT_EQ(RunTool({"make", disk.string(), "--sets", "2", "--sparse"}, out), 0);
    std::vector<Fill> fills(1);
    fills[0].plan = Plan(Time(2026, 3, 2, 0, 0, 30), 40, 2);
    fills[0].pad = 2000000;
    ASSERT_EQ(RunTool(fills[0].Args(disk), out), 0);
    fills[0].Parse(Slurp(out));
    ASSERT_EQ(fills[0].sets.size(), 3u);
    const int64_t oldest = fills[0].sets[1].second;
    const SYSTEMTIME begins = FrameAt(fills[0].plan, oldest).time;
    ASSERT_EQ(begins.wMinute, 0);
    ASSERT_GT(begins.wSecond, 30);
    ExpectEverySetIndexed(disk / "OkuDat");

    CSearch search;
    search.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE | SEARCH_SET_SOUND, nullptr, "OkuDat",
                       DriveIndex('W'), 2, 0);
    ASSERT_EQ(search.LoadOkuInformation(), SEARCH_OK);
    EXPECT_EQ(Text(search.m_FirstRecorded), Text(begins));
    SYSTEMTIME first{}, last{};
    ASSERT_EQ(CSearch::GetDriveTime("OkuDat", static_cast<uint8_t>(DriveIndex('W')), first, last), 1);
    EXPECT_EQ(Text(first), Text(begins));
    ASSERT_EQ(search.Read_MinuteInfo(2026, 3, 2), 1);
    EXPECT_NE(search.GetRecordedReason(0, 0, 0), 0);
    EXPECT_NE(search.GetRecordedReason(1, 0, 0), 0);
    const SYSTEMTIME at = Time(2026, 3, 2, 0, 0, 50);
    tagFrameInfo info{};
    CFrameData frame;
    ASSERT_EQ(search.FindFrameData(&at, &at, &info, &frame), 1);
    EXPECT_EQ(Text(info.time), Text(begins));

    Walker walker(fills, fills[0].pad);
    EXPECT_EQ(Indexes(walker.Walk("OkuDat", DriveIndex('W'))), Frames(oldest, fills[0].plan.frames()));
}

// Damaged files, each followed by the check and a full read: every frame the files still hold comes
// back byte for byte, none as zeros, and the minute index lists them all. A fill of three sets of 31
// frames (the last one the current set, with 8).
class StoreDamage : public ::testing::Test {
protected:
    void SetUp() override {
        disk = root.makeDrive('D');
        MakeStore(root, 'D', 3);
        fills[0].plan = Plan(t0, 70, 1);
        ASSERT_EQ(RunTool(fills[0].Args(disk), out), 0);
        fills[0].Parse(Slurp(out));
        ASSERT_EQ(fills[0].sets.size(), 3u);
        ASSERT_EQ(fills[0].sets[2].first, 2);
    }
    fs::path File(const std::string& name) const { return disk / "OkuDat" / name; }
    std::vector<int64_t> Walk() { return Indexes(walker.Walk("OkuDat", DriveIndex('D'))); }
    int64_t SetBegins(int k) const { return fills[0].sets[static_cast<size_t>(k)].second; }

    oku::testing::TempRoot root;
    fs::path disk;
    const fs::path out = root.path() / "fill.out";
    std::vector<Fill> fills = std::vector<Fill>(1);
    Walker walker{fills};
};

// truncate -s 128 + 15 * 32 00001.idx: set 1 keeps its first 15 entries; the reader reads them and goes
// on into set 2, before the check and after it.
TEST_F(StoreDamage, AClosedSetsIndexCutShort) {
    std::filesystem::resize_file(File("00001.idx"), EntryOffset(15));
    const auto want = [&] {
        auto a = Frames(0, SetBegins(1) + 15);
        auto b = Frames(SetBegins(2), fills[0].plan.frames());
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }();
    EXPECT_EQ(Walk(), want);
    ASSERT_EQ(Check("OkuDat", DriveIndex('D')), 1);
    EXPECT_EQ(Read<tagFileInfo>(File("00001.idx"), kFileInfoOffset).nCount, 15);
    EXPECT_EQ(fs::file_size(File("00001.idx")), static_cast<uintmax_t>(kIdxFileSize));
    ExpectEverySetIndexed(disk / "OkuDat");
    EXPECT_EQ(Walk(), want);
}

// The current set's .dat cut inside its fourth record: the check drops the entries whose data lay
// beyond the cut instead of giving them zeros, and the drive header takes the newest frame kept.
TEST_F(StoreDamage, TheCurrentSetsDataCutShort) {
    const auto fourth = Read<tagFrameInfo>(File("00002.idx"), EntryOffset(3));
    std::filesystem::resize_file(File("00002.dat"), fourth.nOffset + 100);
    ASSERT_EQ(Check("OkuDat", DriveIndex('D')), 1);
    EXPECT_EQ(Read<tagFileInfo>(File("00002.idx"), kFileInfoOffset).nCount, 3);
    ExpectEverySetIndexed(disk / "OkuDat");
    EXPECT_EQ(Walk(), Frames(0, SetBegins(2) + 3));
    const SYSTEMTIME newest = FrameAt(fills[0].plan, SetBegins(2) + 2).time;
    EXPECT_EQ(DriveHeader(root, 'D').nLastTime, TimeNumber(newest));
}

// info.inx emptied or cut inside set 1's record: the check makes every set's minute record again from
// its entries, as the writer had made it, and info2.inx keeps (or gets back) the same times.
TEST_F(StoreDamage, AnEmptiedOrCutMinuteIndex) {
    // Both files as the writer left them; the times' milliseconds aside, which the frame counts of the
    // entries the check reads fill in.
    const auto records = [&] {
        std::vector<uint8_t> bytes;
        for (uint16_t n = 0; n < 3; ++n) {
            auto m = Read<tagSimpleIndexInfo>(File("info.inx"), IndexInfoOffset(n));
            auto t = Read<Info2Record>(File("info2.inx"), Info2Offset(n));
            for (SYSTEMTIME* time : {&m.first, &m.last, &t.first, &t.last}) time->wMilliseconds = 0;
            const auto* p = reinterpret_cast<const uint8_t*>(&m);
            bytes.insert(bytes.end(), p, p + sizeof m);
            p = reinterpret_cast<const uint8_t*>(&t);
            bytes.insert(bytes.end(), p, p + sizeof t);
        }
        return bytes;
    };
    const auto before = records();
    const std::pair<const char*, std::function<void()>> damages[] = {
        {"emptied", [&] { std::filesystem::resize_file(File("info.inx"), 0); }},
        {"cut", [&] { std::filesystem::resize_file(File("info.inx"), IndexInfoOffset(1) + 100); }},
        {"set 1's times zeroed in info2.inx",
         [&] { Write(File("info2.inx"), Info2Offset(1), Info2Record{}); }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        damage();
        ASSERT_EQ(Check("OkuDat", DriveIndex('D')), 1);
        EXPECT_TRUE(records() == before);
        ExpectEverySetIndexed(disk / "OkuDat");
        EXPECT_EQ(Walk(), Frames(0, fills[0].plan.frames()));
    }
}

}  // namespace
