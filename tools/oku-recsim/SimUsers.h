// The recorder's user accounts: from a users file (lines "ID PASSWORD LEVEL") or the default account
// setting. Passwords are never written to the log or to any output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace oku::recsim {

enum UserLevel : uint8_t { kAdministrator = 0, kPowerUser = 1, kUser = 2 };

struct SimUser {
    std::string id;
    std::string password;
    uint8_t level = kAdministrator;
};

// The account a recorder has when no users file is given.
struct DefaultAccountSetting {
    std::string id = "admin";
    std::string password = "admin";
    uint8_t level = kAdministrator;
};

// At most as many accounts as the configuration holds user records.
constexpr size_t kMaxUsers = 128;

// Reads a users file: one account per line, fields separated by blanks; blank lines and lines starting
// with '#' are skipped. IDs and passwords are 1 to 15 bytes without blanks, levels 0, 1 or 2, IDs
// unique. False with the line number and what is wrong in `error` (never the password itself).
bool LoadUsers(const std::filesystem::path& file, std::vector<SimUser>& users, std::string& error);
bool ParseUsers(const std::string& text, std::vector<SimUser>& users, std::string& error);

std::vector<SimUser> DefaultUsers(const DefaultAccountSetting& setting = {});

}  // namespace oku::recsim
