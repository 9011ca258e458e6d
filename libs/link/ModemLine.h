// The line device of a data modem on a serial port: a Hayes AT command engine that sets the modem up,
// dials, waits for calls and counts their rings, answers, watches the carrier and hangs up (DTR
// dropped, or the escape sequence and ATH0 on a line without control lines). It runs on a control
// thread of its own and reports through events that are queued and delivered on that thread, one at
// a time: a request made from inside an event (hanging up in a Disconnected handler, say) only queues
// more work and never re-enters. Once a call is connected the serial data belongs to whoever took
// CommHandle; the engine reads nothing more until the call ends.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "libs/link/ModemConfig.h"
#include "libs/link/SerialDataLine.h"
#include "libs/link/SerialPort.h"
#include "libs/link/WorkerThread.h"

namespace oku::link {

// Times and limits of a modem line. The defaults suit real modems; tests shorten them.
struct ModemSettings {
    int baud = 115200;
    int commandTimeoutMs = 3000;  // the modem's answer to a set-up or hang-up command
    int dialTimeoutMs = 90000;    // the result of a dial
    int answerTimeoutMs = 60000;  // CONNECT after the call was answered
    int ringGapMs = 8000;         // without a ring for this long, counting starts again
    int guardMs = 1000;           // silence before and after the escape sequence
    int dtrDropMs = 500;          // DTR held low to hang up
    int carrierPollMs = 250;      // carrier detect looked at this often during a call
    int handshakeWaitMs = 2000;   // control thread start
    SerialDataLine::Settings line;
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
    kErrorRefused = 2,     // the modem answered ERROR
    kErrorDevice = 3,      // the serial device failed
};

class ModemLine {
public:
    // Delivered on the control thread, in order, one at a time, never while a request is running.
    class Events {
    public:
        virtual ~Events() = default;
        virtual void CallState(const char* state) = 0;
        virtual void Connected() = 0;
        // Exactly once for every call that was placed or answered, whatever ended it.
        virtual void Disconnected() = 0;
        virtual void IncomingCall(long rings) = 0;
        virtual void DelayedError(long code, const char* text) = 0;
        // The line is back on hook after a call.
        virtual void Idle() = 0;
    };

    ModemLine(Events& events, const ModemSettings& settings);
    // Stops the control thread. Not from inside an event.
    ~ModemLine();
    ModemLine(const ModemLine&) = delete;
    ModemLine& operator=(const ModemLine&) = delete;

    // Opens and locks the configured device (unless it is still open) and starts the control thread.
    // False when the device cannot be had.
    bool OpenLine(const ModemConfig& config);
    // Closes the device once the work queued before is done.
    void CloseLine();
    // Places a call on the open line: set-up string, then the dial. False when the line is not open,
    // a call is up, or the number holds anything but dial characters.
    bool MakeCall(const std::string& number);
    // Takes a ringing call; with none ringing, sets the modem up and waits for calls (IncomingCall
    // reports each ring).
    void Answer();
    // Ends the call: Disconnected is queued at once when a call was up; the modem is put on hook
    // afterwards, on the control thread. Stops waiting for calls. With `closeLine`, CloseLine in the
    // same step, so that a line opened again from the Disconnected handler stays open.
    void HangUp(bool closeLine = false);
    // HangUp, and ring counting starts afresh.
    void Reset();
    // The data side saw the call end (a "NO CARRIER" in the data, or the device went away).
    void CarrierLost();
    // A descriptor of the connected call's serial line for the data phase (the caller closes it); -1
    // when no call is connected.
    int CommHandle();
    bool CallUp() const;
    bool HasControlLines() const { return m_ControlLines.load(); }
    // Ends the control thread once a hang-up asked for before has put the modem on hook; queued events
    // are dropped and the device is closed. A later OpenLine starts afresh. From inside an event it
    // only asks.
    void Stop();

private:
    enum class Phase {
        Ready,           // command mode, nothing going on (the device may be closed)
        SetupForDial,    // set-up string sent, then the dial
        Dialing,         // dial sent
        SetupForAnswer,  // set-up string sent, then waiting for calls
        Waiting,         // counting rings
        Answering,       // ATA sent
        Connected,       // data mode: the serial data is not ours
        HangDtr,         // DTR held low
        HangAbort,       // a dial or answer aborted, ATH0 follows
        EscGuard,        // silence before the escape sequence
        EscWait,         // escape sent, waiting for OK
        HangCmd,         // ATH0 sent
    };
    struct Command {
        enum Kind { Dial, Answer, HangUp, Reset, Close, CarrierLost } kind;
        uint64_t call = 0;
        std::string number;
    };
    struct Event {
        enum Kind { CallState, Connected, Disconnected, IncomingCall, DelayedError, Idle } kind;
        std::string text;
        long value = 0;
    };
    using Clock = std::chrono::steady_clock;

    bool EnsureThread();
    void RequestLocked(Command c);
    void PushLocked(Event e) { m_Queue.push_back(std::move(e)); }
    void Push(Event e);
    void Wake();

    // Control thread.
    void Run();
    void DeliverEvents();
    bool TakeCommand(Command* c);
    void Handle(const Command& c);
    void WaitOnce();
    void ReadPort();
    void OnLine(const std::string& line);
    void OnDeadline(Phase phase);
    void CheckCarrier();
    void Ring();
    void StartSetup(Phase next);
    void SetupFailed(long code, const char* text);
    void StartHangUp();
    void StartAbort();
    void FinishHangUp();
    void EndCall(const char* state);
    void Fail(const char* state);
    void ToReady();
    void Connect();
    void PortFailed();
    bool SendText(const std::string& text);
    void SetPhase(Phase p, int deadlineMs = -1);
    bool InHangUp() const;

    Events& m_Events;
    const ModemSettings m_Settings;

    mutable std::mutex m_Lock;  // guards what follows, and opening and closing the device
    std::deque<Command> m_Commands;
    std::deque<Event> m_Queue;
    bool m_CallUp = false;
    uint64_t m_CallId = 0;
    bool m_LineWanted = false;
    bool m_Running = false;
    std::string m_Setup;
    SerialPort m_Port;  // opened by OpenLine (only while closed); closed only by the control thread or Stop
    std::atomic<bool> m_ControlLines{false};
    std::atomic<bool> m_PortDead{false};
    std::atomic<Phase> m_Phase{Phase::Ready};

    // Control thread only.
    uint64_t m_Current = 0;  // the call being worked on
    std::string m_Number;
    std::string m_LineBuf;
    bool m_LineOverflow = false;
    int m_Rings = 0;
    std::optional<Clock::time_point> m_Deadline;
    bool m_CarrierSeen = false;
    bool m_AfterCall = false;

    int m_Wake[2] = {-1, -1};
    std::mutex m_StartLock;  // starting and stopping the control thread
    Handshake m_Thread;
    ThreadGroup m_Threads;
};

}  // namespace oku::link
