/*
 * Keeps the lookup server setting and the recent-ID lists in a KeyStore. parseServerText stands on
 * both sides of the server setting: setLookupServer writes only text it accepts, and lookupServer
 * falls back to the default for stored text it rejects. A RecentIds is a copy in memory, so a
 * change made by promote reaches the store only through a later save.
 */
#include "libs/lookup/LookupSettings.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/KeyStore.h"
#include "platform/Log.h"
#include "platform/Win32Types.h"

namespace oku::lookup {

// Fills `server` only after every check has passed, so a false return leaves the caller's value as
// it was. "dvr:7000" gives host "dvr" and port 7000, and "dvr" alone gets kServerPort.
bool parseServerText(std::string_view text, LookupServer& server) {
    std::string_view host = text;
    uint16_t port = kServerPort;
    // The last colon splits the text: "a:b:80" gives the host "a:b", which the character check
    // below then refuses.
    if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        const std::string_view digits = text.substr(colon + 1);
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // from_chars stops at the first character that is no digit, so the end test is what
        // refuses "80x". A number too large for `value` shows in ec.
        if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || value == 0 ||
            value > 65535)
            return false;
        port = static_cast<uint16_t>(value);
    }
    if (host.empty() || host.size() > 253) return false;
    const bool hostChars = std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-';
    });
    if (!hostChars) return false;
    server.host = std::string(host);
    server.port = port;
    return true;
}

LookupServer lookupServer(KeyStore& store) {
    LookupServer server{kDefaultServer, kServerPort};
    const auto value = store.read(kSettingsKey, kServerValue);
    if (!value) return server;
    const auto& d = value->data;
    // Cuts at the terminating zero; data without one is taken whole.
    const auto nul = std::find(d.begin(), d.end(), uint8_t{0});
    const std::string text(d.begin(), nul);
    if (!parseServerText(text, server)) {
        OKU_LOG_WARN("lookup", "the lookup server setting is not \"host[:port]\"; asking %s", kDefaultServer);
        server = {kDefaultServer, kServerPort};
    }
    return server;
}

bool setLookupServer(KeyStore& store, std::string_view text) {
    LookupServer parsed;
    if (!parseServerText(text, parsed)) return false;
    std::vector<uint8_t> data(text.begin(), text.end());
    // A string_view carries no terminator, and the stored string needs its own.
    data.push_back(0);
    return store.write(kSettingsKey, kServerValue, REG_SZ, data);
}

RecentIds RecentIds::load(KeyStore& store, const char* key) {
    RecentIds list;
    store.readBlock(key, list.block.data(), list.block.size());
    return list;
}

bool RecentIds::save(KeyStore& store, const char* key) const {
    return store.write(key, {}, REG_BINARY, block);
}

std::string RecentIds::slot(size_t i) const {
    const char* s = reinterpret_cast<const char*>(block.data() + i * kSlotSize);
    // The bound matters for a 12-byte ID, which has no zero behind it: an unbounded strlen would
    // run on into the next slot.
    return std::string(s, strnlen(s, kSlotSize));
}

std::vector<std::string> RecentIds::ids() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < kSlots; ++i)
        if (block[i * kSlotSize] != 0) out.push_back(slot(i));
    return out;
}

std::string RecentIds::newest() const {
    return slot(0);
}

void RecentIds::promote(std::string_view id) {
    const std::string_view key = id.substr(0, kSlotSize);
    size_t found = kSlots - 1;  // not there: every slot moves down and the last one goes
    for (size_t i = 0; i < kSlots; ++i) {
        if (block[i * kSlotSize] != 0 && slot(i) == key) {
            found = i;
            break;
        }
    }
    uint8_t* b = block.data();
    // Only the slots in front of the found one move, over it: an ID found in slot 2 moves slots 0
    // and 1 to 1 and 2. The ranges overlap, hence memmove.
    std::memmove(b + kSlotSize, b, found * kSlotSize);
    // Cleared first, so that a shorter ID leaves no tail of the old one in the slot.
    std::memset(b, 0, kSlotSize);
    std::memcpy(b, key.data(), key.size());
}

}  // namespace oku::lookup
