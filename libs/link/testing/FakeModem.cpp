#include "libs/link/testing/FakeModem.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "libs/link/LinkMessage.h"
#include "libs/link/SerialPort.h"
#include "platform/testing/WaitFor.h"

namespace oku::link::testing {

namespace {
constexpr size_t kMaxCommand = 256;
constexpr int kWriteWaitMs = 2000;

bool IsConnect(const std::string& reply) {
    return reply.rfind("CONNECT", 0) == 0;
}
}  // namespace

FakeModem::FakeModem() = default;

FakeModem::FakeModem(const Script& script) : m_Script(script) {}

FakeModem::~FakeModem() {
    Stop();
}

bool FakeModem::Start(OnMessage onMessage) {
    if (!m_Pty.Open()) return false;
    m_OnMessage = std::move(onMessage);
    m_Stop.store(false);
    m_Thread = std::thread([this] { Run(); });
    return true;
}

void FakeModem::Stop() {
    m_Stop.store(true);
    if (m_Thread.joinable()) m_Thread.join();
    std::lock_guard<std::mutex> w(m_WriteLock);
    m_Pty.Close();
}

void FakeModem::SetScript(const Script& script) {
    std::lock_guard<std::mutex> g(m_Lock);
    m_Script = script;
}

bool FakeModem::WriteAll(const void* data, size_t size) {
    std::lock_guard<std::mutex> w(m_WriteLock);
    return oku::link::WriteAll(m_Pty.Master(), data, size, kWriteWaitMs);
}

void FakeModem::Reply(const std::string& text) {
    const std::string line = "\r\n" + text + "\r\n";
    WriteAll(line.data(), line.size());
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
    std::lock_guard<std::mutex> g(m_Lock);
    // A modem in a call does not ring: the text would land in the call's data.
    if (m_Data) return;
    Reply("RING");
}

void FakeModem::DropCarrier() {
    std::lock_guard<std::mutex> g(m_Lock);
    m_Data = false;
    m_Plus = 0;
    Reply("NO CARRIER");
}

void FakeModem::Unplug() {
    m_Unplug.store(true);  // closed by the modem's thread, which may be reading it
    oku::testing::waitFor([this] {
        std::lock_guard<std::mutex> w(m_WriteLock);
        return m_Pty.Master() < 0;
    });
}

std::vector<std::string> FakeModem::Commands() {
    std::lock_guard<std::mutex> g(m_Lock);
    return m_Commands;
}

std::vector<std::vector<uint8_t>> FakeModem::Messages() {
    std::lock_guard<std::mutex> g(m_Lock);
    return m_Messages;
}

int FakeModem::Count(const std::string& prefix) {
    std::lock_guard<std::mutex> g(m_Lock);
    int n = 0;
    for (auto& c : m_Commands)
        if (c.rfind(prefix, 0) == 0) ++n;
    return n;
}

bool FakeModem::DataMode() {
    std::lock_guard<std::mutex> g(m_Lock);
    return m_Data;
}

void FakeModem::Run() {
    uint8_t buf[4096];
    while (!m_Stop.load()) {
        int fd;
        {
            std::lock_guard<std::mutex> w(m_WriteLock);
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
        if (pfd.revents & POLLIN) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) OnBytes(buf, static_cast<size_t>(n), &arrived);
        }
        {
            std::lock_guard<std::mutex> g(m_Lock);
            const auto now = Clock::now();
            if (m_Dialing && now >= m_DialAt) {
                m_Dialing = false;
                Reply(m_Script.dialReply);
                if (IsConnect(m_Script.dialReply)) EnterData();
            }
            if (m_Data && m_Plus == 3 && now - m_LastData >= std::chrono::milliseconds(m_Script.guardMs)) {
                m_Data = false;
                m_Plus = 0;
                m_Commands.push_back("+++");
                Reply("OK");
            }
        }
        for (auto& m : arrived)
            if (m_OnMessage) m_OnMessage(*this, m);
    }
}

void FakeModem::EnterData() {
    m_Data = true;
    m_Reader.Clear();
    m_Plus = 0;
    m_LastData = Clock::now();
}

void FakeModem::OnBytes(const uint8_t* data, size_t size, std::vector<std::vector<uint8_t>>* out) {
    std::lock_guard<std::mutex> g(m_Lock);
    const auto now = Clock::now();
    const auto guard = std::chrono::milliseconds(m_Script.guardMs);
    static const uint8_t kPluses[3] = {'+', '+', '+'};
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (m_Data) {
            if (m_Plus > 0) {
                if (b == '+' && m_Plus < 3) {
                    ++m_Plus;
                    m_LastData = now;
                    continue;
                }
                FeedData(kPluses, static_cast<size_t>(m_Plus), out);  // they were data after all
                m_Plus = 0;
            }
            if (b == '+' && now - m_LastData >= guard) {
                m_Plus = 1;
                m_LastData = now;
                continue;
            }
            FeedData(&b, 1, out);
            m_LastData = now;
            continue;
        }
        if (m_Dialing) {  // any character stops a dial
            m_Dialing = false;
            Reply("NO CARRIER");
            continue;
        }
        if (b == '\r') {
            std::string line;
            line.swap(m_Line);
            OnCommand(line);
        } else if (b != '\n' && m_Line.size() < kMaxCommand) {
            m_Line.push_back(static_cast<char>(b));
        }
    }
}

void FakeModem::FeedData(const uint8_t* data, size_t size, std::vector<std::vector<uint8_t>>* out) {
    m_Reader.Append(data, size);
    const uint8_t* p = nullptr;
    uint32_t n = 0;
    while (m_Reader.Next(&p, &n) == LinkReassembler::Result::Message) {
        m_Messages.emplace_back(p, p + n);
        out->emplace_back(p, p + n);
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
    const char verb = u.size() > 2 ? u[2] : '\0';
    if (verb == 'D') {
        if (m_Script.dialReply.empty()) return;
        m_Dialing = true;
        m_DialAt = Clock::now() + std::chrono::milliseconds(m_Script.dialDelayMs);
    } else if (verb == 'A') {
        Reply(m_Script.answerReply);
        if (IsConnect(m_Script.answerReply)) EnterData();
    } else if (verb == 'H') {
        Reply("OK");
    } else if (!m_Script.setupReply.empty()) {
        Reply(m_Script.setupReply);
    }
}

}  // namespace oku::link::testing
