/*
 * Translates between the protocol's bytes and the values used by the lookup code. buildRequest
 * lays out a question, recordSize and decodeRecord split a list answer into records of one common
 * form, and two functions convert addresses to and from dotted text. Nothing here keeps state.
 */
#include "libs/lookup/LookupProtocol.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/Bytes.h"

namespace oku::lookup {

bool isListType(uint8_t type) {
    // Relies on the four list types being numbered without a gap, 4 to 7.
    return type >= kReplyDynamicList && type <= kReplyGroupList;
}

size_t recordSize(uint8_t type) {
    switch (type) {
        case kReplyDynamicList:
        case kReplyStaticList:
            return kLookupEntrySize;
        case kReplyMemberList:
            return kMemberEntrySize;
        case kReplyGroupList:
            return kGroupEntrySize;
        default:
            return 0;
    }
}

namespace {

std::string idField(const uint8_t* field) {
    // An ID of the full 12 bytes has no NUL, so the search and the copy both stop at the field's
    // end.
    const void* nul = std::memchr(field, 0, kMaxIdLength);
    const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field) : kMaxIdLength;
    return std::string(reinterpret_cast<const char*>(field), n);
}

}  // namespace

// The caller must supply at least recordSize(type) bytes, as no length is checked here.
ListRecord decodeRecord(uint8_t type, const uint8_t* record) {
    ListRecord r;
    switch (type) {
        case kReplyDynamicList:
        case kReplyStaticList:
            r.id = idField(record);
            std::memcpy(r.address.data(), record + 12, 4);
            r.dynamic = type == kReplyDynamicList;
            break;
        case kReplyMemberList:
            r.dynamic = record[0] == kMemberDynamic;
            r.id = idField(record + 1);
            // One mode byte and 12 ID bytes come before the address.
            std::memcpy(r.address.data(), record + 13, 4);
            break;
        case kReplyGroupList:
            r.id = idField(record);
            break;
        default:
            break;
    }
    return r;
}

bool idLengthFits(std::string_view id) {
    return id.size() >= kMinIdLength && id.size() <= kMaxIdLength;
}

// For example, kAskMembers with "ABCD" and page 1 gives the bytes 2, 1, 0 and then the four
// letters.
std::vector<uint8_t> buildRequest(Command command, std::string_view id, uint16_t page) {
    const bool carriesId = command == kAskAddress || command == kAskAddressSecond || command == kAskMembers;
    const bool carriesPage = command != kAskAddress && command != kAskAddressSecond;
    if (carriesId && (!idLengthFits(id) || id.find('\0') != std::string_view::npos)) return {};
    std::vector<uint8_t> out{static_cast<uint8_t>(command)};
    if (carriesPage) {
        out.resize(3);
        bytes::storeLe16(out.data() + 1, page);
    }
    if (carriesId) out.insert(out.end(), id.begin(), id.end());
    return out;
}

std::string addressText(const Address& a) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    return text;
}

// `address` is written only when the whole text is valid.
bool parseAddressText(std::string_view text, Address& address) {
    Address out{};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (p == end || *p != '.') return false;
            ++p;
        }
        // One to three digits, no sign.
        const char* start = p;
        while (p != end && *p >= '0' && *p <= '9' && p - start < 4) ++p;
        // The scan stops after a fourth digit, which is enough to refuse "0001", while "001"
        // passes and reads as 1.
        if (p == start || p - start > 3) return false;
        unsigned value = 0;
        std::from_chars(start, p, value);
        if (value > 255) return false;
        out[i] = static_cast<uint8_t>(value);
    }
    if (p != end) return false;
    address = out;
    return true;
}

}  // namespace oku::lookup
