// The test recorder's modem side: a scripted modem on a pseudo-terminal (the client opens its slave as
// its modem device) and the recorder's half of a modem session over it. The recorder speaks first and
// waits for exactly one answer to each message before it sends the next; a client message that comes
// when no answer is due counts as a turn violation. Messages in both directions go to the log.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libs/link/testing/FakeModem.h"
#include "platform/ThreadSafety.h"

namespace oku::recsim {

class RecorderSim;
struct Session;

class ModemSide {
public:
    explicit ModemSide(RecorderSim& sim);
    ~ModemSide();
    ModemSide(const ModemSide&) = delete;
    ModemSide& operator=(const ModemSide&) = delete;

    bool Start();
    void Stop();
    const std::string& Device() const { return m_Modem.Device(); }

    // Calls the client: it rings until the client answers; the recorder's first message on the call
    // is then the call-back request for `camera`.
    void Call(uint8_t camera);
    // The carrier goes.
    void HangUp();
    // A message for the client, sent as one of the recorder's turns. False without a call.
    bool QueueReply(std::vector<uint8_t> message);
    // "call=0|1 login=0|1 sent=N answers=N violations=N".
    std::string Status();

private:
    using Clock = std::chrono::steady_clock;
    void OnMessage(const std::vector<uint8_t>& payload);  // the modem's thread
    void Run();                                           // the recorder's turns
    std::vector<uint8_t> NextMessageLocked() OKU_REQUIRES(m_Lock);
    void Ring() OKU_REQUIRES(m_Lock);
    void BeginCallLocked() OKU_REQUIRES(m_Lock);
    void EndCallLocked() OKU_REQUIRES(m_Lock);

    RecorderSim& m_Sim;
    oku::link::testing::FakeModem m_Modem;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};

    Mutex m_Lock;  // guards everything below
    CondVar m_Wake;
    bool m_InCall OKU_GUARDED_BY(m_Lock) = false;
    // The recorder spoke and waits for the client's answer.
    bool m_AnswerDue OKU_GUARDED_BY(m_Lock) = false;
    // We rang: the recorder opens the call with the call-back request.
    bool m_CallPending OKU_GUARDED_BY(m_Lock) = false;
    uint8_t m_CallCamera OKU_GUARDED_BY(m_Lock) = 0;
    int m_RingsLeft OKU_GUARDED_BY(m_Lock) = 0;
    Clock::time_point m_NextRing OKU_GUARDED_BY(m_Lock){};
    bool m_HangUpAfterSend OKU_GUARDED_BY(m_Lock) = false;
    std::shared_ptr<Session> m_Session OKU_GUARDED_BY(m_Lock);          // set once the client logged in
    std::deque<std::vector<uint8_t>> m_Replies OKU_GUARDED_BY(m_Lock);  // whole link messages
    int m_NextCamera OKU_GUARDED_BY(m_Lock) = 0;
    Clock::time_point m_LastSent OKU_GUARDED_BY(m_Lock){};
    Clock::time_point m_LastStatus OKU_GUARDED_BY(m_Lock){};
    long m_Sent OKU_GUARDED_BY(m_Lock) = 0;
    long m_Answers OKU_GUARDED_BY(m_Lock) = 0;
    long m_Violations OKU_GUARDED_BY(m_Lock) = 0;
};

}  // namespace oku::recsim
