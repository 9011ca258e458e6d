/*
 * Turns a short secret into an enciphered field of fixed size and back, and loads or makes the key
 * for it. Both directions rest on one keyed hash: protect() pads the text, takes its check byte
 * and then scrambles the block with permute(), while reveal() runs permute() backwards and tests
 * the result before giving out any text. The key comes from the key file through installed(),
 * which only reads it, or installation(), which may create it. Hash failures gather inside Prf, so
 * a digest counts only once ok() has been asked.
 */
#include "client/core/FieldCipher.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/AtomicFile.h"
#include "platform/Cp949.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace oku {
namespace {

constexpr int kRounds = 10;
// Outside the rounds' 0-9, so that the check byte's hash never shares an input with a round's.
constexpr int kCheckRound = 0xFF;
// Leaves two bytes after the check byte, one for each half of the permutation.
constexpr size_t kMinField = 3;
constexpr size_t kMaxField = 64;  // so that a half never exceeds one digest
constexpr size_t kMaxContext = 0xFFFF;
constexpr size_t kDigestSize = 32;
constexpr char kLabel[] = "oku-field-cipher-v1";

using Digest = std::array<uint8_t, kDigestSize>;

bool isTrailByte(uint8_t b) {
    return (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A) || (b >= 0x81 && b <= 0xFE);
}

// Length of the longest prefix of `text`, at most `max` bytes, made of whole printable characters:
// ASCII 0x20-0x7E, or a lead byte 0x81-0xFE with its trail byte.
size_t wellFormedLength(std::string_view text, size_t max) {
    size_t at = 0;
    while (at < text.size()) {
        auto b = static_cast<uint8_t>(text[at]);
        size_t len = 0;
        if (b >= 0x20 && b <= 0x7E)
            len = 1;
        else if (b >= 0x81 && b <= 0xFE && at + 1 < text.size() &&
                 isTrailByte(static_cast<uint8_t>(text[at + 1])))
            len = 2;
        // A lone lead byte, a control character or a NUL leaves len at 0 and ends the prefix. A
        // pair that would cross max is left out whole: with max 3, two letters and a two-byte
        // character give 2.
        if (len == 0 || at + len > max) break;
        at += len;
    }
    return at;
}

// HMAC-SHA-256 under one key for a run of messages; the key stays inside libcrypto, which clears it
// when the context is freed.
class Prf {
public:
    explicit Prf(const FieldCipher::Key& key) {
        static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        ctx_ = mac ? EVP_MAC_CTX_new(mac) : nullptr;
        ok_ = ctx_ && EVP_MAC_init(ctx_, key.data(), key.size(), params) == 1;
        if (!ok_) OKU_LOG_ERROR("client", "HMAC-SHA-256 is not available from libcrypto");
    }
    ~Prf() { EVP_MAC_CTX_free(ctx_); }
    Prf(const Prf&) = delete;
    Prf& operator=(const Prf&) = delete;

