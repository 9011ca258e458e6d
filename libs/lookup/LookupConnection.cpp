/*
 * Carries out one TCP question and answer under fixed deadlines. runExchange resolves, connects,
 * sends and receives on a non-blocking socket, and its socket waits go through waitFor, which also
 * watches a wake descriptor. LookupConnection runs that function on its own thread and uses an
 * eventfd as the descriptor: Stop writes to it, the current wait returns Woken, and the exchange
 * leaves without raising another event.
 */
#include "libs/lookup/LookupConnection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "platform/Log.h"
#include "platform/Thread.h"

namespace oku::lookup {

namespace {

using Clock = std::chrono::steady_clock;

// Closes the socket however the exchange ends.
struct FdGuard {
    int fd = -1;
    ~FdGuard() {
        if (fd >= 0) ::close(fd);
    }
};

// Returns 0 or an errno value. A dotted address is parsed directly and never reaches the resolver;
// for a name, the first IPv4 result is taken.
int resolve(const std::string& host, in_addr& out) {
    if (::inet_pton(AF_INET, host.c_str(), &out) == 1) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        OKU_LOG_WARN("lookup", "cannot resolve the lookup server \"%s\": %s", host.c_str(),
                     ::gai_strerror(rc));
        // getaddrinfo has error codes of its own, while OnConnect promises an errno value.
        return EHOSTUNREACH;
    }
    out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return 0;
}

enum class Wait { Ready, Woken, TimedOut, Failed };

// Waits for `events` on `fd` until `deadline`, or for the wake descriptor.
Wait waitFor(int fd, short events, int wakeFd, Clock::time_point deadline) {
    for (;;) {
        // Worked out anew on each pass, so interrupted polls and the 60-second cap do not extend
        // the deadline. With 90,000 ms left, the first poll waits 60,000 and the next the
        // remaining 30,000.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Wait::TimedOut;
        pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        const int n = ::poll(p, wakeFd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 60000)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Wait::Failed;
        }
        if (n == 0) continue;
        // Tested before the socket, so that a wake wins when both are ready and no event follows
        // it.
        if (wakeFd >= 0 && (p[1].revents & POLLIN)) return Wait::Woken;
        // Error and hang-up flags count as ready too; the caller's next socket call picks up the
        // actual error.
        if (p[0].revents) return Wait::Ready;
    }
}

// While connecting or sending: 0 when the socket is writable, -1 when woken, else the errno value.
int waitWritable(int fd, int wakeFd, Clock::time_point deadline) {
    switch (waitFor(fd, POLLOUT, wakeFd, deadline)) {
        case Wait::Ready:
            return 0;
        case Wait::Woken:
            return -1;
        case Wait::TimedOut:
            return ETIMEDOUT;
        case Wait::Failed:
            break;
    }
    // 0 would mean writable, so a missing errno value becomes EIO.
    return errno != 0 ? errno : EIO;
}

}  // namespace

void runExchange(const LookupServer& server, std::span<const uint8_t> request, const LookupTimeouts& timeouts,
                 ExchangeEvents& events, int wakeFd) {
    const auto start = Clock::now();
    const auto answerBy = start + std::chrono::milliseconds(timeouts.answerMs);
    // The connect may not outlast the whole exchange: with connectMs 5000 and answerMs 3000 it
    // gets 3 seconds. Both deadlines start before the name is resolved, so a slow resolver uses up
    // part of them.
    const auto connectBy = std::min(answerBy, start + std::chrono::milliseconds(timeouts.connectMs));

    in_addr address{};
    if (const int error = resolve(server.host, address); error != 0) return events.OnConnect(error);
    // Non-blocking, so that connect, send and recv return at once and the waiting is left to
    // waitFor, where it can be woken.
    FdGuard sock{::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (sock.fd < 0) return events.OnConnect(errno);
    const int one = 1;
    ::setsockopt(sock.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.port);
    to.sin_addr = address;
    if (::connect(sock.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        if (errno != EINPROGRESS) return events.OnConnect(errno);
        if (const int waited = waitWritable(sock.fd, wakeFd, connectBy); waited != 0) {
            if (waited > 0) events.OnConnect(waited);
            return;
        }
        // A socket also becomes writable when its connect has failed; SO_ERROR tells the two
        // apart.
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
        if (error != 0) return events.OnConnect(error);
    }

    size_t sent = 0;
    while (sent < request.size()) {
        // send may take only part of the question, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the peer into an error instead of a SIGPIPE for the process.
        const ssize_t n = ::send(sock.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return events.OnConnect(errno);
        // Sending is bound by the answer's deadline, as connectBy covers only the connect.
        if (const int waited = waitWritable(sock.fd, wakeFd, answerBy); waited != 0) {
            if (waited > 0) events.OnConnect(waited);
            return;
        }
    }
    events.OnConnect(0);

    uint8_t buffer[kReceiveBufferSize];
    for (;;) {
        // One deadline covers all pieces, so a server that sends slowly cannot prolong the
        // exchange.
        switch (waitFor(sock.fd, POLLIN, wakeFd, answerBy)) {
            case Wait::Woken:
                return;
            case Wait::TimedOut:
                OKU_LOG_INFO("lookup", "no answer from %s:%u in time", server.host.c_str(), server.port);
                return events.OnClose(LookupClose::TimedOut);
            case Wait::Failed:
                return events.OnClose(LookupClose::Failed);
            case Wait::Ready:
                break;
        }
        const ssize_t n = ::recv(sock.fd, buffer, sizeof buffer, 0);
        if (n == 0) return events.OnClose(LookupClose::PeerClosed);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            OKU_LOG_INFO("lookup", "receive from the lookup server failed: %s", std::strerror(errno));
            return events.OnClose(LookupClose::Failed);
        }
        if (!events.OnReceive({buffer, static_cast<size_t>(n)})) return;
    }
}

LookupConnection::~LookupConnection() {
    Stop();
}

// The server and the request move into the thread's closure, but `events` stays a raw pointer: its
// object must live until Stop has returned.
bool LookupConnection::Start(LookupServer server, std::vector<uint8_t> request, LookupTimeouts timeouts,
                             ExchangeEvents* events) {
    Stop();
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return false;
    try {
        thread_ = oku::startThread(
            "lookup", [server = std::move(server), request = std::move(request), timeouts, events,
                       wake = wakeFd_] { runExchange(server, request, timeouts, *events, wake); });
    } catch (const std::system_error&) {
        ::close(wakeFd_);
        // Marks the connection as idle, so a later Stop does nothing.
        wakeFd_ = -1;
        return false;
    }
    return true;
}

// wakeFd_ doubles as the running mark, which makes repeated calls harmless.
void LookupConnection::Stop() {
    if (wakeFd_ < 0) return;
    const uint64_t one = 1;
    // Nobody reads the eventfd, so it stays readable and also ends waits that begin after this
    // write.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    // Joined before the close, because the thread may still be polling the descriptor and its
    // number could be reused.
    if (thread_.joinable()) thread_.join();
    ::close(wakeFd_);
    wakeFd_ = -1;
}

}  // namespace oku::lookup
