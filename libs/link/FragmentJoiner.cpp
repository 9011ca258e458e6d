/*
 * Rebuilds a recorder's response from its fragments in one growing buffer. Add checks a fragment,
 * strips its trailer and any repeated head, appends the rest and reports whether more must follow;
 * after the last one Whole gives the result. A fragment that is too short or would pass a limit
 * discards the response in progress.
 */
#include "libs/link/FragmentJoiner.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/Bytes.h"

namespace oku::link {

namespace {
constexpr size_t kHead = 3;
constexpr uint8_t kKindShortTrailer = 4;
constexpr size_t kFirstCapacity = 102400;
constexpr size_t kSecondCapacity = 153600;
}  // namespace

size_t FragmentJoiner::GrowTo(size_t capacity, size_t needed, size_t limit) {
    if (needed <= capacity) return capacity;
    size_t to = kFirstCapacity;
    if (needed > kFirstCapacity) to = kSecondCapacity;
    // With a capacity of 153,600 and 160,000 needed this gives 307,200; a limit of 200,000 then
    // cuts it to 200,000.
    if (needed > kSecondCapacity) to = std::max(needed, capacity * 2);
    return std::min(to, std::max(limit, needed));
}

bool FragmentJoiner::Grow(size_t needed) {
    const size_t to = GrowTo(capacity_, needed, maxBytes_);
    if (to == capacity_) return true;
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[to]);
    if (!bigger) return false;
    if (held_) std::memcpy(bigger.get(), buffer_.get(), held_);
    buffer_ = std::move(bigger);
    capacity_ = to;
    return true;
}

void FragmentJoiner::Drop() {
    held_ = 0;
    pieces_ = 0;
}

void FragmentJoiner::Reset() {
    Drop();
    complete_ = 0;
}

bool FragmentJoiner::Reserve(size_t bytes) {
    Reset();
    return Grow(std::min(bytes, maxBytes_));
}

FragmentJoiner::Step FragmentJoiner::Add(std::span<const uint8_t> fragment, uint8_t kind) {
    complete_ = 0;
    const size_t trailer = kind == kKindShortTrailer ? 2 : 3;
    if (fragment.size() < kHead + trailer) {
        Drop();
        return Step::kShort;
    }
    const uint8_t* t = fragment.data() + fragment.size() - trailer;
    const bool last = trailer == 2 ? t[0] != 0 : oku::bytes::loadLe16(t) != 0;
    // Held bytes mark a later fragment, as the first leaves at least its head. With kind 4, two
    // 10-byte fragments add 8 and then 5 bytes.
    const size_t skip = held_ ? kHead : 0;
    const size_t piece = fragment.size() - trailer - skip;
    if (held_ + piece > maxBytes_ || pieces_ + 1 > maxPieces_ || !Grow(held_ + piece)) {
        Drop();
        return Step::kTooLarge;
    }
    if (piece) std::memcpy(buffer_.get() + held_, fragment.data() + skip, piece);
    held_ += piece;
    ++pieces_;
    if (!last) return Step::kWaiting;
    complete_ = held_;
    // Drop resets counters and leaves the buffer, so Whole can still read the bytes.
    Drop();
    return Step::kWhole;
}

}  // namespace oku::link
