// The line device of a data modem on a serial port: a Hayes AT command engine that sets the modem up,
// dials, waits for calls and counts their rings, answers, watches the carrier (carrier detect and the
// "NO CARRIER" text, whichever ends the call first) and hangs up (DTR dropped, or the escape sequence
// and ATH0 on a line without control lines, each answer checked).
//
// A program may hold several ModemLine objects on the machine's modem (the client waits for
// recorder calls on one and dials on another); they share the one device: one serial port, one
// control thread. A call belongs to the line that dialled or answered it; the others meanwhile keep
// their wishes (waiting for calls resumes once the call is over). Events are queued and delivered
// on the control thread, one at a time, each to its own line: a request made from inside an event
// (hanging up in a Disconnected handler, say) only queues more work and never re-enters. Once a call
// is connected the serial data belongs to whoever took CommHandle; the engine reads nothing more
// until the call ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/link/ModemConfig.h"
#include "libs/link/SerialDataLine.h"
#include "libs/link/SerialPort.h"
#include "platform/ThreadSafety.h"

namespace oku::link {

class ModemDevice;

// Times and limits of a modem line. The defaults suit real modems; tests shorten them. The device
// keeps the settings of the line that opened it first.
struct ModemSettings {
    int baud = 115200;
    int commandTimeoutMs = 3000;  // the modem's answer to a set-up or hang-up command
    int dialTimeoutMs = 90000;    // the result of a dial
    int answerTimeoutMs = 60000;  // CONNECT after the call was answered
    int ringGapMs = 8000;         // without a ring for this long, counting starts again
    int guardMs = 1000;           // the modem's escape guard time (S12, 50 x 20 ms by default)
    int guardMarginMs = 500;      // silence kept beyond the guard on either side of "+++"
    int dtrDropMs = 500;          // DTR held low to hang up
    int carrierPollMs = 250;      // carrier detect looked at this often during a call
    int setupRetryMs = 1000;      // first wait before a failed set-up for calls is tried again
    int setupRetryMaxMs = 60000;  // the wait doubles up to this
    int handshakeWaitMs = 2000;   // control thread start
    SerialDataLine::Settings line;
    std::shared_ptr<ModemSignals> controlLines;  // the device's control lines; null: the terminal's own
};

// Call states the line reports.
inline constexpr char kStateDialing[] = "DIALING";
inline constexpr char kStateOffering[] = "OFFERING";
inline constexpr char kStateAccepted[] = "ACCEPTED";
inline constexpr char kStateConnected[] = "CONNECTED";
inline constexpr char kStateNormal[] = "DISCONNECTED NORMAL";  // hung up here
inline constexpr char kStateBusy[] = "DISCONNECTED BUSY";
inline constexpr char kStateNoAnswer[] = "DISCONNECTED NO ANSWER";  // also a dial that timed out
inline constexpr char kStateNoDialtone[] = "DISCONNECTED NO DIALTONE";
inline constexpr char kStateNoCarrier[] = "DISCONNECTED NO CARRIER";  // no carrier, or carrier lost
inline constexpr char kStateUnavail[] = "DISCONNECTED UNAVAIL";       // the modem refused or did not respond

// Codes of DelayedError.
enum : long {
    kErrorNoResponse = 1,  // the modem did not answer a command
    kErrorRefused = 2,     // the modem answered ERROR, or a result that cannot be read
    kErrorDevice = 3,      // the serial device failed
    kErrorHangUp = 4,      // the modem could not be put on hook: the line is out of use until reopened
};

class ModemLine {
public:
    // Delivered on the control thread, in order, one at a time, never while a request is running.
    class Events {
    public:
        virtual ~Events() = default;
        virtual void CallState(const char* state) = 0;
        virtual void Connected() = 0;
        // Exactly once for every call that was placed or answered, whatever ended it; and once when
        // waiting for calls fails (the modem refused or did not answer its set-up, or went away).
        virtual void Disconnected() = 0;
        virtual void IncomingCall(long rings) = 0;
        virtual void DelayedError(long code, const char* text) = 0;
        // The modem is back on hook after a call of this line.
        virtual void Idle() = 0;
    };

    ModemLine(Events& events, const ModemSettings& settings);
    // Stop. Not from inside an event.
    ~ModemLine();
    ModemLine(const ModemLine&) = delete;
    ModemLine& operator=(const ModemLine&) = delete;

    // Takes the configured device (opening and locking it unless it is open already, for this or
    // another line) and starts its control thread. False when the device cannot be had.
    bool OpenLine(const ModemConfig& config);
    // This line no longer needs the device; it is closed once no line does and the work queued before
    // is done.
    void CloseLine();
    // Places a call on the open line: set-up string, then the dial (a wait for calls is set aside
    // meanwhile). False when the line is not open, the modem is in a call, or the number is no dial
    // string (IsDialString).
    bool MakeCall(const std::string& number);
    // Takes a ringing call; with none ringing, waits for calls: the modem is set up (again after each
    // call and, after a failure, with a growing pause) and IncomingCall reports each ring.
    void Answer();
    // Ends this line's call: Disconnected is queued at once when one was up; the modem is put on hook
    // afterwards, on the control thread. Stops waiting for calls. With `closeLine`, CloseLine in the
    // same step, so that a line opened again from the Disconnected handler stays open.
    void HangUp(bool closeLine = false);
    // Ends this line's call as HangUp does, but keeps waiting for calls; ring counting starts afresh.
    void Reset();
    // The data side saw this line's call end (a "NO CARRIER" in the data, or the device went away).
    void CarrierLost();
    // A descriptor of this line's connected call for the data phase (the caller closes it); -1 when it
    // has none.
    int CommHandle();
    bool CallUp() const;
    bool HasControlLines() const;
    // Leaves the device: no event reaches this line after it returns (from inside an event it only
    // stops the deliveries). The device's thread ends, once a hang-up asked for before has put the
    // modem on hook, when no line holds it any more.
    void Stop();

private:
    friend class ModemDevice;
    std::shared_ptr<ModemDevice> Device() const;

    Events& m_Events;
    const ModemSettings m_Settings;
    mutable Mutex m_Lock;
    std::shared_ptr<ModemDevice> m_Device OKU_GUARDED_BY(m_Lock);
    // Devices left from inside an event, released where that is safe.
    std::vector<std::shared_ptr<ModemDevice>> m_Retired OKU_GUARDED_BY(m_Lock);
};

}  // namespace oku::link
