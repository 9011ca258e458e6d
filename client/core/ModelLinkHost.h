// The recorder links' host in the client program: messages go to the receive dispatcher, posts to the
// main window's thread through the function the window gives, and the state is the window's model.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "client/core/LinkHost.h"

namespace oku::client {

class MainWindowModel;
class ReceiveDispatcher;

class ModelLinkHost final : public LinkHost {
public:
    // Queues a message for the window's thread; callable from any thread, never waits.
    using Post = std::function<void(uint32_t msg, int64_t wParam, int64_t lParam)>;

    ModelLinkHost(MainWindowModel& model, ReceiveDispatcher& dispatcher, Post post)
        : m_Model(model), m_Dispatcher(dispatcher), m_Post(std::move(post)) {}

    int DispatchPacket(CLiveClient* link, CDialLink* dial, CAnswerLink* answer, unsigned char* data,
                       unsigned long length, int slot, short tag) override;
    void PostToWindow(uint32_t msg, int64_t wParam, int64_t lParam) override { m_Post(msg, wParam, lParam); }
    MainWindowModel& LinkWindow() override { return m_Model; }

private:
    MainWindowModel& m_Model;
    ReceiveDispatcher& m_Dispatcher;
    const Post m_Post;
};

}  // namespace oku::client
