/*
 * Wraps one IPv4 TCP handle and reads framed messages through it. The handle stays in blocking
 * mode outside Connect; time limits come from polling first and then sending or receiving without
 * blocking. A client goes through Create and Connect, a listener through Create, Bind, Listen and
 * Accept, which wraps each new handle in its own Socket. Shutdown and Close set a flag shared with
 * Accept, so that a woken listener stops retrying. The message functions at the end alternate
 * between asking the reassembler for a message and feeding it whatever ReceiveSome returns.
 */
#include "libs/link/Socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "libs/link/LinkReassembler.h"
#include "libs/link/WorkerThread.h"
#include "platform/Bytes.h"
#include "platform/File.h"
#include "platform/Log.h"

namespace {

using Clock = std::chrono::steady_clock;

// The address value from the 4 bytes of a socket address, first octet first.
long FromInAddr(const in_addr& a) {
    return static_cast<long>(oku::bytes::loadLe32(&a.s_addr));
}

in_addr ToInAddr(long address) {
    in_addr a{};
    oku::bytes::storeLe32(&a.s_addr, static_cast<uint32_t>(address));
    return a;
}

// Whole milliseconds left, never negative: poll takes a negative time-out as no limit, so a
// deadline already passed must come out as 0.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// Waits for `events`; 1 ready (or the socket in error, which the next call reports), 0 time-out,
// -1 error. timeoutMs < 0 waits without limit.
int WaitFor(int fd, short events, int timeoutMs) {
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, timeoutMs);
        if (r > 0) return 1;
        if (r == 0) return 0;
        // A signal may interrupt poll without anything having happened on the socket, so only
        // other errors are reported.
        if (errno != EINTR) return -1;
    }
}

bool SetBlocking(int fd, bool blocking) {
    return oku::setBlocking(fd, blocking);
}

void NoDelay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

WinSockInit::WinSockInit() : started(true) {}
WinSockInit::~WinSockInit() {
    started = false;
}

Socket::Socket() : m_hSocket(-1) {}
// Takes over an already connected handle, which the destructor closes. The time-outs start at the
// class defaults; Accept copies none from the listener.
Socket::Socket(int handle) : m_hSocket(handle) {}
Socket::~Socket() {
    Close();
}

int Socket::Create() {
    Close();
    // Must follow Close, which sets the flag; left set, it would make Accept give up at its first
    // failed call.
    m_Shut.store(false);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    int one = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
        ::close(fd);
        return 0;
    }
    // The handle is published only once it is fully set up, so a failed Create leaves the object
    // closed.
    m_hSocket.store(fd);
    return 1;
}

int Socket::Bind(int port, int loopback) {
    int fd = m_hSocket.load();
    if (fd < 0 || port < 0 || port > 65535) return 0;
    // With port 0 the system picks a free port, which LocalPort reports after the bind, so there
    // is no old port to take back.
    if (port != 0) {
        // A restarted listener may take its port back while old connections linger in TIME_WAIT;
        // on Linux this never lets two sockets listen on one port.
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_ANY);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 1 : 0;
}

bool Socket::LookupHost(const char* text, long* address) {
    if (!text || !*text) return false;
    in_addr a{};
    // Numeric text is tried first and so never costs a name lookup.
    if (::inet_aton(text, &a) != 0) {
        *address = FromInAddr(a);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(text, nullptr, &hints, &res) != 0 || !res) return false;
    bool ok = false;
    for (addrinfo* p = res; p; p = p->ai_next) {
        if (p->ai_family == AF_INET && p->ai_addr) {
            *address = FromInAddr(reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr);
            ok = true;
            break;
        }
    }
    ::freeaddrinfo(res);
    return ok;
}

long Socket::ResolveHost(const char* text) {
    in_addr a{};
    // Numeric text is turned away here, before LookupHost would accept it, so a nonzero result
    // means that a name was looked up.
    if (!text || ::inet_aton(text, &a) != 0) return 0;
    long address = 0;
    return LookupHost(text, &address) ? address : 0;
}

int Socket::Connect(const char* host, int port) {
    long address = 0;
    // The name is looked up before the other overload starts its wait, so lookup time does not
    // count against the connect time-out.
    if (m_hSocket.load() < 0 || !LookupHost(host, &address)) return 0;
    return Connect(address, port);
}

