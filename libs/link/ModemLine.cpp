#include "libs/link/ModemLine.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>

#include "libs/link/ModemResults.h"
#include "libs/link/WorkerThread.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Thread.h"

namespace oku::link {

namespace {

// Reads of the device per wake of the control thread.
constexpr int kReadsPerWake = 64;

using Clock = std::chrono::steady_clock;

// One device object per device, however it is named.
std::string DeviceKey(const std::string& path) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(path, ec);
    return ec ? path : canonical.string();
}

}  // namespace

// The modem itself, shared by the lines of the program that use it: the port, the control thread,
// the call (which belongs to one line) and each line's wishes. Every member without a lock note
// belongs to the control thread.
class ModemDevice {
public:
    ModemDevice(std::string key, const ModemSettings& settings);
    // Puts the modem on hook when a hang-up was asked for, ends the control thread and closes the
    // port. Never on the control thread (the last line lets go elsewhere).
    ~ModemDevice();
    ModemDevice(const ModemDevice&) = delete;
    ModemDevice& operator=(const ModemDevice&) = delete;

    static std::shared_ptr<ModemDevice> Acquire(const std::string& path, const ModemSettings& settings);
    const std::string& Key() const { return m_Key; }
    bool OnControlThread() const { return m_Threads.IsMember(); }

    void Attach(ModemLine* line) OKU_EXCLUDES(m_Lock);
    void Detach(ModemLine* line) OKU_EXCLUDES(m_Lock);
    bool Open(ModemLine* line, const std::string& path, const std::string& setup) OKU_EXCLUDES(m_Lock);
    void Close(ModemLine* line) OKU_EXCLUDES(m_Lock);
    bool MakeCall(ModemLine* line, const std::string& number) OKU_EXCLUDES(m_Lock);
    void Answer(ModemLine* line) OKU_EXCLUDES(m_Lock);
    void HangUp(ModemLine* line, bool closeLine) OKU_EXCLUDES(m_Lock);
    void Reset(ModemLine* line) OKU_EXCLUDES(m_Lock);
    void CarrierLost(ModemLine* line) OKU_EXCLUDES(m_Lock);
    int CommHandle(const ModemLine* line) OKU_EXCLUDES(m_Lock);
    bool CallUp(const ModemLine* line) OKU_EXCLUDES(m_Lock);
    bool HasControlLines() const { return m_ControlLines.load(); }

private:
    enum class Phase {
        Ready,           // command mode, nothing going on (the port may be closed)
        SetupForDial,    // set-up string sent, then the dial
        Dialing,         // dial sent
        SetupForAnswer,  // set-up string sent, then waiting for calls
        Waiting,         // counting rings
        Answering,       // ATA sent
        ConnectLf,       // a word CONNECT ended at its carriage return: its line feed is still due
        Connected,       // data mode: the serial data is not ours
        Backoff,         // waiting for calls failed; the set-up is tried again at the deadline
        HangDtr,         // DTR held low
        HangAbort,       // a dial or answer aborted, ATH0 follows
        EscGuard,        // silence before the escape sequence
        EscWait,         // escape sent, waiting for OK
        HangCmd,         // ATH0 sent
    };
    struct Wish {
        ModemLine* line;
        bool wantLine = false;
        bool wantCalls = false;
    };
    struct Command {
        enum Kind { Dial, Answer, HangUp, Reset, Close, CarrierLost } kind;
        ModemLine* line = nullptr;  // who asked; compared, never called
        uint64_t call = 0;
        std::string number;
    };
    struct Event {
        enum Kind { CallState, Connected, Disconnected, IncomingCall, DelayedError, Idle } kind;
        ModemLine* line = nullptr;
        std::string text;
        long value = 0;
    };

    ModemSignals& Signals() const {
        return m_Settings.controlLines ? *m_Settings.controlLines : TerminalSignals();
    }
    void Wake();
    bool EnsureThread() OKU_EXCLUDES(m_Lock);
    Wish* WishOf(const ModemLine* line) OKU_REQUIRES(m_Lock);
    bool AnyWantsCalls() OKU_REQUIRES(m_Lock);
    bool AnyWantsLine() OKU_REQUIRES(m_Lock);
    void Request(Command c) OKU_REQUIRES(m_Lock);
    void PushLocked(Event e) OKU_REQUIRES(m_Lock);
    void Push(Event e) OKU_EXCLUDES(m_Lock);
    void EndCallOf(ModemLine* line) OKU_REQUIRES(m_Lock);
    bool OpenPort() OKU_REQUIRES(m_Lock);

