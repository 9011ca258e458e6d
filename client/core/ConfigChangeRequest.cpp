/*
 * Writes and reads the request that carries changed configuration sections. Bit tag - 1 of the
 * mask stands for a section; sections go in rising tag order, each behind its two-byte tag, and
 * the change flags come last. The builder puts a four-byte length in front, which the parser's
 * payload must not include.
 */
#include "client/core/ConfigChangeRequest.h"

#include <cstring>

#include "platform/Bytes.h"

namespace oku {
namespace {
constexpr uint8_t kRequestKind = 1;
constexpr size_t kHeaderSize = 3;  // kind and code, after the length field
constexpr size_t kFlagsPartSize = 2 + kConfigChangeFlagsSize;

void putU16(std::vector<uint8_t>& out, uint16_t v) {
    out.resize(out.size() + 2);
    bytes::storeLe16(out.data() + out.size() - 2, v);
}

uint16_t getU16(std::span<const uint8_t> b, size_t at) {
    return bytes::loadLe16(b.data() + at);
}
}  // namespace

// Counts what follows the length field; with no section set that is the header and the flags part.
uint32_t ConfigChangeRequestLength(unsigned sections) {
    size_t len = kHeaderSize + kFlagsPartSize;
    for (int tag = kTagSystem; tag <= kTagUsers; ++tag)
        if (sections & (1u << (tag - 1))) len += 2 + configSectionSize(tag);
    return static_cast<uint32_t>(len);
}

std::vector<uint8_t> BuildConfigChangeRequest(const RecorderConfig& config, unsigned sections,
                                              const ConfigChangeFlags& flags) {
    uint32_t len = ConfigChangeRequestLength(sections);
    std::vector<uint8_t> out;
    out.reserve(len + 4);
    out.resize(4);
    bytes::storeLe32(out.data(), len);
    out.push_back(kRequestKind);
    putU16(out, kConfigChangeCode);
    for (int tag = kTagSystem; tag <= kTagUsers; ++tag) {
        if (!(sections & (1u << (tag - 1)))) continue;
        putU16(out, static_cast<uint16_t>(tag));
        auto s = config.section(tag);
        out.insert(out.end(), s.begin(), s.end());
    }
    putU16(out, kTagChangeFlags);
    out.insert(out.end(), flags.bytes.begin(), flags.bytes.end());
    return out;
}

int ParseConfigChangeRequest(std::span<const uint8_t> payload, ConfigChange& out) {
    if (payload.size() < kHeaderSize + kFlagsPartSize) return 0;
    if (payload[0] != kRequestKind || getU16(payload, 1) != kConfigChangeCode) return 0;
    unsigned sections = 0;
    int lastTag = 0;
    size_t at = kHeaderSize;
    for (;;) {
        if (payload.size() - at < 2) return 0;
        uint16_t tag = getU16(payload, at);
        at += 2;
        if (tag == kTagChangeFlags) {
            // The flags must fill the rest exactly, so trailing bytes make the request invalid.
            if (payload.size() - at != kConfigChangeFlagsSize) return 0;
            break;
        }
        size_t size = configSectionSize(tag);
        // Rising tags rule out repeats and tag 0, for which the shift below would be negative.
        // They also let the copying pass find the sections by counting tags upwards.
        if (size == 0 || tag <= lastTag || payload.size() - at < size) return 0;
        lastTag = tag;
        sections |= 1u << (tag - 1);
        at += size;
    }
    // Well formed: only now copy, so a bad request changes nothing.
    at = kHeaderSize;
    // Sizes are already checked here. Each step passes over the two tag bytes, and sections that
    // were not sent keep what out.config held.
    for (int tag = kTagSystem; tag <= kTagUsers; ++tag) {
        if (!(sections & (1u << (tag - 1)))) continue;
        auto dst = out.config.section(tag);
        std::memcpy(dst.data(), payload.data() + at + 2, dst.size());
        at += 2 + dst.size();
    }
    std::memcpy(out.flags.bytes.data(), payload.data() + at + 2, kConfigChangeFlagsSize);
    out.sections = sections;
    return 1;
}

}  // namespace oku