    void update(const void* data, size_t size) {
        ok_ = ok_ && EVP_MAC_update(ctx_, static_cast<const unsigned char*>(data), size) == 1;
    }
    // The message's digest; the context is then ready for the next message with the same key.
    Digest finish() {
        Digest d{};
        size_t n = 0;
        // A null key in the restart makes libcrypto keep the one already set. After a failure the
        // digest is meaningless, and ok() tells so.
        ok_ = ok_ && EVP_MAC_final(ctx_, d.data(), &n, d.size()) == 1 && n == d.size() &&
              EVP_MAC_init(ctx_, nullptr, 0, nullptr) == 1;
        return d;
    }
    bool ok() const { return ok_; }

private:
    EVP_MAC_CTX* ctx_ = nullptr;
    bool ok_ = false;
};

// The keyed function behind the rounds (0-9) and the check byte (kCheckRound): HMAC of the label, the
// block size, the use, the context with its length and the data.
Digest keyedHash(Prf& prf, size_t n, int use, std::string_view context, const uint8_t* data, size_t size) {
    // The length in front of the context fixes its border with the data: context "ab" with data
    // "c" hashes differently from "a" with "bc".
    const uint8_t head[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(use),
                             static_cast<uint8_t>(context.size()), static_cast<uint8_t>(context.size() >> 8)};
    prf.update(kLabel, sizeof kLabel);
    prf.update(head, sizeof head);
    prf.update(context.data(), context.size());
    prf.update(data, size);
    return prf.finish();
}

// Reads an existing key file, never following a link.
std::optional<FieldCipher::Key> readKeyFile(const std::filesystem::path& path, FieldCipher::KeyState& state) {
    File f = File::openRegular(path, Links::kRefuse);
    if (!f) {
        // errno still belongs to the open here. Only a file that is not there counts as missing,
        // which is what lets loadOrCreateKey() make one.
        state = errno == ENOENT ? FieldCipher::KeyState::kMissing : FieldCipher::KeyState::kDamaged;
        return std::nullopt;
    }
    FieldCipher::Key key{};
    const auto st = f.status();
    bool ok = st && st->size == static_cast<int64_t>(key.size()) && f.readAt(0, key.data(), key.size());
    // The file is made 0600; should its mode have been widened, narrow it again.
    if (ok && (st->mode & 077)) f.setMode(0600);
    state = ok ? FieldCipher::KeyState::kReady : FieldCipher::KeyState::kDamaged;
    if (!ok) return std::nullopt;
    return key;
}

bool randomBytes(uint8_t* out, size_t n) {
    while (n) {
        ssize_t r = ::getrandom(out, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        out += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

}  // namespace

std::filesystem::path FieldCipher::installationKeyPath() {
    return root() / "password.key";
}

std::optional<FieldCipher> FieldCipher::installed(KeyState* state) {
    auto key = loadKey(installationKeyPath(), state);
    if (!key) return std::nullopt;
    return FieldCipher(*key);
}

std::optional<FieldCipher> FieldCipher::installation() {
    auto key = loadOrCreateKey(installationKeyPath());
    if (!key) return std::nullopt;
    return FieldCipher(*key);
}

std::optional<FieldCipher::Key> FieldCipher::loadKey(const std::filesystem::path& path, KeyState* state) {
    KeyState s;
    auto key = readKeyFile(path, s);
    if (state) *state = s;
    return key;
}

std::optional<FieldCipher::Key> FieldCipher::loadOrCreateKey(const std::filesystem::path& path) {
    KeyState state;
    if (auto key = readKeyFile(path, state)) return key;
    // A key file that exists but cannot be used stops here: a new key in its place would leave
    // fields protected under the old one unreadable.
    if (state != KeyState::kMissing) return std::nullopt;

    Key key{};
    if (!randomBytes(key.data(), key.size())) return std::nullopt;

    // Written whole under a temporary name and linked into place, so that a program starting at the same
    // moment either finds no file or the complete key, and the first one made wins.
    AtomicFile f;
    if (!f.open(path, 0600) || !f.write(key.data(), key.size())) return std::nullopt;
    if (f.commitNew()) return key;
    // Another program linked its key first; that one is used and the key made here is dropped, so
    // both end up with the same.
    if (errno == EEXIST) return readKeyFile(path, state);
    return std::nullopt;
}

bool FieldCipher::fits(std::string_view text, size_t size) {
    return size >= kMinField && size <= kMaxField && wellFormedLength(text, size - 1) == text.size();
}

// Even rounds change the left half from the right, odd rounds the right from the left; with n = 15
// the halves are 7 and 8 bytes. The half that feeds the hash stays as it was, so running the
// rounds from 9 to 0 yields the same digests, and the same XOR undoes each step. On false the
// block holds nothing usable and must be dropped.
bool FieldCipher::permute(uint8_t* block, size_t n, std::string_view context, bool inverse) const {
    const size_t leftSize = n / 2, rightSize = n - leftSize;
    uint8_t* left = block;
    uint8_t* right = block + leftSize;
    Prf prf(key_);
    for (int step = 0; step < kRounds; ++step) {
        int round = inverse ? kRounds - 1 - step : step;
        bool toLeft = round % 2 == 0;
        auto f = keyedHash(prf, n, round, context, toLeft ? right : left, toLeft ? rightSize : leftSize);
        uint8_t* out = toLeft ? left : right;
        for (size_t i = 0, outSize = toLeft ? leftSize : rightSize; i < outSize; ++i) out[i] ^= f[i];
        ::explicit_bzero(f.data(), f.size());
    }
    return prf.ok();
}

std::optional<uint8_t> FieldCipher::checkByte(const uint8_t* block, size_t n,
                                              std::string_view context) const {
    Prf prf(key_);
    auto f = keyedHash(prf, n, kCheckRound, context, block, n);
    uint32_t v = static_cast<uint32_t>(f[0]) | static_cast<uint32_t>(f[1]) << 8 |
                 static_cast<uint32_t>(f[2]) << 16 | static_cast<uint32_t>(f[3]) << 24;
    ::explicit_bzero(f.data(), f.size());
    if (!prf.ok()) return std::nullopt;
    // v = 100 gives 100 % 31 = 7 and so 0x08; the result is never 0, which would read as an
    // unprotected field.
    return static_cast<uint8_t>(0x01 + v % 31);
}

bool FieldCipher::protect(std::string_view text, std::string_view context, char* field, size_t size) const {
    if (size < kMinField || size > kMaxField || context.size() > kMaxContext) return false;
    const size_t n = size - 1;
    size_t keep = wellFormedLength(text, n);
    // Cleared before the hashing can fail, so a failure there leaves no older password behind. The
    // text must not lie inside field, as it is copied only afterwards.
    std::memset(field, 0, size);
    // Nothing storable: a success for an empty text, a failure for one that starts with a control
    // character or a broken pair.
    if (keep == 0) return text.empty();
    uint8_t block[kMaxField] = {};
    std::memcpy(block, text.data(), keep);
    // Taken before permute(), which overwrites the padded text in place.
    auto check = checkByte(block, n, context);
    bool ok = check && permute(block, n, context, false);
    if (ok) {
        field[0] = static_cast<char>(*check);
        std::memcpy(field + 1, block, n);
    }
    ::explicit_bzero(block, sizeof block);
    // A cut text is still stored, in its shortened form; the result then reports the loss.
    return ok && keep == text.size();
}

std::optional<std::string> FieldCipher::reveal(const char* field, size_t size,
                                               std::string_view context) const {
    if (!isProtected(field, size)) return std::string(fieldText(field, size));
    if (size < kMinField || size > kMaxField || context.size() > kMaxContext) return std::nullopt;
    const size_t n = size - 1;
    uint8_t block[kMaxField] = {};
    std::memcpy(block, field + 1, n);
    bool ok = permute(block, n, context, true);
    size_t len = 0;
    while (len < n && block[len] != 0) ++len;
    ok = ok && len > 0 && wellFormedLength({reinterpret_cast<const char*>(block), len}, len) == len;
    for (size_t i = len; i < n; ++i) ok = ok && block[i] == 0;
    // An empty optional equals no byte, so a hash failure also keeps the field closed.
    ok = ok && checkByte(block, n, context) == static_cast<uint8_t>(field[0]);
    std::string text(reinterpret_cast<const char*>(block), ok ? len : 0);
    ::explicit_bzero(block, sizeof block);
    if (!ok) return std::nullopt;
    return text;
}

}  // namespace oku
