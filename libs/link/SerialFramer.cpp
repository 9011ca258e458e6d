#include "libs/link/SerialFramer.h"

#include <cstring>
#include <string_view>

namespace oku::link {

uint8_t* SerialFramer::Reserve(size_t* room) {
    m_Room = nullptr;
    if (m_Ended) return nullptr;
    m_Room = m_Reader.Reserve(room);
    return m_Room;
}

void SerialFramer::Commit(size_t count) {
    if (!m_Room || m_Ended) return;
    uint8_t* const bytes = m_Room;
    m_Room = nullptr;
    if (m_End.empty() || count == 0) {
        m_Reader.Commit(count);
        return;
    }
    const size_t n = m_End.size();
    const std::string_view fresh(reinterpret_cast<const char*>(bytes), count);
    // A text that began in an earlier read: look at the carried tail followed by the new bytes' head.
    std::string seam = m_Tail;
    seam.append(fresh.substr(0, n - 1));
    size_t at = seam.find(m_End);
    if (at != std::string::npos) {
        // Whatever of the text was carried is already in the reader, and harmless there.
        size_t keep = at > m_Tail.size() ? at - m_Tail.size() : 0;
        m_Reader.Commit(keep);
        m_Ended = true;
        return;
    }
    at = fresh.find(m_End);
    if (at != std::string_view::npos) {
        m_Reader.Commit(at);
        m_Ended = true;
        return;
    }
    m_Reader.Commit(count);
    if (count >= n - 1) {
        m_Tail.assign(fresh.substr(count - (n - 1)));
    } else {
        m_Tail.append(fresh);
        if (m_Tail.size() > n - 1) m_Tail.erase(0, m_Tail.size() - (n - 1));
    }
}

SerialFramer::Result SerialFramer::Next(const uint8_t** payload, uint32_t* length) {
    switch (m_Reader.Next(payload, length)) {
        case LinkReassembler::Result::Message:
            return Result::Message;
        case LinkReassembler::Result::TooLarge:
            return Result::TooLarge;
        case LinkReassembler::Result::NeedMore:
            break;
    }
    return m_Ended ? Result::EndText : Result::NeedMore;
}

void SerialFramer::Clear() {
    m_Reader.Clear();
    m_Tail.clear();
    m_Room = nullptr;
    m_Ended = false;
}

}  // namespace oku::link
