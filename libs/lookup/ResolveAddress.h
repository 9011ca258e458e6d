// Address questions without any window, for code that runs off the GUI thread: the client's connect
// path turns a Dynamic site (whose address field holds the recorder's ID) into an address this way.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "libs/lookup/LookupConnection.h"

namespace oku::lookup {

enum class LookupStatus : uint8_t {
    Found,        // the recorder's current address
    NoAddress,    // the server has no address for the recorder (answer 11, or an address 0.x.x.x)
    Refused,      // invalid ID, or the server's log queue failed or is full
    BadId,        // the ID is not 4 to 12 bytes; nothing was asked
    Unreachable,  // no connection to the lookup server
    NoAnswer      // the server closed, stayed silent past the deadline or answered out of protocol;
                  // also when cut short through the stop token
};

const char* statusName(LookupStatus status);

struct LookupAnswer {
    LookupStatus status = LookupStatus::NoAnswer;
    uint8_t replyType = 0;  // the answer's type byte, 0 when there was none
    Address address{};      // with Found
};

// The answer to question 1 (10 with `second`) for `id` (code page 949 bytes). Blocks the calling
// thread for at most about `timeouts.answerMs`; a stop request ends it at once with NoAnswer.
LookupAnswer askAddress(const LookupServer& server, std::string_view id, bool second,
                        const LookupTimeouts& timeouts, std::stop_token stop = {});

// The deadline of the windowless question, as QGetIP's wait dialog gives it.
inline constexpr LookupTimeouts kQuickTimeouts{4000, 4000};

// Where to connect for a Dynamic site row.
struct SiteTarget {
    LookupStatus status = LookupStatus::NoAnswer;
    std::string host;   // "%d.%d.%d.%d" with Found
    uint16_t port = 0;  // the row's own port (the lookup carries none)
};

// For the client's connect path, on a worker thread: `id` is the Dynamic row's address field (the
// recorder's ID), `port` the row's port. Asks the server of the machine's lookup setting within
// kQuickTimeouts.
SiteTarget resolveDynamicSite(std::string_view id, uint16_t port, std::stop_token stop = {});
SiteTarget resolveDynamicSite(std::string_view id, uint16_t port, const LookupServer& server,
                              const LookupTimeouts& timeouts, std::stop_token stop = {});

}  // namespace oku::lookup
