/*
 * Checks the arguments and the handed-over login completely before copying any network field, so a
 * caller gets either a full network launch or a default line, marked as refused if a network
 * launch was asked for. Local copies of the password are wiped on both ways out.
 */
#include "search/core/SearchCommandLine.h"

#include <string.h>

#include <charconv>
#include <cstring>

#include "platform/Log.h"

namespace oku::search {
namespace {

// A decimal number of digits only, within [0, max].
std::optional<unsigned> decimal(const std::string& text, unsigned max) {
    // With a maximum of 65535, "80" gives 80; "80x" fails because parsing stops before the end,
    // "-1" because an unsigned parse takes no sign, and "65536" because it exceeds the maximum.
    unsigned value = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || p != end || text[0] == '+' || value > max) return std::nullopt;
    return value;
}

// Strictly shorter, to leave room for the terminator; an embedded zero would cut the text short
// for C string readers.
bool fits(const std::string& text, size_t field) {
    return text.size() < field && text.find('\0') == std::string::npos;
}

void wipe(std::string& s) {
    // Wiped before clear(), which drops the length but need not erase the characters.
    if (!s.empty()) ::explicit_bzero(s.data(), s.size());
    s.clear();
}

}  // namespace

SearchCommandLine::~SearchCommandLine() {
    ::explicit_bzero(m_Password, sizeof m_Password);
}

void SearchCommandLine::Clear() {
    ::explicit_bzero(m_Password, sizeof m_Password);
    *this = SearchCommandLine();
}

SearchCommandLine ParseSearchCommandLine(const std::vector<std::string>& args,
                                         const std::optional<std::string>& handedLogin) {
    SearchCommandLine line;
    if (args.size() <= size_t(kArgMode)) return line;
    // A mode that is no number of a byte is no mode: the program starts as without a line.
    const std::optional<unsigned> mode = decimal(args[kArgMode], 255);
    if (!mode) {
        OKU_LOG_WARN("search", "command line: launch mode \"%.16s\" is not a number, taken as 0",
                     args[kArgMode].c_str());
        return line;
    }
    line.m_Mode = uint8_t(*mode);
    if (line.m_Mode != kLaunchNetwork) return line;

    std::string id, password;
    bool service = false;
    const char* problem = nullptr;
    std::optional<unsigned> port;
    // The order matters: the count makes the later indexes valid, and the login must be decoded
    // before its lengths can be checked.
    if (args.size() < size_t(kSearchArgumentCount))
        problem = "fields missing";
    else if (!(port = decimal(args[kArgPort], 65535)) || *port == 0)
        problem = "port invalid";
    else if (args[kArgAddress].empty() || !fits(args[kArgAddress], sizeof line.m_Address))
        problem = "address empty or too long";
    else if (!handedLogin || !DecodeHandedLogin(*handedLogin, id, password, &service))
        problem = "no login handed over";
    else if (!fits(id, sizeof line.m_Id) || !fits(password, sizeof line.m_Password))
        problem = "login too long";
    if (problem) {
        OKU_LOG_WARN("search", "command line: network launch refused (%s); starting on the local store",
                     problem);
        // The login may already be decoded when its length is what failed.
        wipe(password);
        // A new object, so the mode taken above does not survive the refusal.
        SearchCommandLine refused;
        refused.m_Refused = true;
        return refused;
    }
    line.m_Port = uint16_t(*port);
    line.m_ServiceAccount = service;
    // No terminator is copied: the fields start zeroed and each text is shorter than its field.
    std::memcpy(line.m_Id, id.data(), id.size());
    std::memcpy(line.m_Password, password.data(), password.size());
    std::memcpy(line.m_Address, args[kArgAddress].data(), args[kArgAddress].size());
    wipe(password);
    return line;
}

}  // namespace oku::search
