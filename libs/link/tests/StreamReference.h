// The plain reading of a link byte stream that the fuzz targets check the reassembly against:
// length, payload, length, payload... until a length exceeds the limit or the bytes run out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/link/LinkMessage.h"

namespace linkfuzz {

struct Outcome {
    std::vector<std::vector<uint8_t>> messages;
    bool tooLarge = false;
};

inline Outcome Reference(const uint8_t* data, size_t size, uint32_t max) {
    Outcome o;
    size_t at = 0;
    while (size - at >= 4) {
        uint32_t n = oku::link::GetU32(data + at);
        if (n > max) {
            o.tooLarge = true;
            break;
        }
        if (size - at - 4 < n) break;
        o.messages.emplace_back(data + at + 4, data + at + 4 + n);
        at += 4 + n;
    }
    return o;
}

}  // namespace linkfuzz
