// Responses a recorder sends in fragments. The first response of a link fixes its fragment mode: kinds
// below 4 are whole responses; with kind 4 or 5 every payload is a fragment that ends in a trailer (2
// bytes for kind 4 with the last-fragment flag in its first byte, 3 bytes for kind 5 with a u16 flag
// first). The first fragment of a response keeps its 3-byte head, later ones lose it; the response is
// the first head followed by every fragment's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "backup/core/RemoteBackupMessages.h"
#include "libs/link/FragmentJoiner.h"

namespace oku::backup {

class BackupFragmentAssembler {
public:
    enum class Step {
        kWhole,    // `response` is a whole response
        kWaiting,  // a fragment was kept; more must come
        kRefused,  // a fragment shorter than its trailer (and head), or a response beyond the limits
    };

    explicit BackupFragmentAssembler(size_t limit = kMaxResponseBytes) : joiner_(limit) {}

    // A payload as it arrived. On kWhole `response` views either the payload or the assembled
    // response, valid until the next call. A refused fragment drops what was assembled.
    Step Add(std::span<const uint8_t> payload, std::span<const uint8_t>& response);
    // A new link: nothing assembled, the mode open again. The buffer is kept.
    void Reset();
    // Room for a link's responses before the first arrives (102,400 bytes, nothing kept).
    void Prepare();

    uint8_t Mode() const { return mode_; }
    size_t Capacity() const { return joiner_.Capacity(); }
    size_t Assembled() const { return joiner_.Held(); }

private:
    oku::link::FragmentJoiner joiner_;
    uint8_t mode_ = 0;
};

// A response cut into fragments of kind 4 or 5 with at most `piece` data bytes each (the first
// fragment keeps the head). Whole link messages.
std::vector<std::vector<uint8_t>> FragmentResponse(std::span<const uint8_t> payload, uint8_t kind,
                                                   size_t piece);

}  // namespace oku::backup