    // Control thread.
    void Run();
    void DeliverEvents() OKU_EXCLUDES(m_Lock);
    void Deliver(const Event& e);
    bool TakeCommand(Command* c) OKU_EXCLUDES(m_Lock);
    void Handle(const Command& c);
    void WaitOnce();
    void ReadPort();
    void OnLine(const ResultLine& line, bool endedByCr);
    void OnDeadline(Phase phase);
    void CheckCarrier();
    void Ring();
    bool PortUsable() OKU_EXCLUDES(m_Lock);
    void ResumeCalls();
    void StartSetup(Phase next);
    void SetupFailed(long code, const char* text);
    void CallsFailed(long code, const char* text);
    void Unreadable(const ResultLine& line);
    void StartHangUp();
    void StartAbort();
    void StartEscape();
    void HangUpFailed(const char* text);
    void EndCall(const char* state) OKU_EXCLUDES(m_Lock);
    void Fail(const char* state);
    void ToReady();
    void Connect() OKU_EXCLUDES(m_Lock);
    void PortFailed();
    bool SendText(const std::string& text);
    void SetPhase(Phase p, int deadlineMs = -1);
    bool InHangUp() const;
    bool InCall() const;

    const std::string m_Key;
    const ModemSettings m_Settings;

    mutable Mutex m_Lock;  // guards what follows, and opening and closing the port
    CondVar m_Delivered;   // a delivery ended
    std::vector<Wish> m_Wishes OKU_GUARDED_BY(m_Lock);
    std::deque<Command> m_Commands OKU_GUARDED_BY(m_Lock);
    std::deque<Event> m_Queue OKU_GUARDED_BY(m_Lock);
    ModemLine* m_Delivering OKU_GUARDED_BY(m_Lock) = nullptr;
    bool m_CallUp OKU_GUARDED_BY(m_Lock) = false;
    ModemLine* m_CallOwner OKU_GUARDED_BY(m_Lock) = nullptr;
    uint64_t m_CallId OKU_GUARDED_BY(m_Lock) = 0;
    bool m_Running OKU_GUARDED_BY(m_Lock) = false;
    std::string m_Path OKU_GUARDED_BY(m_Lock);
    std::string m_Setup OKU_GUARDED_BY(m_Lock);
    SerialPort m_Port;  // opened under the lock; closed under it, by the control thread or when none runs
    std::atomic<bool> m_ControlLines{false};
    std::atomic<bool> m_PortDead{false};
    std::atomic<Phase> m_Phase{Phase::Ready};

    // Control thread only.
    uint64_t m_Current = 0;               // the call being worked on
    ModemLine* m_CurrentOwner = nullptr;  // its line
    std::string m_Number;
    ResultLineReader m_Reader;
    int m_Rings = 0;
    std::optional<Clock::time_point> m_Deadline;
    bool m_CarrierSeen = false;
    bool m_AfterCall = false;  // Idle is due once the modem is on hook
    bool m_DtrTried = false;   // this hang-up dropped DTR already
    Clock::time_point m_RetryAt{};
    int m_RetryMs;
    bool m_CallsFailReported = false;

    int m_Wake[2] = {-1, -1};
    Handshake m_Thread;
    ThreadGroup m_Threads;
};

// ---- the device, from any thread ----

std::shared_ptr<ModemDevice> ModemDevice::Acquire(const std::string& path, const ModemSettings& settings) {
    static Mutex s_Lock;
    static std::map<std::string, std::weak_ptr<ModemDevice>> s_Devices;
    const std::string key = DeviceKey(path);
    MutexLock g(s_Lock);
    for (auto it = s_Devices.begin(); it != s_Devices.end();)
        it = it->second.expired() ? s_Devices.erase(it) : ++it;
    auto& slot = s_Devices[key];
    if (auto d = slot.lock()) return d;
    auto d = std::make_shared<ModemDevice>(key, settings);
    slot = d;
    return d;
}

ModemDevice::ModemDevice(std::string key, const ModemSettings& settings)
    : m_Key(std::move(key)), m_Settings(settings), m_RetryMs(settings.setupRetryMs) {
    if (::pipe2(m_Wake, O_CLOEXEC | O_NONBLOCK) != 0) m_Wake[0] = m_Wake[1] = -1;
}

ModemDevice::~ModemDevice() {
    m_Thread.stop.store(kStopAsked);
    Wake();
    m_Threads.JoinAll();
    {
        MutexLock g(m_Lock);
        m_Port.Close();
    }
    if (m_Wake[0] >= 0) ::close(m_Wake[0]);
    if (m_Wake[1] >= 0) ::close(m_Wake[1]);
}

void ModemDevice::Wake() {
    const char b = 1;
    if (m_Wake[1] >= 0) {
        [[maybe_unused]] auto n = ::write(m_Wake[1], &b, 1);
    }
}

ModemDevice::Wish* ModemDevice::WishOf(const ModemLine* line) {
    for (auto& w : m_Wishes)
        if (w.line == line) return &w;
    return nullptr;
}

