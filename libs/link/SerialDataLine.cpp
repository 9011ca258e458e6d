/*
 * Carries link messages over a serial descriptor, with one thread reading and callers writing
 * under a send lock. Open builds a shared State holding the descriptor, two pipes, the handshake
 * and the framer; StartReceiving gives the thread its own reference to it. The receive loop takes
 * finished messages out of the framer before it reads more bytes into it. Close aborts sends,
 * stops the thread and drops the member's reference, and the descriptor is closed when the last
 * reference goes.
 */
#include "libs/link/SerialDataLine.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "libs/link/LinkMessage.h"
#include "platform/Log.h"
#include "platform/Thread.h"

namespace oku::link {

struct SerialDataLine::State {
    State(int descriptor, uint32_t maxPayload) : fd(descriptor), framer(maxPayload) {}
    // Closing here, not in Close, keeps the descriptor number from being reused while a thread
    // still works with it.
    ~State() {
        if (fd >= 0) ::close(fd);
        for (int p : {wake[0], wake[1], abort[0], abort[1]})
            if (p >= 0) ::close(p);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void Wake() {
        const char b = 1;
        // The pipe does not block. If it is full the write fails, which does no harm: it is
        // readable already and the thread wakes.
        [[maybe_unused]] auto n = ::write(wake[1], &b, 1);
    }

    // Sends give up: the abort pipe is written once and never read, so every later wait sees it.
    void Abort() {
        if (closing.exchange(true)) return;
        const char b = 1;
        [[maybe_unused]] auto n = ::write(abort[1], &b, 1);
    }

    int fd;
    int wake[2] = {-1, -1};   // written to wake the receive thread from its wait
    int abort[2] = {-1, -1};  // readable once sends are to give up
    Handshake hs;
    std::atomic<bool> closing{false};
    SerialFramer framer;  // touched only by the receive thread
};

SerialDataLine::SerialDataLine() = default;

SerialDataLine::SerialDataLine(const Settings& settings) : m_Settings(settings) {}

SerialDataLine::~SerialDataLine() {
    Close();
    m_Threads.JoinAll();
}

// The copy is taken under the mutex and used without it, so a caller's State outlives a Close that
// runs meanwhile.
std::shared_ptr<SerialDataLine::State> SerialDataLine::Current() const {
    MutexLock g(m_Mutex);
    return m_State;
}

bool SerialDataLine::IsOpen() const {
    return Current() != nullptr;
}

bool SerialDataLine::Control(const std::function<void(int fd)>& fn) const {
    auto s = Current();
    if (!s) return false;
    fn(s->fd);
    return true;
}

bool SerialDataLine::Open(int fd, std::string endText) {
    Close();
    if (!m_Threads.IsMember()) m_Threads.JoinFinished();
    if (fd < 0) return false;
    // The prefix shares the buffer with the payload. A buffer no larger than the prefix gives a
    // limit of 0, where the unsigned subtraction could wrap to a huge one.
    const uint32_t limit = m_Settings.bufferSize > kLengthSize ? m_Settings.bufferSize - kLengthSize : 0;
    std::shared_ptr<State> s;
    try {
        // From here the State owns the descriptor. If it cannot be built nobody does, so the
        // handler closes it by hand; when a pipe fails below, dropping the State closes
        // everything.
        s = std::make_shared<State>(fd, limit);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return false;
    }
    if (::pipe2(s->wake, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(s->abort, O_CLOEXEC | O_NONBLOCK) != 0) {
        OKU_LOG_ERROR("modem", "data line: no pipe for its thread");
        return false;
    }
    // Set before the State is published, since the framer belongs to the receive thread once that
    // runs.
    s->framer.SetEndText(std::move(endText));
    MutexLock g(m_Mutex);
    m_State = std::move(s);
    return true;
}

bool SerialDataLine::StartReceiving(Deliver deliver, Ended ended, bool pump) {
    auto s = Current();
    if (!s) return false;
    return m_Threads.Start(
        s->hs,
        [this, s, deliver = std::move(deliver), ended = std::move(ended)] { Receive(s, deliver, ended); },
        pump, m_Settings.handshakeWaitMs);
}

void SerialDataLine::StopReceiving(bool pump) {
    auto s = Current();
    if (!s) return;
    // The stop is stored before the wake. The other way round, the thread could drain the wake
    // byte, find no stop and go back into a wait without a timeout.
    s->hs.stop.store(kStopAsked);
    s->Wake();
    // The receive thread would be waiting here for its own end.
    if (m_Threads.IsMember()) return;
    if (s->hs.state.load() == kThreadAsked) return;  // never started
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_Settings.handshakeWaitMs);
    // The wait is bounded: after handshakeWaitMs the call goes on even if the thread has not
    // finished.
    while (s->hs.state.load() != kThreadFinished && std::chrono::steady_clock::now() < deadline) {
        if (pump) {
            PumpStep();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    m_Threads.JoinFinished();
}

void SerialDataLine::AbortSends() {
    if (auto s = Current()) s->Abort();
}

void SerialDataLine::Close() {
    auto s = Current();
    if (!s) return;
    s->Abort();  // a send in progress gives up, so the receive thread is not held in it
    StopReceiving(true);
    {
        MutexLock g(m_Mutex);
        // Another thread may have opened a new line during the wait; only the State closed here is
        // dropped.
        if (m_State == s) m_State.reset();
    }
    // Wait for a send that still holds the descriptor.
    MutexLock g(m_SendLock);
}

int SerialDataLine::Send(const void* data, size_t length) {
    if (!data && length) return 0;
    MutexLock g(m_SendLock);
    // Looked up after the lock is gained, so a sender that waited its turn sees a close or abort
    // that happened meanwhile. A length of 0 on an open line returns 1 without writing.
    auto s = Current();
    if (!s || s->closing.load()) return 0;
    const auto* p = static_cast<const uint8_t*>(data);
    const size_t piece = m_Settings.pieceSize ? m_Settings.pieceSize : length;
    while (length > 0) {
        // With the default settings 2500 bytes go out as 1024, 1024 and 452, with a 1 ms pause
        // after each of the first two.
        size_t n = length > piece ? piece : length;
        // Each piece gets its own deadline, and a partial write does not extend it.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(m_Settings.sendWaitMs);
        size_t done = 0;
        while (done < n) {
            if (s->closing.load()) return 0;
            ssize_t w = ::write(s->fd, p + done, n - done);
            if (w > 0) {
                done += static_cast<size_t>(w);
                continue;
            }
            if (w < 0 && errno == EINTR) continue;
            // EAGAIN means the device is full for now, so it falls through to the wait below.
            if (w < 0 && errno != EAGAIN) {
                OKU_LOG_WARN("modem", "data line: write failed: %s", std::strerror(errno));
                return 0;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) {
                OKU_LOG_WARN("modem", "data line: the line took nothing for %d ms", m_Settings.sendWaitMs);
                return 0;
            }
            pollfd fds[2] = {{s->fd, POLLOUT, 0}, {s->abort[0], POLLIN, 0}};
            if (::poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) return 0;
            if (fds[1].revents) return 0;  // a hang-up: give up at once
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                OKU_LOG_WARN("modem", "data line: the line went away while sending");
                return 0;
            }
        }
        p += n;
        length -= n;
        if (length > 0 && m_Settings.pieceDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_Settings.pieceDelayMs));
    }
    return 1;
}

void SerialDataLine::Receive(const std::shared_ptr<State>& s, const Deliver& deliver, const Ended& ended) {
    oku::setThreadName("modem-rx");
    auto end = [&](End why) {
        // A line that ends after a stop was asked for ends silently, without a log line or a call
        // to `ended`.
        if (s->hs.StopAsked()) return;
        switch (why) {
            case End::TooLarge:
                OKU_LOG_WARN("modem", "data line: a length above %u bytes; the line cannot be trusted",
                             s->framer.MaxPayload());
                break;
            case End::EndText:
                OKU_LOG_INFO("modem", "data line: NO CARRIER");
                break;
            case End::Closed:
                OKU_LOG_INFO("modem", "data line: the other end went away");
                break;
            case End::Failed:
                OKU_LOG_WARN("modem", "data line: read failed");
                break;
        }
        if (ended) ended(why);
    };
    for (;;) {
        if (s->hs.StopAsked()) return;
        const uint8_t* payload = nullptr;
        uint32_t length = 0;
        // One read may bring several messages. They are all taken out before the next poll, or a
        // finished one would wait until more bytes came.
        switch (s->framer.Next(&payload, &length)) {
            case SerialFramer::Result::Message:
                // The payload is the framer's own buffer, reused for the next message.
                if (deliver) deliver(const_cast<unsigned char*>(payload), length);
                // The delivery itself may have called StopReceiving or Close.
                if (s->hs.StopAsked()) return;
                PumpStep();
                continue;
            case SerialFramer::Result::TooLarge:
                return end(End::TooLarge);
            case SerialFramer::Result::EndText:
                return end(End::EndText);
            case SerialFramer::Result::NeedMore:
                break;
        }
        size_t room = 0;
        // A reservation that no read follows, as after a wake or EINTR, is simply made again on
        // the next round.
        uint8_t* dst = s->framer.Reserve(&room);
        if (!dst) return end(End::Failed);
        pollfd fds[2] = {{s->fd, POLLIN, 0}, {s->wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return end(End::Failed);
        }
        if (fds[1].revents) {
            char sink[16];
            // Emptied completely, because a byte left over would make every later poll return at
            // once. The read ends the loop with an error once the pipe is empty.
            while (::read(s->wake[0], sink, sizeof sink) > 0) {
            }
            continue;
        }
        // Input is looked at before the hang-up flags, so bytes that arrived ahead of a hang-up
        // are still read and delivered.
        if (fds[0].revents & POLLIN) {
            ssize_t n = ::read(s->fd, dst, room);
            if (n > 0) {
                s->framer.Commit(static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // End of file, or EIO from a terminal whose other side has gone.
            return end(n == 0 || errno == EIO ? End::Closed : End::Failed);
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return end(End::Closed);
    }
}

}  // namespace oku::link
