// A serial device for a data modem, over termios: opened for this program alone, raw 8N1 with
// hardware flow control. The modem's status lines are left to the caller (the line device polls
// carrier detect itself); a device without control lines, such as a pseudo-terminal or a three-wire
// cable, works all the same: calls on the missing lines fail quietly.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace oku::link {

// Control lines, for ModemSignals::Set.
enum : int {
    kLineDtr = 1,
    kLineRts = 2,
};

// The control lines of a serial device: DTR and RTS out, carrier detect in. The default works the
// terminal's own lines; a test modem plays them instead.
class ModemSignals {
public:
    virtual ~ModemSignals() = default;
    // Raises or drops the given lines of an open device. False when the device takes no such change.
    virtual bool Set(int fd, int lines, bool on) = 0;
    // 1 carrier present, 0 carrier absent, -1 the device reports no status lines.
    virtual int Carrier(int fd) = 0;
};

// The terminal's own lines (TIOCMBIS, TIOCMBIC, TIOCMGET).
ModemSignals& TerminalSignals();

// Whether the path names a character device (what a serial line or a pseudo-terminal is).
bool IsCharacterDevice(const std::string& path);
// Writes every byte to a non-blocking descriptor within `timeoutMs`; false on an error or time-out.
bool WriteAll(int fd, const void* data, size_t size, int timeoutMs);

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device non-blocking and locks it against every other opener (flock, and the
    // terminal's exclusive mode): raw 8N1 at `baud`, RTS/CTS flow control, the driver ignoring the
    // status lines, DTR dropped when the device is closed. False when it cannot be opened, is not a
    // terminal or is held by another program. `lines` tells whether the device has status lines.
    bool Open(const std::string& path, int baud = 115200, ModemSignals& lines = TerminalSignals());
    void Close();
    bool IsOpen() const { return m_Fd.load() >= 0; }
    int Fd() const { return m_Fd.load(); }
    // Whether the device reported its status lines when it was opened.
    bool HasControlLines() const { return m_ControlLines.load(); }

    // All bytes within `timeoutMs`; false on an error or time-out.
    bool Write(const void* data, size_t size, int timeoutMs);
    // Reads what is waiting without blocking: >0 bytes read, 0 nothing waiting, -1 the device failed
    // or went away.
    long ReadSome(void* buffer, size_t size);
    // Discards what was neither sent nor read yet.
    void Purge();

private:
    std::atomic<int> m_Fd{-1};
    std::atomic<bool> m_ControlLines{false};
};

}  // namespace oku::link