bool ModemDevice::AnyWantsCalls() {
    return std::any_of(m_Wishes.begin(), m_Wishes.end(),
                       [](const Wish& w) { return w.wantLine && w.wantCalls; });
}

bool ModemDevice::AnyWantsLine() {
    return std::any_of(m_Wishes.begin(), m_Wishes.end(), [](const Wish& w) { return w.wantLine; });
}

void ModemDevice::Request(Command c) {
    if (m_Running) m_Commands.push_back(std::move(c));
}

void ModemDevice::PushLocked(Event e) {
    if (WishOf(e.line)) m_Queue.push_back(std::move(e));
}

void ModemDevice::Push(Event e) {
    MutexLock g(m_Lock);
    PushLocked(std::move(e));
}

void ModemDevice::EndCallOf(ModemLine* line) {
    if (!m_CallUp || m_CallOwner != line) return;
    m_CallUp = false;
    PushLocked({Event::CallState, line, kStateNormal});
    PushLocked({Event::Disconnected, line});
}

bool ModemDevice::OpenPort() {
    if (!m_Port.Open(m_Path, m_Settings.baud, Signals())) return false;
    m_ControlLines.store(m_Port.HasControlLines());
    m_PortDead.store(false);
    OKU_LOG_INFO("modem", "%s open (%s control lines)", m_Path.c_str(),
                 m_Port.HasControlLines() ? "with" : "no");
    return true;
}

bool ModemDevice::EnsureThread() {
    {
        MutexLock g(m_Lock);
        if (m_Running) return true;
        if (m_Wake[0] < 0) return false;
        m_Running = true;
    }
    if (m_Threads.Start(
            m_Thread, [this] { Run(); }, false, m_Settings.handshakeWaitMs))
        return true;
    MutexLock g(m_Lock);
    m_Running = false;
    return false;
}

void ModemDevice::Attach(ModemLine* line) {
    MutexLock g(m_Lock);
    if (!WishOf(line)) m_Wishes.push_back({line});
}

void ModemDevice::Detach(ModemLine* line) {
    {
        MutexLock g(m_Lock);
        // A call left behind is hung up; the command names the line only to match its call.
        if (m_CallUp && m_CallOwner == line) {
            m_CallUp = false;
            Request({Command::HangUp, line});
        }
        m_Wishes.erase(
            std::remove_if(m_Wishes.begin(), m_Wishes.end(), [&](const Wish& w) { return w.line == line; }),
            m_Wishes.end());
        m_Queue.erase(
            std::remove_if(m_Queue.begin(), m_Queue.end(), [&](const Event& e) { return e.line == line; }),
            m_Queue.end());
        Request({Command::Close});
        if (!OnControlThread()) {
            while (m_Delivering == line) m_Delivered.wait(m_Lock);
        }
    }
    Wake();
}

bool ModemDevice::Open(ModemLine* line, const std::string& path, const std::string& setup) {
    {
        MutexLock g(m_Lock);
        m_Path = path;
        m_Setup = setup;
        if (!m_Port.IsOpen() && !OpenPort()) return false;
        if (Wish* w = WishOf(line)) w->wantLine = true;
    }
    return EnsureThread();
}

void ModemDevice::Close(ModemLine* line) {
    {
        MutexLock g(m_Lock);
        if (Wish* w = WishOf(line)) w->wantLine = w->wantCalls = false;
        if (!m_Running) {
            if (!AnyWantsLine()) m_Port.Close();
            return;
        }
        Request({Command::Close});
    }
    Wake();
}

bool ModemDevice::MakeCall(ModemLine* line, const std::string& number) {
    if (!IsDialString(number)) return false;
    {
        MutexLock g(m_Lock);
        if (!m_Running || !m_Port.IsOpen() || m_CallUp) return false;
        m_CallUp = true;
        m_CallOwner = line;
        Request({Command::Dial, line, ++m_CallId, number});
    }
    Wake();
    return true;
}

void ModemDevice::Answer(ModemLine* line) {
    {
        MutexLock g(m_Lock);
        if (Wish* w = WishOf(line)) w->wantCalls = true;
        Request({Command::Answer, line});
    }
    Wake();
}

void ModemDevice::HangUp(ModemLine* line, bool closeLine) {
    {
        MutexLock g(m_Lock);
        EndCallOf(line);
        Wish* w = WishOf(line);
        if (w) w->wantCalls = false;
        Request({Command::HangUp, line});
        if (closeLine) {
            if (w) w->wantLine = false;
            if (m_Running) {
                Request({Command::Close});
            } else if (!AnyWantsLine()) {
                m_Port.Close();
            }
        }
    }
    Wake();
}

void ModemDevice::Reset(ModemLine* line) {
    {
        MutexLock g(m_Lock);
        EndCallOf(line);
        Request({Command::Reset, line});
    }
    Wake();
}

