// SHA-256 (FIPS 180-4) and HMAC-SHA-256 (RFC 2104), for the password protection of the settings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace oku {

class Sha256 {
public:
    static constexpr size_t kDigestSize = 32;
    static constexpr size_t kBlockSize = 64;
    using Digest = std::array<uint8_t, kDigestSize>;

    Sha256();
    void update(std::span<const uint8_t> data);
    Digest finish();  // the object is reset afterwards

    static Digest hash(std::span<const uint8_t> data);

private:
    void compress(const uint8_t* block);

    uint32_t h_[8];
    uint8_t buffer_[kBlockSize];
    size_t buffered_ = 0;
    uint64_t total_ = 0;
};

class HmacSha256 {
public:
    explicit HmacSha256(std::span<const uint8_t> key);
    ~HmacSha256();
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;
    void update(std::span<const uint8_t> data) { inner_.update(data); }
    Sha256::Digest finish();  // the object is ready for the next message with the same key

    static Sha256::Digest mac(std::span<const uint8_t> key, std::span<const uint8_t> data);

private:
    std::array<uint8_t, Sha256::kBlockSize> ipad_{};
    std::array<uint8_t, Sha256::kBlockSize> opad_{};
    Sha256 inner_;
};

}  // namespace oku
