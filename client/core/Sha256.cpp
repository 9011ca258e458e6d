/*
 * Computes SHA-256 digests over data fed in pieces, and keyed digests (HMAC) on top of them. Input
 * passes through update, which hands full 64-byte blocks to compress and buffers the rest; finish
 * pads, writes the digest and resets. HmacSha256 feeds its inner hash one pad block before the
 * message, so its constructor and finish both leave it primed for update.
 */
#include "client/core/Sha256.h"

#include <string.h>

#include <algorithm>
#include <cstring>

namespace oku {
namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr uint32_t rotr(uint32_t x, int n) {
    // Valid for n from 1 to 31 only: with 0 the left shift would be by 32, which is undefined.
    return (x >> n) | (x << (32 - n));
}

}  // namespace

Sha256::Sha256() {
    std::memcpy(h_, kInitial, sizeof h_);
}

void Sha256::compress(const uint8_t* block) {
    // Words are read big-endian whatever the host order: 61 62 63 80 becomes 0x61626380. The casts
    // come before the shifts because a byte promoted to int could overflow at << 24.
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = static_cast<uint32_t>(block[4 * i]) << 24 | static_cast<uint32_t>(block[4 * i + 1]) << 16 |
               static_cast<uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (int i = 0; i < 64; ++i) {
        // The additions are meant to wrap modulo 2^32, which uint32_t guarantees.
        uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The block's result is added to the previous state, not assigned, so each digest depends on
    // all earlier blocks and their order.
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
}

void Sha256::update(std::span<const uint8_t> data) {
    total_ += data.size();
    size_t at = 0;
    // Between calls buffered_ stays below 64. With 60 bytes held and 100 arriving, 4 complete the
    // block, 64 are compressed straight from the input and 32 are kept.
    if (buffered_) {
        size_t take = std::min(kBlockSize - buffered_, data.size());
        std::memcpy(buffer_ + buffered_, data.data(), take);
        buffered_ += take;
        at = take;
        if (buffered_ < kBlockSize) return;
        compress(buffer_);
        buffered_ = 0;
    }
    for (; data.size() - at >= kBlockSize; at += kBlockSize) compress(data.data() + at);
    if (at < data.size()) {
        buffered_ = data.size() - at;
        std::memcpy(buffer_, data.data() + at, buffered_);
    }
}

Sha256::Digest Sha256::finish() {
    // Must be taken before the padding goes through update, which raises total_ again.
    uint64_t bits = total_ * 8;
    uint8_t pad[kBlockSize + 8] = {0x80};
    // Pads up to 8 bytes short of a block end, leaving room for the length. With 3 bytes buffered,
    // 53 + 8 fill one block; with 60, 60 + 8 run into a second. The longest case, 56 buffered,
    // needs 64 + 8 bytes, exactly the size of pad.
    size_t padLen = (buffered_ < 56 ? 56 : 120) - buffered_;
    for (int i = 0; i < 8; ++i) pad[padLen + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    update({pad, padLen + 8});
    Digest out;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(h_[i] >> (24 - 8 * j));
    *this = Sha256();
    return out;
}

Sha256::Digest Sha256::hash(std::span<const uint8_t> data) {
    Sha256 s;
    s.update(data);
    return s.finish();
}

HmacSha256::HmacSha256(std::span<const uint8_t> key) {
    std::array<uint8_t, Sha256::kBlockSize> k{};
    // A key over 64 bytes is replaced by its 32-byte digest; a shorter key, or that digest, is
    // filled up with the zeros of k.
    if (key.size() > Sha256::kBlockSize) {
        auto d = Sha256::hash(key);
        std::memcpy(k.data(), d.data(), d.size());
    } else if (!key.empty()) {
        std::memcpy(k.data(), key.data(), key.size());
    }
    for (size_t i = 0; i < k.size(); ++i) {
        ipad_[i] = k[i] ^ 0x36;
        opad_[i] = k[i] ^ 0x5c;
    }
    inner_.update(ipad_);
}

HmacSha256::~HmacSha256() {
    // The pads are the key in another form.
    ::explicit_bzero(ipad_.data(), ipad_.size());
    ::explicit_bzero(opad_.data(), opad_.size());
}

Sha256::Digest HmacSha256::finish() {
    // This finish resets inner_ to an empty hash, so the inner pad has to be fed again below
    // before the next message.
    auto innerDigest = inner_.finish();
    Sha256 outer;
    outer.update(opad_);
    outer.update(innerDigest);
    inner_.update(ipad_);
    return outer.finish();
}

Sha256::Digest HmacSha256::mac(std::span<const uint8_t> key, std::span<const uint8_t> data) {
    HmacSha256 h(key);
    h.update(data);
    return h.finish();
}

}  // namespace oku
