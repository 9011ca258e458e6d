// Link messages out of the bytes of a modem line: the length-prefixed reassembly of any byte stream,
// with the line's own limit (a message must fit the assembly buffer), and optionally a text that ends
// the line wherever it shows up: the modem's "NO CARRIER" once the carrier has gone.
//
// Where a message would begin, bytes that may still turn out to be the start of the end text are held
// back until the next read decides (read as a length, "\r\nNO" would be taken for a huge message).
// Nothing else waits: a message is handed out as soon as its last byte is in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "libs/link/LinkReassembler.h"

namespace oku::link {

class SerialFramer {
public:
    enum class Result {
        Message,   // a whole message is out
        NeedMore,  // no whole message yet
        TooLarge,  // a length prefix exceeds the limit: the line cannot be trusted any more
        EndText,   // the end text arrived: the line is over
    };

    explicit SerialFramer(uint32_t maxPayload) : m_Reader(maxPayload) {}

    // Bytes that end the line; empty: none. Set before the first byte.
    void SetEndText(std::string text) { m_End = std::move(text); }
    uint32_t MaxPayload() const { return m_Reader.MaxPayload(); }

    // Room to read into; null when the line is over or memory could not be had. Commit the bytes read:
    // they are searched for the end text, and what follows it is dropped.
    uint8_t* Reserve(size_t* room);
    void Commit(size_t count);

    // Whole messages in the order their bytes arrived. The payload stays valid until the next Reserve.
    Result Next(const uint8_t** payload, uint32_t* length);

    void Clear();

private:
    // Follows message boundaries over the bytes handed to the reader.
    void Track(const uint8_t* p, size_t n);
    bool AtBoundary() const { return m_Seen == 0; }
    void Pass(const uint8_t* p, size_t n);  // bytes at the start of the reserved room, to the reader

    LinkReassembler m_Reader;
    std::string m_End;
    std::string m_Tail;  // the last bytes passed on, fewer than the end text, for a text split over reads
    std::string m_Held;  // bytes at a message boundary that may be the start of the end text
    uint8_t* m_Room = nullptr;  // where the held bytes were put back, followed by the read's room
    bool m_Ended = false;
    uint64_t m_Seen = 0;  // bytes of the message being read, its length field included
    uint64_t m_Size = 0;  // that message's whole size, once its length field is in
    uint8_t m_Length[4] = {};
};

}  // namespace oku::link
