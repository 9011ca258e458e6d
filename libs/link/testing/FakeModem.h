// A scripted Hayes modem on the master side of a pseudo-terminal pair, for tests and the test
// recorder. It behaves as real modems do: it echoes commands (E1 until told E0), gives word or numeric
// results (V1, V0), keeps quiet under Q1, dials and answers with the scripted results, rings on
// demand, and in data mode reassembles the link messages that arrive (the recorder's side of the line)
// until the escape sequence, a dropped carrier or a dropped DTR takes it back to command mode. The
// escape needs the guard time of silence before and after "+++", counted in 20 ms ticks as a modem's
// timer counts it.
//
// A pseudo-terminal has no control lines of its own; the modem plays them through Signals(), which
// the code under test is given as its device's control lines. How they are wired is the script's
// choice: not at all (a three-wire cable, the pseudo-terminal itself), fully (carrier detect follows
// the carrier under &C1 or stays on under &C0; a DTR drop hangs up under &D2), without the carrier
// detect wire, or DTR alone.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "libs/link/LinkReassembler.h"
#include "libs/link/ModemLine.h"
#include "libs/link/SerialPort.h"
#include "libs/link/testing/PtyPair.h"
#include "platform/ThreadSafety.h"

namespace oku::link::testing {

class FakeModem {
public:
    enum class Lines {
        None,       // no control lines (what a pseudo-terminal reports)
        Full,       // DTR and RTS reach the modem; carrier detect is reported
        NoDcdWire,  // as Full, but the carrier detect wire is missing: it always reads low
        DtrOnly,    // DTR reaches the modem, but no status lines are reported
    };
    struct Script {
        std::string setupReply = "OK";  // to command lines other than D, A, H and O; "" answers nothing
        int setupDelayMs = 0;           // how late that answer comes
        std::string dialReply = "CONNECT 9600";  // to ATD after dialDelayMs; "" never answers
        int dialDelayMs = 5;
        std::string answerReply = "CONNECT 9600";  // to ATA
        std::string hangUpReply = "OK";            // to ATH; "" answers nothing
        int guardMs = 20;                          // S12: the escape's guard time
        bool escape = true;                        // false: "+++" is data (S2 above 127)
        Lines lines = Lines::None;
        int carrierLossAfterMs = -1;  // the carrier goes this long after the program read CONNECT
        bool carrierLossText = true;  // ... reported with "NO CARRIER"
        bool holdAtConnect = false;   // CTS held low from CONNECT on (see HoldCts)
    };
    // How the carrier goes: with or without the "NO CARRIER" text, which may come in two writes (the
    // first `splitAt` bytes of the whole result, then the rest after `pauseMs`).
    struct CarrierLoss {
        bool text = true;
        size_t splitAt = 0;
        int pauseMs = 0;
    };
    // Called on the modem's thread for each link message that arrives in data mode.
    using OnMessage = std::function<void(FakeModem& modem, const std::vector<uint8_t>& payload)>;

    FakeModem();
    explicit FakeModem(const Script& script);
    ~FakeModem();
    FakeModem(const FakeModem&) = delete;
    FakeModem& operator=(const FakeModem&) = delete;

    bool Start(OnMessage onMessage = {});
    void Stop();
    // The device path the code under test opens.
    const std::string& Device() const { return m_Pty.SlavePath(); }
    // The device's control lines as the modem plays them; safe to use after the modem is gone.
    std::shared_ptr<ModemSignals> Signals() const;
    void SetScript(const Script& script);

    void Ring();  // nothing while a call is up
    // Bytes onto the line as they are, in pieces of `piece` bytes (0: at once) with a pause between.
    bool Send(const void* data, size_t size, size_t piece = 0, int pauseMs = 0);
    bool SendMessage(const std::vector<uint8_t>& payload);
    // The carrier goes: back to command mode, carrier detect low.
    void DropCarrier();
    void DropCarrier(const CarrierLoss& how);
    // The device goes away (the master side is closed).
    void Unplug();
    // The modem holds CTS low: nothing the program writes gets through until it is released (or the
    // call ends).
    void HoldCts(bool hold);

