// The turn-taking of a modem session, for the programs' modem classes: the recorder speaks first and
// every message it sends is answered by exactly one message, the oldest waiting request or, with none
// waiting, the idle message. Requests are queued, never written directly, so the alternation holds.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "libs/link/Packet.h"

class CTapi;

namespace oku::link {

class ModemRequestQueue {
public:
    // A copy of a whole LinkMessage joins the queue (newest first, oldest last).
    void Queue(const void* data, unsigned long length);
    // Drops every waiting request (at connection and disconnection: none outlives its call).
    void Clear();
    size_t Size();

    // For RS232c_Receive: under the queue lock, `handle` deals with the recorder's message; then, when
    // it returned non-zero or `answerAlways` is set, the oldest request goes out on `line` (or the idle
    // message when none waits). A write that fails hangs the call up. Returns what `handle` returned.
    // Requests queued from other threads meanwhile wait for the lock, so they go out no earlier than
    // the answer to the next message; one queued by `handle` itself may be this answer.
    unsigned long Answer(CTapi& line, bool answerAlways, const std::function<unsigned long()>& handle);

    // Held across a message and its answer; recursive, since the handler may queue requests.
    std::recursive_mutex& Lock() { return m_Lock; }

private:
    std::recursive_mutex m_Lock;
    std::deque<std::unique_ptr<CPacket>> m_Queue;  // front newest, back oldest
};

}  // namespace oku::link
