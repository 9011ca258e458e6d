/*
 * Passes small fixed-size messages between processes of one user over Unix sockets. An open
 * endpoint binds a socket file named after its numeric id and, if it has a title, a symbolic link
 * whose name is the title in hex and whose target is that id. Senders resolve a title to an id,
 * connect, send one frame and may wait for an 8-byte result. A listener thread accepts the
 * connections one by one and runs the handler; closing wakes and joins that thread before the
 * descriptors go away.
 */
#include "platform/Endpoint.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/Paths.h"
#include "platform/Thread.h"

namespace oku {
namespace {

constexpr uint32_t kMagic = 0x4F4B5557;  // "WUKO"

#pragma pack(push, 1)
// Sent as raw memory in the host's byte order, which works because both ends are on one machine.
// Packing and the assertion below pin the layout at 4+4+8+8+4+4 = 32 bytes.
struct Frame {
    uint32_t magic;
    uint32_t msg;
    int64_t wParam;
    int64_t lParam;
    uint32_t from;
    uint32_t flags;  // bit 0: the sender waits for the result
};
#pragma pack(pop)
static_assert(sizeof(Frame) == 32);

// Shared by all endpoints of the process, so that each open draws a different low byte for its id.
std::atomic<uint32_t> g_counter{0};

fs::path socketDir() {
    auto d = runtimeDir() / "w";
    std::error_code ec;
    // An error is ignored here; it shows up later when the bind or connect fails.
    fs::create_directories(d, ec);
    return d;
}

fs::path titleDir() {
    auto d = runtimeDir() / "t";
    std::error_code ec;
    fs::create_directories(d, ec);
    return d;
}

// Makes any title usable as a file name, with no slash or dot left in it: "A/" becomes "412f".
std::string hexTitle(std::string_view title) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : title) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

bool fillAddress(sockaddr_un& addr, const fs::path& p) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::string s = p.string();
    // A path that exactly fills sun_path is refused too, since the zeroed byte after the text
    // serves as its terminator.
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size());
    return true;
}

// Returns a connected descriptor that the caller must close, or -1. The timeout is split into
// seconds and microseconds, 2500 ms being 2 s and 500000 us.
int connectTo(uint32_t id, int timeoutMs) {
    sockaddr_un addr{};
    if (!fillAddress(addr, socketDir() / std::to_string(id))) return -1;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    // The listener must belong to us too: never hand a message to another user's program.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// An empty result covers both an unreachable peer and a reply that did not come in time. Without
// wait, 0 means only that the socket took the frame; the handler may not have run yet.
std::optional<int64_t> deliver(uint32_t id, uint32_t msg, int64_t w, int64_t l, uint32_t from, bool wait,
                               int timeoutMs) {
    int fd = connectTo(id, timeoutMs);
    if (fd < 0) return std::nullopt;
    Frame f{kMagic, msg, w, l, from, wait ? 1u : 0u};
    std::optional<int64_t> result;
    // SOCK_SEQPACKET keeps message boundaries, so a frame goes out whole and needs no loop for
    // partial sends.
    if (::send(fd, &f, sizeof f, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof f)) {
        if (!wait) {
            result = 0;
        } else {
            int64_t r = 0;
            if (::recv(fd, &r, sizeof r, 0) == static_cast<ssize_t>(sizeof r)) result = r;
        }
    }
    ::close(fd);
    return result;
}

}  // namespace

Endpoint::~Endpoint() { close(); }

bool Endpoint::open(std::string_view title, Handler handler) {
    close();
    handler_ = std::move(handler);
    uint32_t pidPart = static_cast<uint32_t>(::getpid()) & 0x3FFFFF;
    for (int attempt = 0; attempt < 256 && fd_ < 0; ++attempt) {
        // The low 22 bits of the pid sit above an 8-bit counter, so an id stays within 30 bits.
        // Pid 0x1234 with counter 2 gives 0x123402, and the socket file is named 1192962.
        uint32_t id = (pidPart << 8) | (g_counter.fetch_add(1) & 0xFF);
        if (id == 0) continue;
        fs::path sock = socketDir() / std::to_string(id);
        sockaddr_un addr{};
        if (!fillAddress(addr, sock)) return false;
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        auto bindOnce = [&] { return ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0; };
        bool bound = bindOnce();
        // A socket left by a dead process of the same pid: take it over when nobody answers on it.
        if (!bound && errno == EADDRINUSE && !exists(id)) {
            ::unlink(sock.c_str());
            bound = bindOnce();
        }
        if (!bound) {
            ::close(fd);
            continue;
        }
        if (::listen(fd, 16) != 0) {
            ::close(fd);
            ::unlink(sock.c_str());
            return false;
        }
        fd_ = fd;
        id_ = id;
    }
    if (fd_ < 0) return false;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    title_ = std::string(title);
    if (!title_.empty()) {
        fs::path link = titleDir() / hexTitle(title_);
        // The link is made under a temporary name and renamed into place, because symlink cannot
        // replace an existing link while rename does so in one step. The latest opener thus takes
        // over the title. If this fails, the endpoint still opens and can be reached by id.
        fs::path tmp = link;
        tmp += "." + std::to_string(id_);
        ::unlink(tmp.c_str());
        if (::symlink(std::to_string(id_).c_str(), tmp.c_str()) == 0 && ::rename(tmp.c_str(), link.c_str()) == 0)
            titleLink_ = link.string();
    }
    // Must be cleared before the thread starts: after an earlier close it is still true and the
    // listener would end at once.
    stop_ = false;
    thread_ = startThread("oku-endpoint", [this] { listen(); });
    return true;
}

