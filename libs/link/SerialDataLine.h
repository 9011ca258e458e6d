// The data phase of a modem call: link messages over the file descriptor of a serial line, whichever
// end it is (the program's modem device, or the modem side of a pseudo-terminal pair in a test
// recorder). One receive thread reassembles the messages and hands them out; sends go out whole, in
// pieces, one sender at a time. It knows nothing of modem commands.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "libs/link/SerialFramer.h"
#include "libs/link/WorkerThread.h"
#include "platform/ThreadSafety.h"

namespace oku::link {

class SerialDataLine {
public:
    struct Settings {
        uint32_t bufferSize = 153584;  // assembly buffer: a longer message (with its prefix) ends the line
        size_t pieceSize = 1024;       // a send is written in pieces of this size
        int pieceDelayMs = 1;          // pause between pieces
        int sendWaitMs = 10000;        // how long one piece may wait for the device to take it
        int handshakeWaitMs = 2000;    // receive thread start and stop
    };

    // Why the line ended by itself (a stop asked for ends it without a report).
    enum class End {
        TooLarge,  // a length prefix above what the assembly buffer holds
        EndText,   // the end text arrived
        Closed,    // the other end went away
        Failed,    // a read error, or no memory
    };

    // Called on the receive thread: each whole message (payload without its prefix, valid only during
    // the call), and once when the line ends by itself.
    using Deliver = std::function<void(unsigned char* data, uint32_t length)>;
    using Ended = std::function<void(End why)>;

    SerialDataLine();
    explicit SerialDataLine(const Settings& settings);
    // Closes and joins the receive thread. Not from the receive thread, nor under a lock it needs.
    ~SerialDataLine();
    SerialDataLine(const SerialDataLine&) = delete;
    SerialDataLine& operator=(const SerialDataLine&) = delete;

    // Takes the descriptor (closed once neither the line nor its thread needs it); `endText` as
    // SerialFramer's. Closes an earlier one first. False when fd is negative or no memory could be had
    // (the descriptor is closed then).
    bool Open(int fd, std::string endText = {});
    // Starts the receive thread with the start handshake, pumping while it waits when `pump` is set.
    // False when it did not start (it has then been told to stop).
    bool StartReceiving(Deliver deliver, Ended ended, bool pump = true);
    // Stop byte 'e', then waits for state 'f' (pumping when `pump`). On the receive thread itself it
    // only asks: the thread ends once the current delivery returns.
    void StopReceiving(bool pump = true);
    // Makes a send in progress give up at once and refuses later ones; the line stays open otherwise
    // (for the control lines, and for receiving until it is stopped).
    void AbortSends();
    // AbortSends, stops receiving, and lets go of the descriptor. Harmless when closed.
    void Close();
    bool IsOpen() const;
    // Runs `fn` on the open line's descriptor, which stays valid meanwhile (for control-line calls).
    // False when the line is closed.
    bool Control(const std::function<void(int fd)>& fn) const;

    // Writes one whole message: pieces of pieceSize with a pause between them, each handed on only
    // after the one before was taken. 1 when it all went out, 0 when the line is closed or a write
    // failed or timed out. Sends from several threads go out one after another.
    int Send(const void* data, size_t length);

    const Settings& GetSettings() const { return m_Settings; }

private:
    struct State;
    std::shared_ptr<State> Current() const OKU_EXCLUDES(m_Mutex);
    void Receive(const std::shared_ptr<State>& s, const Deliver& deliver, const Ended& ended);

    Settings m_Settings;
    mutable Mutex m_Mutex;
    std::shared_ptr<State> m_State OKU_GUARDED_BY(m_Mutex);
    Mutex m_SendLock;  // one sender at a time; held while a send uses the descriptor
    ThreadGroup m_Threads;
};

}  // namespace oku::link
