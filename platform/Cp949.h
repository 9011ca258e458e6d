// Texts in records and on the wire are code page 949 bytes; the user interface shows UTF-8.
// Limits count encoded bytes and never split a two-byte character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace oku {

// Bytes up to the first NUL (or the whole span) converted to UTF-8; undecodable bytes become U+FFFD.
std::string cp949ToUtf8(std::string_view bytes);
// UTF-8 to code page 949; characters it cannot carry become '?'. `ok` reports whether all fitted.
std::string utf8ToCp949(std::string_view utf8, bool* ok = nullptr);

// Length of the longest prefix of `bytes` that is at most `maxBytes` long and ends on a character
// boundary (a lead byte 0x81-0xFE always takes the next byte with it).
size_t cp949PrefixLength(std::string_view bytes, size_t maxBytes);

// Copies a code page 949 text into a fixed field of `fieldSize` bytes: cut on a character boundary so
// that a terminating NUL fits, the rest of the field zero-filled. Returns false when it was cut.
bool copyToField(char* field, size_t fieldSize, std::string_view cp949);
// The text of a fixed field: bytes up to the first NUL or the field's end.
std::string_view fieldText(const char* field, size_t fieldSize);

}  // namespace oku
