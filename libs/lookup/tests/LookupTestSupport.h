// Test support for the lookup library: a server that answers every connection with scripted pieces,
// and a dialog owner that runs the model's posted calls on the test's thread.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "libs/lookup/GetIpModel.h"
#include "platform/ThreadSafety.h"

namespace oku::lookup::testing {

// Listens on 127.0.0.1 (a free port). Each connection: reads the question, records it, sends the
// pieces (a short pause between them so that they tend to arrive apart), then closes the connection,
// or keeps it open unanswered with `silent`.
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<std::vector<uint8_t>> pieces, bool silent = false);
    ~ScriptedServer();
    int Port() const { return port_; }
    std::vector<std::vector<uint8_t>> Questions() const;
    void SetPieces(std::vector<std::vector<uint8_t>> pieces);

private:
    void Run();

    int listenFd_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    const bool silent_;
    std::vector<int> held_;
    std::thread thread_;
    mutable Mutex mutex_;
    std::vector<std::vector<uint8_t>> pieces_ OKU_GUARDED_BY(mutex_);
    std::vector<std::vector<uint8_t>> questions_ OKU_GUARDED_BY(mutex_);
};

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

class FakeOwner : public GetIpOwner {
public:
    void Post(std::function<void()> fn) override;
    void Refresh() override { ++refreshes; }
    void ShowMessage(std::string_view text, std::string_view caption, MessageButtons buttons) override;
    void End(bool ok) override { ended = ok ? 1 : 2; }

    // Runs the posted calls on this thread until `done` holds (false after `ms`).
    bool Pump(const std::function<bool()>& done, int ms = 15000);

    int refreshes = 0;
    int ended = 0;  // 1 OK, 2 Cancel
    // "caption|text|buttons" per box ("ok" or "okcancel").
    std::vector<std::string> messages;

private:
    Mutex mutex_;
    std::deque<std::function<void()>> queue_ OKU_GUARDED_BY(mutex_);
};

}  // namespace oku::lookup::testing
