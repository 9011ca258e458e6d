// How a program starts the search program for a recorder: an argument vector of six fields and, for a
// network launch, the recorder login on the child's secret pipe (platform/Process.h). The password
// never travels in the arguments or the environment; the ID travels with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oku {

// What the client's current recorder slot was doing when it started the search program.
enum SearchLaunchMode : uint8_t {
    kLaunchLocal = 0,         // not connected: the local store
    kLaunchNetwork = 1,       // connected over the network: log in to the same recorder
    kLaunchModem = 2,         // on a modem call
    kLaunchMultiConnect = 3,  // in multi-connection mode
    kLaunchOtherLink = 99,    // another link kind: the window comes up idle
};

// Positions of the arguments after the program name. The ID and password positions are kept empty.
enum SearchArgument : int {
    kArgClientWindow = 0,  // the starting program's window handle (its endpoint id)
    kArgMode = 1,
    kArgPort = 2,
    kArgLoginId = 3,
    kArgPassword = 4,
    kArgAddress = 5,
    kSearchArgumentCount = 6,
};

inline constexpr size_t kLoginFieldSize = 16;  // ID and password: 15 bytes and a NUL
inline constexpr size_t kAddressFieldSize = 80;

// The arguments for a launch: the port always (the slot's site row's), the address only with a
// network launch.
std::vector<std::string> BuildSearchArguments(uint32_t clientWindow, uint8_t mode, uint16_t port,
                                              std::string_view address);

// The login as the secret pipe carries it: the ID, a NUL, the password, a NUL; when the login is the
// starting program's own service account (its automatic log-ins), then "S" and a NUL. The search
// program refuses a service-account login without knowing that account itself.
std::string EncodeHandedLogin(std::string_view id, std::string_view password, bool serviceAccount = false);
// False (and all left empty) unless `secret` is exactly that form.
bool DecodeHandedLogin(std::string_view secret, std::string& id, std::string& password,
                       bool* serviceAccount = nullptr);

}  // namespace oku
