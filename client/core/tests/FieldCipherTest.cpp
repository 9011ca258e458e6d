#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <set>
#include <span>
#include <thread>

#include "client/core/FieldCipher.h"
#include "platform/testing/TempRoot.h"

using oku::FieldCipher;

namespace {

std::string hex(std::span<const uint8_t> d) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : d) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

FieldCipher::Key countingKey() {
    FieldCipher::Key k;
    for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(i);
    return k;
}

}  // namespace

TEST(FieldCipher, KnownFormsStayStable) {
    // Stored blocks must open in every later version: these forms pin the construction.
    FieldCipher c(countingKey());
    struct Case {
        const char* text;
        const char* where;
        const char* form;
    } cases[] = {
        {"pw", "MultiConnect/0/password", "014a689adc71618ab9ea775aef403cef"},
        {"123456789012345", "Schedule/19/lanPassword", "18c83c62a05c2d05739391f9101ccb27"},
        {"\xB0\xA1\xB3\xAA", "MultiConnect/15/password", "05ea83e75f3ed2642928cf4ca4d7e819"},
    };
    for (const auto& k : cases) {
        char field[16];
        ASSERT_TRUE(c.protect(k.text, k.where, field, sizeof field));
        EXPECT_EQ(hex({reinterpret_cast<uint8_t*>(field), 16}), k.form);
        EXPECT_EQ(c.reveal(field, 16, k.where), k.text);
    }
}

TEST(FieldCipher, EveryLengthRoundTripsAndPlainFieldsReadAsTheyStand) {
    FieldCipher c(countingKey());
    std::set<std::string> forms;
    for (size_t n = 0; n <= 15; ++n) {
        std::string text;
        for (size_t i = 0; i < n; ++i) text += static_cast<char>('A' + i);
        char field[16];
        ASSERT_TRUE(c.protect(text, "f", field, sizeof field));
        if (n == 0) {
            EXPECT_EQ(std::string(field, 16), std::string(16, '\0'));  // as a block that never held one
        } else {
            EXPECT_TRUE(FieldCipher::isProtected(field, 16));
            EXPECT_EQ(std::string(field + 1, 15).find(text), std::string::npos);
            forms.insert(std::string(field, 16));
        }
        EXPECT_EQ(c.reveal(field, 16, "f"), text) << n;
    }
    EXPECT_EQ(forms.size(), 15u);

    // Too long: cut on a character boundary (a two-byte character does not fit whole at byte 15).
    char field[16];
    std::string korean = std::string(14, 'k') + "\xB0\xA1";
    EXPECT_FALSE(c.protect(korean, "f", field, sizeof field));
    EXPECT_EQ(c.reveal(field, 16, "f"), std::string(14, 'k'));
    EXPECT_TRUE(c.protect("\xB0\xA1\xB0\xA2", "f", field, sizeof field));
    EXPECT_EQ(c.reveal(field, 16, "f"), "\xB0\xA1\xB0\xA2");

    // A control character ends the text, as a NUL does.
    EXPECT_FALSE(c.protect("ab\tcd", "f", field, sizeof field));
    EXPECT_EQ(c.reveal(field, 16, "f"), "ab");

    // Plain text from older blocks, with and without its terminator.
    char plain[16] = "1234";
    EXPECT_EQ(c.reveal(plain, 16, "f"), "1234");
    std::memset(plain, 'p', 16);
    EXPECT_EQ(c.reveal(plain, 16, "f"), std::string(16, 'p'));
}

TEST(FieldCipher, AFormOpensOnlyWithItsKeyInItsFieldAndUndamaged) {
    FieldCipher c(countingKey());
    FieldCipher::Key otherKey = countingKey();
    otherKey[31] ^= 1;
    FieldCipher other(otherKey);
    char field[16];
    ASSERT_TRUE(c.protect("pw12", "MultiConnect/3/password", field, sizeof field));
    EXPECT_EQ(c.reveal(field, 16, "MultiConnect/4/password"), std::nullopt);
    EXPECT_EQ(other.reveal(field, 16, "MultiConnect/3/password"), std::nullopt);
    char equal[16];
    c.protect("pw12", "MultiConnect/3/password", equal, sizeof equal);
    EXPECT_EQ(std::memcmp(field, equal, 16), 0);  // deterministic: saving twice stores the same bytes

    // With no room for a full tag the check is statistical: count what slips through over many damaged
    // forms, full-length texts included (the weakest case), against the about 1 in 1,300 it allows.
    int tried = 0, opened = 0;
    for (int t = 0; t < 40; ++t) {
        std::string text =
            t % 2 ? std::string(15, static_cast<char>('a' + t % 26)) : "pw" + std::to_string(t);
        std::string where = "Schedule/" + std::to_string(t) + "/lanPassword";
        ASSERT_TRUE(c.protect(text, where, field, sizeof field));
        for (int byte = 0; byte < 16; ++byte)
            for (int bit = 0; bit < 8; ++bit) {
                char damaged[16];
                std::memcpy(damaged, field, 16);
                damaged[byte] ^= static_cast<char>(1 << bit);
                if (!FieldCipher::isProtected(damaged, 16)) continue;  // read as plain, like any old field
                ++tried;
                opened += c.reveal(damaged, 16, where).has_value();
            }
        ++tried;
        opened += other.reveal(field, 16, where).has_value();
    }
    EXPECT_GT(tried, 4000);
    EXPECT_LE(opened, tried / 200) << opened << " of " << tried;
    EXPECT_FALSE(c.protect("x", "f", field, 2));  // too small a field to protect anything
}

TEST(FieldCipher, InstallationKeyIsMadeOnceWithMode0600) {
    oku::testing::TempRoot root;
    auto path = FieldCipher::installationKeyPath();
    EXPECT_EQ(path.parent_path(), root.path());
    std::vector<std::optional<FieldCipher::Key>> keys(8);
    std::vector<std::thread> threads;
    for (auto& k : keys) threads.emplace_back([&k, &path] { k = FieldCipher::loadOrCreateKey(path); });
    for (auto& t : threads) t.join();
    for (auto& k : keys) {
        ASSERT_TRUE(k);
        EXPECT_EQ(*k, *keys[0]);  // all racers agree on the first key made
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path()), {}), 1);  // no temporary left

    // A damaged key file is refused, never replaced (that would lose every stored password).
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "short";
    EXPECT_FALSE(FieldCipher::loadOrCreateKey(path));
    EXPECT_FALSE(FieldCipher::installation());
    EXPECT_EQ(std::filesystem::file_size(path), 5u);
}
