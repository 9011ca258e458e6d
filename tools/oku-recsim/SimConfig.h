// The test recorder's configuration image: what its login reply and refreshes carry (system texts,
// cameras, sensors and outputs, user accounts with their rights), and the login check against it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/RecorderConfig.h"
#include "tools/oku-recsim/SimUsers.h"

namespace oku::recsim {

struct SimIdentity {
    int cameras = 4;    // cameras 0 to cameras - 1 are in use
    uint16_t port = 0;  // the recorder's port, as its system section tells it
    std::string siteName = "oku-recsim";
};

constexpr int kSensorsInUse = 4;

oku::RecorderConfig BuildSimConfig(const SimIdentity& identity, const std::vector<SimUser>& users);

enum LoginResult : uint16_t {
    kNoSuchId = 0,
    kWrongPassword = 1,
    kAdministratorIn = 2,
    kPowerUserIn = 3,
    kUserIn = 4,
    kAdministratorLoggedIn = 11,
    kSameIdLoggedIn = 12,
    kSameIdPdaLoggedIn = 13,
};
constexpr bool LoginAccepted(uint16_t result) {
    return result >= kAdministratorIn && result <= kUserIn;
}

struct LoginCheck {
    uint16_t result = kNoSuchId;
    int userIndex = -1;  // the user record, when the ID exists
    uint8_t level = kUser;
    std::string id;
};
// Checks an ID and password against the user records in use: accepted with 2, 3 or 4 by the user's
// level, refused with 0 (no such ID) or 1 (wrong password). With `callbackAccount` the recorders' own
// account (what clients log in with on a call-back or an alarm) is taken as the first Administrator
// when no user record has its ID.
LoginCheck CheckLogin(const oku::RecorderConfig& config, std::string_view id, std::string_view password,
                      bool callbackAccount = false);
inline constexpr char kCallbackId[] = "korvo";
inline constexpr char kCallbackPassword[] = "3907716";

}  // namespace oku::recsim