int Socket::Connect(long address, int port) {
    int fd = m_hSocket.load();
    if (fd < 0 || port <= 0 || port > 65535) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr = ToInAddr(address);
    // Connect without blocking and wait at most the connect time-out, not the system's minutes.
    if (!SetBlocking(fd, false)) return 0;
    int r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Failures leave their cause in errno for the caller's report.
    auto fail = [fd](int error) {
        SetBlocking(fd, true);
        errno = error;
        return 0;
    };
    // Both EINPROGRESS and EINTR mean that the connection attempt goes on in the background, so
    // its end is awaited below.
    if (r != 0 && errno != EINPROGRESS && errno != EINTR) return fail(errno);
    if (r != 0) {
        // A connect time-out of 0 or less waits without limit.
        int timeout = m_ConnectTimeout > 0 ? m_ConnectTimeout : -1;
        int w = WaitFor(fd, POLLOUT, timeout);
        if (w == 0) return fail(ETIMEDOUT);
        if (w < 0) return fail(errno);
        // Writable only says that the attempt has ended, perhaps refused; SO_ERROR tells which,
        // with 0 for connected.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return fail(errno);
        if (err != 0) return fail(err);
    }
    return SetBlocking(fd, true) ? 1 : 0;
}

int Socket::Listen() {
    int fd = m_hSocket.load();
    return fd >= 0 && ::listen(fd, 5) == 0 ? 1 : 0;
}

Socket* Socket::Accept() {
    int fd = m_hSocket.load();
    if (fd < 0) return nullptr;
    bool starved = false;
    for (;;) {
        int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
            NoDelay(c);
            // The non-throwing form lets a failed allocation come back as null, so that the new
            // handle can still be closed.
            Socket* s = new (std::nothrow) Socket(c);
            if (!s) {
                ::shutdown(c, SHUT_RDWR);
                ::close(c);
            }
            return s;
        }
        // Saved at once, since the logging and sleeping below may change errno.
        const int error = errno;
        // Once the owner has shut the listener down, nothing is retried: a shut socket can keep
        // failing with the same error the retry waits out (EMFILE comes before the socket's state).
        if (m_Shut.load()) return nullptr;
        switch (error) {
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
                continue;  // that one connection went away; keep listening
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                // Out of handles or memory for a moment: wait instead of giving the listener up.
                if (!starved)
                    OKU_LOG_WARN("link", "accept on port %d: %s; retrying", LocalPort(),
                                 std::strerror(error));
                // Limits the warning to one for each Accept call, however many retries follow.
                starved = true;
                // Pauses about 50 ms in five steps of 10, checking the flag between them so that a
                // shutdown is noticed quickly.
                for (int i = 0; i < 5 && !m_Shut.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            default:
                return nullptr;  // shut down or closed
        }
    }
}

int Socket::SetTimeouts(int milliseconds) {
    if (m_hSocket.load() < 0 || milliseconds < 0) return 0;
    m_Timeout = milliseconds;
    return 1;
}

int Socket::SendAll(const void* data, unsigned long length) {
    int fd = m_hSocket.load();
    if (fd < 0) return -1;
    if (length == 0) return 1;
    const auto* p = static_cast<const uint8_t*>(data);
    unsigned long sent = 0;
    // One deadline covers the whole call, but it is consulted only when the socket has no room. A
    // send that keeps finding room may therefore run past it.
    auto deadline = Clock::now() + std::chrono::milliseconds(m_SendWait);
    while (sent < length) {
        // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE, which by
        // default ends the process. MSG_DONTWAIT keeps the blocking handle from waiting past the
        // deadline.
        ssize_t n = ::send(fd, p + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<unsigned long>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;  // error
        // No room: wait for some, but only as long as the send wait allows.
        if (WaitFor(fd, POLLOUT, RemainingMs(deadline)) <= 0) break;
    }
    if (sent == length) return 1;
    return sent == 0 ? -1 : 0;
}

long Socket::ReceiveSome(void* buffer, unsigned long length, int timeoutMs) {
    int fd = m_hSocket.load();
    if (fd < 0) return -1;
    // A zero-length read could return 0, which callers would take for the peer having closed.
    if (length == 0) return -1;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int w = WaitFor(fd, POLLIN, timeoutMs < 0 ? -1 : RemainingMs(deadline));
        if (w == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        if (w < 0) return -1;
        // Readiness can be gone by the time of the read; without MSG_DONTWAIT the call could then
        // block past the deadline.
        ssize_t n = ::recv(fd, buffer, length, MSG_DONTWAIT);
        if (n >= 0) return static_cast<long>(n);
        // A time-out is a failure; only a wake-up without data is tried again.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (timeoutMs >= 0 && Clock::now() >= deadline) {
            errno = ETIMEDOUT;
            return -1;
        }
    }
}

