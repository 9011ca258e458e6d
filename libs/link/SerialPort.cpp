/*
 * Opens a terminal device and moves raw bytes over its non-blocking descriptor, with one helper
 * object for the modem control lines. Open takes the descriptor through checks, lock and line
 * settings before publishing it in an atomic, and the reads, writes and flushes load it from
 * there. Close swaps it for -1, after which those calls fail or do nothing. WriteAll also works on
 * a bare descriptor, without a port object.
 */
#include "libs/link/SerialPort.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/File.h"
#include "platform/Log.h"

namespace oku::link {

namespace {

// Any rate without a case, such as 14400, runs at 115200 rather than being refused.
speed_t SpeedOf(int baud) {
    switch (baud) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        default:
            return B115200;
    }
}

// Never negative, because poll takes a negative time-out as "wait for ever". Fractions are cut
// off, so 0.9 ms left counts as time up.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

class Terminal final : public ModemSignals {
public:
    bool Set(int fd, int lines, bool on) override {
        if (fd < 0) return false;
        int bits = 0;
        if (lines & kLineDtr) bits |= TIOCM_DTR;
        if (lines & kLineRts) bits |= TIOCM_RTS;
        return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
    }
    int Carrier(int fd) override {
        int bits = 0;
        // A closed descriptor and a device without status lines both give -1, which Open reads as
        // "no control lines".
        if (fd < 0 || ::ioctl(fd, TIOCMGET, &bits) != 0) return -1;
        return (bits & TIOCM_CD) ? 1 : 0;
    }
};

}  // namespace

ModemSignals& TerminalSignals() {
    static Terminal terminal;
    return terminal;
}

bool IsCharacterDevice(const std::string& path) {
    if (path.empty()) return false;
    const auto st = fileStatus(path);
    return st && st->kind == FileStatus::Kind::kCharDevice;
}

// Writes as much as the descriptor takes, then polls for room. The deadline is fixed once at the
// start, so several waits share one `timeoutMs` instead of getting a fresh one each. On false,
// part of the data may already be out.
bool WriteAll(int fd, const void* data, size_t size, int timeoutMs) {
    if (fd < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        // Reached when nothing could be written now; a signal (EINTR) has already gone back to
        // retry at once.
        pollfd pfd{fd, POLLOUT, 0};
        int left = RemainingMs(deadline);
        if (left == 0 || ::poll(&pfd, 1, left) <= 0) return false;
        if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    }
    return true;
}

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::Open(const std::string& path, int baud, ModemSignals& lines) {
    Close();
    // The descriptor stays with `file` until release() at the end, so a failed open leaves m_Fd at
    // the -1 set by Close.
    File file = File::openDevice(path, Access::kReadWrite);
    if (!file) {
        OKU_LOG_WARN("modem", "cannot open %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    const int fd = file.fd();
    termios tio{};
    if (!::isatty(fd) || ::tcgetattr(fd, &tio) != 0) {
        OKU_LOG_WARN("modem", "%s is not a terminal", path.c_str());
        return false;
    }
    if (!file.tryLock()) {
        OKU_LOG_WARN("modem", "%s is held by another program", path.c_str());
        return false;
    }
    // Keeps out programs that do not take the lock (modem probers and the like); root is not kept out.
    ::ioctl(fd, TIOCEXCL);
    ::cfmakeraw(&tio);
    // The size bits are a field, so they are cleared before CS8 goes in. Clearing PARENB and
    // CSTOPB gives no parity and one stop bit.
    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE);
    tio.c_cflag |= CS8 | CREAD | CLOCAL | HUPCL | CRTSCTS;
    // With one byte minimum a non-blocking read tells "nothing yet" (EAGAIN) from end of file (0).
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, SpeedOf(baud));
    ::cfsetospeed(&tio, SpeedOf(baud));
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        OKU_LOG_WARN("modem", "cannot set up %s: %s", path.c_str(), std::strerror(errno));
        ::ioctl(fd, TIOCNXCL);
        return false;
    }
    // Stored before m_Fd, so a thread that sees the port open also sees the right answer from
    // HasControlLines.
    m_ControlLines.store(lines.Carrier(fd) >= 0);
    m_Fd.store(file.release());
    return true;
}

void SerialPort::Close() {
    // The exchange gives the descriptor to one caller only; a second Close gets -1 and cannot
    // close a number the system has since reused.
    int fd = m_Fd.exchange(-1);
    if (fd < 0) return;
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    m_ControlLines.store(false);
}

bool SerialPort::Write(const void* data, size_t size, int timeoutMs) {
    return WriteAll(m_Fd.load(), data, size, timeoutMs);
}

// `size` must not be 0: such a read returns 0, which is taken here for end of file.
long SerialPort::ReadSome(void* buffer, size_t size) {
    const int fd = m_Fd.load();
    if (fd < 0) return -1;
    for (;;) {
        ssize_t n = ::read(fd, buffer, size);
        if (n > 0) return static_cast<long>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return 0;
        return -1;  // end of file or an error: the device went away
    }
}

void SerialPort::Purge() {
    const int fd = m_Fd.load();
    if (fd >= 0) ::tcflush(fd, TCIOFLUSH);
}

}  // namespace oku::link
