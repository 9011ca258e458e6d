// A listening socket with one accept thread that hands every accepted socket to its owner, one after
// another. The pushed-alarm listener of a client and the recorder side's listener are both one.
#pragma once

#include <functional>
#include <string_view>

#include "libs/link/Socket.h"
#include "libs/link/WorkerThread.h"

namespace oku::link {

class Listener {
public:
    Listener() = default;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    virtual ~Listener();

    // Listens on the port (any local address, backlog 5; 0 picks a free port) and starts the accept
    // thread, called `threadName`, without pumping. `onAccept` takes ownership of each accepted
    // socket. False leaves nothing running.
    bool Start(int port, std::string_view threadName, std::function<void(Socket*)> onAccept,
               int handshakeWaitMs);
    // Asks the accept thread to end and wakes a blocked accept. Safe from the accept thread itself.
    void RequestStop();
    // RequestStop, then joins the accept thread and closes the socket. Not from the accept thread.
    void Stop();
    bool IsAcceptThread() const { return m_Threads.IsMember(); }
    int Port() const { return m_Port; }

    int m_Port = 0;
    Socket* m_pSocket = nullptr;
    Handshake m_Thread;

private:
    ThreadGroup m_Threads;
};

}  // namespace oku::link
