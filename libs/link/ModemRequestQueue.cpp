#include "libs/link/ModemRequestQueue.h"

#include "libs/link/LinkMessage.h"
#include "libs/link/Tapi.h"

namespace oku::link {

void ModemRequestQueue::Queue(const void* data, unsigned long length) {
    auto p = std::make_unique<CPacket>(static_cast<const unsigned char*>(data), length, 0, 0);
    std::lock_guard<std::recursive_mutex> g(m_Lock);
    m_Queue.push_front(std::move(p));
}

void ModemRequestQueue::Clear() {
    std::lock_guard<std::recursive_mutex> g(m_Lock);
    m_Queue.clear();
}

size_t ModemRequestQueue::Size() {
    std::lock_guard<std::recursive_mutex> g(m_Lock);
    return m_Queue.size();
}

unsigned long ModemRequestQueue::Answer(CTapi& line, bool answerAlways,
                                        const std::function<unsigned long()>& handle) {
    std::unique_lock<std::recursive_mutex> g(m_Lock);
    const unsigned long result = handle ? handle() : 1;
    if (!result && !answerAlways) return result;
    int sent = 0;
    if (!m_Queue.empty()) {
        std::unique_ptr<CPacket> oldest = std::move(m_Queue.back());
        m_Queue.pop_back();
        sent = line.RS232c_Send(oldest->m_Data, oldest->m_Size);
    } else {
        static const auto kIdle = ModemIdleMessage();
        sent = line.RS232c_Send(kIdle.data(), kIdle.size());
    }
    g.unlock();
    if (!sent) line.HangUp();
    return result;
}

}  // namespace oku::link
