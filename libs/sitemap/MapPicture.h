// A map picture: a bitmap's header and pixel rows as the map bitmap file holds them, read with every
// size checked, drawn as 32-bit pixels, and converted to and from JPEG for the transfer of maps
// between a recorder and its programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/Win32Types.h"

namespace oku::sitemap {

// ReadMapBitmap results.
enum BitmapResult : uint8_t {
    kBitmapOk = 0,
    kBitmapOpenFailed = 1,  // missing, unreadable, not a bitmap or cut short
    kBitmapBitCount = 2,    // fewer than 16 bits per pixel (or a depth that is not 16, 24 or 32)
    kBitmapSize = 3,        // outside the size a map may have
};

// A map being registered: at least 16 bits per pixel, 320-640 x 240-480.
inline constexpr int kMinMapWidth = 320, kMaxMapWidth = 640;
inline constexpr int kMinMapHeight = 240, kMaxMapHeight = 480;
// Any picture taken as a map, registered or received.
inline constexpr int kMaxPictureSide = 4096;

struct MapPicture {
    BITMAPINFOHEADER header{};
    uint32_t masks[3] = {};       // red, green, blue bits of a 16- or 32-bit pixel
    std::vector<uint8_t> pixels;  // rows of RowBytes(), bottom-up unless the height is negative

    bool empty() const { return pixels.empty(); }
    int width() const { return header.biWidth; }
    int height() const { return header.biHeight < 0 ? -header.biHeight : header.biHeight; }
    size_t RowBytes() const;
    void clear() { *this = MapPicture{}; }
};

// Reads a map bitmap file: the 14-byte file header, the info header and the pixel rows. With `check`,
// the registration limits apply as well.
uint8_t ReadMapBitmap(const std::filesystem::path& file, bool check, MapPicture& out);
uint8_t ReadMapBitmap(std::span<const uint8_t> file, bool check, MapPicture& out);

// The picture as top-down 0xffRRGGBB pixels, width x height.
std::vector<uint32_t> ToArgb(const MapPicture& picture);
// The picture as top-down R, G, B bytes, width x height x 3.
std::vector<uint8_t> ToRgb(const MapPicture& picture);

// A received JPEG as a 24-bit bottom-up picture. False (and `out` untouched) when it is no JPEG or
// larger than a map may be.
bool PictureFromJpeg(std::span<const uint8_t> jpeg, MapPicture& out);
// The picture as a JPEG of 24-bit colour; empty on failure.
inline constexpr int kTransferQuality = 50;
std::vector<uint8_t> PictureToJpeg(const MapPicture& picture, int quality = kTransferQuality);

}  // namespace oku::sitemap
