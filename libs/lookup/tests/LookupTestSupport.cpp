#include "libs/lookup/tests/LookupTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "platform/Thread.h"

namespace oku::lookup::testing {

namespace {

// Binds to port 0, so the system picks a free port, and getsockname then reads back which one.
int Listen(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) != 0)
        throw std::runtime_error("cannot listen on loopback");
    port = ntohs(at.sin_port);
    return fd;
}

}  // namespace

ScriptedServer::ScriptedServer(std::vector<std::vector<uint8_t>> pieces, bool silent) : silent_(silent) {
    SetPieces(std::move(pieces));
    listenFd_ = Listen(port_);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    // Started last, because Run uses both descriptors and the script at once.
    thread_ = oku::startThread("scripted", [this] { Run(); });
}

ScriptedServer::~ScriptedServer() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    // Joined before the descriptors are closed, so the thread cannot use a closed one and held_
    // needs no lock. A connection in progress is finished first, as wakeFd_ is polled only between
    // connections.
    thread_.join();
    for (int fd : held_) ::close(fd);
    ::close(listenFd_);
    ::close(wakeFd_);
}

void ScriptedServer::SetPieces(std::vector<std::vector<uint8_t>> pieces) {
    MutexLock lock(mutex_);
    pieces_ = std::move(pieces);
}

std::vector<std::vector<uint8_t>> ScriptedServer::Questions() const {
    MutexLock lock(mutex_);
    return questions_;
}

void ScriptedServer::Run() {
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN)) return;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // The question comes in one send; a short quiet spell ends it.
        std::vector<uint8_t> question;
        for (;;) {
            pollfd q{fd, POLLIN, 0};
            // Waits up to 5 s for the first bytes, then 100 ms for more.
            if (::poll(&q, 1, question.empty() ? 5000 : 100) <= 0) break;
            uint8_t buffer[64];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            question.insert(question.end(), buffer, buffer + n);
        }
        std::vector<std::vector<uint8_t>> pieces;
        {
            // Recorded before answering, so a client that has its answer finds its question
            // listed. The copy lets sending and sleeping go on without the lock.
            MutexLock lock(mutex_);
            questions_.push_back(question);
            pieces = pieces_;
        }
        if (silent_) {
            // Kept open until destruction, so the client sees neither data nor a close.
            held_.push_back(fd);
            continue;
        }
        for (const auto& piece : pieces) {
            ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::close(fd);
    }
}

int ClosedPort() {
    int port = 0;
    const int fd = Listen(port);
    ::close(fd);
    return port;
}

void FakeOwner::Post(std::function<void()> fn) {
    MutexLock lock(mutex_);
    queue_.push_back(std::move(fn));
}

void FakeOwner::ShowMessage(std::string_view text, std::string_view caption, MessageButtons buttons) {
    messages.push_back(std::string(caption) + "|" + std::string(text) + "|" +
                       (buttons == MessageButtons::Ok ? "ok" : "okcancel"));
}

bool FakeOwner::Pump(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        std::deque<std::function<void()>> ready;
        {
            MutexLock lock(mutex_);
            // Swapped out so the calls run unlocked and may Post again; those wait for the next
            // round.
            ready.swap(queue_);
        }
        for (auto& fn : ready) fn();
        // Checked before the deadline, so even a zero timeout runs one batch.
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace oku::lookup::testing
