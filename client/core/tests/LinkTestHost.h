// A main window for the link classes' tests: a plain model, the posted messages recorded, and a
// dispatcher that does what the client's dispatcher does for the messages these tests exchange
// (login results, the modem's follow-up requests, the keep-alive answer) and gathers live frames.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "client/core/LinkHost.h"
#include "client/core/MainWindowModel.h"
#include "libs/link/ModemLine.h"
#include "platform/KeyStore.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitFor.h"

namespace linktest {

struct Posted {
    uint32_t msg;
    int64_t wParam;
    int64_t lParam;
    bool operator==(const Posted&) const = default;
};

struct Received {
    enum class Via { kLive, kDial, kAnswer } via;
    int slot;
    short tag;
    std::vector<uint8_t> payload;
    uint16_t code() const {
        return payload.size() >= 3 ? static_cast<uint16_t>(payload[1] | payload[2] << 8) : 0;
    }
};

// A live frame put together from its message or pieces.
struct Frame {
    int camera;
    int width;
    int height;
    int pieces;
    std::vector<uint8_t> data;
};

using oku::testing::waitFor;

// Modem times that a working exchange never meets, even loaded, and a short guard.
oku::link::ModemSettings FastModem();

class TestHost : public oku::client::LinkHost {
public:
    explicit TestHost(const oku::testing::TempRoot& root);

    int DispatchPacket(CLiveClient* link, CDialLink* dial, CAnswerLink* answer, unsigned char* data,
                       unsigned long length, int slot, short tag) override;
    void PostToWindow(uint32_t msg, int64_t wParam, int64_t lParam) override;
    oku::client::MainWindowModel& LinkWindow() override { return model; }

    std::vector<Posted> Posts();
    bool WaitPost(const Posted& p, int ms = 15000);
    std::vector<Received> Messages(uint16_t code);
    bool WaitMessage(uint16_t code, int ms = 15000);
    std::vector<Frame> Frames();
    bool WaitFrames(const std::function<bool(const std::vector<Frame>&)>& done, int ms = 15000);
    void Forget();

    // The modem follow-up to an accepted login (the main data request in its modem form) is queued
    // with this camera mask.
    uint32_t modemCameras = 1;

    oku::KeyStore store;
    oku::client::ClientProgramData data;
    oku::client::MainWindowModel model;

private:
    void AddFrame(const std::vector<uint8_t>& p, int slot);

    std::mutex m_Lock;
    std::vector<Posted> m_Posts;
    std::vector<Received> m_Messages;
    std::vector<Frame> m_Frames;
    std::map<int, Frame> m_Pending;  // by slot * 16 + camera
};

}  // namespace linktest
