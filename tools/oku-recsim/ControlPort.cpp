/*
 * Serves line commands over TCP: an accept thread gives each connection a thread of its own, which
 * cuts the stream into lines, passes them to the handler and writes back the replies. The client
 * list and the stopping flag are shared under m_Lock. A connection thread cannot join itself, so
 * it marks itself done and is joined at a later accept or in Stop.
 */
#include "tools/oku-recsim/ControlPort.h"

#include "platform/Log.h"
#include "platform/Thread.h"

namespace oku::recsim {

namespace {
constexpr size_t kMaxLine = 4096;
}

ControlPort::ControlPort(Handler handler) : m_Handler(std::move(handler)) {}

ControlPort::~ControlPort() {
    Stop();
}

// The thread starts last, once the port is known. With port 0, m_Port holds the one the system
// picked.
bool ControlPort::Start(int port) {
    if (!m_Listen.Create() || !m_Listen.Bind(port, 1) || !m_Listen.Listen()) {
        m_Listen.Close();
        return false;
    }
    m_Port = m_Listen.LocalPort();
    m_Accept = oku::startThread("recsim-ctl-acc", [this] { AcceptLoop(); });
    return true;
}

// Final, as m_Stopping is never cleared. It must not be called from a handler, whose own thread it
// would try to join.
void ControlPort::Stop() {
    std::list<Client> clients;
    {
        oku::MutexLock g(m_Lock);
        if (m_Stopping) return;
        m_Stopping = true;
        for (auto& c : m_Clients) c.socket->Shutdown();
    }
    // Shutdown makes the blocked Accept return; the socket is closed only once its thread has
    // gone.
    m_Listen.Shutdown();
    if (m_Accept.joinable()) m_Accept.join();
    m_Listen.Close();
    {
        // Nothing is added any more.
        oku::MutexLock g(m_Lock);
        // Splicing keeps the nodes in place, so the threads' Client references stay valid. The
        // joins run unlocked because Serve takes m_Lock at its end.
        clients.splice(clients.end(), m_Clients);
    }
    for (auto& c : clients)
        if (c.thread.joinable()) c.thread.join();
}

void ControlPort::JoinFinished() {
    std::list<Client> finished;
    {
        oku::MutexLock g(m_Lock);
        for (auto it = m_Clients.begin(); it != m_Clients.end();) {
            // Taken first, because splice moves the node into the other list.
            auto next = std::next(it);
            if (it->done) finished.splice(finished.end(), m_Clients, it);
            it = next;
        }
    }
    for (auto& c : finished)
        if (c.thread.joinable()) c.thread.join();
}

void ControlPort::AcceptLoop() {
    for (;;) {
        Socket* s = m_Listen.Accept();
        if (!s) return;
        JoinFinished();
        oku::MutexLock g(m_Lock);
        if (m_Stopping) {
            delete s;
            return;
        }
        m_Clients.push_back({std::unique_ptr<Socket>(s), {}});
        Client& c = m_Clients.back();
        // Assigned under m_Lock, so Serve cannot mark the client done before its thread is stored.
        c.thread = oku::startThread("recsim-ctl", [this, &c] { Serve(c); });
    }
}

void ControlPort::Serve(Client& client) {
    Socket& socket = *client.socket;
    std::string pending;
    char buf[1024];
    for (;;) {
        const long n = socket.ReceiveSome(buf, sizeof buf, -1);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        bool sent = true;
        // One read may hold several commands or part of one: "log\r\nses" runs "log" and keeps
        // "ses" for the next read.
        while (sent && (nl = pending.find('\n')) != std::string::npos) {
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
            if (socket.SendAll(out.data(), out.size()) != 1) {
                OKU_LOG_WARN("recsim", "control reply of %zu bytes not sent; connection closed", out.size());
                sent = false;
            }
        }
        if (!sent) break;
        // Checked after whole lines are taken out, so it limits an unfinished line.
        if (pending.size() > kMaxLine) {
            OKU_LOG_INFO("recsim", "control line over %zu bytes; connection closed", kMaxLine);
            break;
        }
    }
    // Closed here, not at Stop: a finished connection keeps no descriptor.
    oku::MutexLock g(m_Lock);
    socket.Close();
    client.done = true;
}

}  // namespace oku::recsim
