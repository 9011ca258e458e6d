// Saved pictures: packed 4:2:2 to 24-bit BGR, line doubling of single video fields, and BMP and JPG
// files that carry the image information trailer. Pictures are rows of width x 3 bytes without
// padding, bottom row first, each pixel B, G, R. Files are written beside their target and renamed
// over it, so a failed export leaves no half file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/core/ImageInfoTrailer.h"
#include "platform/Win32Types.h"

namespace oku::image {

constexpr uint32_t kFourccUyvy = MAKEFOURCC('U', 'Y', 'V', 'Y');
constexpr uint32_t kFourccYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');

// A top-down UYVY or YUY2 picture (width x 2 bytes a row) into bottom-up BGR rows, per pixel
// B = Y + 1.772 u, G = Y - 0.34414 u - 0.71414 v, R = Y + 1.402 v (u = U - 128, v = V - 128) in double
// precision, clamped to 0-255 and cut to an integer. False, target untouched, for another fourcc, an
// odd width or an empty picture.
bool ConvertYuvToBgr(const uint8_t* source, uint8_t* target, int width, int height, uint32_t fourcc);

// A field picture of `height` rows made 2 x height rows high: source row i goes to row 2i, each odd
// row in between is the mean of its neighbours ((a + b) >> 1), the last row repeats the one above.
void DoubleLines(const uint8_t* source, uint8_t* target, int width, int height);

// Bytes of one BMP row: width x 3 rounded up to a multiple of four.
uint32_t BmpRowBytes(int width);
// Bytes of a BMP without trailer: 54 + rows.
uint32_t BmpFileSize(int width, int height);

// A 24-bit BMP of the picture (rows padded to four bytes) followed by the trailer. False, with the
// reason in `error`, when the file could not be written; an existing file then stays as it was.
bool WriteBmp(const std::filesystem::path& path, const uint8_t* picture, int width, int height,
              const ImageInfoTrailer& trailer, std::string* error = nullptr);

// A colour JPEG of quality 100 followed by the trailer. The picture is turned top-down and into R, G, B
// order in place, as the JPEG routines take it. False as WriteBmp (the JPEG routines report their own
// failures too).
bool WriteJpg(const std::filesystem::path& path, uint8_t* picture, int width, int height,
              const ImageInfoTrailer& trailer, std::string* error = nullptr);

}  // namespace oku::image
