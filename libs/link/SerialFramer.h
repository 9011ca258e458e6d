// Link messages out of the bytes of a modem line: the length-prefixed reassembly of any byte stream,
// with the line's own limit (a message must fit the assembly buffer), and optionally a text that ends
// the line wherever it shows up: a modem's "NO CARRIER" on a line that has no carrier-detect wire.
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

    // Room to read into (see LinkReassembler::Reserve); null when the line is over or memory could not
    // be had. Commit the bytes read: they are searched for the end text, and what follows it is dropped.
    uint8_t* Reserve(size_t* room);
    void Commit(size_t count);

    // Whole messages in the order their bytes arrived; a message is handed out as soon as it is whole.
    // The payload stays valid until the next Reserve.
    Result Next(const uint8_t** payload, uint32_t* length);

    void Clear();

private:
    LinkReassembler m_Reader;
    std::string m_End;
    std::string m_Tail;  // the last bytes seen, fewer than the end text, for a text split over reads
    uint8_t* m_Room = nullptr;
    bool m_Ended = false;
};

}  // namespace oku::link
