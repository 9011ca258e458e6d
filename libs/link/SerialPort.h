// A serial device for a data modem, over termios: opened for this program alone, raw 8N1 with
// hardware flow control. The modem's status lines are left to the caller (the line device polls
// carrier detect itself); a device without control lines, such as a pseudo-terminal or a three-wire
// cable, works all the same: calls on the missing lines fail quietly.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace oku::link {

// Control lines, for SetModemLines.
enum : int {
    kLineDtr = 1,
    kLineRts = 2,
};

// Raises or drops the given control lines of an open device. False when the device has none.
bool SetModemLines(int fd, int lines, bool on);
// 1 carrier present, 0 carrier absent, -1 the device reports no status lines.
int CarrierDetect(int fd);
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
    // terminal or is held by another program.
    bool Open(const std::string& path, int baud = 115200);
    void Close();
    bool IsOpen() const { return m_Fd.load() >= 0; }
    int Fd() const { return m_Fd.load(); }
    // Whether the device reported its status lines when it was opened.
    bool HasControlLines() const { return m_ControlLines; }

    // All bytes within `timeoutMs`; false on an error or time-out.
    bool Write(const void* data, size_t size, int timeoutMs);
    // Reads what is waiting without blocking: >0 bytes read, 0 nothing waiting, -1 the device failed
    // or went away.
    long ReadSome(void* buffer, size_t size);
    // Discards what was neither sent nor read yet.
    void Purge();

private:
    std::atomic<int> m_Fd{-1};
    bool m_ControlLines = false;
};

}  // namespace oku::link
