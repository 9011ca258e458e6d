// Fuzzes the search program's command line: the input is split at newlines into the arguments, and
// what follows a 0xFF byte is the login from the pipe. No input may crash; a taken network launch has
// every field inside its size.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "search/core/SearchCommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    std::optional<std::string> login;
    if (size_t cut = in.find('\xFF'); cut != std::string::npos) {
        login = in.substr(cut + 1);
        in.resize(cut);
    }
    std::vector<std::string> args;
    size_t from = 0;
    for (size_t nl; (nl = in.find('\n', from)) != std::string::npos; from = nl + 1)
        args.push_back(in.substr(from, nl - from));
    if (from < in.size()) args.push_back(in.substr(from));
    const auto line = oku::search::ParseSearchCommandLine(args, login);
    if (line.m_Id[sizeof line.m_Id - 1] || line.m_Password[sizeof line.m_Password - 1] ||
        line.m_Address[sizeof line.m_Address - 1])
        std::abort();
    if (line.m_Mode == 1 && (line.m_Port == 0 || line.m_Address[0] == 0)) std::abort();
    return 0;
}
