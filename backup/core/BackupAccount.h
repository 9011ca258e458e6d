// The account a backup link logs in with: the ID and password fields (15 bytes and a terminator each)
// and the session kind. Kept only until the log-in is built, then wiped, and wiped when it goes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/ThreadSafety.h"

namespace oku::backup {

class BackupAccount {
public:
    BackupAccount() = default;
    ~BackupAccount();
    BackupAccount(const BackupAccount&) = delete;
    BackupAccount& operator=(const BackupAccount&) = delete;

    // Each text is cut on a character boundary; the rest of its field is zero.
    void Set(std::string_view id, std::string_view password, uint8_t sessionKind) OKU_EXCLUDES(lock_);
    // The 42-byte log-in message of the account, which is wiped. The caller wipes the message once it
    // has gone out.
    std::vector<uint8_t> TakeLogin() OKU_EXCLUDES(lock_);
    void Clear() OKU_EXCLUDES(lock_);

private:
    oku::Mutex lock_;
    char id_[16] OKU_GUARDED_BY(lock_) = {};
    char password_[16] OKU_GUARDED_BY(lock_) = {};
    uint8_t sessionKind_ OKU_GUARDED_BY(lock_) = 0;
};

// Overwrites a message that held a password before its memory goes back.
void WipeMessage(std::vector<uint8_t>& message);

}  // namespace oku::backup