    // What arrived: command lines (and "+++" for an escape), and the messages of data mode.
    std::vector<std::string> Commands();
    std::vector<std::vector<uint8_t>> Messages();
    // Command lines starting with `prefix`.
    int Count(const std::string& prefix);
    bool DataMode();
    bool Dtr();
    // Every byte that arrived in data mode, messages or not.
    std::string DataBytes();

private:
    using Clock = std::chrono::steady_clock;
    class LineSignals;

    void Run();
    void OnBytes(const uint8_t* data, size_t size) OKU_REQUIRES(m_Lock);
    void OnCommand(const std::string& line) OKU_REQUIRES(m_Lock);
    void Timers(Clock::time_point now) OKU_REQUIRES(m_Lock);
    std::string Result(const std::string& text) OKU_REQUIRES(m_Lock);
    void Reply(const std::string& text) OKU_REQUIRES(m_Lock);
    void Connect(const std::string& reply) OKU_REQUIRES(m_Lock);
    void EnterData() OKU_REQUIRES(m_Lock);
    void OnHook() OKU_REQUIRES(m_Lock);
    void FeedData(const uint8_t* data, size_t size) OKU_REQUIRES(m_Lock);
    bool Quiet(Clock::time_point since, Clock::time_point now) const OKU_REQUIRES(m_Lock);
    void Hold() OKU_REQUIRES(m_Lock);
    bool WriteAll(const void* data, size_t size);
    bool ProgramHasRead();
    // Control lines, as the program sets and reads them.
    bool SetLines(int lines, bool on);
    int Carrier();

    PtyPair m_Pty;
    OnMessage m_OnMessage;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Unplug{false};
    std::shared_ptr<LineSignals> m_Signals;
    const Clock::time_point m_Epoch = Clock::now();  // the tick clock's origin
    Mutex m_WriteLock;                               // writes to the master, and closing it

    Mutex m_Lock;  // guards everything below
    Script m_Script OKU_GUARDED_BY(m_Lock);
    std::vector<std::string> m_Commands OKU_GUARDED_BY(m_Lock);
    std::vector<std::vector<uint8_t>> m_Messages OKU_GUARDED_BY(m_Lock);
    std::vector<std::vector<uint8_t>> m_Arrived OKU_GUARDED_BY(m_Lock);  // for OnMessage, outside the lock
    std::string m_DataBytes OKU_GUARDED_BY(m_Lock);
    // Modem settings the program's commands change (factory values).
    bool m_Echo OKU_GUARDED_BY(m_Lock) = true;
    bool m_Verbose OKU_GUARDED_BY(m_Lock) = true;
    bool m_Quiet OKU_GUARDED_BY(m_Lock) = false;
    bool m_DcdFollows OKU_GUARDED_BY(m_Lock) = true;  // &C1
    bool m_DtrHangs OKU_GUARDED_BY(m_Lock) = true;    // &D2
    bool m_Dtr OKU_GUARDED_BY(m_Lock) = false;
    // Call state.
    bool m_Carrier OKU_GUARDED_BY(m_Lock) = false;  // a call is up (in data or online command mode)
    bool m_Data OKU_GUARDED_BY(m_Lock) = false;     // online data mode
    bool m_Dialing OKU_GUARDED_BY(m_Lock) = false;
    Clock::time_point m_DialAt OKU_GUARDED_BY(m_Lock);
    std::deque<std::pair<Clock::time_point, std::string>> m_Late OKU_GUARDED_BY(m_Lock);
    bool m_LossArmed OKU_GUARDED_BY(m_Lock) = false;  // waiting for the program to read CONNECT
    std::optional<Clock::time_point> m_LossAt OKU_GUARDED_BY(m_Lock);
    std::string m_Line OKU_GUARDED_BY(m_Lock);
    LinkReassembler m_Reader OKU_GUARDED_BY(m_Lock){16u << 20};
    int m_Plus OKU_GUARDED_BY(m_Lock) = 0;  // '+' held back as a possible escape
    Clock::time_point m_LastData OKU_GUARDED_BY(m_Lock);
    bool m_HoldWanted OKU_GUARDED_BY(m_Lock) = false;
    bool m_Held OKU_GUARDED_BY(m_Lock) = false;
};

// Modem times for a program's line against a fake modem (the test recorder's, too): waits that a
// working exchange never meets, even loaded, and the fake modem's short guard.
ModemSettings QuickModemSettings();

}  // namespace oku::link::testing
