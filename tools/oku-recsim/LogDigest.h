// The digest the test recorder's log gives for a block of bytes (FNV-1a, 64 bits, 16 hex digits), so
// the log names what arrived without its bytes and a test can compute the same.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace oku::recsim {

inline std::string LogDigest(std::span<const uint8_t> bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    char out[20];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

}  // namespace oku::recsim
