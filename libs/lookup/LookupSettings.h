// What the lookup library keeps in the machine's settings store: the lookup server to ask, and the
// two recent-ID lists of the lookup dialog.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "libs/lookup/LookupConnection.h"

namespace oku {
class KeyStore;
}

namespace oku::lookup {

// The server: value "Server" (REG_SZ) of this key, "host" or "host:port"; the port defaults to 6611.
inline constexpr char kSettingsKey[] = "SOFTWARE\\IPFINDER";
inline constexpr char kServerValue[] = "Server";
inline constexpr char kDefaultServer[] = "127.0.0.1";

// The server named by the setting, or the default when it is missing or not a usable "host[:port]".
LookupServer lookupServer(KeyStore& store);
// Parses "host[:port]"; false for an empty or overlong host, a host with characters no host name
// has, or a port outside 1-65535.
bool parseServerText(std::string_view text, LookupServer& server);
bool setLookupServer(KeyStore& store, std::string_view text);

// IDs whose address was looked up, and group IDs whose members were listed.
inline constexpr char kPrivateKey[] = "SOFTWARE\\IPFINDER\\PRIVATE";
inline constexpr char kMemberKey[] = "SOFTWARE\\IPFINDER\\MEMBER";

// A recent-ID list as it is stored: the key's default value, REG_BINARY, ten slots of 12 bytes, each
// an ID zero-padded (a 12-byte ID fills its slot), newest first; an empty slot starts with a zero.
class RecentIds {
public:
    static constexpr size_t kSlots = 10;
    static constexpr size_t kSlotSize = 12;
    static constexpr size_t kBlockSize = kSlots * kSlotSize;

    // An empty list when the key is missing; a shorter stored value reads as zero-filled.
    static RecentIds load(KeyStore& store, const char* key);
    bool save(KeyStore& store, const char* key) const;

    // The IDs of the slots in use, in slot order.
    std::vector<std::string> ids() const;
    // Slot 0's ID ("" when it is empty).
    std::string newest() const;
    // Moves the ID to the front, keeping the others' order; a new one goes in front and the tenth goes.
    // IDs compare on their first 12 bytes.
    void promote(std::string_view id);

    std::array<uint8_t, kBlockSize> block{};

private:
    std::string slot(size_t i) const;
};

}  // namespace oku::lookup
