/*
 * Converts text between code page 949 and UTF-8 and fits code page 949 text into fixed fields.
 * Both converters walk the input one character at a time: ASCII is copied straight across and
 * anything else goes through iconv as a single unit, so a bad character costs a replacement mark
 * while the rest still converts.
 */
#include "platform/Cp949.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace oku {
namespace {

// Opened at the first unit that needs it: text that is all ASCII never loads the code page's module.
class Converter {
public:
    Converter(const char* to, const char* from) : to_(to), from_(from) {}
    ~Converter() {
        if (opened_ && cd_ != kNone) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts one unit (`len` bytes); false when it cannot.
    bool one(const char* in, size_t len, std::string& out) {
        if (!opened_) {
            cd_ = iconv_open(to_, from_);
            // Set even when iconv_open fails, so a missing code page is tried once and later units
            // fail at once.
            opened_ = true;
        }
        if (cd_ == kNone) return false;
        // Puts the descriptor back in its initial state, so a unit that failed earlier cannot
        // affect this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[16];
        char* ip = const_cast<char*>(in);
        char* op = buf;
        size_t il = len, ol = sizeof buf;
        if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
        out.append(buf, static_cast<size_t>(op - buf));
        return true;
    }

private:
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
    const char* to_;
    const char* from_;
    bool opened_ = false;
    iconv_t cd_ = kNone;
};

// Reads the sequence length off the lead byte: 0xEA & 0xF0 is 0xE0, so 3. Continuation bytes
// 0x80-0xBF and bytes from 0xF8 up give 0.
size_t utf8Length(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 0;
}

}  // namespace

std::string cp949ToUtf8(std::string_view bytes) {
    auto nul = bytes.find('\0');
    if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
    Converter conv("UTF-8", "CP949");
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        size_t n = (c >= 0x81 && c <= 0xFE && i + 1 < bytes.size()) ? 2 : 1;
        if (n == 2 && conv.one(bytes.data() + i, 2, out)) {
            i += 2;
        } else {
            out += "\xEF\xBF\xBD";
            // Only the lead is skipped, so the byte after it is read afresh: 0x81 0x20 gives
            // U+FFFD and then a space.
            i += 1;
        }
    }
    return out;
}

std::string utf8ToCp949(std::string_view utf8, bool* ok) {
    Converter conv("CP949", "UTF-8");
    std::string out;
    bool all = true;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        size_t n = utf8Length(c);
        if (n == 0 || i + n > utf8.size() || !conv.one(utf8.data() + i, n, out)) {
            out.push_back('?');
            all = false;
            // Skip the whole (possibly malformed) sequence.
            i += n == 0 || i + n > utf8.size() ? 1 : n;
            continue;
        }
        i += n;
    }
    if (ok) *ok = all;
    return out;
}

// For B0 A1 41, a maxBytes of 2 or 3 gives 2 or 3, while 1 gives 0. A lead byte that ends the text
// without its second byte is left out.
size_t cp949PrefixLength(std::string_view bytes, size_t maxBytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t n = (c >= 0x81 && c <= 0xFE) ? 2 : 1;
        if (i + n > maxBytes || i + n > bytes.size()) break;
        i += n;
    }
    return i;
}

// One byte is kept back for the NUL: with fieldSize 4, the text B0 A1 B0 A1 may use 3 bytes, so 2
// are copied, 2 are zeroed and the result is false. Text after an embedded NUL does not count as
// cut.
bool copyToField(char* field, size_t fieldSize, std::string_view cp949) {
    if (fieldSize == 0) return cp949.empty();
    auto nul = cp949.find('\0');
    if (nul != std::string_view::npos) cp949 = cp949.substr(0, nul);
    size_t n = cp949PrefixLength(cp949, fieldSize - 1);
    if (n) std::memcpy(field, cp949.data(), n);  // an empty view may have no data at all
    std::memset(field + n, 0, fieldSize - n);
    return n == cp949.size();
}

// The view points into the field itself, so it is valid only as long as the field is.
std::string_view fieldText(const char* field, size_t fieldSize) {
    size_t n = 0;
    while (n < fieldSize && field[n] != '\0') ++n;
    return {field, n};
}

}  // namespace oku
