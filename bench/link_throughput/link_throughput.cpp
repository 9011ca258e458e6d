// Live-view load over loopback: 17 data connections (cameras 0-15 and the main data connection), each
// carrying 25 frames a second of 20-60 KB, from Server::Send to CClient::Receive. The same frames go
// through 17 plain loopback TCP connections read with recv in the same run; the counters give both and
// their ratio. A second benchmark sends without pacing to find the most each path carries.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "libs/link/Client.h"
#include "libs/link/LinkMessage.h"
#include "libs/link/Server.h"

namespace {

using Clock = std::chrono::steady_clock;
// Drive's index runs from 0 to 16 and serves twice: RunLink passes it to Server::Send as the
// connection type, RunPlain uses it to pick a socket from senders.
constexpr int kConnections = oku::link::kCameraTypes + 1;  // the cameras and the main data connection
constexpr int kFps = 25;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Whole messages of 20-60 KB; the first 8 payload bytes carry the send time.
std::vector<std::vector<uint8_t>> MakeFrames() {
    // The fixed seed gives RunLink and RunPlain the same sizes and bytes, though each makes its
    // own set.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> size(20 * 1024, 60 * 1024);
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 64; ++i) {
        std::vector<uint8_t> payload(static_cast<size_t>(size(rng)));
        for (size_t j = 0; j < payload.size(); ++j) payload[j] = static_cast<uint8_t>(j * 13 + i);
        frames.push_back(oku::link::MakeLinkMessage(payload));
    }
    return frames;
}

// The payload starts after the 4-byte length that RunPlain's readers take first. memcpy is used
// because offset 4 need not be aligned for an int64_t.
void Stamp(std::vector<uint8_t>& m) {
    int64_t t = NowNs();
    std::memcpy(m.data() + 4, &t, sizeof t);
}

// Filled by receiving threads and read by the run that owns it while those threads may still be
// going, hence the lock on ns and the atomic totals.
struct Latencies {
    std::mutex mutex;
    std::vector<int64_t> ns;
    std::atomic<int64_t> count{0};
    std::atomic<int64_t> bytes{0};
    // Needs at least 8 bytes, the size of the stamp. BenchClient checks this; on the plain path
    // each frame has 20 KiB or more.
    void Add(const uint8_t* payload, size_t n) {
        int64_t sent = 0;
        std::memcpy(&sent, payload, sizeof sent);
        // Taken before the lock, so waiting for another receiver does not count as latency.
        int64_t d = NowNs() - sent;
        {
            std::lock_guard<std::mutex> g(mutex);
            ns.push_back(d);
        }
        ++count;
        bytes += static_cast<int64_t>(n);
    }
    // Sorts in place and takes a sample without interpolating: with 1275 samples the index is 1274
    // * 99 / 100 = 1261.
    double P99Us() {
        std::lock_guard<std::mutex> g(mutex);
        if (ns.empty()) return 0;
        std::sort(ns.begin(), ns.end());
        return static_cast<double>(ns[(ns.size() - 1) * 99 / 100]) / 1000.0;
    }
};

class BenchServer : public Server {
public:
    explicit BenchServer(const oku::link::LinkSettings& s) : Server(0, s) {}
    // Stops while this class's Send still exists; once the base destructor runs, a virtual call no
    // longer reaches the override.
    ~BenchServer() override { Stop(); }
    int Send(const unsigned char* data, unsigned long length, short type, ServerClient* client,
             long peer) override {
        // Frames come with a null client and pass unchanged. A send to one client has its data
        // replaced by the message "OK", so no real answer has to be built.
        if (!client) return Server::Send(data, length, type, client, peer);
        const uint8_t ok[] = {'O', 'K'};
        auto m = oku::link::MakeLinkMessage(ok);
        return Server::Send(m.data(), m.size(), type, client, peer);
    }
};

