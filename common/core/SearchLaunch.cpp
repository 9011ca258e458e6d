#include "common/core/SearchLaunch.h"

namespace oku {

std::vector<std::string> BuildSearchArguments(uint32_t clientWindow, uint8_t mode, uint16_t port,
                                              std::string_view address) {
    const bool network = mode == kLaunchNetwork;
    return {std::to_string(clientWindow),
            std::to_string(mode),
            std::to_string(network ? port : 0),
            "",
            "",
            network ? std::string(address) : std::string()};
}

std::string EncodeHandedLogin(std::string_view id, std::string_view password) {
    std::string out;
    out.reserve(id.size() + password.size() + 2);
    out.append(id).push_back('\0');
    out.append(password).push_back('\0');
    return out;
}

bool DecodeHandedLogin(std::string_view secret, std::string& id, std::string& password) {
    id.clear();
    password.clear();
    const size_t first = secret.find('\0');
    if (first == std::string_view::npos) return false;
    const size_t second = secret.find('\0', first + 1);
    if (second == std::string_view::npos || second + 1 != secret.size()) return false;
    id.assign(secret.substr(0, first));
    password.assign(secret.substr(first + 1, second - first - 1));
    return true;
}

}  // namespace oku
