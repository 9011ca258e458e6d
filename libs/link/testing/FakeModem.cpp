#include "libs/link/testing/FakeModem.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "libs/link/LinkMessage.h"
#include "platform/Thread.h"
#include "platform/testing/WaitFor.h"

namespace oku::link::testing {

namespace {

constexpr size_t kMaxCommand = 256;
constexpr int kWriteWaitMs = 2000;
constexpr auto kTick = std::chrono::milliseconds(20);  // a modem's timer unit (S12 counts these)

bool IsConnect(const std::string& reply) {
    return reply.rfind("CONNECT", 0) == 0 || reply == "1" || reply == "5" || reply == "10";
}

bool AllDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The numeric form (V0) of a word result.
std::string NumericCode(const std::string& text) {
    if (AllDigits(text)) return text;
    static const std::pair<const char*, const char*> kCodes[] = {
        {"OK", "0"},        {"CONNECT", "1"},       {"RING", "2"},        {"NO CARRIER", "3"},
        {"ERROR", "4"},     {"CONNECT 1200", "5"},  {"NO DIALTONE", "6"}, {"BUSY", "7"},
        {"NO ANSWER", "8"}, {"CONNECT 2400", "10"},
    };
    for (auto& [word, code] : kCodes)
        if (text == word) return code;
    // A speed it has no code for is reported as a plain connect, as X0 would.
    return IsConnect(text) ? "1" : "4";
}

// The number after a command letter; `fallback` when none is given.
int NumberAt(const std::string& s, size_t* at, int fallback = 0) {
    if (*at >= s.size() || !std::isdigit(static_cast<unsigned char>(s[*at]))) return fallback;
    int n = 0;
    while (*at < s.size() && std::isdigit(static_cast<unsigned char>(s[*at])))
        n = n * 10 + (s[(*at)++] - '0');
    return n;
}

}  // namespace

// The control lines the code under test is handed; they outlive the modem harmlessly.
class FakeModem::LineSignals final : public ModemSignals {
public:
    explicit LineSignals(FakeModem* owner) : m_Owner(owner) {}
    bool Set(int, int lines, bool on) override {
        MutexLock g(m_Mutex);
        if (!m_Owner) return false;
        return m_Owner->SetLines(lines, on);
    }
    int Carrier(int) override {
        MutexLock g(m_Mutex);
        return m_Owner ? m_Owner->Carrier() : -1;
    }
    void Detach() {
        MutexLock g(m_Mutex);
        m_Owner = nullptr;
    }

private:
    Mutex m_Mutex;
    FakeModem* m_Owner OKU_GUARDED_BY(m_Mutex);
};

FakeModem::FakeModem() : FakeModem(Script{}) {}

FakeModem::FakeModem(const Script& script) : m_Signals(std::make_shared<LineSignals>(this)) {
    MutexLock g(m_Lock);
    m_Script = script;
}

FakeModem::~FakeModem() {
    m_Signals->Detach();
    Stop();
}

bool FakeModem::Start(OnMessage onMessage) {
    if (!m_Pty.Open()) return false;
    m_OnMessage = std::move(onMessage);
    m_Stop.store(false);
    m_Thread = oku::startThread("fake-modem", [this] { Run(); });
    return true;
}

void FakeModem::Stop() {
    m_Stop.store(true);
    if (m_Thread.joinable()) m_Thread.join();
    MutexLock w(m_WriteLock);
    m_Pty.Close();
}

std::shared_ptr<ModemSignals> FakeModem::Signals() const {
    return m_Signals;
}

void FakeModem::SetScript(const Script& script) {
    MutexLock g(m_Lock);
    m_Script = script;
}

bool FakeModem::WriteAll(const void* data, size_t size) {
    MutexLock w(m_WriteLock);
    return oku::link::WriteAll(m_Pty.Master(), data, size, kWriteWaitMs);
}

bool FakeModem::ProgramHasRead() {
    int waiting = 0;
    MutexLock w(m_WriteLock);
    return m_Pty.Slave() >= 0 && ::ioctl(m_Pty.Slave(), FIONREAD, &waiting) == 0 && waiting == 0;
}

std::string FakeModem::Result(const std::string& text) {
    if (m_Quiet) return {};
    return m_Verbose ? "\r\n" + text + "\r\n" : NumericCode(text) + "\r";
}

void FakeModem::Reply(const std::string& text) {
    const std::string r = Result(text);
    if (!r.empty()) WriteAll(r.data(), r.size());
}

bool FakeModem::Send(const void* data, size_t size, size_t piece, int pauseMs) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (piece == 0) piece = size;
    while (size > 0) {
        size_t n = size < piece ? size : piece;
        if (!WriteAll(p, n)) return false;
        p += n;
        size -= n;
        if (size > 0 && pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return true;
}

bool FakeModem::SendMessage(const std::vector<uint8_t>& payload) {
    auto m = MakeLinkMessage(payload);
    return Send(m.data(), m.size());
}

void FakeModem::Ring() {
    MutexLock g(m_Lock);
    // A modem in a call does not ring: the text would land in the call's data.
    if (m_Carrier || m_Dialing) return;
    Reply("RING");
}

void FakeModem::DropCarrier() {
    DropCarrier(CarrierLoss{});
}

void FakeModem::DropCarrier(const CarrierLoss& how) {
    std::string text;
    {
        MutexLock g(m_Lock);
        OnHook();
        if (how.text) text = Result("NO CARRIER");
    }
    const size_t first = how.splitAt < text.size() ? how.splitAt : text.size();
    if (first > 0) WriteAll(text.data(), first);
    if (first < text.size()) {
        if (first > 0 && how.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(how.pauseMs));
        WriteAll(text.data() + first, text.size() - first);
    }
}

void FakeModem::Unplug() {
    m_Unplug.store(true);  // closed by the modem's thread, which may be reading it
    oku::testing::waitFor([this] {
        MutexLock w(m_WriteLock);
        return m_Pty.Master() < 0;
    });
}

void FakeModem::HoldCts(bool hold) {
    MutexLock g(m_Lock);
    m_HoldWanted = hold;
    Timers(Clock::now());  // released at once
    if (hold && !m_Held) Hold();
}

void FakeModem::Hold() {
    // The program's side of the terminal stops sending, as a serial port does while CTS is low: its
    // writes wait (or fail with EAGAIN) until the hold ends.
    m_HoldWanted = true;
    m_Held = ::tcflow(m_Pty.Slave(), TCOOFF) == 0;
}

std::vector<std::string> FakeModem::Commands() {
    MutexLock g(m_Lock);
    return m_Commands;
}

std::vector<std::vector<uint8_t>> FakeModem::Messages() {
    MutexLock g(m_Lock);
    return m_Messages;
}

std::string FakeModem::DataBytes() {
    MutexLock g(m_Lock);
    return m_DataBytes;
}

int FakeModem::Count(const std::string& prefix) {
    MutexLock g(m_Lock);
    int n = 0;
    for (auto& c : m_Commands)
        if (c.rfind(prefix, 0) == 0) ++n;
    return n;
}

bool FakeModem::DataMode() {
    MutexLock g(m_Lock);
    return m_Data;
}

bool FakeModem::Dtr() {
    MutexLock g(m_Lock);
    return m_Dtr;
}

bool FakeModem::SetLines(int lines, bool on) {
    MutexLock g(m_Lock);
    if (m_Script.lines == Lines::None) return false;
    if (!(lines & kLineDtr)) return true;
    const bool dropped = m_Dtr && !on;
    m_Dtr = on;
    // &D2: losing DTR ends the call and takes the modem back to command mode.
    if (dropped && m_DtrHangs && (m_Carrier || m_Dialing)) {
        OnHook();
        Reply("NO CARRIER");
    }
    return true;
}

int FakeModem::Carrier() {
    MutexLock g(m_Lock);
    switch (m_Script.lines) {
        case Lines::Full:
            return !m_DcdFollows || m_Carrier ? 1 : 0;
        case Lines::NoDcdWire:
            return 0;
        default:
            return -1;
    }
}

bool FakeModem::Quiet(Clock::time_point since, Clock::time_point now) const {
    // The guard is counted in whole ticks from the first tick after `since`.
    const auto ticks = [this](Clock::time_point t) { return (t - m_Epoch) / kTick; };
    const long guard = (m_Script.guardMs + kTick.count() - 1) / kTick.count();
    return ticks(now) - ticks(since) - 1 >= guard;
}

void FakeModem::Run() {
    uint8_t buf[4096];
    while (!m_Stop.load()) {
        int fd;
        {
            MutexLock w(m_WriteLock);
            if (m_Unplug.load()) m_Pty.Close();
            fd = m_Pty.Master();
        }
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        pollfd pfd{fd, POLLIN, 0};
        ::poll(&pfd, 1, 2);
        std::vector<std::vector<uint8_t>> arrived;
        ssize_t n = (pfd.revents & POLLIN) ? ::read(fd, buf, sizeof buf) : 0;
        {
            MutexLock g(m_Lock);
            if (n > 0) OnBytes(buf, static_cast<size_t>(n));
            Timers(Clock::now());
            arrived.swap(m_Arrived);
        }
        const bool armed = [this] {
            MutexLock g(m_Lock);
            return m_LossArmed;
        }();
        if (armed && ProgramHasRead()) {
            MutexLock g(m_Lock);
            if (m_LossArmed) {
                m_LossArmed = false;
                m_LossAt = Clock::now() + std::chrono::milliseconds(m_Script.carrierLossAfterMs);
            }
        }
        for (auto& m : arrived)
            if (m_OnMessage) m_OnMessage(*this, m);
    }
}

void FakeModem::Timers(Clock::time_point now) {
    if (m_Held && !m_HoldWanted) {
        ::tcflow(m_Pty.Slave(), TCOON);
        m_Held = false;
    }
    while (!m_Late.empty() && now >= m_Late.front().first) {
        Reply(m_Late.front().second);
        m_Late.pop_front();
    }
    if (m_Dialing && now >= m_DialAt) {
        m_Dialing = false;
        if (IsConnect(m_Script.dialReply)) {
            Connect(m_Script.dialReply);
        } else {
            Reply(m_Script.dialReply);
        }
    }
    if (m_Data && m_Plus == 3 && Quiet(m_LastData, now)) {
        m_Data = false;  // online command mode: the call stays up
        m_Plus = 0;
        m_Commands.push_back("+++");
        Reply("OK");
    }
    if (m_LossAt && now >= *m_LossAt) {
        m_LossAt.reset();
        if (m_Carrier) {
            OnHook();
            if (m_Script.carrierLossText) Reply("NO CARRIER");
        }
    }
}

void FakeModem::Connect(const std::string& reply) {
    if (m_Script.holdAtConnect) Hold();
    m_Carrier = true;  // carrier detect rises before the result goes out
    Reply(reply);
    EnterData();
    if (m_Script.carrierLossAfterMs >= 0) m_LossArmed = true;
}

void FakeModem::EnterData() {
    m_Data = true;
    m_Reader.Clear();
    m_Plus = 0;
    m_LastData = Clock::now();
}

void FakeModem::OnHook() {
    m_Carrier = false;
    m_Data = false;
    m_Dialing = false;
    m_Plus = 0;
    m_LossArmed = false;
    m_LossAt.reset();
    m_HoldWanted = false;
}

void FakeModem::OnBytes(const uint8_t* data, size_t size) {
    const auto now = Clock::now();
    static const uint8_t kPluses[3] = {'+', '+', '+'};
    std::string echo;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (m_Data) {
            m_DataBytes.push_back(static_cast<char>(b));
            if (m_Plus > 0) {
                if (b == '+' && m_Plus < 3 && !Quiet(m_LastData, now)) {
                    ++m_Plus;
                    m_LastData = now;
                    continue;
                }
                FeedData(kPluses, static_cast<size_t>(m_Plus));  // they were data after all
                m_Plus = 0;
            }
            if (b == '+' && m_Script.escape && Quiet(m_LastData, now)) {
                m_Plus = 1;
                m_LastData = now;
                continue;
            }
            FeedData(&b, 1);
            m_LastData = now;
            continue;
        }
        if (m_Dialing) {  // any character stops a dial
            m_Dialing = false;
            Reply("NO CARRIER");
            continue;
        }
        if (m_Echo) echo.push_back(static_cast<char>(b));
        if (b == '\r') {
            if (!echo.empty()) WriteAll(echo.data(), echo.size());
            echo.clear();
            std::string line;
            line.swap(m_Line);
            OnCommand(line);
        } else if (b != '\n' && m_Line.size() < kMaxCommand) {
            m_Line.push_back(static_cast<char>(b));
        }
    }
    if (!echo.empty()) WriteAll(echo.data(), echo.size());
}

void FakeModem::FeedData(const uint8_t* data, size_t size) {
    m_Reader.Append(data, size);
    const uint8_t* p = nullptr;
    uint32_t n = 0;
    while (m_Reader.Next(&p, &n) == LinkReassembler::Result::Message) {
        m_Messages.emplace_back(p, p + n);
        m_Arrived.emplace_back(p, p + n);
    }
}

void FakeModem::OnCommand(const std::string& text) {
    std::string u = text;
    for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // As a real modem, a command starts at its "AT": bytes before it (the last of a call's data that
    // came after the carrier went, say) are dropped.
    if (const auto at = u.find("AT"); at != std::string::npos) u.erase(0, at);
    while (!u.empty() && u.front() == ' ') u.erase(0, 1);
    if (u.empty()) return;
    m_Commands.push_back(u);
    if (u.rfind("AT", 0) != 0) return;
    bool ok = true;
    for (size_t i = 2; i < u.size();) {
        const char c = u[i++];
        if (c == ' ') continue;
        if (c == 'D') {
            if (m_Carrier || m_Script.dialReply.empty()) return;
            m_Dialing = true;
            m_DialAt = Clock::now() + std::chrono::milliseconds(m_Script.dialDelayMs);
            return;
        }
        if (c == 'A') {
            if (IsConnect(m_Script.answerReply)) {
                Connect(m_Script.answerReply);
            } else {
                Reply(m_Script.answerReply);
            }
            return;
        }
        if (c == 'O') {
            if (m_Carrier) {
                Reply("CONNECT");
                EnterData();
            } else {
                Reply("NO CARRIER");
            }
            return;
        }
        if (c == 'H') {
            NumberAt(u, &i);
            OnHook();
            if (!m_Script.hangUpReply.empty()) Reply(m_Script.hangUpReply);
            return;
        }
        if (c == 'Z') {
            m_Echo = m_Verbose = m_DcdFollows = m_DtrHangs = true;
            m_Quiet = false;
            continue;
        }
        if (c == '&') {
            if (i >= u.size()) break;
            const char f = u[i++];
            const int n = NumberAt(u, &i);
            if (f == 'F') {
                m_Echo = m_Verbose = m_DcdFollows = m_DtrHangs = true;
                m_Quiet = false;
            } else if (f == 'C') {
                m_DcdFollows = n != 0;
            } else if (f == 'D') {
                m_DtrHangs = n == 2 || n == 3;
            }
            continue;
        }
        if (c == 'S') {
            NumberAt(u, &i);
            if (i < u.size() && (u[i] == '=' || u[i] == '?')) ++i;
            NumberAt(u, &i);
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c))) {
            const int n = NumberAt(u, &i);
            if (c == 'E') m_Echo = n != 0;
            if (c == 'V') m_Verbose = n != 0;
            if (c == 'Q') m_Quiet = n != 0;
            continue;
        }
        ok = false;
        break;
    }
    const std::string reply = ok ? m_Script.setupReply : "ERROR";
    if (reply.empty()) return;
    if (m_Script.setupDelayMs > 0) {
        m_Late.emplace_back(Clock::now() + std::chrono::milliseconds(m_Script.setupDelayMs), reply);
    } else {
        Reply(reply);
    }
}

ModemSettings QuickModemSettings() {
    ModemSettings s;
    s.commandTimeoutMs = 10000;
    s.dialTimeoutMs = 15000;
    s.answerTimeoutMs = 15000;
    s.ringGapMs = 15000;
    s.guardMs = 40;
    s.guardMarginMs = 200;
    s.dtrDropMs = 10;
    s.carrierPollMs = 20;
    return s;
}

}  // namespace oku::link::testing
