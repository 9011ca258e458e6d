// Protection of a secret text (a recorder password) inside its fixed field of a stored settings block.
//
// The protected form keeps the field's size, so it cannot carry a full nonce and tag; it is built as
// encode-then-encipher instead. The text, zero-padded to size - 1 bytes, is enciphered as one block by
// a ten-round Feistel permutation whose round function is HMAC-SHA-256 (OpenSSL's libcrypto) under the
// installation key, tweaked by a context the caller gives: the field's name and the entry the password
// belongs to (so a form copied into another field, or left under a changed address, does not open).
// Byte 0 is a check byte in 0x01-0x1F, a keyed hash of the context and the padded text reduced to 31
// values; plain texts never start with a control character, which tells the two forms apart. Opening a
// form checks the check byte, that the padding is all zero and that the text is well-formed code page
// 949 without control characters. A wrong key, a wrong context or damaged bytes pass all three only by
// chance, about 1 in 1,300: a weak tag next to a real one, but all that 16 bytes leave room for besides
// a 15-byte text. Equal texts in one context give equal forms, and nothing but the key opens one.
//
// The key is the installation's: 32 random bytes in root()/password.key (mode 0600). A field that does
// not start with a check byte holds plain text (blocks written before protection) and is read as it
// stands. Key bytes are wiped when the objects holding them go.
#pragma once

#include <string.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace oku {

class FieldCipher {
public:
    static constexpr size_t kKeySize = 32;
    // Key bytes; wiped when the object goes.
    struct Key : std::array<uint8_t, kKeySize> {
        ~Key() { ::explicit_bzero(data(), size()); }
    };
    enum class KeyState : uint8_t { kReady, kMissing, kDamaged };

    explicit FieldCipher(const Key& key) : key_(key) {}

    // The installation's cipher when its key file exists and is sound; never makes a key. `state`
    // tells a missing key file from one that cannot be used (damaged, a link, unreadable).
    static std::optional<FieldCipher> installed(KeyState* state = nullptr);
    // The installation's cipher, its key made first when there is none yet; nothing when the key file
    // can be neither read nor made (a damaged one is never replaced).
    static std::optional<FieldCipher> installation();
    static std::optional<Key> loadKey(const std::filesystem::path& path, KeyState* state = nullptr);
    // The key in `path`, made from the system's random source when the file does not exist yet.
    static std::optional<Key> loadOrCreateKey(const std::filesystem::path& path);
    static std::filesystem::path installationKeyPath();

    // Whether `text` is kept whole by protect() in a field of `size` bytes: at most size - 1 bytes of
    // printable ASCII and complete two-byte code page 949 characters.
    static bool fits(std::string_view text, size_t size);

    // Writes `text` in protected form into `field` of `size` bytes (3-64), bound to `context`. The text
    // ends at its first NUL or control character and is cut on a character boundary to size - 1 bytes.
    // An empty text leaves the field all zero, as a block that never held a password. False when it had
    // to be cut (or could not be protected at all).
    bool protect(std::string_view text, std::string_view context, char* field, size_t size) const;

    // The text of a field: plain text as it stands; a protected form opened. Nothing when a protected
    // form fails its check (another key, another context, damaged bytes).
    std::optional<std::string> reveal(const char* field, size_t size, std::string_view context) const;

    static bool isProtected(const char* field, size_t size) {
        return size > 0 && field[0] >= 0x01 && field[0] <= 0x1F;
    }

private:
    bool permute(uint8_t* block, size_t n, std::string_view context, bool inverse) const;
    std::optional<uint8_t> checkByte(const uint8_t* block, size_t n, std::string_view context) const;

    Key key_;
};

}  // namespace oku