// Does nothing when not open. It joins the listener, so it must not be called from the handler,
// which runs on that thread.
void Endpoint::close() {
    if (fd_ < 0) return;
    stop_ = true;
    uint64_t one = 1;
    // The listener polls without a timeout, so setting stop_ alone would not wake it; the eventfd
    // does.
    if (::write(wakeFd_, &one, sizeof one) < 0) {
    }
    if (thread_.joinable()) thread_.join();
    if (!titleLink_.empty()) {
        // Release the title only if it still names us (a newer holder may have taken it).
        std::error_code ec;
        if (fs::read_symlink(titleLink_, ec).string() == std::to_string(id_)) ::unlink(titleLink_.c_str());
        titleLink_.clear();
    }
    ::close(fd_);
    ::unlink((socketDir() / std::to_string(id_)).c_str());
    ::close(wakeFd_);
    fd_ = wakeFd_ = -1;
    id_ = 0;
    title_.clear();
}

// Connections are served in turn on this thread, so handler calls of one endpoint never overlap
// and a slow handler delays later senders.
void Endpoint::listen() {
    while (!stop_) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || stop_ || (fds[1].revents & POLLIN)) break;
        if (fds[0].revents & POLLIN) {
            int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn >= 0) {
                serve(conn);
                ::close(conn);
            }
        }
    }
}

void Endpoint::serve(int conn) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) return;
    // Limits how long a peer that connects but sends nothing can hold up the listener.
    timeval tv{2, 0};
    ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    Frame f{};
    // A probe from exists() connects and closes without a frame; recv then returns 0 and the
    // handler is not run.
    if (::recv(conn, &f, sizeof f, 0) != static_cast<ssize_t>(sizeof f) || f.magic != kMagic) return;
    WindowMessage m{f.msg, f.wParam, f.lParam, f.from, (f.flags & 1) != 0};
    int64_t r = handler_ ? handler_(m) : 0;
    if (m.wantsReply) ::send(conn, &r, sizeof r, MSG_NOSIGNAL);
}

std::optional<uint32_t> Endpoint::find(std::string_view title) {
    std::error_code ec;
    auto target = fs::read_symlink(titleDir() / hexTitle(title), ec);
    if (ec) return std::nullopt;
    char* end = nullptr;
    unsigned long id = std::strtoul(target.c_str(), &end, 10);
    // The whole link target must be a decimal number from 1 to 0x7FFFFFFF.
    if (!end || *end || id == 0 || id > 0x7FFFFFFF) return std::nullopt;
    // A link can outlive the program that made it, so the id counts only if something answers on
    // it.
    if (!exists(static_cast<uint32_t>(id))) return std::nullopt;
    return static_cast<uint32_t>(id);
}

bool Endpoint::exists(uint32_t id) {
    int fd = connectTo(id, 500);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool Endpoint::post(uint32_t id, uint32_t msg, int64_t w, int64_t l, uint32_t from) {
    return deliver(id, msg, w, l, from, false, 2000).has_value();
}

std::optional<int64_t> Endpoint::send(uint32_t id, uint32_t msg, int64_t w, int64_t l, int timeoutMs, uint32_t from) {
    return deliver(id, msg, w, l, from, true, timeoutMs);
}

bool Endpoint::postTo(std::string_view title, uint32_t msg, int64_t w, int64_t l, uint32_t from) {
    auto id = find(title);
    return id && post(*id, msg, w, l, from);
}

std::optional<int64_t> Endpoint::sendTo(std::string_view title, uint32_t msg, int64_t w, int64_t l, int timeoutMs,
                                        uint32_t from) {
    auto id = find(title);
    if (!id) return std::nullopt;
    return send(*id, msg, w, l, timeoutMs, from);
}

}  // namespace oku
