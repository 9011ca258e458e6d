// A still image the viewer opens: a BMP (16, 24 or 32 bits per pixel) or a JPG, turned into one
// picture form, with the information trailer that saved images carry. Sizes and offsets in the file
// are checked against the file before use; pictures larger than kMaxPixels are refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "viewer/core/ViewerText.h"

namespace oku::viewer {

// Top-down rows of B, G, R, width x 3 bytes each.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr;
    bool empty() const { return width <= 0 || height <= 0; }
};

enum class StillStatus {
    kOpened,
    kBadExtension,  // message 3508
    kLowBitCount,   // fewer than 16 bits per pixel: message 3507
    kDamaged,       // sizes that do not fit the file, an unknown layout, too many pixels: message 3514
    kUnreadable,    // the file cannot be opened: nothing is shown
    kJpegFailed,    // the JPEG routines showed their own message
};
int StillStatusMessage(StillStatus status);

struct StillImage {
    static constexpr uint64_t kMaxPixels = 4096ull * 4096ull;

    std::string path;
    int kind = 0;  // 0 BMP, 1 JPG
    Picture picture;
    uint64_t fileLength = 0;
    bool hasTrailer = false;
    InfoTexts texts;  // from the trailer
};

// Whether the path's last three characters are "bmp" or "jpg", in any case.
bool HasImageExtension(const std::string& path);

StillStatus OpenStillImage(const std::filesystem::path& path, StillImage& out);

}  // namespace oku::viewer