void ModemDevice::CarrierLost(ModemLine* line) {
    {
        MutexLock g(m_Lock);
        Request({Command::CarrierLost, line});
    }
    Wake();
}

int ModemDevice::CommHandle(const ModemLine* line) {
    MutexLock g(m_Lock);
    if (m_Phase.load() != Phase::Connected || !m_CallUp || m_CallOwner != line || !m_Port.IsOpen()) return -1;
    return File::duplicate(m_Port.Fd()).release();
}

bool ModemDevice::CallUp(const ModemLine* line) {
    MutexLock g(m_Lock);
    return m_CallUp && m_CallOwner == line;
}

// ---- control thread ----

void ModemDevice::Run() {
    oku::setThreadName("modem-line");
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
        if (!stopping && m_Phase.load() == Phase::Ready) ResumeCalls();
        WaitOnce();
    }
    MutexLock g(m_Lock);
    m_Running = false;
    m_Commands.clear();
    m_Queue.clear();
    m_CallUp = false;
    m_Port.Close();
    m_Phase.store(Phase::Ready);
}

void ModemDevice::DeliverEvents() {
    for (;;) {
        Event e;
        {
            MutexLock g(m_Lock);
            if (m_Queue.empty() || m_Thread.StopAsked()) return;
            e = std::move(m_Queue.front());
            m_Queue.pop_front();
            if (!WishOf(e.line)) continue;  // the line has left
            m_Delivering = e.line;
        }
        Deliver(e);
        {
            MutexLock g(m_Lock);
            m_Delivering = nullptr;
        }
        m_Delivered.notify_all();
    }
}

void ModemDevice::Deliver(const Event& e) {
    ModemLine::Events& to = e.line->m_Events;
    switch (e.kind) {
        case Event::CallState:
            to.CallState(e.text.c_str());
            break;
        case Event::Connected:
            to.Connected();
            break;
        case Event::Disconnected:
            to.Disconnected();
            break;
        case Event::IncomingCall:
            to.IncomingCall(e.value);
            break;
        case Event::DelayedError:
            to.DelayedError(e.value, e.text.c_str());
            break;
        case Event::Idle:
            to.Idle();
            break;
    }
}

bool ModemDevice::TakeCommand(Command* c) {
    MutexLock g(m_Lock);
    if (m_Commands.empty()) return false;
    *c = std::move(m_Commands.front());
    m_Commands.pop_front();
    return true;
}

