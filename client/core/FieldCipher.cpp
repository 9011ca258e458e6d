#include "client/core/FieldCipher.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client/core/Sha256.h"
#include "platform/Cp949.h"
#include "platform/Paths.h"

namespace oku {
namespace {

constexpr int kRounds = 10;
constexpr int kCheckRound = 0xFF;
constexpr size_t kMinField = 3;
constexpr size_t kMaxField = 64;  // so that a half never exceeds one digest
constexpr char kLabel[] = "oku-field-cipher-v1";

bool readFull(int fd, uint8_t* p, size_t n) {
    while (n) {
        ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool writeFull(int fd, const uint8_t* p, size_t n) {
    while (n) {
        ssize_t r = ::write(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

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
        if (len == 0 || at + len > max) break;
        at += len;
    }
    return at;
}

// Reads an existing key file. Sets `missing` when there is none.
std::optional<FieldCipher::Key> readKeyFile(const std::filesystem::path& path, bool& missing) {
    missing = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        return std::nullopt;
    }
    FieldCipher::Key key{};
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(key.size()) &&
              readFull(fd, key.data(), key.size());
    // The file is made 0600; should its mode have been widened, narrow it again.
    if (ok && (st.st_mode & 077)) ::fchmod(fd, 0600);
    ::close(fd);
    if (!ok) return std::nullopt;
    return key;
}

}  // namespace

FieldCipher::~FieldCipher() {
    ::explicit_bzero(key_.data(), key_.size());
}

std::filesystem::path FieldCipher::installationKeyPath() {
    return root() / "password.key";
}

std::optional<FieldCipher> FieldCipher::installation() {
    auto key = loadOrCreateKey(installationKeyPath());
    if (!key) return std::nullopt;
    FieldCipher c(*key);
    ::explicit_bzero(key->data(), key->size());
    return c;
}

std::optional<FieldCipher::Key> FieldCipher::loadOrCreateKey(const std::filesystem::path& path) {
    bool missing = false;
    if (auto key = readKeyFile(path, missing)) return key;
    if (!missing) return std::nullopt;

    Key key{};
    int rnd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    bool ok = rnd >= 0 && readFull(rnd, key.data(), key.size());
    if (rnd >= 0) ::close(rnd);
    if (!ok) return std::nullopt;

    // Written whole under a temporary name and linked into place, so that a program starting at the same
    // moment either finds no file or the complete key, and the first one made wins.
    std::string tmpl = path.string() + ".XXXXXX";
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ok = ::fchmod(fd, 0600) == 0 && writeFull(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    bool linked = ok && ::link(tmpl.c_str(), path.c_str()) == 0;
    bool raced = ok && !linked && errno == EEXIST;
    ::unlink(tmpl.c_str());
    if (linked) return key;
    ::explicit_bzero(key.data(), key.size());
    if (raced) return readKeyFile(path, missing);
    return std::nullopt;
}

namespace {
// The keyed function behind the rounds (0-9) and the check byte (kCheckRound): HMAC of the label, the
// block size, the use, the field's name with its length and the data.
Sha256::Digest keyedHash(HmacSha256& prf, size_t n, int use, std::string_view where, const uint8_t* data,
                         size_t size) {
    uint8_t head[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(use), static_cast<uint8_t>(where.size()),
                       static_cast<uint8_t>(where.size() >> 8)};
    prf.update({reinterpret_cast<const uint8_t*>(kLabel), sizeof kLabel});
    prf.update(head);
    prf.update({reinterpret_cast<const uint8_t*>(where.data()), where.size()});
    prf.update({data, size});
    return prf.finish();
}
}  // namespace

void FieldCipher::permute(uint8_t* block, size_t n, std::string_view where, bool inverse) const {
    const size_t leftSize = n / 2, rightSize = n - leftSize;
    uint8_t* left = block;
    uint8_t* right = block + leftSize;
    HmacSha256 prf(key_);
    for (int step = 0; step < kRounds; ++step) {
        int round = inverse ? kRounds - 1 - step : step;
        bool toLeft = round % 2 == 0;
        auto f = keyedHash(prf, n, round, where, toLeft ? right : left, toLeft ? rightSize : leftSize);
        uint8_t* out = toLeft ? left : right;
        for (size_t i = 0, outSize = toLeft ? leftSize : rightSize; i < outSize; ++i) out[i] ^= f[i];
        ::explicit_bzero(f.data(), f.size());
    }
}

uint8_t FieldCipher::checkByte(const uint8_t* block, size_t n, std::string_view where) const {
    HmacSha256 prf(key_);
    auto f = keyedHash(prf, n, kCheckRound, where, block, n);
    uint32_t v = static_cast<uint32_t>(f[0]) | static_cast<uint32_t>(f[1]) << 8 |
                 static_cast<uint32_t>(f[2]) << 16 | static_cast<uint32_t>(f[3]) << 24;
    ::explicit_bzero(f.data(), f.size());
    return static_cast<uint8_t>(0x01 + v % 31);
}

bool FieldCipher::protect(std::string_view text, std::string_view where, char* field, size_t size) const {
    if (size < kMinField || size > kMaxField) return false;
    const size_t n = size - 1;
    size_t keep = wellFormedLength(text, n);
    std::memset(field, 0, size);
    if (keep == 0) return text.empty();
    uint8_t block[kMaxField] = {};
    std::memcpy(block, text.data(), keep);
    field[0] = static_cast<char>(checkByte(block, n, where));
    permute(block, n, where, false);
    std::memcpy(field + 1, block, n);
    ::explicit_bzero(block, sizeof block);
    return keep == text.size();
}

std::optional<std::string> FieldCipher::reveal(const char* field, size_t size, std::string_view where) const {
    if (!isProtected(field, size)) return std::string(fieldText(field, size));
    if (size < kMinField || size > kMaxField) return std::nullopt;
    const size_t n = size - 1;
    uint8_t block[kMaxField] = {};
    std::memcpy(block, field + 1, n);
    permute(block, n, where, true);
    size_t len = 0;
    while (len < n && block[len] != 0) ++len;
    bool ok = len > 0 && wellFormedLength({reinterpret_cast<const char*>(block), len}, len) == len;
    for (size_t i = len; i < n; ++i) ok = ok && block[i] == 0;
    ok = ok && checkByte(block, n, where) == static_cast<uint8_t>(field[0]);
    std::string text(reinterpret_cast<const char*>(block), ok ? len : 0);
    ::explicit_bzero(block, sizeof block);
    if (!ok) return std::nullopt;
    return text;
}

}  // namespace oku