int Socket::ReceiveAll(void* buffer, unsigned long length) {
    if (m_hSocket.load() < 0) return 0;
    auto* p = static_cast<uint8_t*>(buffer);
    unsigned long got = 0;
    // The deadline covers all the pieces together: with 5000 ms set and the first piece arriving
    // after 3000, about 2000 remain for the rest. Bytes read before a failure are already taken
    // from the stream.
    auto deadline = Clock::now() + std::chrono::milliseconds(m_Timeout);
    while (got < length) {
        int wait = m_Timeout > 0 ? RemainingMs(deadline) : -1;
        if (m_Timeout > 0 && wait == 0) return 0;
        long n = ReceiveSome(p + got, length - got, wait);
        if (n <= 0) return 0;
        got += static_cast<unsigned long>(n);
    }
    return 1;
}

int Socket::Close() {
    m_Shut.store(true);
    // The exchange hands the descriptor to exactly one caller, so repeated or simultaneous calls
    // cannot close it twice.
    int fd = m_hSocket.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
    return 1;
}

int Socket::Shutdown() {
    // Set before the system call, so that an Accept woken by it already sees the flag. The
    // descriptor stays open, which keeps its number from being reused under a thread still blocked
    // on it.
    m_Shut.store(true);
    int fd = m_hSocket.load();
    if (fd < 0) return 0;
    return ::shutdown(fd, SHUT_RDWR) == 0 ? 1 : 0;
}

namespace {

// The peer's or the local end's IPv4 socket address; false when there is none.
bool EndOf(int fd, bool peer, sockaddr_in* a) {
    if (fd < 0) return false;
    socklen_t len = sizeof *a;
    auto* sa = reinterpret_cast<sockaddr*>(a);
    int r = peer ? ::getpeername(fd, sa, &len) : ::getsockname(fd, sa, &len);
    return r == 0 && a->sin_family == AF_INET;
}

}  // namespace

long Socket::PeerAddress() const {
    sockaddr_in a{};
    return EndOf(m_hSocket.load(), true, &a) ? FromInAddr(a.sin_addr) : 0;
}

long Socket::LocalAddress() const {
    sockaddr_in a{};
    return EndOf(m_hSocket.load(), false, &a) ? FromInAddr(a.sin_addr) : 0;
}

int Socket::LocalPort() const {
    sockaddr_in a{};
    return EndOf(m_hSocket.load(), false, &a) ? ntohs(a.sin_port) : 0;
}

namespace oku::link {

int ReceiveMessage(Socket& socket, LinkReassembler& reader, int timeoutMs, const uint8_t** payload,
                   uint32_t* length) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The reader is asked before the socket: an earlier read may have brought in several
        // messages, and reading first could wait for bytes that are already here.
        switch (reader.Next(payload, length)) {
            case LinkReassembler::Result::Message:
                return 1;
            case LinkReassembler::Result::TooLarge:
                return 0;
            case LinkReassembler::Result::NeedMore:
                break;
        }
        size_t room = 0;
        uint8_t* dst = reader.Reserve(&room);
        if (!dst) return 0;
        // No limit is 0 for this function but negative for ReceiveSome, where 0 would mean a
        // single look without waiting.
        int wait = -1;
        if (timeoutMs > 0) {
            wait = RemainingMs(deadline);
            if (wait == 0) return 0;
        }
        long n = socket.ReceiveSome(dst, room, wait);
        if (n <= 0) return 0;
        reader.Commit(static_cast<size_t>(n));
    }
}

void ReceiveMessages(Socket& socket, LinkReassembler& reader, const Handshake& hs,
                     const std::function<bool(unsigned char*, uint32_t)>& deliver) {
    for (;;) {
        if (hs.StopAsked()) return;
        const uint8_t* payload = nullptr;
        uint32_t length = 0;
        auto r = reader.Next(&payload, &length);
        if (r == LinkReassembler::Result::Message) {
            // The payload is the reader's own buffer, reused for the next message.
            if (!deliver(const_cast<unsigned char*>(payload), length) || hs.StopAsked()) return;
            PumpStep();
            continue;
        }
        if (r == LinkReassembler::Result::TooLarge) return;
        size_t room = 0;
        uint8_t* dst = reader.Reserve(&room);
        if (!dst) return;
        // This read has no time limit, so a stop request is noticed only after it returns;
        // Shutdown from another thread ends the wait.
        long got = socket.ReceiveSome(dst, room, -1);
        if (got <= 0) return;
        reader.Commit(static_cast<size_t>(got));
    }
}

void AddressText(long address, char* text, unsigned long size) {
    auto v = static_cast<uint32_t>(address);
    // The lowest byte is the first octet: 0x0A01A8C0 prints as 192.168.1.10. The longest text
    // needs 16 bytes with its terminator; a smaller buffer gets it cut short.
    std::snprintf(text, size, "%u.%u.%u.%u", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, (v >> 24) & 0xFF);
}

}  // namespace oku::link
