#include "libs/link/ModemLine.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace oku::link {

namespace {

// Result lines longer than this are noise (data, or a broken line); they are dropped.
constexpr size_t kMaxResultLine = 128;
// Reads of the device per wake of the control thread.
constexpr int kReadsPerWake = 64;

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

}  // namespace

ModemLine::ModemLine(Events& events, const ModemSettings& settings) : m_Events(events), m_Settings(settings) {
    if (::pipe2(m_Wake, O_CLOEXEC | O_NONBLOCK) != 0) m_Wake[0] = m_Wake[1] = -1;
}

ModemLine::~ModemLine() {
    Stop();
    m_Threads.JoinAll();
    if (m_Wake[0] >= 0) ::close(m_Wake[0]);
    if (m_Wake[1] >= 0) ::close(m_Wake[1]);
}

void ModemLine::Wake() {
    const char b = 1;
    if (m_Wake[1] >= 0) {
        [[maybe_unused]] auto n = ::write(m_Wake[1], &b, 1);
    }
}

void ModemLine::Push(Event e) {
    {
        std::lock_guard<std::mutex> g(m_Lock);
        PushLocked(std::move(e));
    }
    Wake();
}

void ModemLine::RequestLocked(Command c) {
    if (m_Running) m_Commands.push_back(std::move(c));
}

bool ModemLine::EnsureThread() {
    std::lock_guard<std::mutex> s(m_StartLock);
    {
        std::lock_guard<std::mutex> g(m_Lock);
        if (m_Running) return true;
        if (m_Wake[0] < 0) return false;
        m_Running = true;
    }
    if (!m_Threads.IsMember()) m_Threads.JoinFinished();
    if (m_Threads.Start(
            m_Thread, [this] { Run(); }, false, m_Settings.handshakeWaitMs))
        return true;
    std::lock_guard<std::mutex> g(m_Lock);
    m_Running = false;
    m_Port.Close();
    return false;
}

bool ModemLine::OpenLine(const ModemConfig& config) {
    {
        std::lock_guard<std::mutex> g(m_Lock);
        if (!m_Port.IsOpen()) {
            if (!m_Port.Open(config.device, m_Settings.baud)) return false;
            m_ControlLines.store(m_Port.HasControlLines());
            m_PortDead.store(false);
        }
        m_LineWanted = true;
        m_Setup = SetupCommand(config);
    }
    return EnsureThread();
}

void ModemLine::CloseLine() {
    {
        std::lock_guard<std::mutex> g(m_Lock);
        m_LineWanted = false;
        if (!m_Running) {
            m_Port.Close();
            return;
        }
        RequestLocked({Command::Close});
    }
    Wake();
}

bool ModemLine::MakeCall(const std::string& number) {
    if (!IsDialString(number)) return false;
    {
        std::lock_guard<std::mutex> g(m_Lock);
        if (!m_Running || !m_Port.IsOpen() || m_CallUp) return false;
        m_CallUp = true;
        RequestLocked({Command::Dial, ++m_CallId, number});
    }
    Wake();
    return true;
}

void ModemLine::Answer() {
    {
        std::lock_guard<std::mutex> g(m_Lock);
        RequestLocked({Command::Answer});
    }
    Wake();
}

void ModemLine::HangUp(bool closeLine) {
    {
        std::lock_guard<std::mutex> g(m_Lock);
        if (m_CallUp) {
            m_CallUp = false;
            PushLocked({Event::CallState, kStateNormal});
            PushLocked({Event::Disconnected});
        }
        RequestLocked({Command::HangUp});
        if (closeLine) {
            m_LineWanted = false;
            if (m_Running) {
                RequestLocked({Command::Close});
            } else {
                m_Port.Close();
            }
        }
    }
    Wake();
}

void ModemLine::Reset() {
    {
        std::lock_guard<std::mutex> g(m_Lock);
        if (m_CallUp) {
            m_CallUp = false;
            PushLocked({Event::CallState, kStateNormal});
            PushLocked({Event::Disconnected});
        }
        RequestLocked({Command::Reset});
    }
    Wake();
}

