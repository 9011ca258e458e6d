/*
 * Turns the bytes of one connection into handler calls, wherever the pieces are cut. Feed loops
 * over a piece and acts on the current state: a type byte goes to OnType, which picks the next
 * state, while addresses, headers and records collect in part_ through Take until they are whole.
 * State and partial bytes stay in the parser between calls. A complete answer leads back to
 * waiting for a type byte, and Ignoring lasts until Reset.
 */
#include "libs/lookup/LookupReply.h"

#include <algorithm>
#include <cstring>

#include "platform/Bytes.h"

namespace oku::lookup {

// The bytes in part_ may stay, since a zero partSize_ makes Take write from the front again.
void ReplyParser::Reset() {
    state_ = State::WaitingForType;
    type_ = 0;
    header_ = {};
    recordsDone_ = 0;
    partSize_ = 0;
}

// Copies no more than the current unit still lacks, so the rest of the piece is left for the next
// state. With 3 of 4 address bytes held and 10 arriving, it takes 1. partSize_ must not exceed
// want, or the unsigned subtraction wraps, so it is zeroed whenever a unit is complete.
size_t ReplyParser::Take(const uint8_t* data, size_t n, size_t want) {
    const size_t take = std::min(n, want - partSize_);
    std::memcpy(part_.data() + partSize_, data, take);
    partSize_ += take;
    return take;
}

void ReplyParser::OnType(uint8_t type) {
    type_ = type;
    partSize_ = 0;
    switch (type) {
        case kReplyDynamicAddress:
        case kReplyStaticAddress:
            state_ = State::Address;
            break;
        case kReplyDynamicList:
        case kReplyStaticList:
        case kReplyMemberList:
        case kReplyGroupList:
            state_ = State::ListHeader;
            header_ = {};
            recordsDone_ = 0;
            handler_.OnListBegin(type);
            break;
        case kReplyNoAddress:
            // The state stays WaitingForType for one-byte answers, so a following byte is read as
            // a new type unless the handler called IgnoreRest.
            handler_.OnNoAddress();
            break;
        case kReplyNothing:
            break;
        case kReplyInvalidId:
        case kReplyLogQueueFail:
            handler_.OnRefused(type);
            break;
        case kReplyLogQueueFull:
            state_ = State::Ignoring;
            handler_.OnLogQueueFull();
            break;
        default:  // 3 and types the protocol does not know
            state_ = State::Ignoring;
            break;
    }
}

void ReplyParser::Feed(std::span<const uint8_t> piece) {
    const uint8_t* p = piece.data();
    size_t n = piece.size();
    // The handler may settle the question (IgnoreRest) from inside any call below.
    while (n > 0 && state_ != State::Ignoring) {
        switch (state_) {
            case State::WaitingForType: {
                const uint8_t type = *p;
                ++p, --n;
                OnType(type);
                break;
            }
            case State::Address: {
                const size_t t = Take(p, n, 4);
                p += t, n -= t;
                if (partSize_ < 4) break;
                Address a;
                std::memcpy(a.data(), part_.data(), 4);
                // Set before the handler runs: a state written after the call would undo an
                // IgnoreRest made inside it.
                state_ = State::WaitingForType;
                partSize_ = 0;
                handler_.OnAddress(type_, a);
                break;
            }
            case State::ListHeader: {
                const size_t t = Take(p, n, kListHeaderSize);
                p += t, n -= t;
                if (partSize_ < kListHeaderSize) break;
                header_.count = bytes::loadLe32(part_.data());
                header_.page = bytes::loadLe32(part_.data() + 4);
                partSize_ = 0;
                // Checked on the header alone, before a record is read or announced.
                if (header_.count > kMaxListRecords) {
                    state_ = State::Ignoring;
                    handler_.OnBadReply("list page holds more than 200 records");
                    break;
                }
                // The next question carries the page as 16 bits.
                if (header_.page > 0xFFFF) {
                    state_ = State::Ignoring;
                    handler_.OnBadReply("list page number beyond 65535");
                    break;
                }
                state_ = State::ListRecords;
                handler_.OnListHeader(type_, header_);
                // An empty list has no last record to bring about its end, so the end is reported
                // here, unless OnListHeader made the parser ignore the rest.
                if (state_ == State::ListRecords && header_.count == 0) {
                    state_ = State::WaitingForType;
                    handler_.OnListEnd(type_, header_);
                }
                break;
            }
            case State::ListRecords: {
                // The size follows from the list's type and must fit part_, which has room for
                // kMemberEntrySize bytes.
                const size_t size = recordSize(type_);
                const size_t t = Take(p, n, size);
                p += t, n -= t;
                if (partSize_ < size) break;
                partSize_ = 0;
                ++recordsDone_;
                const bool last = recordsDone_ == header_.count;
                if (last) state_ = State::WaitingForType;
                handler_.OnListRecord(type_, decodeRecord(type_, part_.data()));
                // A handler that called IgnoreRest on the last record has changed the state, and
                // then gets no OnListEnd.
                if (last && state_ == State::WaitingForType) handler_.OnListEnd(type_, header_);
                break;
            }
            case State::Ignoring:
                break;
        }
    }
}

}  // namespace oku::lookup
