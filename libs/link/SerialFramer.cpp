#include "libs/link/SerialFramer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "libs/link/LinkMessage.h"

namespace oku::link {

uint8_t* SerialFramer::Reserve(size_t* room) {
    m_Room = nullptr;
    if (m_Ended) return nullptr;
    size_t got = 0;
    uint8_t* r = m_Reader.Reserve(&got);
    if (!r) return nullptr;
    // Bytes are held only at a boundary, where the reader offers a whole read chunk.
    if (got <= m_Held.size()) return nullptr;
    // The held bytes go back in front of what is read next, so the reader sees one run of bytes.
    std::memcpy(r, m_Held.data(), m_Held.size());
    m_Room = r;
    *room = got - m_Held.size();
    return r + m_Held.size();
}

void SerialFramer::Track(const uint8_t* p, size_t n) {
    while (n > 0) {
        if (m_Seen < kLengthSize) {
            m_Length[m_Seen++] = *p++;
            --n;
            if (m_Seen == kLengthSize) m_Size = kLengthSize + static_cast<uint64_t>(GetU32(m_Length));
        } else {
            const uint64_t take = std::min<uint64_t>(n, m_Size - m_Seen);
            m_Seen += take;
            p += take;
            n -= take;
        }
        if (m_Seen >= kLengthSize && m_Seen == m_Size) m_Seen = m_Size = 0;
    }
}

void SerialFramer::Pass(const uint8_t* p, size_t n) {
    // The bytes are in the reader's room already, where Reserve put them.
    if (n == 0) return;
    m_Reader.Commit(n);
    Track(p, n);
    if (m_End.empty()) return;
    const size_t keep = m_End.size() - 1;
    m_Tail.append(reinterpret_cast<const char*>(p), n);
    if (m_Tail.size() > keep) m_Tail.erase(0, m_Tail.size() - keep);
}

void SerialFramer::Commit(size_t count) {
    if (!m_Room || m_Ended) return;
    uint8_t* const bytes = m_Room;
    m_Room = nullptr;
    const size_t total = m_Held.size() + count;
    m_Held.clear();
    if (m_End.empty()) {
        Pass(bytes, total);
        return;
    }
    const size_t n = m_End.size();
    const std::string_view fresh(reinterpret_cast<const char*>(bytes), total);
    // A text that began in bytes already passed on: the carried tail followed by the new bytes' head.
    std::string seam = m_Tail;
    seam.append(fresh.substr(0, n - 1));
    size_t at = seam.find(m_End);
    if (at != std::string::npos) {
        // Whatever of the text was passed on is in the reader already, and harmless there.
        Pass(bytes, at > m_Tail.size() ? at - m_Tail.size() : 0);
        m_Ended = true;
        return;
    }
    at = fresh.find(m_End);
    if (at != std::string_view::npos) {
        Pass(bytes, at);
        m_Ended = true;
        return;
    }
    // The longest end that may still become the text and starts where a message would: held back.
    const size_t longest = std::min(total, n - 1);
    size_t hold = 0;
    {
        const uint64_t seen = m_Seen, size = m_Size;
        uint8_t length[4];
        std::memcpy(length, m_Length, sizeof length);
        Track(bytes, total - longest);
        for (size_t start = total - longest; start < total; ++start) {
            if (AtBoundary() && fresh.substr(start) == std::string_view(m_End).substr(0, total - start)) {
                hold = total - start;
                break;
            }
            Track(bytes + start, 1);
        }
        m_Seen = seen;
        m_Size = size;
        std::memcpy(m_Length, length, sizeof length);
    }
    Pass(bytes, total - hold);
    m_Held.assign(fresh.substr(total - hold));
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
    m_Held.clear();
    m_Room = nullptr;
    m_Ended = false;
    m_Seen = m_Size = 0;
}

}  // namespace oku::link
