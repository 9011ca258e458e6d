// The information block that saved BMP and JPG pictures carry behind their image data: camera, camera
// title, frame time, time of saving, recorder name, organisation, owner and serial text, then a 16-bit
// version (256) and "DVR" with a NUL. A file carries one when its last four bytes are that mark; the
// block then begins 369 bytes before the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/Win32Types.h"

#pragma pack(push, 1)
struct ImageInfoTrailer {
    uint8_t camera;  // 0-15
    char title[128];
    SYSTEMTIME frameTime;
    SYSTEMTIME saveTime;
    char recorder[128];
    char organisation[20];
    char owner[20];
    char serial[34];
    uint16_t version;  // 256
    char mark[4];      // "DVR\0"
};
#pragma pack(pop)
static_assert(sizeof(ImageInfoTrailer) == 369);
static_assert(offsetof(ImageInfoTrailer, frameTime) == 129);
static_assert(offsetof(ImageInfoTrailer, saveTime) == 145);
static_assert(offsetof(ImageInfoTrailer, recorder) == 161);
static_assert(offsetof(ImageInfoTrailer, organisation) == 289);
static_assert(offsetof(ImageInfoTrailer, owner) == 309);
static_assert(offsetof(ImageInfoTrailer, serial) == 329);
static_assert(offsetof(ImageInfoTrailer, version) == 363);
static_assert(offsetof(ImageInfoTrailer, mark) == 365);

namespace oku::image {

constexpr size_t kTrailerSize = sizeof(ImageInfoTrailer);
constexpr uint16_t kTrailerVersion = 256;

// Texts of a trailer, as code page 949 bytes (a NUL ends a text early).
struct TrailerTexts {
    std::string_view title;
    std::string_view recorder;
    std::string_view organisation;
    std::string_view owner;
    std::string_view serial;  // empty from the search program
};

// A trailer with every field filled: each text cut on a character boundary so that its NUL fits (the
// organisation and owner keep at most 19 bytes), the rest of each field zero.
ImageInfoTrailer MakeTrailer(uint8_t camera, const SYSTEMTIME& frameTime, const SYSTEMTIME& saveTime,
                             const TrailerTexts& texts);

// The 369 bytes as they are written, little-endian.
std::array<uint8_t, kTrailerSize> EncodeTrailer(const ImageInfoTrailer& trailer);

// Whether the bytes end in the trailer's mark (version and "DVR\0").
bool EndsWithTrailer(const uint8_t* tail, size_t size);

// The trailer at the end of a file; nothing when the file is shorter than a trailer, cannot be read
// or does not end in the mark.
std::optional<ImageInfoTrailer> ReadTrailer(const std::filesystem::path& path);

}  // namespace oku::image
