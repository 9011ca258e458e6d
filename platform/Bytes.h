// Little-endian (records, wire) and big-endian (SCSI) loads and stores at any alignment.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace oku::bytes {

// Converts between integers and raw bytes in a fixed order at any address. The integer functions
// work byte by byte and so do not depend on alignment or host order. The record templates copy
// memory as it stands, which gives little-endian fields only on a little-endian host, hence this
// check.
static_assert(std::endian::native == std::endian::little, "records are copied as little-endian bytes");

inline uint16_t loadLe16(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t loadLe32(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    // Bytes 78 56 34 12 give 0x12345678. Each byte is widened before its shift, so the top one
    // does not pass through a signed int.
    return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}
inline uint64_t loadLe64(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return uint64_t{loadLe32(b)} | (uint64_t{loadLe32(b + 4)} << 32);
}
// Reinterprets the same 16 bits as signed: bytes FE FF load as 0xFFFE, which is -2.
inline int16_t loadLeI16(const void* p) { return static_cast<int16_t>(loadLe16(p)); }
inline int32_t loadLeI32(const void* p) { return static_cast<int32_t>(loadLe32(p)); }

inline void storeLe16(void* p, uint16_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}
inline void storeLe32(void* p, uint32_t v) {
    auto* b = static_cast<uint8_t*>(p);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void storeLe64(void* p, uint64_t v) {
    auto* b = static_cast<uint8_t*>(p);
    storeLe32(b, static_cast<uint32_t>(v));
    storeLe32(b + 4, static_cast<uint32_t>(v >> 32));
}

inline uint16_t loadBe16(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline uint32_t loadBe32(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}
inline void storeBe16(void* p, uint16_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
}
inline void storeBe32(void* p, uint32_t v) {
    auto* b = static_cast<uint8_t*>(p);
    // The first byte takes the highest bits: for 0x12345678 the shifts 24, 16, 8 and 0 write 12 34
    // 56 78.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

// A trivially copyable record from raw bytes and back (records are little-endian on every host we
// build for; the static_asserts beside each record fix their sizes).
template <typename T>
T loadRecord(const void* p) {
    T t;
    // Copying avoids reading through a misaligned T pointer. The caller must provide sizeof(T)
    // readable bytes, as no length is checked here.
    std::memcpy(&t, p, sizeof t);
    return t;
}
template <typename T>
void storeRecord(void* p, const T& t) {
    std::memcpy(p, &t, sizeof t);
}

}  // namespace oku::bytes
