// The turn-taking of a modem session, for the programs' modem classes: the recorder speaks first and
// every message it sends is answered by exactly one message, the oldest waiting request or, with none
// waiting, the idle message. Requests are queued, never written directly, so the alternation holds.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include "libs/link/Packet.h"
#include "platform/ThreadSafety.h"

class CTapi;

namespace oku::link {

class ModemRequestQueue {
public:
    // A copy of a whole LinkMessage joins the queue (newest first, oldest last).
    void Queue(const void* data, unsigned long length) OKU_EXCLUDES(m_Lock);
    // Drops every waiting request (at connection and disconnection: none outlives its call).
    void Clear() OKU_EXCLUDES(m_Lock);
    size_t Size() OKU_EXCLUDES(m_Lock);

    // For RS232c_Receive: under the queue lock, `handle` deals with the recorder's message and the
    // answer is taken from the queue (the oldest request, or the idle message when none waits); then,
    // when `handle` returned non-zero or `answerAlways` is set, it goes out on `line` with the lock
    // released, so that a stalled line holds up nobody who queues. A write that fails hangs the call
    // up. Returns what `handle` returned. Requests queued meanwhile go out no earlier than the answer
    // to the next message; one queued by `handle` itself may be this answer.
    unsigned long Answer(CTapi& line, bool answerAlways, const std::function<unsigned long()>& handle)
        OKU_EXCLUDES(m_Lock);

private:
    RecursiveMutex m_Lock;  // recursive: the handler may queue requests
    std::deque<std::unique_ptr<CPacket>> m_Queue OKU_GUARDED_BY(m_Lock);  // front newest, back oldest
};

}  // namespace oku::link