class BenchClient : public CClient {
public:
    explicit BenchClient(Latencies& l) : m_Lat(l) {}
    ~BenchClient() override { Stop(); }
    int Send(const unsigned char* data, unsigned long length, short type, CConnectClient* c) override {
        // Only a call with a connection and zero length is filled in here, with the opening
        // request for its type; anything else passes through as given.
        if (!c || length) return CClient::Send(data, length, type, c);
        std::vector<uint8_t> m;
        if (oku::link::IsCameraType(type)) m = oku::link::CameraConnectRequest(static_cast<uint16_t>(type));
        if (type == oku::link::kTypeMainData) m = oku::link::MainDataConnectRequest(1, 0, 0xFFFF);
        if (type == oku::link::kTypeMainCommand) m = oku::link::LoginRequest("admin", "admin", 0);
        return CClient::Send(m.data(), m.size(), type, c);
    }
    int Receive(unsigned char* data, unsigned long length, short, short extra) override {
        if (extra == -1) return 1;
        // A shorter message cannot hold a stamp. This also keeps the server's two-byte "OK"
        // answers out of the counts.
        if (length >= 8) m_Lat.Add(data, length);
        return 1;
    }

private:
    Latencies& m_Lat;
};

// Sends frames on every connection: paced at kFps a connection, or as fast as `send` takes them.
template <typename SendFn>
double Drive(SendFn send, double seconds, bool paced, std::vector<std::vector<uint8_t>>& frames) {
    auto start = Clock::now();
    auto end = start + std::chrono::duration<double>(seconds);
    size_t next = 0;
    // The clock is checked between rounds only, so a round once begun reaches all connections and
    // the run may last longer than asked.
    for (int64_t tick = 0; Clock::now() < end; ++tick) {
        for (int c = 0; c < kConnections; ++c) {
            // The index carries on across rounds: with 64 frames and 17 connections, the second
            // round starts at frame 17 and the fourth wraps to 0 after 63. A buffer is stamped
            // anew when its turn returns, so `send` must be done with it on return.
            auto& f = frames[next++ % frames.size()];
            // Stamped just before sending, so time spent blocked in `send` is part of the latency.
            Stamp(f);
            send(c, f);
        }
        // Deadlines are multiples of 40 ms from the start, not from the last round, so a late
        // round does not shift the ones after it.
        if (paced)
            std::this_thread::sleep_until(start + (tick + 1) * std::chrono::microseconds(1000000 / kFps));
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Result {
    double msgsPerSecond = 0, mbPerSecond = 0, p99Us = 0;
};

Result RunLink(double seconds, bool paced) {
    auto frames = MakeFrames();
    oku::link::LinkSettings s;
    s.ageingPeriodMs = 0;
    BenchServer server(s);
    // The server starts first because the client needs its port; the command connection is then
    // opened before the data connections.
    server.Start(0);
    Latencies lat;
    BenchClient client(lat);
    client.Start("127.0.0.1", server.GetPort(), oku::link::kTypeMainCommand, 0, 0);
    for (short t = oku::link::kTypeCameraFirst; t <= oku::link::kTypeMainData; ++t)
        client.Start("127.0.0.1", server.GetPort(), t, 0, t);
    double took = Drive(
        [&](int c, const std::vector<uint8_t>& f) {
            server.Send(f.data(), f.size(), static_cast<short>(c), nullptr, 0);
        },
        seconds, paced, frames);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the last frames land
    // `took` leaves out the pause above, while frames landing in it still count. A paced run of 3
    // s makes 75 rounds of 17, 1275 messages or about 425 a second.
    Result r{lat.count / took, lat.bytes / took / 1e6, lat.P99Us()};
    client.Stop();
    server.Stop();
    return r;
}

// recv may return part of what was asked, so it is repeated until n bytes are in. False means an
// error or a closed connection, even after some bytes arrived.
bool ReadExact(int fd, uint8_t* p, size_t n) {
    size_t at = 0;
    while (at < n) {
        ssize_t r = ::recv(fd, p + at, n - at, 0);
        if (r <= 0) return false;
        at += static_cast<size_t>(r);
    }
    return true;
}

Result RunPlain(double seconds, bool paced) {
    auto frames = MakeFrames();
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one; getsockname writes it back into `a` for the
    // connects below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 32);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> senders, readers;
    int one = 1;
    // One thread can connect and then accept because the kernel completes the handshake from the
    // listen queue. Going one pair at a time keeps senders[c] and readers[c] on the same
    // connection.
    for (int c = 0; c < kConnections; ++c) {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        senders.push_back(s);
        readers.push_back(::accept(listener, nullptr, nullptr));
    }
    Latencies lat;
    std::vector<std::thread> threads;
    for (int fd : readers) {
        // fd is captured by value since the loop variable changes; `lat` by reference, as the
        // threads are joined before it goes away.
        threads.emplace_back([fd, &lat] {
            std::vector<uint8_t> buf;
            uint8_t head[4];
            while (ReadExact(fd, head, 4)) {
                buf.resize(oku::link::GetU32(head));
                if (!ReadExact(fd, buf.data(), buf.size())) break;
                lat.Add(buf.data(), buf.size());
            }
        });
    }
    double took = Drive(
        [&](int c, const std::vector<uint8_t>& f) {
            size_t at = 0;
            while (at < f.size()) {
                // A send may take only part of the frame, so the loop goes on from `at`.
                // MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE
                // that would end the process.
                ssize_t n = ::send(senders[c], f.data() + at, f.size() - at, MSG_NOSIGNAL);
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
        },
        seconds, paced, frames);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Result r{lat.count / took, lat.bytes / took / 1e6, lat.P99Us()};
    // Shutting down wakes the readers blocked in recv, which ends their loops. The descriptors are
    // closed only after the join, so no thread reads from a closed or reused number.
    for (int s : senders) ::shutdown(s, SHUT_RDWR);
    for (auto& t : threads) t.join();
    for (int s : senders) ::close(s);
    for (int s : readers) ::close(s);
    ::close(listener);
    return r;
}

void Report(benchmark::State& state, const Result& link, const Result& plain) {
    state.counters["link_msgs_per_s"] = link.msgsPerSecond;
    state.counters["plain_msgs_per_s"] = plain.msgsPerSecond;
    state.counters["link_MB_per_s"] = link.mbPerSecond;
    state.counters["plain_MB_per_s"] = plain.mbPerSecond;
    state.counters["link_p99_us"] = link.p99Us;
    state.counters["plain_p99_us"] = plain.p99Us;
    // Above 1 the link delivered more messages than plain TCP; for p99_ratio, above 1 means the
    // link was slower. Both are 0 when the plain run has nothing to divide by.
    state.counters["rate_ratio"] = plain.msgsPerSecond > 0 ? link.msgsPerSecond / plain.msgsPerSecond : 0;
    state.counters["p99_ratio"] = plain.p99Us > 0 ? link.p99Us / plain.p99Us : 0;
}

// The live-view load: 17 x 25 frames/s. Both paths should keep up; the latency ratio is the cost.
void BM_LiveViewLoad(benchmark::State& state) {
    // Both runs are finished before Report is entered and never overlap, but the language leaves
    // open which goes first.
    for (auto _ : state) Report(state, RunLink(3.0, true), RunPlain(3.0, true));
}
// Real time, since the work is mostly sleeping and other threads' work, which the main thread's
// CPU time would miss. The time shown covers both runs together.
BENCHMARK(BM_LiveViewLoad)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// No pacing: what each path carries at most (the link pauses 1 ms after every delivered message).
void BM_Unpaced(benchmark::State& state) {
    for (auto _ : state) Report(state, RunLink(2.0, false), RunPlain(2.0, false));
}
BENCHMARK(BM_Unpaced)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
