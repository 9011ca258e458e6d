// The search program's command line: the client's window handle, the launch mode and, for a network
// launch, the port and address, with the recorder login handed over on the secret pipe. A password in
// the arguments is never read. A network launch with a field missing, malformed or too long for its
// field is refused whole: the program then starts as without a line (local store).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/core/SearchLaunch.h"

namespace oku::search {

struct SearchCommandLine {
    uint8_t m_Mode = 0;
    uint16_t m_Port = 0;
    char m_Id[kLoginFieldSize] = {};
    char m_Password[kLoginFieldSize] = {};
    char m_Address[kAddressFieldSize] = {};
    bool m_Refused = false;         // a network launch was asked for but could not be taken
    bool m_ServiceAccount = false;  // the client marked the login as its own service account

    SearchCommandLine() = default;
    SearchCommandLine(const SearchCommandLine&) = default;
    SearchCommandLine& operator=(const SearchCommandLine&) = default;
    ~SearchCommandLine();
    // Every field back to zero, the password wiped.
    void Clear();
};

// `args`: the arguments after the program name. `handedLogin`: what the secret pipe carried, if any.
SearchCommandLine ParseSearchCommandLine(const std::vector<std::string>& args,
                                         const std::optional<std::string>& handedLogin);

}  // namespace oku::search
