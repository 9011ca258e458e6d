/*
 * Plays the recorder's end of a modem line, on which the two sides take turns: the recorder sends
 * one message and waits for the client's answer before the next. The worker in Run rings, picks
 * and sends messages, while OnMessage books the answers, handles the log-in and passes on
 * requests. m_AnswerDue says whose turn it is, and replies wait in m_Replies until the recorder
 * may speak. Both sides share this state under m_Lock, which is released around stalls, sends and
 * request handling.
 */
#include "tools/oku-recsim/ModemSide.h"

#include "libs/link/LinkMessage.h"
#include "platform/Thread.h"
#include "tools/oku-recsim/RecorderMessages.h"
#include "tools/oku-recsim/RecorderSim.h"
#include "tools/oku-store/SyntheticFrames.h"

namespace oku::recsim {

namespace {

using namespace std::chrono_literals;

constexpr auto kTurnGap = 40ms;         // between the recorder's messages
constexpr auto kStatusGap = 300ms;      // camera status while no camera is wanted
constexpr auto kIdleGap = 100ms;        // the idle message on another protocol's call
constexpr auto kRefusalLinger = 300ms;  // a refused login's reply reaches the client before the carrier goes
constexpr auto kRingGap = 300ms;
constexpr int kRings = 40;  // a call rings this often before it is given up

// The client's way of passing its turn: such a message counts as an answer and is logged, but is
// not handled as a request.
bool IsIdle(const std::vector<uint8_t>& payload) {
    return payload.size() == 1 && payload[0] == 0;
}

oku::link::testing::FakeModem::Script Script() {
    oku::link::testing::FakeModem::Script s;
    s.guardMs = 20;
    return s;
}

}  // namespace

ModemSide::ModemSide(RecorderSim& sim) : m_Sim(sim), m_Modem(Script()) {}

ModemSide::~ModemSide() {
    Stop();
}

bool ModemSide::Start() {
    if (!m_Modem.Start(
            [this](oku::link::testing::FakeModem&, const std::vector<uint8_t>& p) { OnMessage(p); }))
        return false;
    m_Thread = oku::startThread("recsim-modem", [this] { Run(); });
    return true;
}

// The worker is joined before the modem stops, since it sends and rings through it.
void ModemSide::Stop() {
    m_Stop.store(true);
    m_Wake.notify_all();
    if (m_Thread.joinable()) m_Thread.join();
    m_Modem.Stop();
}

// Only books the call; Run does the ringing, the first time at its next pass. With 40 rings 300 ms
// apart, an unanswered call is given up after about 12 seconds.
void ModemSide::Call(uint8_t camera) {
    {
        MutexLock g(m_Lock);
        m_CallPending = true;
        m_CallCamera = camera;
        m_RingsLeft = kRings;
        m_NextRing = Clock::now();
    }
    m_Sim.Log().Event("modem calling camera=" + std::to_string(camera));
    m_Wake.notify_all();
}

// Ends the call here without waiting for Run to notice the lost carrier. Run's own EndCallLocked
// then finds nothing left to do.
void ModemSide::HangUp() {
    m_Modem.DropCarrier();
    MutexLock g(m_Lock);
    EndCallLocked();
}

// Returns false outside a call, when nothing would ever send the message.
bool ModemSide::QueueReply(std::vector<uint8_t> message) {
    {
        MutexLock g(m_Lock);
        if (!m_InCall) return false;
        m_Replies.push_back(std::move(message));
    }
    m_Wake.notify_all();
    return true;
}

std::string ModemSide::Status() {
    MutexLock g(m_Lock);
    return "call=" + std::to_string(m_InCall ? 1 : 0) + " login=" + std::to_string(m_Session ? 1 : 0) +
           " sent=" + std::to_string(m_Sent) + " answers=" + std::to_string(m_Answers) +
           " violations=" + std::to_string(m_Violations);
}

// Takes one message from the client. It first settles the turn, then treats the message as a
// log-in if there is no session yet, or else as a request.
void ModemSide::OnMessage(const std::vector<uint8_t>& payload) {
    std::shared_ptr<Session> session;
    {
        MutexLock g(m_Lock);
        BeginCallLocked();
        if (m_AnswerDue) {
            m_AnswerDue = false;
            ++m_Answers;
        } else if (m_Session || m_Sent > 0 || m_CallPending) {
            // Only a dialled call's login may come before the recorder has spoken.
            ++m_Violations;
            m_Sim.Log().Event("modem turn violation");
        }
        // The copy keeps the session alive while the request is handled without the lock, even if
        // the call ends meanwhile.
        session = m_Session;
    }
    uint8_t kind = 0;
    uint16_t code = 0;
    const bool headed = oku::link::ReadRequestHeader(payload.data(), payload.size(), &kind, &code);
    if (!session) {
        auto s = std::make_shared<Session>();
        s->via = Session::Via::kModem;
        bool accepted = false;
        std::vector<uint8_t> reply;
        if (headed && m_Sim.ModemLogin(payload, *s, accepted, reply)) {
            {
                MutexLock g(m_Lock);
                // At the front, so that the log-in's answer goes before anything already queued.
                m_Replies.push_front(std::move(reply));
                if (accepted) {
                    m_Session = s;
                    m_CallPending = false;
                } else {
                    m_HangUpAfterSend = true;
                }
            }
            if (accepted) m_Sim.AddSession(s);
        } else {
            m_Sim.Log().Received("modem", payload);
        }
    } else if (IsIdle(payload)) {
        m_Sim.Log().Received("modem", payload);
    } else {
        m_Sim.HandleRequest(*session, payload);
    }
    m_Wake.notify_all();
}

// Picks what to say, in this order: queued replies, the call-back request before log-in, the idle
// message for other protocols, a live frame, and camera status. An empty result means that nothing
// is due yet.
std::vector<uint8_t> ModemSide::NextMessageLocked() {
    if (!m_Replies.empty()) {
        auto m = std::move(m_Replies.front());
        m_Replies.pop_front();
        return m;
    }
    const auto now = Clock::now();
    if (!m_Session) {
        if (!m_CallPending || now - m_LastStatus < kStatusGap) return {};
        m_LastStatus = now;
        return CallbackRequestMessage(m_CallCamera);
    }
    // A session of another protocol than the live client's gets the idle message when the recorder has
    // nothing to say, so that the client has its turns.
    if (m_Session->commandType != oku::link::kTypeMainCommand) {
        if (now - m_LastStatus < kIdleGap) return {};
        m_LastStatus = now;
        return oku::link::ModemIdleMessage();
    }
    // Takes the wanted cameras in turn. With four cameras, mask 0x5 and m_NextCamera 1, camera 1
    // is skipped, camera 2 sent and m_NextCamera becomes 3; the next search passes 3 and wraps to
    // camera 0. Cameras without a frame are passed over.
    const uint32_t mask = m_Session->cameraMask.load();
    const int cameras = m_Sim.Options().cameras;
    for (int i = 0; i < cameras && mask; ++i) {
        const int c = (m_NextCamera + i) % cameras;
        if (!(mask & (1u << c))) continue;
        auto frame = m_Sim.LatestFrame(c);
        if (frame.empty()) continue;
        m_NextCamera = c + 1;
        const SimOptions& o = m_Sim.Options();
        auto pieces = LiveFrameMessages(static_cast<uint8_t>(c), 1, static_cast<uint16_t>(o.width),
                                        static_cast<uint16_t>(o.height), frame, m_Sim.PieceSize());
        // The other pieces of the frame are the next turns.
        for (size_t k = pieces.size(); k-- > 1;) m_Replies.push_front(std::move(pieces[k]));
        return std::move(pieces[0]);
    }
    if (now - m_LastStatus < kStatusGap) return {};
    m_LastStatus = now;
    m_Session->statusAwaiting.store(true);
    return CameraStatusMessage(m_Sim.SignalMask());
}

// Called from Run with m_Lock held.
void ModemSide::Ring() {
    // It rings until the client answers (on a ring of its choosing) or the rings run out.
    if (!m_CallPending || m_RingsLeft <= 0 || Clock::now() < m_NextRing) return;
    m_Modem.Ring();
    m_NextRing = Clock::now() + kRingGap;
    if (--m_RingsLeft == 0) {
        m_CallPending = false;
        m_Sim.Log().Event("modem call not answered");
    }
}

// Both OnMessage and Run call this, as either may notice the call first; m_InCall makes only the
// first count. The counters are reset here and not at the end, so Status still shows them after a
// call.
void ModemSide::BeginCallLocked() {
    if (m_InCall) return;
    m_InCall = true;
    m_Sent = m_Answers = m_Violations = 0;
    m_Sim.Log().Event("modem call");
}

void ModemSide::EndCallLocked() {
    if (!m_InCall && !m_Session) return;
    if (m_Session) m_Sim.RemoveSession(*m_Session);
    m_Session.reset();
    m_InCall = false;
    m_AnswerDue = false;
    m_CallPending = false;
    m_HangUpAfterSend = false;
    m_Replies.clear();
    m_Sim.Log().Event("modem call ended");
}

// Wakes every 10 ms or when notified, and sends at most one message per pass.
void ModemSide::Run() {
    MutexLock lk(m_Lock);
    while (!m_Stop.load()) {
        m_Wake.waitFor(m_Lock, 10ms);
        if (m_Stop.load()) break;
        if (!m_Modem.DataMode()) {
            if (m_InCall) EndCallLocked();
            Ring();
            continue;
        }
        // The client has answered, so the ringing stops. m_CallPending stays set until a log-in is
        // accepted, which keeps the call-back requests going.
        m_RingsLeft = 0;
        BeginCallLocked();
        // The recorder speaks only when the last message was answered, it is not silenced, and the
        // gap since its last message has passed.
        if (m_AnswerDue || m_Sim.Silent() || Clock::now() - m_LastSent < kTurnGap) continue;
        // On a dialled call the client logs in first.
        if (!m_Session && !m_CallPending && m_Replies.empty()) continue;
        std::vector<uint8_t> message = NextMessageLocked();
        if (message.empty()) continue;
        lk.unlock();
        m_Sim.TakeStall();
        lk.lock();
        // The call may have ended during the stall; the message is then dropped.
        if (!m_InCall) continue;
        // Booked before it goes: the answer may be back before Send returns.
        m_Sim.Log().Sent("modem", std::span<const uint8_t>(message).subspan(oku::link::kLengthSize));
        m_AnswerDue = true;
        ++m_Sent;
        m_LastSent = Clock::now();
        // Read while the lock is held. After a refused log-in the worker sends the reply, lets it
        // reach the client, and then drops the carrier and ends the call.
        const bool hangUp = m_HangUpAfterSend;
        lk.unlock();
        m_Modem.Send(message.data(), message.size());
        if (hangUp) {
            std::this_thread::sleep_for(kRefusalLinger);
            m_Modem.DropCarrier();
        }
        lk.lock();
        if (hangUp) EndCallLocked();
    }
}

}  // namespace oku::recsim
