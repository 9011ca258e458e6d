// A main window without widgets for the receive dispatcher's tests and fuzz target: the model, an
// owner that records what the dispatcher hands on, the decoding pipeline without workers (frames are
// decoded when the test says), link objects that are never started, and builders of recorder messages.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "client/core/CAnswerLink.h"
#include "client/core/CDialLink.h"
#include "client/core/CLiveClient.h"
#include "client/core/LivePipeline.h"
#include "client/core/MainWindowModel.h"
#include "client/core/ReceiveDispatcher.h"
#include "libs/link/LinkMessage.h"
#include "platform/KeyStore.h"
#include "platform/testing/TempRoot.h"

namespace dispatchtest {

// Every pane shows its camera.
inline const std::array<uint8_t, oku::client::kCameras> kAllPanes = [] {
    std::array<uint8_t, oku::client::kCameras> all{};
    all.fill(1);
    return all;
}();

struct Event {
    enum Kind { kPost, kWarn, kLogin, kRefresh, kView, kRelays, kSpeed, kCallback, kSoundCamera, kSound } kind;
    int64_t a = 0, b = 0, c = 0;
    bool operator==(const Event&) const = default;
};

class Owner : public oku::client::DispatchOwner, public oku::client::LinkHost {
public:
    explicit Owner(oku::client::MainWindowModel& w) : window(w) {}
    void PostToWindow(uint32_t msg, int64_t w, int64_t l) override { Add({Event::kPost, msg, w, l}); }
    void WarnLater(int id) override { Add({Event::kWarn, id}); }
    void LoginAccepted(int slot) override { Add({Event::kLogin, slot}); }
    void ConfigRefreshed(int slot) override { Add({Event::kRefresh, slot}); }
    void ViewChanged() override { Add({Event::kView}); }
    void RelaysChanged(int slot) override { Add({Event::kRelays, slot}); }
    void SpeedFollowed(int slot, uint8_t speed) override { Add({Event::kSpeed, slot, speed}); }
    void CallbackRequested(int slot, uint8_t camera) override { Add({Event::kCallback, slot, camera}); }
    void SoundCameraChanged() override { Add({Event::kSoundCamera}); }
    void SoundBlock(std::span<const uint8_t> block) override { Add({Event::kSound, int64_t(block.size()), block[0]}); }
    // LinkHost: the links are never started, nothing reaches these.
    int DispatchPacket(CLiveClient*, CDialLink*, CAnswerLink*, unsigned char*, unsigned long, int, short) override {
        return 1;
    }
    oku::client::MainWindowModel& LinkWindow() override { return window; }

    size_t Count(Event::Kind k) const {
        size_t n = 0;
        for (const Event& e : events)
            if (e.kind == k) ++n;
        return n;
    }
    bool Has(const Event& e) const {
        for (const Event& x : events)
            if (x == e) return true;
        return false;
    }

    std::vector<Event> events;
    bool keep = true;  // the fuzz target keeps nothing

private:
    void Add(const Event& e) {
        if (keep) events.push_back(e);
    }
    oku::client::MainWindowModel& window;
};

// The model with slot 0 a TCP slot (current), slot 1 a modem slot and slot 2 a multi-connection slot,
// each connected, their recorders with `cameras` cameras in use.
struct Rig {
    explicit Rig(int cameras = 16, int workers = 0);
    ~Rig();
    int Dispatch(int slot, std::span<const uint8_t> payload, short tag = -1, int via = 0);

    oku::testing::TempRoot root;
    std::unique_ptr<oku::client::ClientProgramData> data;
    std::unique_ptr<oku::client::MainWindowModel> model;
    std::unique_ptr<Owner> owner;
    std::unique_ptr<oku::client::LivePipeline> pipeline;
    std::unique_ptr<oku::client::ReceiveDispatcher> dispatcher;
    std::unique_ptr<CLiveClient> live;
    std::unique_ptr<CDialLink> dial;
    std::unique_ptr<CAnswerLink> answer;
};

// A recorder message as the link hands it over (no length prefix): form, code, body.
std::vector<uint8_t> Message(uint8_t form, uint16_t code, std::span<const uint8_t> body = {});
// A whole live frame.
std::vector<uint8_t> FrameMessage(uint8_t codec, uint8_t camera, uint8_t sizeClass, int width, int height,
                                  std::span<const uint8_t> data);
// A live frame in form-1 pieces of at most `piece` data bytes, each ending in its last-piece flag.
std::vector<std::vector<uint8_t>> FramePieces(uint8_t camera, int width, int height, std::span<const uint8_t> data,
                                              size_t piece);
// A login reply with result, user, model, camera mask and the configuration of the rig's recorder.
std::vector<uint8_t> LoginReplyMessage(uint16_t result, uint32_t mask, const oku::RecorderConfig& config,
                                       uint32_t user = 0, uint32_t model = 0x10001100);
// An MJPEG payload of a test picture of that size (the codec's encoder).
std::vector<uint8_t> MjpegPayload(int width, int height, int shade = 0);

}  // namespace dispatchtest
