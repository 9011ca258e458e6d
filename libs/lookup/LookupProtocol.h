// The address lookup server's protocol: one question per TCP connection, sent as soon as the
// connection is made (no length prefix, no terminator), answered by a type byte and what the type
// carries. Multi-byte numbers are little-endian; addresses are four bytes, first octet first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oku::lookup {

inline constexpr uint16_t kServerPort = 6611;

// Recorder and group IDs: 4 to 12 bytes (code page 949), sent without a NUL.
inline constexpr size_t kMinIdLength = 4;
inline constexpr size_t kMaxIdLength = 12;

// Question bytes.
enum Command : uint8_t {
    kAskAddress = 1,        // + ID
    kAskMembers = 2,        // + u16 page + ID
    kAskGroups = 3,         // + u16 page
    kAskDynamicList = 4,    // + u16 page
    kAskStaticList = 5,     // + u16 page
    kAskAddressSecond = 10  // + ID
};

// The first byte of every answer.
enum ReplyType : uint8_t {
    kReplyDynamicAddress = 1,  // + 4 address bytes
    kReplyStaticAddress = 2,   // + 4 address bytes
    kReplyNoMeaning = 3,       // the rest of the connection is ignored
    kReplyDynamicList = 4,     // + ListHeader + LookupEntry records
    kReplyStaticList = 5,      // + ListHeader + LookupEntry records
    kReplyMemberList = 6,      // + ListHeader + MemberEntry records
    kReplyGroupList = 7,       // + ListHeader + GroupEntry records
    kReplyNoAddress = 11,
    kReplyNothing = 12,  // ignored; another type byte follows
    kReplyInvalidId = 13,
    kReplyLogQueueFail = 21,
    kReplyLogQueueFull = 250
};

inline constexpr size_t kListHeaderSize = 8;      // u32 count, u32 page
inline constexpr uint32_t kMaxListRecords = 200;  // records of one page
inline constexpr uint32_t kLastDynamicPage = 0xFFFF;
inline constexpr size_t kLookupEntrySize = 16;  // char id[12], u8 address[4]
inline constexpr size_t kMemberEntrySize = 17;  // u8 mode (1 dynamic), char id[12], u8 address[4]
inline constexpr size_t kGroupEntrySize = 12;   // char id[12]
inline constexpr uint8_t kMemberDynamic = 1;

// An answer of the longest kind fits the client's 4,096-byte receive buffer.
inline constexpr size_t kReceiveBufferSize = 4096;
static_assert(kListHeaderSize + kMaxListRecords * kMemberEntrySize <= kReceiveBufferSize);

using Address = std::array<uint8_t, 4>;

struct ListHeader {
    uint32_t count = 0;
    uint32_t page = 0;
};

// One record of a list page, whatever its kind: group records carry no mode and no address.
struct ListRecord {
    std::string id;  // bytes up to the first NUL, at most 12
    Address address{};
    bool dynamic = false;
};

bool isListType(uint8_t type);
// Size of one record of a list answer; 0 for types that are not lists.
size_t recordSize(uint8_t type);
ListRecord decodeRecord(uint8_t type, const uint8_t* record);

// The ID has 4 to 12 bytes.
bool idLengthFits(std::string_view id);

// The question's bytes; empty when the ID does not fit a question that carries one.
std::vector<uint8_t> buildRequest(Command command, std::string_view id = {}, uint16_t page = 0);

// "%d.%d.%d.%d".
std::string addressText(const Address& address);
// A dotted IPv4 address of four decimal numbers 0-255, nothing else.
bool parseAddressText(std::string_view text, Address& address);

}  // namespace oku::lookup
