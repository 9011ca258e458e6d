// The test recorder's modem side: a scripted modem on a pseudo-terminal (the client opens its slave as
// its modem device) and the recorder's half of a modem session over it. The recorder speaks first and
// waits for exactly one answer to each message before it sends the next; a client message that comes
// when no answer is due counts as a turn violation. Messages in both directions go to the log.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/link/testing/FakeModem.h"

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
    std::vector<uint8_t> NextMessageLocked();
    void Ring();  // under the lock
    void BeginCallLocked();
    void EndCallLocked();

    RecorderSim& m_Sim;
    oku::link::testing::FakeModem m_Modem;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};

    std::mutex m_Lock;  // guards everything below
    std::condition_variable m_Wake;
    bool m_InCall = false;
    bool m_AnswerDue = false;    // the recorder spoke and waits for the client's answer
    bool m_CallPending = false;  // we rang: the recorder opens the call with the call-back request
    uint8_t m_CallCamera = 0;
    int m_RingsLeft = 0;
    Clock::time_point m_NextRing{};
    bool m_HangUpAfterSend = false;
    std::shared_ptr<Session> m_Session;          // set once the client logged in
    std::deque<std::vector<uint8_t>> m_Replies;  // whole link messages
    int m_NextCamera = 0;
    Clock::time_point m_LastSent{};
    Clock::time_point m_LastStatus{};
    long m_Sent = 0, m_Answers = 0, m_Violations = 0;
};

}  // namespace oku::recsim
