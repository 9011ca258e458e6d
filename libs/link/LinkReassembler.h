// Cuts any byte stream (a TCP connection, a modem line) into whole link messages by their length
// prefix, however the bytes arrive: several messages in one read, or one message over many reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace oku::link {

class LinkReassembler {
public:
    enum class Result {
        Message,   // a whole message is out
        NeedMore,  // the bytes held do not make a whole message yet
        TooLarge,  // the length prefix exceeds the limit; the stream cannot be trusted any more
    };

    // The largest payload a message may have by its first bytes (kind, then a little-endian code),
    // never more than the reassembler's own limit.
    using MessageLimit = uint32_t (*)(uint8_t kind, uint16_t code);
    // A buffer past this much is given back once the bytes held fit in it again.
    static constexpr size_t kKeepCapacity = 1u << 20;

    explicit LinkReassembler(uint32_t maxPayload = 16u << 20) : m_Max(maxPayload) {}

    void SetMaxPayload(uint32_t maxPayload) { m_Max = maxPayload; }
    uint32_t MaxPayload() const { return m_Max; }
    void SetMessageLimit(MessageLimit limit) { m_Limit = limit; }

    // Adds bytes that arrived. False when memory for them could not be had.
    bool Append(const void* data, size_t size);

    // Room at the end for reading straight into: at least one byte, at most what the message being
    // assembled still lacks (or, while that is not known yet, a read chunk no larger than a whole
    // message under the limit). Null when memory could not be had, the length prefix is over the limit
    // or the stream is broken. Commit the bytes actually read.
    uint8_t* Reserve(size_t* room);
    void Commit(size_t count);

    // The next whole message. The payload stays valid until the next Append, Reserve or Clear.
    Result Next(const uint8_t** payload, uint32_t* length);

    // Bytes held that have not been handed out, and the memory the buffer takes.
    size_t Pending() const { return m_End - m_Begin; }
    size_t Capacity() const { return m_Buf.capacity(); }
    bool Broken() const { return m_Broken; }
    void Clear();

private:
    bool Ensure(size_t room);
    // False when the length prefix held, or the message's code, is past its limit.
    bool WithinLimit() const;

    std::vector<uint8_t> m_Buf;  // grows with the message held; shrinks back after a large one
    size_t m_Begin = 0;
    size_t m_End = 0;
    uint32_t m_Max;
    MessageLimit m_Limit = nullptr;
    bool m_Broken = false;
};

}  // namespace oku::link