void ModemLine::CarrierLost() {
    {
        std::lock_guard<std::mutex> g(m_Lock);
        RequestLocked({Command::CarrierLost});
    }
    Wake();
}

int ModemLine::CommHandle() {
    std::lock_guard<std::mutex> g(m_Lock);
    if (m_Phase.load() != Phase::Connected || !m_CallUp || !m_Port.IsOpen()) return -1;
    return ::fcntl(m_Port.Fd(), F_DUPFD_CLOEXEC, 0);
}

bool ModemLine::CallUp() const {
    std::lock_guard<std::mutex> g(m_Lock);
    return m_CallUp;
}

void ModemLine::Stop() {
    // No lock held while joining: an event being delivered may still open the line.
    m_Thread.stop.store(kStopAsked);
    Wake();
    if (m_Threads.IsMember()) return;  // the thread cleans up on its way out
    m_Threads.JoinAll();
    std::lock_guard<std::mutex> g(m_Lock);
    m_Port.Close();  // a line opened while no thread ran
    m_LineWanted = false;
}

// ---- control thread ----

void ModemLine::Run() {
    for (;;) {
        // Asked to stop, the thread still puts the modem on hook when a hang-up was asked for: on a
        // line without control lines closing the device would leave the call up.
        const bool stopping = m_Thread.StopAsked();
        if (!stopping) DeliverEvents();
        Command c;
        if (!InHangUp() && TakeCommand(&c)) {
            if (!stopping || c.kind == Command::HangUp || c.kind == Command::Reset) Handle(c);
            continue;
        }
        if (stopping && !InHangUp()) break;
        WaitOnce();
    }
    std::lock_guard<std::mutex> g(m_Lock);
    m_Running = false;
    m_Commands.clear();
    m_Queue.clear();
    m_CallUp = false;
    m_LineWanted = false;
    m_Port.Close();
    m_Phase.store(Phase::Ready);
    m_Deadline.reset();
    m_Rings = 0;
    m_AfterCall = false;
    m_LineBuf.clear();
}

void ModemLine::DeliverEvents() {
    for (;;) {
        Event e;
        {
            std::lock_guard<std::mutex> g(m_Lock);
            if (m_Queue.empty() || m_Thread.StopAsked()) return;
            e = std::move(m_Queue.front());
            m_Queue.pop_front();
        }
        switch (e.kind) {
            case Event::CallState:
                m_Events.CallState(e.text.c_str());
                break;
            case Event::Connected:
                m_Events.Connected();
                break;
            case Event::Disconnected:
                m_Events.Disconnected();
                break;
            case Event::IncomingCall:
                m_Events.IncomingCall(e.value);
                break;
            case Event::DelayedError:
                m_Events.DelayedError(e.value, e.text.c_str());
                break;
            case Event::Idle:
                m_Events.Idle();
                break;
        }
    }
}

bool ModemLine::TakeCommand(Command* c) {
    std::lock_guard<std::mutex> g(m_Lock);
    if (m_Commands.empty()) return false;
    *c = std::move(m_Commands.front());
    m_Commands.pop_front();
    return true;
}

bool ModemLine::InHangUp() const {
    switch (m_Phase.load()) {
        case Phase::HangDtr:
        case Phase::HangAbort:
        case Phase::EscGuard:
        case Phase::EscWait:
        case Phase::HangCmd:
            return true;
        default:
            return false;
    }
}

void ModemLine::SetPhase(Phase p, int deadlineMs) {
    m_Phase.store(p);
    if (deadlineMs >= 0) {
        m_Deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
    } else {
        m_Deadline.reset();
    }
}

