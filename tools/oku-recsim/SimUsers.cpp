/*
 * Reads recorder accounts from text, one per line, and stops at the first line that breaks a rule.
 * LoadUsers reads the whole file into memory and leaves the checking to ParseUsers, which works on
 * plain text and needs no file. DefaultUsers supplies a one-account list instead.
 */
#include "tools/oku-recsim/SimUsers.h"

#include <fstream>
#include <set>
#include <sstream>

namespace oku::recsim {

namespace {
constexpr size_t kMaxField = 15;
}

bool ParseUsers(const std::string& text, std::vector<SimUser>& users, std::string& error) {
    // The caller's list is emptied first, so defaults never mix with the file's accounts. After a
    // failure it holds the accounts read before the bad line.
    users.clear();
    std::set<std::string> ids;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Skipped lines count too, so the number in a message matches the file.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream fields(line);
        std::string id, password, level, extra;
        // No first field means a blank line. Since '#' is tested on the first field, a comment may
        // be indented, and an ID cannot begin with '#'.
        if (!(fields >> id) || id[0] == '#') continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (!(fields >> password >> level) || (fields >> extra)) {
            error = where + "want ID PASSWORD LEVEL";
            return false;
        }
        if (id.size() > kMaxField || password.size() > kMaxField) {
            error = where + "IDs and passwords hold at most 15 bytes";
            return false;
        }
        // Exactly one digit, so "02" is refused and the subtraction below gives 0, 1 or 2.
        if (level.size() != 1 || level[0] < '0' || level[0] > '2') {
            error = where + "the level is 0 (Administrator), 1 (Power User) or 2 (User)";
            return false;
        }
        if (!ids.insert(id).second) {
            error = where + "the ID " + id + " is given twice";
            return false;
        }
        // Tested before adding: the 128th account is accepted and the 129th refused.
        if (users.size() == kMaxUsers) {
            error = where + "more than 128 accounts";
            return false;
        }
        users.push_back({id, password, static_cast<uint8_t>(level[0] - '0')});
    }
    if (users.empty()) {
        error = "no account in the users file";
        return false;
    }
    return true;
}

bool LoadUsers(const std::filesystem::path& file, std::vector<SimUser>& users, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot read " + file.string();
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    if (!ParseUsers(ss.str(), users, error)) {
        error = file.string() + ": " + error;
        return false;
    }
    return true;
}

std::vector<SimUser> DefaultUsers(const DefaultAccountSetting& setting) {
    return {{setting.id, setting.password, setting.level}};
}

}  // namespace oku::recsim
