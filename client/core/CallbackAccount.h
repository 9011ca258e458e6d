// The account OkuClient logs in with on a call a recorder placed to it (the recorder's call-back) and
// when it connects to a recorder that pushed an alarm. It is a setting of the key store, at
// Software\ZUR_Iduviv\Callback: CallbackLoginId (text) and CallbackPassword (a 16-byte field in the
// protected form of FieldCipher). While a value is missing, or its password cannot be opened, the
// recorders' own account stands in ("korvo", "3907716"), so recorders keep working.
#pragma once

#include <string>
#include <string_view>

namespace oku {
class KeyStore;
}

namespace oku::client {

inline constexpr char kCallbackKey[] = "Software\\ZUR_Iduviv\\Callback";

struct CallbackAccount {
    std::string id;
    std::string password;
    ~CallbackAccount();  // the password does not outlive its use
};

CallbackAccount LoadCallbackAccount(KeyStore& store);
// Stores the account (the password protected); false when it could not be stored.
bool SaveCallbackAccount(KeyStore& store, std::string_view id, std::string_view password);

}  // namespace oku::client