void ModemLine::Handle(const Command& c) {
    switch (c.kind) {
        case Command::Dial: {
            {
                std::lock_guard<std::mutex> g(m_Lock);
                // Hung up before it began: the Disconnected went out with the hang-up.
                if (!m_CallUp || m_CallId != c.call) return;
            }
            m_Current = c.call;
            m_Number = c.number;
            const Phase p = m_Phase.load();
            if (!m_Port.IsOpen() || m_PortDead.load() || (p != Phase::Ready && p != Phase::Waiting)) {
                Push({Event::DelayedError, "modem line not available", kErrorDevice});
                Fail(kStateUnavail);
                return;
            }
            m_Rings = 0;
            m_AfterCall = true;
            SetModemLines(m_Port.Fd(), kLineDtr | kLineRts, true);
            StartSetup(Phase::SetupForDial);
            return;
        }
        case Command::Answer: {
            const Phase p = m_Phase.load();
            if (p == Phase::Waiting && m_Rings > 0) {
                {
                    std::lock_guard<std::mutex> g(m_Lock);
                    if (m_CallUp) return;  // a dial was asked for meanwhile; it goes first
                    m_CallUp = true;
                    m_Current = ++m_CallId;
                }
                m_AfterCall = true;
                if (!SendText("ATA\r")) return;
                Push({Event::CallState, kStateAccepted});
                SetPhase(Phase::Answering, m_Settings.answerTimeoutMs);
            } else if (p == Phase::Ready) {
                if (!m_Port.IsOpen() || m_PortDead.load()) {
                    Push({Event::DelayedError, "modem line not available", kErrorDevice});
                    return;
                }
                SetModemLines(m_Port.Fd(), kLineDtr | kLineRts, true);
                StartSetup(Phase::SetupForAnswer);
            }
            return;
        }
        case Command::HangUp:
            StartHangUp();
            return;
        case Command::Reset:
            StartHangUp();
            m_Rings = 0;
            return;
        case Command::Close: {
            if (m_Phase.load() != Phase::Ready) {
                EndCall(kStateNormal);
                ToReady();
            }
            std::lock_guard<std::mutex> g(m_Lock);
            if (!m_LineWanted) m_Port.Close();
            m_LineBuf.clear();
            return;
        }
        case Command::CarrierLost:
            if (m_Phase.load() == Phase::Connected) {
                EndCall(kStateNoCarrier);
                ToReady();
            }
            return;
    }
}

void ModemLine::WaitOnce() {
    int timeout = -1;
    if (m_Deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*m_Deadline - Clock::now()).count();
        timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    const Phase phase = m_Phase.load();
    const bool watchCarrier = phase == Phase::Connected && m_ControlLines.load();
    if (watchCarrier)
        timeout = timeout < 0 ? m_Settings.carrierPollMs : std::min(timeout, m_Settings.carrierPollMs);
    const int fd = m_Port.Fd();
    const bool readPort = fd >= 0 && !m_PortDead.load() && phase != Phase::Connected;
    pollfd fds[2] = {{m_Wake[0], POLLIN, 0}, {fd, POLLIN, 0}};
    int r = ::poll(fds, readPort ? 2 : 1, timeout);
    if (r > 0 && fds[0].revents) {
        char sink[64];
        while (::read(m_Wake[0], sink, sizeof sink) > 0) {
        }
    }
    // A deadline that passed while the thread waited counts before what arrived meanwhile: a ring
    // after the ring gap starts a new count even when the thread was slow to wake.
    if (m_Deadline && Clock::now() >= *m_Deadline) {
        m_Deadline.reset();
        OnDeadline(m_Phase.load());
    }
    if (r > 0 && readPort && fds[1].revents && m_Port.Fd() == fd && m_Phase.load() != Phase::Connected) {
        if (fds[1].revents & POLLIN) {
            ReadPort();
        } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            PortFailed();
        }
    }
    if (watchCarrier && m_Phase.load() == Phase::Connected) CheckCarrier();
}

void ModemLine::ReadPort() {
    // While a CONNECT may come, a byte at a time, so that nothing after it is taken from the data
    // phase. A bounded amount per call: a line pouring data in must not hold off the deadlines.
    for (int reads = 0; reads < kReadsPerWake; ++reads) {
        const Phase phase = m_Phase.load();
        const bool connectMayCome = phase == Phase::Dialing || phase == Phase::Answering;
        char buf[256];
        long n = m_Port.ReadSome(buf, connectMayCome ? 1 : sizeof buf);
        if (n == 0) return;
        if (n < 0) {
            PortFailed();
            return;
        }
        for (long i = 0; i < n; ++i) {
            const char b = buf[i];
            if (b == '\n') {
                std::string line;
                line.swap(m_LineBuf);
                const bool overflow = m_LineOverflow;
                m_LineOverflow = false;
                if (!overflow) OnLine(line);
                if (m_Phase.load() == Phase::Connected) return;
            } else if (b != '\r') {
                if (m_LineBuf.size() < kMaxResultLine) {
                    m_LineBuf.push_back(b);
                } else {
                    m_LineOverflow = true;
                }
            }
        }
    }
}

