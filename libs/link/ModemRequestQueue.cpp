/*
 * Holds the requests of a modem session and sends one of them, or the idle message, in reply to a
 * recorder message. Requests enter at the front and leave at the back, so they go out in the order
 * they were queued. One recursive lock covers the queue and the handler, and is released before
 * the write.
 */
#include "libs/link/ModemRequestQueue.h"

#include "libs/link/LinkMessage.h"
#include "libs/link/Tapi.h"
#include "platform/Log.h"

namespace oku::link {

void ModemRequestQueue::Queue(const void* data, unsigned long length) {
    auto p = std::make_unique<CPacket>(static_cast<const unsigned char*>(data), length, 0, 0);
    RecursiveLock g(m_Lock);
    m_Queue.push_front(std::move(p));
}

void ModemRequestQueue::Clear() {
    RecursiveLock g(m_Lock);
    m_Queue.clear();
}

size_t ModemRequestQueue::Size() {
    RecursiveLock g(m_Lock);
    return m_Queue.size();
}

unsigned long ModemRequestQueue::Answer(CTapi& line, bool answerAlways,
                                        const std::function<unsigned long()>& handle) {
    RecursiveLock g(m_Lock);
    const unsigned long result = handle ? handle() : 1;
    // Leaving before the pop keeps the oldest request waiting for the next message that does get
    // an answer.
    if (!result && !answerAlways) return result;
    std::unique_ptr<CPacket> oldest;
    if (!m_Queue.empty()) {
        oldest = std::move(m_Queue.back());
        m_Queue.pop_back();
    }
    g.unlock();
    static const auto kIdle = ModemIdleMessage();
    const int sent = oldest ? line.RS232c_Send(oldest->m_Data, oldest->m_Size)
                            : line.RS232c_Send(kIdle.data(), kIdle.size());
    if (!sent) {
        OKU_LOG_WARN("modem", "the answer to a recorder message could not be sent; hanging up");
        line.HangUp();
    }
    return result;
}

}  // namespace oku::link
