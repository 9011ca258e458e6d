/*
 * Keeps a log-in's ID and password in fixed fields until the message is built from them. One lock
 * covers setting, taking and wiping, so a log-in never mixes two accounts.
 */
#include "backup/core/BackupAccount.h"

#include <string.h>

#include "backup/core/RemoteBackupMessages.h"
#include "platform/Cp949.h"

namespace oku::backup {

BackupAccount::~BackupAccount() {
    Clear();
}

void BackupAccount::Set(std::string_view id, std::string_view password, uint8_t sessionKind) {
    oku::MutexLock g(lock_);
    oku::copyToField(id_, sizeof id_, id);
    oku::copyToField(password_, sizeof password_, password);
    sessionKind_ = sessionKind;
}

// Works once per Set: a second call builds its message from zeroed fields, though the session kind
// stays.
std::vector<uint8_t> BackupAccount::TakeLogin() {
    oku::MutexLock g(lock_);
    auto login = RemoteLoginMessage(oku::fieldText(id_, sizeof id_),
                                    oku::fieldText(password_, sizeof password_), sessionKind_);
    ::explicit_bzero(id_, sizeof id_);
    ::explicit_bzero(password_, sizeof password_);
    return login;
}

void BackupAccount::Clear() {
    oku::MutexLock g(lock_);
    ::explicit_bzero(id_, sizeof id_);
    ::explicit_bzero(password_, sizeof password_);
}

void WipeMessage(std::vector<uint8_t>& message) {
    // Unlike memset, explicit_bzero is not optimised away before a free. The vector keeps its
    // size.
    if (!message.empty()) ::explicit_bzero(message.data(), message.size());
}

}  // namespace oku::backup
