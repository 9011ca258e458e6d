/*
 * Builds the search program's argument list and converts the login handed to it separately to and
 * from one byte string. EncodeHandedLogin and DecodeHandedLogin must change together, as the
 * decoder rejects any other form.
 */
#include "common/core/SearchLaunch.h"

namespace oku {

std::vector<std::string> BuildSearchArguments(uint32_t clientWindow, uint8_t mode, uint16_t port,
                                              std::string_view address) {
    const bool network = mode == kLaunchNetwork;
    // The order must match SearchArgument; the two empty strings hold the login positions so that
    // the address stays at index 5.
    return {std::to_string(clientWindow),
            std::to_string(mode),
            std::to_string(port),
            "",
            "",
            network ? std::string(address) : std::string()};
}

namespace {
// The explicit length keeps the NUL, which a plain literal would lose.
constexpr std::string_view kServiceMark("S\0", 2);
}  // namespace

std::string EncodeHandedLogin(std::string_view id, std::string_view password, bool serviceAccount) {
    std::string out;
    out.reserve(id.size() + password.size() + 4);
    out.append(id).push_back('\0');
    out.append(password).push_back('\0');
    if (serviceAccount) out.append(kServiceMark);
    return out;
}

bool DecodeHandedLogin(std::string_view secret, std::string& id, std::string& password,
                       bool* serviceAccount) {
    id.clear();
    password.clear();
    if (serviceAccount) *serviceAccount = false;
    const size_t first = secret.find('\0');
    if (first == std::string_view::npos) return false;
    const size_t second = secret.find('\0', first + 1);
    if (second == std::string_view::npos) return false;
    const std::string_view rest = secret.substr(second + 1);
    if (!rest.empty() && rest != kServiceMark) return false;
    // Assigned only after every check, so a refusal leaves both texts empty.
    id.assign(secret.substr(0, first));
    password.assign(secret.substr(first + 1, second - first - 1));
    if (serviceAccount) *serviceAccount = !rest.empty();
    return true;
}

}  // namespace oku