void ModemLine::OnLine(const std::string& text) {
    std::string u = text;
    while (!u.empty() && std::isspace(static_cast<unsigned char>(u.back()))) u.pop_back();
    size_t lead = 0;
    while (lead < u.size() && std::isspace(static_cast<unsigned char>(u[lead]))) ++lead;
    u.erase(0, lead);
    if (u.empty()) return;
    for (auto& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (StartsWith(u, "AT")) return;  // our own command echoed
    const bool connect = u == "CONNECT" || StartsWith(u, "CONNECT ") || StartsWith(u, "CONNECT/");

    switch (m_Phase.load()) {
        case Phase::SetupForDial:
        case Phase::SetupForAnswer:
            if (u == "OK") {
                if (m_Phase.load() == Phase::SetupForDial) {
                    if (!SendText("ATD" + m_Number + "\r")) return;
                    Push({Event::CallState, kStateDialing});
                    SetPhase(Phase::Dialing, m_Settings.dialTimeoutMs);
                } else {
                    m_Rings = 0;
                    SetPhase(Phase::Waiting);
                }
            } else if (u == "ERROR") {
                SetupFailed(kErrorRefused, "modem refused the set-up string");
            }
            return;
        case Phase::Dialing:
            if (connect) {
                Connect();
            } else if (u == "BUSY") {
                Fail(kStateBusy);
            } else if (u == "NO ANSWER") {
                Fail(kStateNoAnswer);
            } else if (u == "NO DIALTONE" || u == "NO DIAL TONE") {
                Fail(kStateNoDialtone);
            } else if (u == "NO CARRIER") {
                Fail(kStateNoCarrier);
            } else if (u == "ERROR") {
                Push({Event::DelayedError, "modem refused the dial", kErrorRefused});
                Fail(kStateUnavail);
            }
            return;
        case Phase::Waiting:
            if (u == "RING") Ring();
            return;
        case Phase::Answering:
            if (connect) {
                Connect();
            } else if (u == "NO CARRIER" || u == "ERROR") {
                Fail(kStateNoCarrier);
            }
            return;
        case Phase::HangAbort:
        case Phase::EscWait:
        case Phase::HangCmd:
            if (connect) {
                // The modem connected after all: leave data mode by the escape sequence.
                SetPhase(Phase::EscGuard, m_Settings.guardMs);
            } else if (u == "OK" && m_Phase.load() == Phase::EscWait) {
                if (SendText("ATH0\r")) SetPhase(Phase::HangCmd, m_Settings.commandTimeoutMs);
            } else if (u == "OK" && m_Phase.load() == Phase::HangCmd) {
                FinishHangUp();
            }
            return;
        default:
            return;
    }
}

void ModemLine::OnDeadline(Phase phase) {
    switch (phase) {
        case Phase::SetupForDial:
        case Phase::SetupForAnswer:
            SetupFailed(kErrorNoResponse, "no answer from the modem");
            return;
        case Phase::Dialing:
            EndCall(kStateNoAnswer);
            StartAbort();
            return;
        case Phase::Answering:
            EndCall(kStateNoCarrier);
            StartAbort();
            return;
        case Phase::Waiting:
            m_Rings = 0;
            return;
        case Phase::HangDtr:
            SetModemLines(m_Port.Fd(), kLineDtr, true);
            FinishHangUp();
            return;
        case Phase::HangAbort:
        case Phase::EscWait:
            // No OK to the escape: perhaps the modem is in command mode already; ATH0 either way.
            if (SendText("ATH0\r")) SetPhase(Phase::HangCmd, m_Settings.commandTimeoutMs);
            return;
        case Phase::EscGuard:
            if (SendText("+++")) SetPhase(Phase::EscWait, m_Settings.guardMs + m_Settings.commandTimeoutMs);
            return;
        case Phase::HangCmd:
            FinishHangUp();
            return;
        default:
            return;
    }
}

void ModemLine::CheckCarrier() {
    const int cd = CarrierDetect(m_Port.Fd());
    if (cd == 1) {
        m_CarrierSeen = true;
    } else if (cd == 0 && m_CarrierSeen) {
        // Only a fall counts: a modem set to hold carrier detect low would otherwise end every call.
        EndCall(kStateNoCarrier);
        ToReady();
    }
}

void ModemLine::Ring() {
    ++m_Rings;
    if (m_Rings == 1) Push({Event::CallState, kStateOffering});
    Push({Event::IncomingCall, {}, m_Rings});
    m_Deadline = Clock::now() + std::chrono::milliseconds(m_Settings.ringGapMs);
}

void ModemLine::StartSetup(Phase next) {
    std::string setup;
    {
        std::lock_guard<std::mutex> g(m_Lock);
        setup = m_Setup;
    }
    SetPhase(next, m_Settings.commandTimeoutMs);
    m_LineBuf.clear();
    m_LineOverflow = false;
    SendText(setup + "\r");
}

void ModemLine::SetupFailed(long code, const char* text) {
    Push({Event::DelayedError, text, code});
    if (m_Phase.load() == Phase::SetupForDial) {
        Fail(kStateUnavail);
    } else {
        ToReady();
    }
}

void ModemLine::StartHangUp() {
    switch (m_Phase.load()) {
        case Phase::Connected:
            m_AfterCall = true;
            if (m_ControlLines.load()) {
                SetModemLines(m_Port.Fd(), kLineDtr, false);
                SetPhase(Phase::HangDtr, m_Settings.dtrDropMs);
            } else {
                SetPhase(Phase::EscGuard, m_Settings.guardMs);
            }
            return;
        case Phase::SetupForDial:
        case Phase::Dialing:
        case Phase::SetupForAnswer:
        case Phase::Answering:
            StartAbort();
            return;
        case Phase::Waiting:
            ToReady();
            return;
        default:
            return;
    }
}

void ModemLine::StartAbort() {
    if (m_ControlLines.load()) {
        SetModemLines(m_Port.Fd(), kLineDtr, false);
        SetPhase(Phase::HangDtr, m_Settings.dtrDropMs);
        return;
    }
    // Any character stops a dial in progress; ATH0 follows once the modem had time to notice.
    if (SendText("\r")) SetPhase(Phase::HangAbort, m_Settings.guardMs);
}

void ModemLine::FinishHangUp() {
    ToReady();
}

void ModemLine::EndCall(const char* state) {
    std::lock_guard<std::mutex> g(m_Lock);
    if (!m_CallUp || m_CallId != m_Current) return;  // ended already, by HangUp
    m_CallUp = false;
    PushLocked({Event::CallState, state});
    PushLocked({Event::Disconnected});
}

void ModemLine::Fail(const char* state) {
    EndCall(state);
    ToReady();
}

void ModemLine::ToReady() {
    SetPhase(Phase::Ready);
    m_Rings = 0;
    if (m_AfterCall) {
        m_AfterCall = false;
        Push({Event::Idle});
    }
}

void ModemLine::Connect() {
    m_AfterCall = true;
    m_CarrierSeen = false;
    std::lock_guard<std::mutex> g(m_Lock);
    // The phase changes under the lock so that CommHandle sees the call and its phase together. A call
    // hung up meanwhile stays unreported: its queued HangUp takes the modem out of data mode.
    SetPhase(Phase::Connected);
    if (m_CallUp && m_CallId == m_Current) {
        PushLocked({Event::CallState, kStateConnected});
        PushLocked({Event::Connected});
    }
}

void ModemLine::PortFailed() {
    m_PortDead.store(true);
    Push({Event::DelayedError, "modem device failed", kErrorDevice});
    if (InHangUp()) {
        FinishHangUp();
    } else if (m_Phase.load() != Phase::Ready) {
        Fail(kStateUnavail);
    }
}

bool ModemLine::SendText(const std::string& text) {
    if (m_Port.Write(text.data(), text.size(), m_Settings.commandTimeoutMs)) return true;
    PortFailed();
    return false;
}

}  // namespace oku::link
