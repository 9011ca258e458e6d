/*
 * Keeps a block of bytes in malloc memory that belongs to one packet; both constructors and the
 * assignment fill it through one helper. The size is set only after the bytes are in place, so it
 * stays 0 when the allocation fails.
 */
#include "libs/link/Packet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

CPacket::CPacket(const unsigned char* data, unsigned long size, unsigned char type, long key)
    : m_Key(key), m_Type(type), m_Size(0), m_Data(nullptr) {
    CopyFrom(data, size);
}

CPacket::CPacket(const CPacket& other)
    : m_Key(other.m_Key), m_Type(other.m_Type), m_Size(0), m_Data(nullptr) {
    CopyFrom(other.m_Data, other.m_Size);
}

CPacket& CPacket::operator=(const CPacket& other) {
    if (this == &other) return *this;
    std::free(m_Data);
    // CopyFrom leaves both fields alone for an empty source or a failed allocation; without this
    // reset the freed pointer would stay and be freed again.
    m_Data = nullptr;
    m_Size = 0;
    m_Key = other.m_Key;
    m_Type = other.m_Type;
    CopyFrom(other.m_Data, other.m_Size);
    return *this;
}

CPacket::~CPacket() {
    std::free(m_Data);
}

void CPacket::CopyFrom(const unsigned char* data, unsigned long size) {
    if (size == 0) return;
    m_Data = static_cast<unsigned char*>(std::malloc(size));
    if (!m_Data) return;
    if (data) {
        std::memcpy(m_Data, data, size);
    } else {
        std::memset(m_Data, 0, size);
    }
    m_Size = size;
}

void CPacket::memc(unsigned char* destination, const unsigned char* source, int length) {
    if (length <= 0 || !destination || !source) return;
    const size_t n = static_cast<size_t>(length);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // Copying through a local word allows unaligned addresses. Seven bytes go as one word and
        // three single bytes.
        uint32_t word;
        std::memcpy(&word, source + i, 4);
        std::memcpy(destination + i, &word, 4);
    }
    for (; i < n; ++i) destination[i] = source[i];
}
