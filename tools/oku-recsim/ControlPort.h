// The test recorder's control port: line commands over TCP on 127.0.0.1 only. Each command line gets
// its reply lines, then "ok" or "error TEXT".
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/link/Socket.h"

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
    struct Client {
        std::unique_ptr<Socket> socket;
        std::thread thread;
    };
    void AcceptLoop();
    void Serve(Socket& socket);

    Handler m_Handler;
    Socket m_Listen;
    int m_Port = 0;
    std::thread m_Accept;
    std::mutex m_Lock;  // guards the list and the flag
    std::list<Client> m_Clients;
    bool m_Stopping = false;
};

}  // namespace oku::recsim
