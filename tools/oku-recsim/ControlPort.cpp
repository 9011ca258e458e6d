#include "tools/oku-recsim/ControlPort.h"

namespace oku::recsim {

namespace {
constexpr size_t kMaxLine = 4096;
}

ControlPort::ControlPort(Handler handler) : m_Handler(std::move(handler)) {}

ControlPort::~ControlPort() {
    Stop();
}

bool ControlPort::Start(int port) {
    if (!m_Listen.Create() || !m_Listen.Bind(port, 1) || !m_Listen.Listen()) {
        m_Listen.Close();
        return false;
    }
    m_Port = m_Listen.LocalPort();
    m_Accept = std::thread([this] { AcceptLoop(); });
    return true;
}

void ControlPort::Stop() {
    {
        std::lock_guard<std::mutex> g(m_Lock);
        if (m_Stopping) return;
        m_Stopping = true;
        for (auto& c : m_Clients) c.socket->Shutdown();
    }
    m_Listen.Shutdown();
    if (m_Accept.joinable()) m_Accept.join();
    m_Listen.Close();
    for (auto& c : m_Clients)
        if (c.thread.joinable()) c.thread.join();
    m_Clients.clear();
}

void ControlPort::AcceptLoop() {
    for (;;) {
        Socket* s = m_Listen.Accept();
        if (!s) return;
        std::lock_guard<std::mutex> g(m_Lock);
        if (m_Stopping) {
            delete s;
            return;
        }
        m_Clients.push_back({std::unique_ptr<Socket>(s), {}});
        Client& c = m_Clients.back();
        c.thread = std::thread([this, s] { Serve(*s); });
    }
}

void ControlPort::Serve(Socket& socket) {
    std::string pending;
    char buf[1024];
    for (;;) {
        const long n = socket.ReceiveSome(buf, sizeof buf, -1);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            bool ok = true;
            std::vector<std::string> lines = m_Handler(line, ok);
            std::string out;
            if (ok) {
                for (auto& l : lines) out += l + "\n";
                out += "ok\n";
            } else {
                out = "error " + (lines.empty() ? std::string("failed") : lines.front()) + "\n";
            }
            if (socket.SendAll(out.data(), out.size()) != 1) return;
        }
        if (pending.size() > kMaxLine) break;
    }
    socket.Shutdown();
}

}  // namespace oku::recsim