bool ModemDevice::InHangUp() const {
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

bool ModemDevice::InCall() const {
    switch (m_Phase.load()) {
        case Phase::SetupForDial:
        case Phase::Dialing:
        case Phase::Answering:
        case Phase::ConnectLf:
        case Phase::Connected:
            return true;
        default:
            return false;
    }
}

void ModemDevice::SetPhase(Phase p, int deadlineMs) {
    m_Phase.store(p);
    if (deadlineMs >= 0) {
        m_Deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
    } else {
        m_Deadline.reset();
    }
}

void ModemDevice::Handle(const Command& c) {
    switch (c.kind) {
        case Command::Dial: {
            {
                MutexLock g(m_Lock);
                // Hung up before it began: the Disconnected went out with the hang-up.
                if (!m_CallUp || m_CallId != c.call) return;
            }
            m_Current = c.call;
            m_CurrentOwner = c.line;
            m_Number = c.number;
            m_Rings = 0;
            m_DtrTried = false;
            const Phase p = m_Phase.load();
            const bool free =
                p == Phase::Ready || p == Phase::Waiting || p == Phase::SetupForAnswer || p == Phase::Backoff;
            if (!free || !PortUsable()) {
                OKU_LOG_WARN("modem", "cannot dial: the modem is not available");
                Push({Event::DelayedError, c.line, "modem line not available", kErrorDevice});
                Fail(kStateUnavail);
                return;
            }
            m_AfterCall = true;
            if (p == Phase::SetupForAnswer) {
                // The set-up on its way is the same: its answer leads to the dial.
                m_Phase.store(Phase::SetupForDial);
                return;
            }
            Signals().Set(m_Port.Fd(), kLineDtr | kLineRts, true);
            StartSetup(Phase::SetupForDial);
            return;
        }
        case Command::Answer: {
            const Phase p = m_Phase.load();
            if (p == Phase::Waiting && m_Rings > 0) {
                {
                    MutexLock g(m_Lock);
                    if (m_CallUp) return;  // a dial was asked for meanwhile; it goes first
                    const Wish* w = WishOf(c.line);
                    if (!w || !w->wantCalls) return;
                    m_CallUp = true;
                    m_CallOwner = c.line;
                    m_Current = ++m_CallId;
                }
                m_CurrentOwner = c.line;
                m_AfterCall = true;
                m_DtrTried = false;
                if (!SendText("ATA\r")) return;
                Push({Event::CallState, c.line, kStateAccepted});
                SetPhase(Phase::Answering, m_Settings.answerTimeoutMs);
            }
            // Otherwise the wait for calls is on its way, or ResumeCalls starts it.
            return;
        }
        case Command::HangUp:
        case Command::Reset: {
            if (c.line == m_CurrentOwner && InCall()) {
                StartHangUp();
            } else if (c.kind == Command::Reset) {
                if (m_Phase.load() == Phase::Waiting) m_Rings = 0;
            } else {
                const Phase p = m_Phase.load();
                bool wanted;
                {
                    MutexLock g(m_Lock);
                    wanted = AnyWantsCalls();
                }
                if (!wanted && (p == Phase::Waiting || p == Phase::SetupForAnswer || p == Phase::Backoff))
                    ToReady();
            }
            return;
        }
        case Command::Close: {
            bool wanted;
            {
                MutexLock g(m_Lock);
                wanted = AnyWantsLine();
            }
            if (wanted) return;
            if (InCall()) {
                // Closed under a call: it ends and the modem is put on hook first.
                EndCall(kStateNormal);
                StartHangUp();
                MutexLock g(m_Lock);
                m_Commands.push_front({Command::Close});
                return;
            }
            if (m_Phase.load() != Phase::Ready) ToReady();
            MutexLock g(m_Lock);
            m_Port.Close();
            m_Reader.Clear();
            return;
        }
        case Command::CarrierLost:
            if (m_Phase.load() == Phase::Connected && c.line == m_CurrentOwner) {
                OKU_LOG_INFO("modem", "carrier lost (seen in the data)");
                EndCall(kStateNoCarrier);
                ToReady();
            }
            return;
    }
}

void ModemDevice::WaitOnce() {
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

void ModemDevice::ReadPort() {
    // While a CONNECT may come, a byte at a time, so that nothing after it is taken from the data
    // phase. A bounded amount per call: a line pouring data in must not hold off the deadlines.
    for (int reads = 0; reads < kReadsPerWake; ++reads) {
        const Phase phase = m_Phase.load();
        const bool connectMayCome =
            phase == Phase::Dialing || phase == Phase::Answering || phase == Phase::ConnectLf;
        char buf[256];
        long n = m_Port.ReadSome(buf, connectMayCome ? 1 : sizeof buf);
        if (n == 0) return;
        if (n < 0) {
            PortFailed();
            return;
        }
        for (long i = 0; i < n; ++i) {
            if (m_Phase.load() == Phase::ConnectLf) {
                if (buf[i] != '\n')
                    OKU_LOG_WARN("modem", "CONNECT not followed by a line feed (is S4 changed?)");
                Connect();
                return;
            }
            ResultLine line;
            bool endedByCr = false;
            if (!m_Reader.Push(buf[i], &line, &endedByCr)) continue;
            OnLine(line, endedByCr);
            if (m_Phase.load() == Phase::Connected) return;
        }
    }
}

void ModemDevice::OnLine(const ResultLine& line, bool endedByCr) {
    const ModemResult r = line.result;
    if (r == ModemResult::Echo) return;  // our own command coming back
    // A word result ends in a line feed: wait for it, so that it does not reach the data phase.
    auto connect = [&] {
        if (!line.numeric && endedByCr) {
            SetPhase(Phase::ConnectLf, m_Settings.commandTimeoutMs);
        } else {
            Connect();
        }
    };
    switch (m_Phase.load()) {
        case Phase::SetupForDial:
        case Phase::SetupForAnswer:
            if (r == ModemResult::Ok) {
                if (m_Phase.load() == Phase::SetupForDial) {
                    if (!SendText("ATD" + m_Number + "\r")) return;
                    Push({Event::CallState, m_CurrentOwner, kStateDialing});
                    SetPhase(Phase::Dialing, m_Settings.dialTimeoutMs);
                } else {
                    m_Rings = 0;
                    m_RetryMs = m_Settings.setupRetryMs;
                    m_CallsFailReported = false;
                    SetPhase(Phase::Waiting);
                }
            } else if (r == ModemResult::Error) {
                SetupFailed(kErrorRefused, "modem refused the set-up string");
            }
            return;
        case Phase::Dialing:
            if (r == ModemResult::Connect) {
                connect();
            } else if (r == ModemResult::Busy) {
                OKU_LOG_INFO("modem", "dial: busy");
                Fail(kStateBusy);
            } else if (r == ModemResult::NoAnswer) {
                OKU_LOG_INFO("modem", "dial: no answer");
                Fail(kStateNoAnswer);
            } else if (r == ModemResult::NoDialtone) {
                OKU_LOG_WARN("modem", "dial: no dial tone");
                Fail(kStateNoDialtone);
            } else if (r == ModemResult::NoCarrier) {
                OKU_LOG_INFO("modem", "dial: no carrier");
                Fail(kStateNoCarrier);
            } else if (r == ModemResult::Error) {
                OKU_LOG_WARN("modem", "the modem refused the dial");
                Push({Event::DelayedError, m_CurrentOwner, "modem refused the dial", kErrorRefused});
                Fail(kStateUnavail);
            } else if (line.numeric) {
                Unreadable(line);
            }
            return;
        case Phase::Waiting:
            if (r == ModemResult::Ring) Ring();
            return;
        case Phase::Answering:
            if (r == ModemResult::Connect) {
                connect();
            } else if (r == ModemResult::NoCarrier || r == ModemResult::Error) {
                OKU_LOG_INFO("modem", "answer: no carrier");
                Fail(kStateNoCarrier);
            } else if (line.numeric) {
                Unreadable(line);
            }
            return;
        case Phase::HangAbort:
        case Phase::EscWait:
        case Phase::HangCmd:
            if (r == ModemResult::Connect) {
                // The modem connected after all: leave data mode by the escape sequence.
                StartEscape();
            } else if (r == ModemResult::Ok && m_Phase.load() == Phase::EscWait) {
                if (SendText("ATH0\r")) SetPhase(Phase::HangCmd, m_Settings.commandTimeoutMs);
            } else if (r == ModemResult::Ok && m_Phase.load() == Phase::HangCmd) {
                ToReady();
            }
            return;
        default:
            return;
    }
}

void ModemDevice::Unreadable(const ResultLine& line) {
    // What the modem meant is unknown (it may even have connected): the attempt ends and the modem is
    // put on hook.
    OKU_LOG_WARN("modem", "result code %d cannot be read; set the modem to word results (V1)", line.code);
    Push({Event::DelayedError, m_CurrentOwner,
          "modem result code not understood: word results (V1) are needed", kErrorRefused});
    EndCall(kStateUnavail);
    StartAbort();
}

void ModemDevice::OnDeadline(Phase phase) {
    switch (phase) {
        case Phase::SetupForDial:
        case Phase::SetupForAnswer:
            SetupFailed(kErrorNoResponse, "no answer from the modem");
            return;
        case Phase::Dialing:
            OKU_LOG_INFO("modem", "dial: no result in time");
            EndCall(kStateNoAnswer);
            StartAbort();
            return;
        case Phase::Answering:
            OKU_LOG_INFO("modem", "answer: no CONNECT in time");
            EndCall(kStateNoCarrier);
            StartAbort();
            return;
        case Phase::ConnectLf:
            Connect();
            return;
        case Phase::Waiting:
            m_Rings = 0;
            return;
        case Phase::Backoff:
            SetPhase(Phase::Ready);  // the loop tries again
            return;
        case Phase::HangDtr:
            Signals().Set(m_Port.Fd(), kLineDtr, true);
            ToReady();
            return;
        case Phase::HangAbort:
            if (SendText("ATH0\r")) SetPhase(Phase::HangCmd, m_Settings.commandTimeoutMs);
            return;
        case Phase::EscGuard:
            if (SendText("+++"))
                SetPhase(Phase::EscWait,
                         m_Settings.guardMs + m_Settings.guardMarginMs + m_Settings.commandTimeoutMs);
            return;
        case Phase::EscWait:
            // Never ATH0 now: the modem may still be in data mode, and the recorder would get it.
            HangUpFailed("no answer to the escape sequence");
            return;
        case Phase::HangCmd:
            HangUpFailed("no answer to ATH0");
            return;
        default:
            return;
    }
}

void ModemDevice::CheckCarrier() {
    const int cd = Signals().Carrier(m_Port.Fd());
    if (cd == 1) {
        m_CarrierSeen = true;
    } else if (cd == 0 && m_CarrierSeen) {
        // Only a fall counts: a modem that holds carrier detect low (or a cable without its wire)
        // would otherwise end every call. The "NO CARRIER" text is watched in the data meanwhile.
        OKU_LOG_INFO("modem", "carrier lost (carrier detect fell)");
        EndCall(kStateNoCarrier);
        ToReady();
    }
}

void ModemDevice::Ring() {
    ++m_Rings;
    MutexLock g(m_Lock);
    for (const Wish& w : m_Wishes) {
        if (!w.wantLine || !w.wantCalls) continue;
        if (m_Rings == 1) PushLocked({Event::CallState, w.line, kStateOffering});
        PushLocked({Event::IncomingCall, w.line, {}, m_Rings});
    }
    m_Deadline = Clock::now() + std::chrono::milliseconds(m_Settings.ringGapMs);
}

bool ModemDevice::PortUsable() {
    if (m_Port.IsOpen() && !m_PortDead.load()) return true;
    // Gone or failed: opened afresh when a line still wants it (a modem plugged in again, say).
    MutexLock g(m_Lock);
    m_Port.Close();
    m_Reader.Clear();
    if (m_Path.empty() || !AnyWantsLine()) return false;
    return OpenPort();
}

void ModemDevice::ResumeCalls() {
    {
        MutexLock g(m_Lock);
        if (m_CallUp || !AnyWantsCalls()) return;
    }
    if (Clock::now() < m_RetryAt) {
        m_Phase.store(Phase::Backoff);
        m_Deadline = m_RetryAt;
        return;
    }
    if (!PortUsable()) {
        CallsFailed(kErrorDevice, "modem device not available");
        return;
    }
    Signals().Set(m_Port.Fd(), kLineDtr | kLineRts, true);
    StartSetup(Phase::SetupForAnswer);
}

void ModemDevice::StartSetup(Phase next) {
    std::string setup;
    {
        MutexLock g(m_Lock);
        setup = m_Setup;
    }
    SetPhase(next, m_Settings.commandTimeoutMs);
    m_Reader.Clear();
    SendText(setup + "\r");
}

void ModemDevice::SetupFailed(long code, const char* text) {
    OKU_LOG_WARN("modem", "set-up failed: %s", text);
    if (m_Phase.load() == Phase::SetupForDial) {
        Push({Event::DelayedError, m_CurrentOwner, text, code});
        Fail(kStateUnavail);
    } else {
        m_Phase.store(Phase::Ready);
        CallsFailed(code, text);
    }
}

void ModemDevice::CallsFailed(long code, const char* text) {
    // Each line waiting for calls hears of it once, and the wait is taken up again after a pause that
    // grows with every failure in a row.
    OKU_LOG_WARN("modem", "waiting for calls failed (%s); trying again in %d ms", text, m_RetryMs);
    if (!m_CallsFailReported) {
        m_CallsFailReported = true;
        MutexLock g(m_Lock);
        for (const Wish& w : m_Wishes) {
            if (!w.wantLine || !w.wantCalls) continue;
            PushLocked({Event::DelayedError, w.line, text, code});
            PushLocked({Event::CallState, w.line, kStateUnavail});
            PushLocked({Event::Disconnected, w.line});
        }
    }
    m_RetryAt = Clock::now() + std::chrono::milliseconds(m_RetryMs);
    m_RetryMs = std::min(m_RetryMs * 2, std::max(m_Settings.setupRetryMaxMs, m_Settings.setupRetryMs));
    m_Phase.store(Phase::Backoff);
    m_Deadline = m_RetryAt;
}

void ModemDevice::StartHangUp() {
    switch (m_Phase.load()) {
        case Phase::Connected:
        case Phase::ConnectLf:
            m_AfterCall = true;
            if (m_ControlLines.load() && Signals().Set(m_Port.Fd(), kLineDtr, false)) {
                m_DtrTried = true;
                SetPhase(Phase::HangDtr, m_Settings.dtrDropMs);
            } else {
                StartEscape();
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

void ModemDevice::StartAbort() {
    if (m_ControlLines.load() && Signals().Set(m_Port.Fd(), kLineDtr, false)) {
        m_DtrTried = true;
        SetPhase(Phase::HangDtr, m_Settings.dtrDropMs);
        return;
    }
    // Any character stops a dial in progress; ATH0 follows once the modem had time to notice.
    if (SendText("\r")) SetPhase(Phase::HangAbort, m_Settings.guardMs);
}

void ModemDevice::StartEscape() {
    // The modem takes "+++" only after its guard time of silence; ours is kept with a margin, so that
    // a byte still on its way or a timer of the modem's running late does not spoil it.
    SetPhase(Phase::EscGuard, m_Settings.guardMs + m_Settings.guardMarginMs);
}

void ModemDevice::HangUpFailed(const char* text) {
    if (!m_DtrTried && Signals().Set(m_Port.Fd(), kLineDtr, false)) {
        OKU_LOG_WARN("modem", "hang-up: %s; dropping DTR instead", text);
        m_DtrTried = true;
        SetPhase(Phase::HangDtr, m_Settings.dtrDropMs);
        return;
    }
    // The modem may still be off hook, even in data mode: nothing more is sent to it, and the line is
    // out of use until the device is opened again.
    OKU_LOG_ERROR("modem", "hang-up failed: %s; the modem may still be off hook", text);
    Push({Event::DelayedError, m_CurrentOwner, std::string("modem did not hang up: ") + text, kErrorHangUp});
    m_PortDead.store(true);
    m_AfterCall = false;
    SetPhase(Phase::Ready);
    m_Rings = 0;
}

void ModemDevice::EndCall(const char* state) {
    MutexLock g(m_Lock);
    if (!m_CallUp || m_CallId != m_Current) return;  // ended already, by HangUp
    m_CallUp = false;
    PushLocked({Event::CallState, m_CurrentOwner, state});
    PushLocked({Event::Disconnected, m_CurrentOwner});
}

void ModemDevice::Fail(const char* state) {
    EndCall(state);
    ToReady();
}

void ModemDevice::ToReady() {
    SetPhase(Phase::Ready);
    m_Rings = 0;
    if (m_AfterCall) {
        m_AfterCall = false;
        Push({Event::Idle, m_CurrentOwner});
    }
}

void ModemDevice::Connect() {
    m_AfterCall = true;
    // Carrier detect rises before a modem reports CONNECT: seen now, a fall before the first poll
    // still counts.
    m_CarrierSeen = Signals().Carrier(m_Port.Fd()) == 1;
    MutexLock g(m_Lock);
    // The phase changes under the lock so that CommHandle sees the call and its phase together. A call
    // hung up meanwhile stays unreported: its queued HangUp takes the modem out of data mode.
    SetPhase(Phase::Connected);
    if (m_CallUp && m_CallId == m_Current) {
        PushLocked({Event::CallState, m_CurrentOwner, kStateConnected});
        PushLocked({Event::Connected, m_CurrentOwner});
    }
}

void ModemDevice::PortFailed() {
    m_PortDead.store(true);
    OKU_LOG_ERROR("modem", "the modem device failed");
    const Phase p = m_Phase.load();
    if (InHangUp()) {
        // Whether the modem is on hook is unknown: no Idle.
        Push({Event::DelayedError, m_CurrentOwner, "modem device failed", kErrorDevice});
        m_AfterCall = false;
        SetPhase(Phase::Ready);
    } else if (InCall()) {
        Push({Event::DelayedError, m_CurrentOwner, "modem device failed", kErrorDevice});
        m_AfterCall = false;
        Fail(kStateUnavail);
    } else if (p == Phase::Waiting || p == Phase::SetupForAnswer || p == Phase::Backoff) {
        m_Phase.store(Phase::Ready);
        CallsFailed(kErrorDevice, "modem device failed");
    }
}

bool ModemDevice::SendText(const std::string& text) {
    if (m_Port.Write(text.data(), text.size(), m_Settings.commandTimeoutMs)) return true;
    PortFailed();
    return false;
}

// ---- a program's line ----

ModemLine::ModemLine(Events& events, const ModemSettings& settings)
    : m_Events(events), m_Settings(settings) {}

ModemLine::~ModemLine() {
    Stop();
    std::shared_ptr<ModemDevice> device;
    std::vector<std::shared_ptr<ModemDevice>> retired;
    {
        MutexLock g(m_Lock);
        device.swap(m_Device);
        retired.swap(m_Retired);
    }
    // The last holder of a device ends its thread here.
}

std::shared_ptr<ModemDevice> ModemLine::Device() const {
    MutexLock g(m_Lock);
    return m_Device;
}

bool ModemLine::OpenLine(const ModemConfig& config) {
    auto device = Device();
    if (!device || device->Key() != DeviceKey(config.device)) {
        if (device) Stop();
        device = ModemDevice::Acquire(config.device, m_Settings);
        device->Attach(this);
        MutexLock g(m_Lock);
        m_Device = device;
    }
    return device->Open(this, config.device, SetupCommand(config));
}

void ModemLine::CloseLine() {
    if (auto d = Device()) d->Close(this);
}

bool ModemLine::MakeCall(const std::string& number) {
    auto d = Device();
    return d && d->MakeCall(this, number);
}

void ModemLine::Answer() {
    if (auto d = Device()) d->Answer(this);
}

void ModemLine::HangUp(bool closeLine) {
    if (auto d = Device()) d->HangUp(this, closeLine);
}

void ModemLine::Reset() {
    if (auto d = Device()) d->Reset(this);
}

void ModemLine::CarrierLost() {
    if (auto d = Device()) d->CarrierLost(this);
}

int ModemLine::CommHandle() {
    auto d = Device();
    return d ? d->CommHandle(this) : -1;
}

bool ModemLine::CallUp() const {
    auto d = Device();
    return d && d->CallUp(this);
}

bool ModemLine::HasControlLines() const {
    auto d = Device();
    return d && d->HasControlLines();
}

void ModemLine::Stop() {
    auto d = Device();
    if (!d) return;
    d->Detach(this);
    MutexLock g(m_Lock);
    if (m_Device != d) return;
    m_Device.reset();
    // Let go of it where its thread can be joined; from inside one of its events only later.
    if (d->OnControlThread()) m_Retired.push_back(std::move(d));
    g.unlock();
}

}  // namespace oku::link
