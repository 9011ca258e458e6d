#include "libs/link/LinkReassembler.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "libs/link/LinkMessage.h"

namespace oku::link {

namespace {
// Read chunk when nothing is known of the next message; large frames get their exact remainder.
constexpr size_t kReadChunk = 64 * 1024;
// Memory is claimed as bytes arrive, in steps of at most this much, not when a prefix announces it.
constexpr size_t kGrowStep = 1 << 20;
}  // namespace

bool LinkReassembler::Ensure(size_t room) {
    if (m_Begin == m_End) m_Begin = m_End = 0;
    const size_t held = m_End - m_Begin;
    if (m_Buf.size() > kKeepCapacity && held + room <= kKeepCapacity) {
        // One large message must not pin its memory for the life of the connection.
        try {
            std::vector<uint8_t> smaller(kKeepCapacity);
            std::memcpy(smaller.data(), m_Buf.data() + m_Begin, held);
            m_Buf.swap(smaller);
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_Begin = 0;
        m_End = held;
        return true;
    }
    if (m_Buf.size() - m_End >= room) return true;
    if (m_Begin > 0) {
        std::memmove(m_Buf.data(), m_Buf.data() + m_Begin, m_End - m_Begin);
        m_End -= m_Begin;
        m_Begin = 0;
        if (m_Buf.size() - m_End >= room) return true;
    }
    try {
        m_Buf.resize(m_End + room);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

bool LinkReassembler::Append(const void* data, size_t size) {
    if (size == 0) return true;
    if (!Ensure(size)) return false;
    std::memcpy(m_Buf.data() + m_End, data, size);
    m_End += size;
    return true;
}

bool LinkReassembler::WithinLimit() const {
    const size_t held = m_End - m_Begin;
    if (held < kLengthSize) return true;
    const uint8_t* at = m_Buf.data() + m_Begin;
    const uint32_t n = oku::bytes::loadLe32(at);
    if (n > m_Max) return false;
    // The code is known once the kind and code bytes are in.
    if (m_Limit && n >= 3 && held >= kLengthSize + 3)
        return n <= m_Limit(at[kLengthSize], oku::bytes::loadLe16(at + kLengthSize + 1));
    return true;
}

uint8_t* LinkReassembler::Reserve(size_t* room) {
    if (m_Broken) return nullptr;
    size_t held = m_End - m_Begin;
    // With a small limit (a first message) nothing larger than one whole message is read ahead.
    size_t want = std::min(kReadChunk, kLengthSize + static_cast<size_t>(m_Max));
    if (held >= kLengthSize) {
        uint32_t n = oku::bytes::loadLe32(m_Buf.data() + m_Begin);
        if (!WithinLimit()) {
            m_Broken = true;
            return nullptr;
        }
        size_t missing = kLengthSize + static_cast<size_t>(n) - held;
        if (missing > kReadChunk) want = missing < kGrowStep ? missing : kGrowStep;
    }
    if (!Ensure(want)) return nullptr;
    *room = m_Buf.size() - m_End;
    return m_Buf.data() + m_End;
}

void LinkReassembler::Commit(size_t count) {
    if (count > m_Buf.size() - m_End) count = m_Buf.size() - m_End;
    m_End += count;
}

LinkReassembler::Result LinkReassembler::Next(const uint8_t** payload, uint32_t* length) {
    if (m_Broken) return Result::TooLarge;
    size_t held = m_End - m_Begin;
    if (held < kLengthSize) return Result::NeedMore;
    uint32_t n = oku::bytes::loadLe32(m_Buf.data() + m_Begin);
    if (!WithinLimit()) {
        m_Broken = true;
        return Result::TooLarge;
    }
    if (held - kLengthSize < n) return Result::NeedMore;
    *payload = m_Buf.data() + m_Begin + kLengthSize;
    *length = n;
    m_Begin += kLengthSize + n;
    return Result::Message;
}

void LinkReassembler::Clear() {
    m_Begin = m_End = 0;
    m_Broken = false;
}

}  // namespace oku::link
