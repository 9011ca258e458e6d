// The test recorder's control port: line commands over TCP on 127.0.0.1 only. Each command line gets
// its reply lines, then "ok" or "error TEXT".
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libs/link/Socket.h"
#include "platform/ThreadSafety.h"

namespace oku::recsim {

class ControlPort {
public:
    // Runs on the connection's thread; one command at a time per connection. On failure `ok` is false
    // and the first line is the reason.
    using Handler = std::function<std::vector<std::string>(const std::string& line, bool& ok)>;

    explicit ControlPort(Handler handler);
    ~ControlPort();
    ControlPort(const ControlPort&) = delete;
    ControlPort& operator=(const ControlPort&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free one).
    bool Start(int port);
    void Stop();
    int Port() const { return m_Port; }

private:
    // One connection: its socket is closed as soon as it ends, its thread joined at the next accept
    // or at Stop.
    struct Client {
        std::unique_ptr<Socket> socket;
        std::thread thread;
        bool done = false;
    };
    void AcceptLoop();
    void Serve(Client& client);
    void JoinFinished();

    Handler m_Handler;
    Socket m_Listen;
    int m_Port = 0;
    std::thread m_Accept;
    oku::Mutex m_Lock;
    std::list<Client> m_Clients OKU_GUARDED_BY(m_Lock);
    bool m_Stopping OKU_GUARDED_BY(m_Lock) = false;
};

}  // namespace oku::recsim
