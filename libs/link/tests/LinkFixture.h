// A test recorder and a test client over loopback, with short time-outs, that record what the link
// calls them with.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testing/WaitFor.h"
#include "libs/link/Client.h"
#include "libs/link/LinkMessage.h"
#include "libs/link/Server.h"

namespace linktest {

constexpr long kLoopback = 0x0100007F;   // 127.0.0.1
constexpr long kLoopback2 = 0x0200007F;  // 127.0.0.2

oku::link::LinkSettings FastSettings();

// Polls `done` until it holds or `ms` pass.
using oku::testing::waitFor;

struct Message {
    short type;  // value for the client, connection type for the server
    short extra;
    std::vector<uint8_t> payload;
};

// A recorder: answers every first message with "OK" + its type unless told otherwise.
class TestServer : public Server {
public:
    explicit TestServer(unsigned char alarm = 0, oku::link::LinkSettings s = FastSettings())
        : Server(alarm, s) {}
    ~TestServer() override { Stop(); }

    int Receive(unsigned char* data, unsigned long length, short type, long peer) override;
    int Send(const unsigned char* data, unsigned long length, short type, ServerClient* client,
             long peer) override;
    void Close() override;
    void DisConnect(long peer, short type) override;

    int Count();  // connections held
    std::vector<Message> Requests();
    std::vector<std::pair<long, short>> Disconnects();
    int Closes();

    std::atomic<bool> refuseFirst{false};

private:
    std::mutex m_Mutex;
    std::vector<Message> m_Requests;
    std::vector<std::pair<long, short>> m_Disconnects;
    int m_Closes = 0;
};

// A client that sends the suite's first message of each type and records what arrives.
class TestClient : public CClient {
public:
    explicit TestClient(oku::link::LinkSettings s = FastSettings()) : CClient(s) {}
    ~TestClient() override {
        AlarmStop();
        Stop();
    }

    int Send(const unsigned char* data, unsigned long length, short type,
             CConnectClient* connection) override;
    int Receive(unsigned char* data, unsigned long length, short value, short extra) override;
    void DisConnect(short value) override;
    int ReceiveAlarm(unsigned char* data, unsigned long length, long peer) override;

    int Count();  // connections held
    std::vector<Message> Messages();
    std::vector<short> Disconnects();
    std::vector<std::pair<std::vector<uint8_t>, long>> Alarms();
    void Forget();

    // Opens one connection of each given type to 127.0.0.1:port with the given value.
    bool Open(int port, std::initializer_list<int> types, short value);
    bool OpenMain(int port, short value);  // 17, 0-15, 16

private:
    std::mutex m_Mutex;
    std::vector<Message> m_Messages;
    std::vector<short> m_Disconnects;
    std::vector<std::pair<std::vector<uint8_t>, long>> m_Alarms;
};

// A plain TCP client bound to a chosen loopback address, for what the link classes would never send.
int RawConnect(int port, const char* from = "127.0.0.1");
bool RawSend(int fd, const std::vector<uint8_t>& bytes);
// One whole message from the socket; false on close or after `ms`.
bool RawReadMessage(int fd, std::vector<uint8_t>* payload, int ms = 2000);
// True when the peer closed the socket within `ms`.
bool RawSeesClose(int fd, int ms = 2000);

}  // namespace linktest
