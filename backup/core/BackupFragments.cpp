#include "backup/core/BackupFragments.h"

#include <algorithm>
#include <cstring>

#include "libs/link/LinkMessage.h"
#include "platform/Bytes.h"

namespace oku::backup {

namespace {

constexpr size_t kHead = oku::link::kRequestHeadSize;
constexpr size_t kFirstCapacity = 102400;
constexpr size_t kSecondCapacity = 153600;

size_t TrailerSize(uint8_t kind) {
    return kind == kKindFragment2 ? 2 : 3;
}

}  // namespace

size_t BackupFragmentAssembler::GrowTo(size_t capacity, size_t needed, size_t limit) {
    if (needed <= capacity) return capacity;
    size_t to = kFirstCapacity;
    if (needed > kFirstCapacity) to = kSecondCapacity;
    // Doubling, so that a response of many small fragments is not copied once per fragment.
    if (needed > kSecondCapacity) to = std::max(needed, capacity * 2);
    return std::min(to, std::max(limit, needed));
}

bool BackupFragmentAssembler::Grow(size_t needed) {
    if (needed > limit_) return false;
    const size_t to = GrowTo(buffer_.size(), needed, limit_);
    if (to != buffer_.size()) {
        std::vector<uint8_t> bigger(to);
        if (assembled_) std::memcpy(bigger.data(), buffer_.data(), assembled_);
        buffer_.swap(bigger);
    }
    return true;
}

void BackupFragmentAssembler::Prepare() {
    assembled_ = 0;
    Grow(kFirstCapacity);
}

void BackupFragmentAssembler::Reset() {
    assembled_ = 0;
    mode_ = 0;
}

BackupFragmentAssembler::Step BackupFragmentAssembler::Add(std::span<const uint8_t> payload,
                                                           std::span<const uint8_t>& response) {
    if (payload.empty()) {
        response = payload;
        return mode_ >= kKindFragment2 ? Step::kRefused : Step::kWhole;
    }
    if (mode_ == 0) mode_ = payload[0];
    if (mode_ < kKindFragment2) {
        response = payload;
        return Step::kWhole;
    }
    // A fragment: its own kind says how long its trailer is; another kind takes the link's.
    const uint8_t kind = payload[0] == kKindFragment2 || payload[0] == kKindFragment3 ? payload[0] : mode_;
    const size_t trailer = TrailerSize(kind);
    // Every fragment carries a head; the first keeps it.
    if (payload.size() < kHead + trailer) {
        assembled_ = 0;
        return Step::kRefused;
    }
    const uint8_t* t = payload.data() + payload.size() - trailer;
    const bool last = kind == kKindFragment2 ? t[0] != 0 : oku::bytes::loadLe16(t) != 0;
    const size_t skip = assembled_ == 0 ? 0 : kHead;
    const size_t data = payload.size() - trailer - skip;
    if (!Grow(assembled_ + data)) {
        assembled_ = 0;
        return Step::kRefused;
    }
    if (data) std::memcpy(buffer_.data() + assembled_, payload.data() + skip, data);
    assembled_ += data;
    if (!last) return Step::kWaiting;
    response = {buffer_.data(), assembled_};
    assembled_ = 0;
    return Step::kWhole;
}

std::vector<std::vector<uint8_t>> FragmentResponse(std::span<const uint8_t> payload, uint8_t kind,
                                                   size_t piece) {
    std::vector<std::vector<uint8_t>> out;
    if (payload.size() < kHead || piece == 0) return out;
    const size_t trailer = TrailerSize(kind);
    const uint8_t head[kHead] = {kind, payload[1], payload[2]};
    std::span<const uint8_t> rest = payload.subspan(kHead);
    do {
        const size_t n = std::min(piece, rest.size());
        std::vector<uint8_t> p(head, head + kHead);
        p.insert(p.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
        rest = rest.subspan(n);
        const bool last = rest.empty();
        std::vector<uint8_t> t(trailer, 0);
        if (kind == kKindFragment2)
            t[0] = last ? 1 : 0;
        else
            oku::bytes::storeLe16(t.data(), last ? 1 : 0);
        p.insert(p.end(), t.begin(), t.end());
        out.push_back(oku::link::MakeLinkMessage(p));
    } while (!rest.empty());
    return out;
}

}  // namespace oku::backup
