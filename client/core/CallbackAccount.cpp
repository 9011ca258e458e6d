/*
 * Keeps the call-back account as two values under one key, the id as text and the password as a
 * protected field. Loading starts from the built-in account and replaces it only once both values
 * are read and the password is opened, so a stored id is never paired with the built-in password.
 * Saving protects the password before it writes anything.
 */
#include "client/core/CallbackAccount.h"

#include <string.h>

#include "client/core/FieldCipher.h"
#include "platform/KeyStore.h"
#include "platform/Log.h"
#include "platform/Win32Types.h"

namespace oku::client {

namespace {
constexpr char kIdValue[] = "CallbackLoginId";
constexpr char kPasswordValue[] = "CallbackPassword";
constexpr char kDefaultId[] = "korvo";
constexpr char kDefaultPassword[] = "3907716";
constexpr size_t kFieldSize = 16;  // as the login carries them: 15 bytes and a terminator
}  // namespace

CallbackAccount::~CallbackAccount() {
    ::explicit_bzero(password.data(), password.size());
}

CallbackAccount LoadCallbackAccount(KeyStore& store) {
    CallbackAccount a{kDefaultId, kDefaultPassword};
    const auto id = store.read(kCallbackKey, kIdValue);
    const auto field = store.read(kCallbackKey, kPasswordValue);
    if (!id || !field) return a;
    // reveal is told to read kFieldSize bytes, so a value of another length must stop here.
    if (field->data.size() != kFieldSize) {
        OKU_LOG_WARN("client", "the call-back password setting is damaged; the default account is used");
        return a;
    }
    auto cipher = FieldCipher::installed();
    std::optional<std::string> password;
    if (cipher) password = cipher->reveal(reinterpret_cast<const char*>(field->data.data()), kFieldSize, kPasswordValue);
    if (!password) {
        OKU_LOG_WARN("client", "the call-back password cannot be opened; the default account is used");
        return a;
    }
    // The id is saved without a terminator, so the length is bounded by the stored data as well as
    // by a zero byte.
    a.id.assign(reinterpret_cast<const char*>(id->data.data()), strnlen(reinterpret_cast<const char*>(id->data.data()), id->data.size()));
    // After the swap the local string holds the built-in password, and that is what gets wiped.
    a.password.swap(*password);
    ::explicit_bzero(password->data(), password->size());
    return a;
}

bool SaveCallbackAccount(KeyStore& store, std::string_view id, std::string_view password) {
    auto cipher = FieldCipher::installation();
    if (!cipher) return false;
    char field[kFieldSize] = {};
    // The value name given here must match the one given to reveal when loading.
    const bool whole = cipher->protect(password, kPasswordValue, field, sizeof field);
    const bool ok = whole && store.write(kCallbackKey, kIdValue, REG_SZ, {reinterpret_cast<const uint8_t*>(id.data()), id.size()}) &&
                    store.write(kCallbackKey, kPasswordValue, REG_BINARY, {reinterpret_cast<const uint8_t*>(field), sizeof field});
    ::explicit_bzero(field, sizeof field);
    return ok;
}

}  // namespace oku::client
