// OkuSearch against a bare Qt window (bench_bare_window), each started as a program on the same X
// server (OKU_BENCH_DISPLAY, ":66" by default; an Xvfb is started there when no server answers):
// the time from the start until the program's first window is shown, and the program's resident
// memory once it has stood idle for a second. The two alternate in which goes first; the goal lines
// take the medians of the runs' ratios.
//
// Goal: OkuSearch start <= 1.5 x and idle RSS <= 2 x the bare window's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchGoal.h"
#include "platform/Paths.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// An unset variable and an empty one both give ":66".
std::string Display() {
    const char* d = std::getenv("OKU_BENCH_DISPLAY");
    return d && *d ? d : ":66";
}

// Returns the child's pid, or -1 when posix_spawn reports an error. argv[0] is also the path to
// run and PATH is not searched, so callers pass a full path. The child gets `env` and nothing of
// the bench's own environment.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's output is dropped so that it does not mix with the benchmark's report.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args, envp;
    // The pointers refer to the caller's strings, which outlive the call. posix_spawn needs both
    // arrays to end in a null pointer.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// The X server the programs show on, started here when none answers.
struct Server {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t pidAtom = 0;
    pid_t xvfb = -1;

    Server() {
        c = xcb_connect(Display().c_str(), nullptr);
        // xcb_connect returns an object even on failure, and that too must be released with
        // xcb_disconnect. A null `c` then marks "no server" for the loop below and for the caller.
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            c = nullptr;
            xvfb = Spawn({"/usr/bin/Xvfb", Display(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                         {"PATH=/usr/bin:/bin"});
            // Up to 100 tries, 50 ms apart, give the new Xvfb about 5 s to answer.
            for (int i = 0; i < 100 && !c; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                c = xcb_connect(Display().c_str(), nullptr);
                if (xcb_connection_has_error(c)) {
                    xcb_disconnect(c);
                    c = nullptr;
                }
            }
        }
        if (!c) return;
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // The 0 (only_if_exists) creates the atom if no client has interned it yet; 11 is the
        // length of the name.
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
        if (reply) pidAtom = reply->atom;
        std::free(reply);
    }
    ~Server() {
        if (c) xcb_disconnect(c);
        // `xvfb` is above 0 only if it was started here, so a server that was already running is
        // left alone.
        if (xvfb > 0) {
            ::kill(xvfb, SIGTERM);
            ::waitpid(xvfb, nullptr, 0);
        }
    }

    // Whether a viewable top-level window of process `pid` exists.
    bool Shows(pid_t pid) {
        bool found = false;
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        if (!tree) return false;
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        // Only direct children of the root window are looked at.
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            // A window may vanish after the tree was read; its reply is then null and it is
            // skipped.
            auto* attr = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
            const bool viewable = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attr);
            if (!viewable) continue;
            auto* prop = xcb_get_property_reply(
                c, xcb_get_property(c, 0, kids[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            // The length is in bytes: one 32-bit value gives 4, an absent property 0.
            if (prop && xcb_get_property_value_length(prop) == 4)
                found = *static_cast<const uint32_t*>(xcb_get_property_value(prop)) == static_cast<uint32_t>(pid);
            std::free(prop);
        }
        std::free(tree);
        return found;
    }
};

// Reads the kernel's VmRSS line: "VmRSS:   51200 kB" gives 51200, as atol skips the blanks after
// the six-character label. -1 means the file or the line was not there.
long RssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// -1 in a field means it was not measured.
struct Sample {
    double seconds = -1;
    long rss = -1;
};

// Starts the program, waits for its window (20 s at most), lets it stand idle, then ends it.
Sample Run(Server& x, const std::string& program, const fs::path& root) {
    // Both programs get the same environment. Their home, data root and runtime directory lie
    // under the temporary root, and the xcb platform makes Qt show on the X server that is polled.
    const std::vector<std::string> env = {"DISPLAY=" + Display(), "QT_QPA_PLATFORM=xcb", "OKU_ROOT=" + root.string(),
                                          "XDG_RUNTIME_DIR=" + (root / "run").string(), "HOME=" + root.string(),
                                          "PATH=/usr/bin:/bin"};
    Sample s;
    // The clock starts before the spawn, so process creation and library loading count towards the
    // start time.
    const auto t0 = Clock::now();
    const pid_t pid = Spawn({program}, env);
    if (pid < 0) return s;
    while (Clock::now() - t0 < std::chrono::seconds(20)) {
        if (x.Shows(pid)) {
            s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            break;
        }
        // The 1 ms pause limits how finely the start is timed and leaves the processor to the
        // starting program.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Without a window there is no idle state to measure, so `rss` stays -1.
    if (s.seconds > 0) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        s.rss = RssKiB(pid);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return s;
}

// Sorts its own copy. Five values give the third smallest; an even count gives the upper of the
// two middle ones.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_SearchStart(benchmark::State& state) {
    Server x;
    if (!x.c) {
        state.SkipWithError(("no X server on " + Display() + " and Xvfb could not start one").c_str());
        return;
    }
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/oku-bench-start.XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    fs::create_directories(root / "run");
    // A runtime directory is expected to be accessible to its owner alone.
    fs::permissions(root / "run", fs::perms::owner_all);
    const std::string ours = (oku::installDir() / "OkuSearch").string();
    const std::string bare = (oku::installDir() / "bench_bare_window").string();
    std::vector<double> startRatios, rssRatios;
    double oursTotal = 0, bareTotal = 0;
    long oursRss = 0, bareRss = 0;
    bool bareFirst = true;
    for (auto _ : state) {
        Sample b, o;
        if (bareFirst) b = Run(x, bare, root);
        o = Run(x, ours, root);
        if (!bareFirst) b = Run(x, bare, root);
        // With five iterations the bare window goes first in the first, third and fifth.
        bareFirst = !bareFirst;
        if (o.seconds < 0 || b.seconds < 0 || o.rss < 0 || b.rss < 0) {
            state.SkipWithError(o.seconds < 0 ? "OkuSearch showed no window" : "the bare window did not show");
            break;
        }
        // Only the program's own start counts as iteration time, not the idle second or the peer's
        // run.
        state.SetIterationTime(o.seconds);
        oursTotal += o.seconds;
        bareTotal += b.seconds;
        oursRss = o.rss;
        bareRss = b.rss;
        // Each ratio pairs two neighbouring runs, so a slow spell of the machine weighs on both:
        // 0.45 s against 0.30 s gives 1.5.
        startRatios.push_back(o.seconds / b.seconds);
        rssRatios.push_back(static_cast<double>(o.rss) / static_cast<double>(b.rss));
    }
    // With an error code, a failed removal does not throw.
    std::error_code ec;
    fs::remove_all(root, ec);
    if (startRatios.empty()) return;
    const double n = static_cast<double>(startRatios.size());
    // The times are means over the completed runs, while the two RSS counters hold the last
    // completed run.
    state.counters["bare_ms"] = bareTotal / n * 1000;
    state.counters["ours_ms"] = oursTotal / n * 1000;
    state.counters["rss_MiB"] = static_cast<double>(oursRss) / 1024;
    state.counters["bare_rss_MiB"] = static_cast<double>(bareRss) / 1024;
    benchgoal::Report("OkuSearch start-up / bare Qt window (median)", Median(startRatios), 1.5, true);
    benchgoal::Report("OkuSearch idle RSS / bare Qt window (median)", Median(rssRatios), 2.0, true);
}

BENCHMARK(BM_SearchStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
