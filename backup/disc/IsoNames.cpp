/*
 * Converts names between UTF-8, UTF-16 and code page 949 and derives from them the names an entry
 * gets on the disc. A Joliet name is the wide name cut to its limit, with "." and ";1" supplied
 * for files. An ISO name goes through isoBase, which cuts, converts and upper-cases in that order,
 * and a fixed substitute stands in when the conversion fails. For names that collide, isoNameKey
 * gives the form to compare and numberedIsoName a numbered variant.
 */
#include "backup/disc/IsoNames.h"

#include <algorithm>

#include "platform/Cp949.h"

namespace oku::disc {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Does not check for surrogates, so callers replace lone ones first. U+AC00 takes the three-byte
// branch and becomes EA B0 80.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool endsWithVersion(std::u16string_view name) {
    return name.size() >= 2 && name[name.size() - 2] == u';' && name[name.size() - 1] == u'1';
}

// The code page form of the first 12 characters of a name, cut to 12 bytes on a character boundary;
// nothing when the code page cannot carry them.
std::optional<std::string> isoBase(std::u16string_view name) {
    // Cutting before converting means that a character beyond the first 12 units cannot make the
    // conversion fail.
    auto prefix = name.substr(0, utf16PrefixLength(name, kIsoBaseLimit));
    auto mb = toCodePage(prefix);
    if (!mb) return std::nullopt;
    // The second cut counts bytes: 12 Hangul syllables convert to 24 bytes, of which the first 6
    // syllables remain.
    mb->resize(cp949PrefixLength(*mb, kIsoBaseLimit));
    return upperCodePage(*mb);
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        // n stays 0 for a byte that cannot start a sequence, such as a stray continuation byte.
        size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        char32_t cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = n != 0 && i + n <= s.size();
        for (size_t k = 1; ok && k < n; ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are malformed too.
        static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // kMin is indexed by the sequence length: C0 80 decodes to 0, below the 0x80 that two
        // bytes must reach.
        if (ok && (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out.push_back(kReplacement);
            // Advancing by a single byte lets decoding resume inside the bad sequence: E2 41 gives
            // U+FFFD and then "A", and C0 80 gives two U+FFFD.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (isHighSurrogate(c) && i + 1 < s.size() && isLowSurrogate(s[i + 1])) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            appendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00));
            ++i;
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

std::optional<std::string> toCodePage(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    bool ascii = true;
    for (char16_t c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
        out.push_back(static_cast<char>(c));
    }
    // Pure ASCII reads the same in code page 949 and skips the converter. Otherwise the partly
    // filled `out` is replaced as a whole.
    if (ascii) return out;
    bool ok = false;
    out = utf8ToCp949(utf16ToUtf8(text), &ok);
    if (!ok) return std::nullopt;
    return out;
}

std::string upperCodePage(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 0x81 && c <= 0xFE) {
            ++i;  // the pair's second byte may look like a letter
        } else if (c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// Folds towards upper case, one unit to one unit, so a folded text keeps its length.
char16_t foldChar(char16_t c) {
    if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
    // 0xF7 is the division sign, which sits among the letters but has no case.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17E) {
        // In most of this block capitals are even and small letters follow them (0x101 to 0x100);
        // in these two stretches capitals are odd (0x13A to 0x139).
        bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // These have no partner directly below. Without the exception 0x131 would fold to 0x130
        // and 0x149 to 0x148.
        bool cased = !(c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178);
        if (cased && ((c & 1) == (oddUpper ? 0 : 1))) return static_cast<char16_t>(c - 1);
        return c;
    }
    // Final sigma folds to the same capital as 0x3C3. It must be tested before the range below,
    // which would turn it into 0x3A2.
    if (c == 0x3C2) return 0x3A3;
    if (c >= 0x3B1 && c <= 0x3C9) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
    if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);
    return c;
}

std::u16string foldCase(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) c = foldChar(c);
    return out;
}

size_t utf16PrefixLength(std::u16string_view text, size_t limit) {
    if (text.size() <= limit) return text.size();
    // With a limit of 12 and a pair in the 12th and 13th units, the result is 11.
    if (limit > 0 && isHighSurrogate(text[limit - 1]) && isLowSurrogate(text[limit])) return limit - 1;
    return limit;
}

std::u16string_view withoutVersion(std::u16string_view name) {
    return endsWithVersion(name) ? name.substr(0, name.size() - 2) : name;
}

std::u16string_view withoutVersionNumber(std::u16string_view name) {
    size_t end = name.size();
    while (end > 0 && name[end - 1] >= u'0' && name[end - 1] <= u'9') --end;
    // The name is kept when it has no digits at its end, is digits throughout, or has no ";"
    // before them. "A;12" becomes "A", "A;" stays, and ";1" becomes empty.
    if (end == name.size() || end == 0 || name[end - 1] != u';') return name;
    return name.substr(0, end - 1);
}

std::u16string fileJolietName(std::u16string_view longName) {
    auto name = withoutVersion(longName);
    auto dot = name.rfind(u'.');
    std::u16string_view stem = dot == std::u16string_view::npos ? name : name.substr(0, dot);
    std::u16string ext =
        dot == std::u16string_view::npos ? std::u16string(u".") : std::u16string(name.substr(dot));
    const size_t room = kJolietNameLimit - 2;  // ";1"
    if (ext.size() >= room) {
        // An extension that alone fills the name: keep its start, with at least one unit of stem.
        ext.resize(utf16PrefixLength(ext, room / 2));
    }
    // A stem of 70 units with ".txt" is cut to 62 - 4 = 58, and 58 + 4 + 2 gives 64. "readme"
    // becomes "readme.;1".
    std::u16string out(stem.substr(0, utf16PrefixLength(stem, room - ext.size())));
    out += ext;
    out += u";1";
    return out;
}

std::u16string folderJolietName(std::u16string_view name) {
    return std::u16string(name.substr(0, utf16PrefixLength(name, kJolietNameLimit)));
}

std::string fileIsoName(std::u16string_view shortName, std::u16string_view longName) {
    auto source = withoutVersion(shortName.empty() ? longName : shortName);
    // "longfilename.txt" without a short name keeps its first 12 characters, losing the extension,
    // and ends as "LONGFILENAME.;1".
    std::string iso = isoBase(source).value_or(std::string(kIsoUnrepresentable));
    if (iso.find('.') == std::string::npos) iso += '.';
    iso += ";1";
    return iso;
}

std::string folderIsoName(std::u16string_view name) {
    return isoBase(name).value_or(std::string(kIsoUnrepresentable));
}

std::string isoNameKey(std::string_view isoName) {
    std::string_view key = isoName;
    // ";1" has to go first, as it hides the final ".". "README.;1" then gives "README", the key a
    // folder of that name has too.
    if (key.size() >= 2 && key.substr(key.size() - 2) == ";1") key.remove_suffix(2);
    if (!key.empty() && key.back() == '.') key.remove_suffix(1);
    return std::string(key);
}

std::string numberedIsoName(std::string_view isoName, unsigned n, bool file) {
    std::string_view base = isoName;
    if (file && base.size() >= 2 && base.substr(base.size() - 2) == ";1") base.remove_suffix(2);
    // A "." is never the second byte of a code page 949 pair.
    size_t dot = file ? base.rfind('.') : std::string_view::npos;
    std::string_view stem = dot == std::string_view::npos ? base : base.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : base.substr(dot);
    const std::string tail = std::to_string(n);
    const size_t limit = std::max(base.size(), kIsoBaseLimit);
    // "LONGNAME_FIL.;1" with 1 has a 13-byte base, leaving 13 - 1 - 1 = 11 for the stem:
    // "LONGNAME_FI1.;1". "A.TXT;1" with 2 may grow and becomes "A2.TXT;1". The test keeps the
    // unsigned subtraction from wrapping when extension and number use up the limit.
    const size_t room = limit > ext.size() + tail.size() ? limit - ext.size() - tail.size() : 0;
    std::string out(stem.substr(0, cp949PrefixLength(stem, room)));
    out += tail;
    out += ext;
    if (file) out += ";1";
    return out;
}

}  // namespace oku::disc
