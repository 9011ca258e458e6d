/*
 * Owns the listening socket and runs the accept loop on one thread, which ends when accept yields
 * no socket or a stop was asked for. Start first stops an earlier run, so one object can listen
 * again.
 */
#include "libs/link/Listener.h"

#include <cerrno>
#include <cstring>

#include "platform/Log.h"

namespace oku::link {

Listener::~Listener() {
    Stop();
}

bool Listener::Start(int port, std::string_view threadName, std::function<void(Socket*)> onAccept,
                     int handshakeWaitMs) {
    Stop();
    m_pSocket = new Socket;
    if (!m_pSocket->Create() || !m_pSocket->Bind(port, 0) || !m_pSocket->Listen()) {
        OKU_LOG_WARN("link", "cannot listen on port %d: %s", port, std::strerror(errno));
        delete m_pSocket;
        m_pSocket = nullptr;
        return false;
    }
    m_Port = m_pSocket->LocalPort();
    Socket* listening = m_pSocket;
    bool started = m_Threads.Start(
        threadName, m_Thread,
        [this, listening, onAccept = std::move(onAccept)] {
            for (;;) {
                Socket* s = listening->Accept();
                if (!s) break;
                onAccept(s);
                // The callback may itself have called RequestStop, so the flag is tested before
                // accept is entered again.
                if (m_Thread.StopAsked()) break;
                PumpStep();
            }
        },
        false, handshakeWaitMs);
    if (!started) {
        Stop();
        return false;
    }
    return true;
}

void Listener::RequestStop() {
    m_Thread.stop.store(kStopAsked);
    if (m_pSocket) m_pSocket->Shutdown();
}

void Listener::Stop() {
    RequestStop();
    m_Threads.JoinAll();
    // On the accept thread the loop still holds this socket, so it is kept for a later Stop from
    // another thread.
    if (m_Threads.IsMember()) return;
    delete m_pSocket;
    m_pSocket = nullptr;
    m_Port = 0;
}

}  // namespace oku::link
