// The lookup client's receive side: a state machine fed with the pieces of one connection as they
// arrive, in any split. Everything in an answer is checked before use: a list's count and page, the
// record sizes; IDs are cut at their 12-byte field. What the answer says goes to a handler, each list
// record exactly once and in order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "libs/lookup/LookupProtocol.h"

namespace oku::lookup {

class ReplyHandler {
public:
    virtual ~ReplyHandler() = default;
    // Types 1 (dynamic) and 2 (static).
    virtual void OnAddress(uint8_t type, const Address& address) = 0;
    // Type 11: the recorder has no address.
    virtual void OnNoAddress() = 0;
    // Types 13 (invalid ID) and 21 (the server's log queue failed).
    virtual void OnRefused(uint8_t type) = 0;
    // Type 250: the server's log queue is full; the rest of the connection is ignored.
    virtual void OnLogQueueFull() = 0;
    // A list's type byte (4-7), then its header once all of it is in, its records, and its end once
    // the header's count of records has arrived.
    virtual void OnListBegin(uint8_t type) = 0;
    virtual void OnListHeader(uint8_t type, const ListHeader& header) = 0;
    virtual void OnListRecord(uint8_t type, const ListRecord& record) = 0;
    virtual void OnListEnd(uint8_t type, const ListHeader& header) = 0;
    // An answer that breaks the protocol's limits; the rest of the connection is ignored.
    virtual void OnBadReply(const char* why) = 0;
};

class ReplyParser {
public:
    enum class State : uint8_t {
        WaitingForType,  // also after a complete answer, as the server may send another type
        Address,
        ListHeader,
        ListRecords,
        Ignoring  // types without meaning, a full log queue, a bad answer, or told to
    };

    explicit ReplyParser(ReplyHandler& handler) : handler_(handler) {}

    // Back to the start, for the next connection.
    void Reset();
    // Takes the next piece received.
    void Feed(std::span<const uint8_t> piece);
    // Everything from here on is dropped (the question is settled).
    void IgnoreRest() { state_ = State::Ignoring; }

    State state() const { return state_; }
    uint8_t type() const { return type_; }
    // Records of the current list handed on so far.
    uint32_t recordsDone() const { return recordsDone_; }

private:
    size_t Take(const uint8_t* data, size_t n, size_t want);
    void OnType(uint8_t type);

    ReplyHandler& handler_;
    State state_ = State::WaitingForType;
    uint8_t type_ = 0;
    ListHeader header_;
    uint32_t recordsDone_ = 0;
    // The part of a header, address or record received so far.
    std::array<uint8_t, kMemberEntrySize> part_{};
    size_t partSize_ = 0;
};

}  // namespace oku::lookup
