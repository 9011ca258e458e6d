// Names on the disc: wide (UTF-16) Joliet names and ISO 9660 names in the system code page (949),
// with the naming rules of the image tree and the conversions they need.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace oku::disc {

// A Joliet name never exceeds 64 UTF-16 units (128 bytes), the volume format's limit; longer names
// are cut without splitting a surrogate pair.
constexpr size_t kJolietNameLimit = 64;
// An ISO name is at most 12 bytes before its "." and ";1", so 15 with them.
constexpr size_t kIsoBaseLimit = 12;
// The ISO name of anything whose name the code page cannot carry.
constexpr std::string_view kIsoUnrepresentable = "________.___";

// Malformed input becomes U+FFFD; nothing is dropped.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view text);

// Code page 949 form of a wide text; nothing when any character has no form there.
std::optional<std::string> toCodePage(std::u16string_view text);
// Upper-cases the single-byte letters of a code page 949 text; second bytes of a pair stay as they are.
std::string upperCodePage(std::string_view text);

// Case folding for comparisons without regard to case (ASCII, Latin-1, Latin Extended-A, Greek,
// Cyrillic and full-width Latin letters).
char16_t foldChar(char16_t c);
std::u16string foldCase(std::u16string_view text);

// Longest prefix of `text` of at most `limit` units that does not split a surrogate pair.
size_t utf16PrefixLength(std::u16string_view text, size_t limit);

// The name without a trailing ";1".
std::u16string_view withoutVersion(std::u16string_view name);
// A file identifier read from a disc without its version number (";" and digits at its end); any
// other ";" is part of the name.
std::u16string_view withoutVersionNumber(std::u16string_view name);

// Joliet name of a file: "." added when the name holds none, ";1" added, the part before the extension
// cut to keep the whole within kJolietNameLimit.
std::u16string fileJolietName(std::u16string_view longName);
// Joliet name of a folder: the name as given, cut to kJolietNameLimit.
std::u16string folderJolietName(std::u16string_view name);

// ISO name of a file: the 8.3 name or else the first 12 characters of the long name, in the code page,
// upper-cased, at most 12 bytes, with "." when it holds none and ";1".
std::string fileIsoName(std::u16string_view shortName, std::u16string_view longName);
// ISO name of a folder: the first 12 characters of its name in the code page, upper-cased, at most
// 12 bytes.
std::string folderIsoName(std::u16string_view name);

// An ISO name as readers show it, for telling whether two names of a folder collide: without ";1"
// and without a final ".".
std::string isoNameKey(std::string_view isoName);
// The ISO name with the number `n` in place of the end of its part before the extension (files) or of
// the name (folders): "LONGNAME_FI1.;1", "_______2.___;1", "BACKUPFI1.LE;1". It keeps the name's
// length, or grows it up to 12 bytes before the extension.
std::string numberedIsoName(std::string_view isoName, unsigned n, bool file);

}  // namespace oku::disc
