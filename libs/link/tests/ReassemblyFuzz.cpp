// Feeds a byte stream to the link reassembler in pieces whose sizes come from the input itself and
// checks that it yields exactly what one straight pass over the whole stream finds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "StreamReference.h"
#include "libs/link/LinkMessage.h"
#include "libs/link/LinkReassembler.h"

using oku::link::LinkReassembler;

namespace {

constexpr uint32_t kMax = 4096;

using linkfuzz::Outcome;

Outcome Reference(const uint8_t* data, size_t size) {
    return linkfuzz::Reference(data, size, kMax);
}

void Drain(LinkReassembler& r, Outcome& o) {
    const uint8_t* p = nullptr;
    uint32_t len = 0;
    for (;;) {
        auto res = r.Next(&p, &len);
        if (res == LinkReassembler::Result::Message) {
            if (len > kMax) std::abort();
            o.messages.emplace_back(p, p + len);
            continue;
        }
        if (res == LinkReassembler::Result::TooLarge) o.tooLarge = true;
        return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the piece sizes and whether to read straight into the reassembler.
    const uint8_t shape = data[0];
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;
    const size_t step = 1 + (shape & 0x3F);
    const bool direct = (shape & 0x40) != 0;

    LinkReassembler r(kMax);
    Outcome got;
    for (size_t at = 0; at < length && !got.tooLarge;) {
        size_t n = step + (at % 3);
        if (n > length - at) n = length - at;
        if (direct) {
            size_t room = 0;
            uint8_t* dst = r.Reserve(&room);
            if (!dst) {
                Drain(r, got);
                if (!got.tooLarge) std::abort();  // room is refused only for a broken stream
                break;
            }
            if (n > room) n = room;
            std::memcpy(dst, stream + at, n);
            r.Commit(n);
        } else if (!r.Append(stream + at, n)) {
            std::abort();
        }
        at += n;
        Drain(r, got);
    }

    Outcome want = Reference(stream, length);
    if (got.messages != want.messages || got.tooLarge != want.tooLarge) std::abort();
    return 0;
}
