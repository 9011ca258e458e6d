// One question to the lookup server over TCP: connect within a deadline, send the question, pass on
// the answer's pieces as they arrive until the answer's deadline. Every wait is bounded and can be cut
// short from another thread. Plain POSIX sockets, IPv4 as the protocol's addresses are.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "libs/lookup/LookupProtocol.h"

namespace oku::lookup {

struct LookupServer {
    std::string host;  // dotted address or host name
    uint16_t port = kServerPort;
};

struct LookupTimeouts {
    int connectMs = 5000;
    // From the start of the exchange to the end of the answer (connecting included).
    int answerMs = 10000;
};

enum class LookupClose : uint8_t {
    PeerClosed,  // the server closed the connection
    Failed,      // a receive failed
    TimedOut     // the answer's deadline passed
};

class ExchangeEvents {
public:
    virtual ~ExchangeEvents() = default;
    // 0: connected and the question sent; otherwise an errno value (ETIMEDOUT when the connect or the
    // send did not finish in time) and nothing follows.
    virtual void OnConnect(int error) = 0;
    // A piece of the answer (at most 4,096 bytes); returning false ends the exchange, nothing follows.
    virtual bool OnReceive(std::span<const uint8_t> piece) = 0;
    // The exchange ended on its own; nothing follows.
    virtual void OnClose(LookupClose why) = 0;
};

// Runs one exchange on the calling thread. When `wakeFd` (-1 for none) becomes readable the exchange
// ends at once and no further event is raised. Resolving a host name is the one wait the wake does not
// cut short; dotted addresses need none.
void runExchange(const LookupServer& server, std::span<const uint8_t> request, const LookupTimeouts& timeouts,
                 ExchangeEvents& events, int wakeFd);

// runExchange on a thread of its own ("lookup"); the events are raised on that thread.
class LookupConnection {
public:
    LookupConnection() = default;
    ~LookupConnection();
    LookupConnection(const LookupConnection&) = delete;
    LookupConnection& operator=(const LookupConnection&) = delete;

    // Stops any earlier exchange first. False when the thread could not be started.
    bool Start(LookupServer server, std::vector<uint8_t> request, LookupTimeouts timeouts,
               ExchangeEvents* events);
    // Ends the exchange and joins its thread; no event is raised after it returns. Never call it from
    // inside an event.
    void Stop();

private:
    std::thread thread_;
    int wakeFd_ = -1;
};

}  // namespace oku::lookup
