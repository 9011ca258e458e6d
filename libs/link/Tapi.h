// Data-modem calls to a recorder: dialling, answering, hanging up and the call's events, and the
// serial data line that carries link messages once the call is connected. Programs derive their modem
// classes from CTapi and override the events and RS232c_Receive.
//
// Threads: the call events are delivered on the line device's control thread, one at a time and in
// order; RS232c_Receive runs on the serial receive thread. The modem's line device is shared by all
// CTapi objects of the program (one may wait for calls while another dials); each gets the events of
// its own calls. Requests (Dial, Answer, HangUp) may be made from any thread, also from inside an
// event or RS232c_Receive: they queue work and never call an event handler themselves. A derived
// class calls Shutdown at the top of its destructor, so that no event or message reaches it while it
// is being destroyed.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "libs/link/ModemConfig.h"
#include "libs/link/ModemLine.h"
#include "libs/link/SerialDataLine.h"

class CTapi {
public:
    // `parent` is the program's owner object (its main window), kept for the derived classes; received
    // serial data is delivered only when it is set.
    explicit CTapi(void* parent = nullptr);
    CTapi(void* parent, const oku::link::ModemSettings& settings);
    virtual ~CTapi();
    CTapi(const CTapi&) = delete;
    CTapi& operator=(const CTapi&) = delete;

    // On the serial receive thread for every whole message of the call: its payload (valid only during
    // the call), the payload length and the tag's low byte. The default returns 1; the result is not
    // used.
    virtual unsigned long RS232c_Receive(unsigned char* data, unsigned long length, unsigned char tag);

    // Call events, on the control thread.
    // The base hangs up on "DISCONNECTED NO ANSWER".
    virtual void OnCallStateAmtapi(const char* state);
    virtual void OnDigitReceivedAmtapi(const char* digits);
    virtual void OnDelayedErrorAmtapi(long code, const char* text);
    virtual void OnCallerIDAmtapi(const char* number, const char* name, long flags);
    // The base closes the serial line; overrides call it first. Raised exactly once for every call
    // that was dialled or answered, also when the dial failed (busy, no answer, no dial tone, no
    // carrier, no response) or the call was hung up here; and once when waiting for calls fails (the
    // line keeps trying, with a growing pause, until HangUp).
    virtual void OnDisconnectedAmtapi();
    // The base opens the serial line on the call (hanging up when it cannot); overrides call it first
    // and may then send their login with RS232c_Send.
    virtual void OnConnectedAmtapi();
    // The base answers on the second ring.
    virtual void OnIncomingCallAmtapi(long rings);
    virtual void OnGenerateDigitsDoneAmtapi();
    virtual void OnIdleAmtapi();

    // Dials the number on the configured modem: 1 when dialling started, 0 when no modem qualifies,
    // the device cannot be had, the modem is in a call, or the number is no dial string (nothing is
    // sent then; see oku::link::IsDialString). The outcome follows as events. Another CTapi of the
    // program may be waiting for calls on the same modem meanwhile.
    int Dial(const char* number, unsigned char tag);
    // Ends this object's call and waits for calls on the configured modem (shared with the program's
    // other CTapi objects); 1, or 0 when no modem qualifies or it cannot be had now (a wait already
    // under way goes on trying).
    int Answer();
    // 1 when the configured modem qualifies. With a window, first shows the modem settings dialog
    // (when a program installed one) over it and stores what the operator chose.
    int SetModem(long window);
    // Closes the serial line (a send in progress gives up at once), ends the call, stops waiting for
    // calls and lets go of the modem device. OnDisconnectedAmtapi follows (queued) when a call was up.
    void HangUp();
    // HangUp, then stops the line device's and the serial line's threads; nothing is delivered after it
    // returns (unless called from inside an event or RS232c_Receive, where it only asks).
    void Shutdown();
    static void MSGPROCESSOR();

    // The settings dialog of SetModem: shown over `window` with the stored choice, true when the
    // operator confirmed it. Installed by a program that has one.
    using ModemDialog = std::function<bool(long window, oku::link::ModemConfig& config)>;
    static void SetModemDialog(ModemDialog dialog);

    // Serial data line.
    int RS232c_Create(unsigned long in, unsigned long out);
    // Opens the data line on a descriptor of the call (taken over); 1 when it is receiving.
    int RS232c_Open(int handle);
    // Makes a send in progress give up, stops the receive thread, drops DTR and RTS, discards what is
    // queued and closes the line. Nothing when closed.
    void RS232c_Close();
    // Writes a whole message (its 32-bit length first) in pieces of 1,024 bytes with a 1 ms pause
    // between them; one sender at a time. 1 when it all went out; 0 when the line is closed or a write
    // failed: the caller then hangs up.
    int RS232c_Send(const void* data, unsigned long length);
    int _ThreadRUN();
    void _ThreadSTP();

    void* m_pParent;
    // The call's tag: a byte kept in a 32-bit field (programs keep -1 in it while no call is up).
    std::atomic<int> m_Tag{0};
    std::atomic<unsigned char> m_LineOpen{0};

private:
    // The line device's events, handed to the virtual handlers.
    class EventSink : public oku::link::ModemLine::Events {
    public:
        explicit EventSink(CTapi& owner) : m_Owner(owner) {}
        void CallState(const char* state) override { m_Owner.OnCallStateAmtapi(state); }
        void Connected() override { m_Owner.OnConnectedAmtapi(); }
        void Disconnected() override { m_Owner.OnDisconnectedAmtapi(); }
        void IncomingCall(long rings) override { m_Owner.OnIncomingCallAmtapi(rings); }
        void DelayedError(long code, const char* text) override { m_Owner.OnDelayedErrorAmtapi(code, text); }
        void Idle() override { m_Owner.OnIdleAmtapi(); }

    private:
        CTapi& m_Owner;
    };

    bool ChooseLine(oku::link::ModemConfig* config);
    void LineEnded(oku::link::SerialDataLine::End why);

    oku::link::ModemSignals& Signals() const { return m_Signals ? *m_Signals : oku::link::TerminalSignals(); }

    std::shared_ptr<oku::link::ModemSignals> m_Signals;
    EventSink m_Sink{*this};
    oku::link::ModemLine m_Line;
    oku::link::SerialDataLine m_Serial;
    unsigned long m_InQueue = 0;
    unsigned long m_OutQueue = 0;
};
