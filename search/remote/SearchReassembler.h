// Joins the fragments of one remote search response that arrive as separate link messages on one
// connection. Every fragment is a message of its own: the 3-byte head (kind, code), its piece, and a
// trailer whose first byte (kind 4, 2-byte trailer) or first u16 (any other kind, 3-byte trailer) is
// 0 while more fragments follow. The first fragment keeps its head; later ones lose it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "search/remote/RemoteSearchProtocol.h"

namespace oku::search {

class SearchReassembler {
public:
    enum class Result {
        kComplete,   // Response() holds a whole response
        kMore,       // a fragment that is not the last was kept
        kMalformed,  // a fragment shorter than its head and trailer, or no memory for it
        kTooLarge,   // the joined response would pass the limit
    };

    explicit SearchReassembler(uint32_t maxResponse = kMaxResponse) : m_Max(maxResponse) {}

    Result Add(std::span<const uint8_t> message);
    // The response completed by the last Add; valid until the next Add or Reset.
    std::span<const uint8_t> Response() const { return {m_Buffer.get(), m_Complete}; }
    // Forgets a response in progress (the buffer stays).
    void Reset();

    size_t Held() const { return m_Held; }
    size_t Capacity() const { return m_Capacity; }

private:
    // Room for `need` bytes with the first `keep` kept; never shrinks.
    bool Grow(size_t need, size_t keep);

    std::unique_ptr<uint8_t[]> m_Buffer;
    size_t m_Capacity = 0;
    size_t m_Held = 0;      // bytes of the response in progress
    size_t m_Complete = 0;  // bytes of the last complete response
    uint32_t m_Max;
};

}  // namespace oku::search
