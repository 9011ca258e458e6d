// Joins a response that a recorder sends as fragments, each a link message of its own: a 3-byte head
// (kind, u16 code), a piece, and a trailer. A fragment of kind 4 has a 2-byte trailer whose first byte
// is the last-fragment flag; any other kind a 3-byte trailer led by a u16 flag. A flag of 0 means more
// follow. The first fragment keeps its head, later ones lose it. The buffer grows by doubling, so a
// response of many small fragments costs linear time; a response is bounded in bytes and in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace oku::link {

class FragmentJoiner {
public:
    enum class Step {
        kWhole,     // Whole() holds a complete response
        kWaiting,   // a fragment that is not the last was kept
        kShort,     // a fragment shorter than its head and trailer; what was held is dropped
        kTooLarge,  // the response would pass the byte or piece limit (or memory ran out); dropped
    };

    static constexpr size_t kDefaultMaxPieces = 32768;

    explicit FragmentJoiner(size_t maxBytes, size_t maxPieces = kDefaultMaxPieces)
        : maxBytes_(maxBytes), maxPieces_(maxPieces) {}

    // One fragment; `kind` decides its trailer (the fragment's own kind byte, or the link's mode).
    Step Add(std::span<const uint8_t> fragment, uint8_t kind);
    // The response completed by the last Add; valid until the next Add, Reserve or Reset.
    std::span<const uint8_t> Whole() const { return {buffer_.get(), complete_}; }
    // Forgets a response in progress; the buffer stays.
    void Reset();
    // Room for `bytes` before the first fragment arrives (nothing held is kept).
    bool Reserve(size_t bytes);

    size_t Held() const { return held_; }
    size_t Pieces() const { return pieces_; }
    size_t Capacity() const { return capacity_; }

    // The capacity to grow to: 102,400 bytes when that is enough, else 153,600, else twice the old
    // capacity or what is needed, whichever is more (never above the limit unless that is needed).
    static size_t GrowTo(size_t capacity, size_t needed, size_t limit);

private:
    bool Grow(size_t needed);
    void Drop();

    std::unique_ptr<uint8_t[]> buffer_;
    size_t capacity_ = 0;
    size_t held_ = 0;      // bytes of the response in progress
    size_t pieces_ = 0;    // its fragments so far
    size_t complete_ = 0;  // bytes of the last complete response
    size_t maxBytes_;
    size_t maxPieces_;
};

}  // namespace oku::link
