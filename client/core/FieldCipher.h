// Protection of a secret text (a recorder password) inside its fixed field of a stored settings block.
//
// The protected form keeps the field's size, so it cannot carry a full nonce and tag; it is built as
// encode-then-encipher instead. The text, zero-padded to size - 1 bytes, is enciphered as one block by
// a ten-round Feistel permutation whose round function is HMAC-SHA-256 under the installation key,
// tweaked by the field's name (so a form copied into another field does not open there). Byte 0 is a
// check byte in 0x01-0x1F, a keyed hash of the name and the padded text reduced to 31 values; plain
// texts never start with a control character, which tells the two forms apart. Opening a form checks
// the check byte, that the padding is all zero and that the text is well-formed code page 949 without
// control characters. A wrong key, a wrong field or damaged bytes pass all three only by chance, about
// 1 in 1,300: a weak tag next to a real one, but all that 16 bytes leave room for besides a 15-byte
// text. Equal texts in one field give equal forms, and nothing but the key opens one.
//
// The key is the installation's: 32 random bytes in root()/password.key (mode 0600), made on first use.
// A field that does not start with a check byte holds plain text (blocks written before protection) and
// is read as it stands.
#pragma once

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
    using Key = std::array<uint8_t, kKeySize>;

    explicit FieldCipher(const Key& key) : key_(key) {}
    ~FieldCipher();
    FieldCipher(const FieldCipher&) = default;
    FieldCipher& operator=(const FieldCipher&) = default;

    // The installation's cipher; nothing when its key file can be neither read nor made.
    static std::optional<FieldCipher> installation();
    // The key in `path`, made from the system's random source when the file does not exist yet.
    static std::optional<Key> loadOrCreateKey(const std::filesystem::path& path);
    static std::filesystem::path installationKeyPath();

    // Writes `text` in protected form into `field` of `size` bytes (3-64). The text ends at its first NUL
    // or control character and is cut on a character boundary to size - 1 bytes. An empty text leaves
    // the field all zero, as a block that never held a password. False when it had to be cut.
    bool protect(std::string_view text, std::string_view where, char* field, size_t size) const;

    // The text of a field: plain text as it stands; a protected form opened. Nothing when a protected
    // form fails its check (another key, another field, damaged bytes).
    std::optional<std::string> reveal(const char* field, size_t size, std::string_view where) const;

    static bool isProtected(const char* field, size_t size) {
        return size > 0 && field[0] >= 0x01 && field[0] <= 0x1F;
    }

private:
    void permute(uint8_t* block, size_t n, std::string_view where, bool inverse) const;
    uint8_t checkByte(const uint8_t* block, size_t n, std::string_view where) const;

    Key key_;
};

}  // namespace oku
