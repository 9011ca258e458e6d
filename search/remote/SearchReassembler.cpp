/*
 * Fragments of one response collect in a single buffer until one whose trailer flag is non-zero
 * ends it. Add measures each piece, checks the joined size against the limit, has Grow make room
 * and only then copies. m_Held counts the bytes of the response in progress and m_Complete those
 * that Response exposes; each Add clears m_Complete first. A failed Add also drops what was held,
 * so the next message is taken as a first fragment.
 */
#include "search/remote/SearchReassembler.h"

#include <cstring>
#include <new>

#include "platform/Bytes.h"

namespace oku::search {

namespace {

constexpr size_t kFirstCapacity = 102400;
constexpr size_t kSecondCapacity = 153600;

}  // namespace

bool SearchReassembler::Grow(size_t need, size_t keep) {
    if (m_Capacity >= need) return true;
    // A need of 100 bytes allocates 102400, 102401 allocates 153600, and anything above 153600
    // gets exactly its size.
    const size_t capacity = need <= kFirstCapacity    ? kFirstCapacity
                            : need <= kSecondCapacity ? kSecondCapacity
                                                      : need;
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[capacity]);
    if (!bigger) return false;
    if (keep) std::memcpy(bigger.get(), m_Buffer.get(), keep);
    m_Buffer = std::move(bigger);
    m_Capacity = capacity;
    return true;
}

void SearchReassembler::Reset() {
    m_Held = 0;
    m_Complete = 0;
}

SearchReassembler::Result SearchReassembler::Add(std::span<const uint8_t> message) {
    m_Complete = 0;
    if (message.empty()) {
        Reset();
        return Result::kMalformed;
    }
    const size_t trailer = message[0] == kKindFragment ? 2 : 3;
    // Later fragments lose their head as well.
    const size_t skip = m_Held ? kHead : 0;
    if (message.size() < kHead + trailer) {
        Reset();
        return Result::kMalformed;
    }
    const size_t piece = message.size() - trailer - skip;
    const bool last = trailer == 2 ? message[message.size() - 2] != 0
                                   : oku::bytes::loadLe16(message.data() + message.size() - 3) != 0;
    if (m_Held + piece > m_Max) {
        Reset();
        return Result::kTooLarge;
    }
    if (!Grow(m_Held + piece, m_Held)) {
        Reset();
        return Result::kMalformed;
    }
    if (piece) std::memcpy(m_Buffer.get() + m_Held, message.data() + skip, piece);
    if (!last) {
        m_Held += piece;
        return Result::kMore;
    }
    m_Complete = m_Held + piece;
    m_Held = 0;
    return Result::kComplete;
}

}  // namespace oku::search
