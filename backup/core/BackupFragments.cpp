/*
 * Joins a recorder's fragments into whole responses and, the other way, cuts a response into
 * fragments. Add lets the first payload with a kind byte fix the mode, then passes payloads
 * through or collects them in the joiner. The mode holds until Reset, which every new link
 * therefore needs.
 */
#include "backup/core/BackupFragments.h"

#include <algorithm>
#include <cstring>

#include "libs/link/LinkMessage.h"
#include "platform/Bytes.h"

namespace oku::backup {

namespace {

constexpr size_t kHead = oku::link::kRequestHeadSize;
constexpr size_t kFirstCapacity = 102400;

size_t TrailerSize(uint8_t kind) {
    return kind == kKindFragment2 ? 2 : 3;
}

}  // namespace

void BackupFragmentAssembler::Prepare() {
    joiner_.Reserve(kFirstCapacity);
}

void BackupFragmentAssembler::Reset() {
    joiner_.Reset();
    mode_ = 0;
}

BackupFragmentAssembler::Step BackupFragmentAssembler::Add(std::span<const uint8_t> payload,
                                                           std::span<const uint8_t>& response) {
    // An empty payload has no kind byte and leaves the mode as it is. It counts as whole while the
    // mode is still open.
    if (payload.empty()) {
        response = payload;
        return mode_ >= kKindFragment2 ? Step::kRefused : Step::kWhole;
    }
    // A first byte of 0 leaves the mode open, so the next payload decides.
    if (mode_ == 0) mode_ = payload[0];
    if (mode_ < kKindFragment2) {
        response = payload;
        return Step::kWhole;
    }
    // A fragment: its own kind says how long its trailer is; another kind takes the link's.
    const uint8_t kind = payload[0] == kKindFragment2 || payload[0] == kKindFragment3 ? payload[0] : mode_;
    switch (joiner_.Add(payload, kind)) {
        case oku::link::FragmentJoiner::Step::kWaiting:
            return Step::kWaiting;
        case oku::link::FragmentJoiner::Step::kWhole:
            response = joiner_.Whole();
            return Step::kWhole;
        default:
            return Step::kRefused;
    }
}

std::vector<std::vector<uint8_t>> FragmentResponse(std::span<const uint8_t> payload, uint8_t kind,
                                                   size_t piece) {
    std::vector<std::vector<uint8_t>> out;
    // A piece of 0 would never use up the data and the loop would not end.
    if (payload.size() < kHead || piece == 0) return out;
    const size_t trailer = TrailerSize(kind);
    const uint8_t head[kHead] = {kind, payload[1], payload[2]};
    std::span<const uint8_t> rest = payload.subspan(kHead);
    // The body runs at least once, so a response of only a head still gives one fragment, flagged
    // as last. With 10 data bytes and a piece of 4 the fragments carry 4, 4 and 2 bytes, and the
    // third has the flag.
    do {
        const size_t n = std::min(piece, rest.size());
        std::vector<uint8_t> p(head, head + kHead);
        p.insert(p.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
        rest = rest.subspan(n);
        const bool last = rest.empty();
        // Zeroed first, so the third byte of the longer trailer stays 0: the last one reads 1, 0,
        // 0.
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
