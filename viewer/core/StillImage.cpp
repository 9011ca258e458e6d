/*
 * Turns a BMP or JPG file into top-down B, G, R rows and collects the texts of its information
 * trailer. OpenStillImage picks the decoder from the last three characters of the path, and each
 * decoder checks the dimensions against kMaxPixels before it allocates pixel storage. BMP rows are
 * unpacked here through one Channel per colour mask, while JPG decoding is left to JpegFile. On
 * any result other than kOpened the picture is left empty, and StillStatusMessage gives the number
 * of the message to show.
 */
#include "viewer/core/StillImage.h"

#include <fcntl.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/core/ImageInfoTrailer.h"
#include "common/core/JpegFile.h"
#include "platform/Bytes.h"
#include "platform/File.h"

namespace oku::viewer {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFileHeader = sizeof(BITMAPFILEHEADER);  // 14
constexpr uint32_t kInfoHeader = sizeof(BITMAPINFOHEADER);  // 40
constexpr uint32_t kBiBitfields = 3;

// One colour channel of a packed pixel, by its mask, scaled to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;

    // Mask 0x03E0 gives shift 5 and max 31. A zero mask leaves max at 0, and the channel then
    // reads as 0 for each pixel.
    explicit Channel(uint32_t m) : mask(m) {
        if (!m) return;
        shift = std::countr_zero(m);
        max = m >> shift;
        // Masks are runs of ones; stray bits above the run are ignored.
        const int run = std::countr_one(max);
        // Shifting a 32-bit one by 32 is undefined, so a full mask gets its value directly.
        max = run >= 32 ? 0xFFFFFFFFu : (1u << run) - 1;
    }
    uint8_t operator()(uint32_t px) const {
        if (!max) return 0;
        const uint32_t v = (px >> shift) & max;
        // Wide channels keep their top 8 bits; narrow ones are scaled with rounding, so 16 of 31
        // becomes (16 * 255 + 15) / 31 = 132 and 31 becomes 255.
        return max >= 255 ? static_cast<uint8_t>(v >> (std::bit_width(max) - 8))
                          : static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};

// All checks and reads come before the first write to out, so a refused file leaves it untouched.
StillStatus OpenBmp(const File& f, uint64_t size, Picture& out) {
    uint8_t head[kFileHeader + kInfoHeader];
    if (size < sizeof head || !f.readAt(0, head, sizeof head)) return StillStatus::kDamaged;
    const auto fh = bytes::loadRecord<BITMAPFILEHEADER>(head);
    const auto ih = bytes::loadRecord<BITMAPINFOHEADER>(head + kFileHeader);
    if (fh.bfType != 0x4D42 || ih.biSize < kInfoHeader) return StillStatus::kDamaged;
    if (ih.biBitCount < 16) return StillStatus::kLowBitCount;

    const int bpp = ih.biBitCount;
    if (ih.biWidth <= 0 || ih.biHeight == 0 || ih.biHeight == INT32_MIN) return StillStatus::kDamaged;
    const bool topDown = ih.biHeight < 0;
    const uint64_t width = static_cast<uint64_t>(ih.biWidth);
    const uint64_t height = static_cast<uint64_t>(topDown ? -static_cast<int64_t>(ih.biHeight) : ih.biHeight);
    // Both factors are below 2^31 here, so the 64-bit product cannot wrap.
    if (width * height > StillImage::kMaxPixels) return StillStatus::kDamaged;
    const bool bitfields = ih.biCompression == kBiBitfields;
    if (!(ih.biCompression == BI_RGB || (bitfields && bpp != 24))) return StillStatus::kDamaged;
    if (bpp != 16 && bpp != 24 && bpp != 32) return StillStatus::kDamaged;

    uint32_t masks[3] = {};
    if (bitfields) {
        // In the larger headers the masks are part of the header; after the plain one they follow it.
        const uint64_t at = ih.biSize >= 52 ? kFileHeader + kInfoHeader : kFileHeader + uint64_t{ih.biSize};
        uint8_t raw[12];
        if (at + sizeof raw > size || !f.readAt(static_cast<int64_t>(at), raw, sizeof raw))
            return StillStatus::kDamaged;
        for (int i = 0; i < 3; ++i) masks[i] = bytes::loadLe32(raw + 4 * i);
    } else if (bpp == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }

    // Pixel data where the file header says it begins, never inside the headers.
    const uint64_t offset = fh.bfOffBits >= sizeof head ? fh.bfOffBits : sizeof head;
    // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, giving (120 + 31) /
    // 32 * 4 = 16 bytes.
    const uint64_t stride = (width * bpp + 31) / 32 * 4;
    // The first test keeps size - offset from wrapping below zero.
    if (offset > size || stride * height > size - offset) return StillStatus::kDamaged;
    std::vector<uint8_t> data(static_cast<size_t>(stride * height));
    if (!f.readAt(static_cast<int64_t>(offset), data.data(), data.size())) return StillStatus::kDamaged;

    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.bgr.assign(static_cast<size_t>(width * height * 3), 0);
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    for (uint64_t y = 0; y < height; ++y) {
        // Rows are normally stored bottom row first, so output row 0 comes from stored row height
        // - 1 unless biHeight was negative.
        const uint8_t* src = data.data() + stride * (topDown ? y : height - 1 - y);
        uint8_t* dst = out.bgr.data() + y * width * 3;
        if (bpp == 24) {
            // Already in B, G, R order; copying width * 3 bytes drops the row padding.
            std::memcpy(dst, src, width * 3);
            continue;
        }
        for (uint64_t x = 0; x < width; ++x, dst += 3) {
            const uint32_t px = bpp == 16 ? bytes::loadLe16(src + 2 * x) : bytes::loadLe32(src + 4 * x);
            dst[0] = blue(px);
            dst[1] = green(px);
            dst[2] = red(px);
        }
    }
    return StillStatus::kOpened;
}

// The dimensions are read and bounded first, before LoadRgb decodes the whole picture.
StillStatus OpenJpg(const fs::path& path, Picture& out) {
    uint32_t width = 0, height = 0;
    if (!JpegFile::GetDimensions(path.string(), width, height)) return StillStatus::kJpegFailed;
    if (width == 0 || height == 0 || uint64_t{width} * height > StillImage::kMaxPixels)
        return StillStatus::kDamaged;
    auto rgb = JpegFile::LoadRgb(path.string(), width, height);
    if (!rgb) return StillStatus::kJpegFailed;
    JpegFile::SwapRedBlue(rgb.get(), width, height);
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.bgr.assign(rgb.get(), rgb.get() + size_t{width} * height * 3);
    return StillStatus::kOpened;
}

}  // namespace

int StillStatusMessage(StillStatus status) {
    switch (status) {
        case StillStatus::kBadExtension:
            return 3508;
        case StillStatus::kLowBitCount:
            return 3507;
        case StillStatus::kDamaged:
            return 3514;
        default:
            return 0;
    }
}

bool HasImageExtension(const std::string& path) {
    // Without this, size() - 3 would wrap to a huge position and substr would throw.
    if (path.size() < 3) return false;
    std::string ext = path.substr(path.size() - 3);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == "bmp" || ext == "jpg";
}

StillStatus OpenStillImage(const fs::path& path, StillImage& out) {
    out = StillImage{};
    out.path = path.string();
    if (!HasImageExtension(out.path)) return StillStatus::kBadExtension;
    std::string ext = out.path.substr(out.path.size() - 3);
    // Setting bit 0x20 lowers an ASCII letter, and the extension check has left b and j as the
    // possible ones.
    out.kind = (ext[0] | 0x20) == 'j' ? 1 : 0;

    File f = File::openRegular(path);
    const int64_t size = f ? f.size() : -1;
    // A JPG that cannot be opened is reported by the JPEG routines themselves.
    if (size < 0) {
        if (out.kind == 0) return StillStatus::kUnreadable;
        // The call is made for the message it shows; its result and picture are dropped.
        OpenJpg(path, out.picture);
        out.picture = Picture{};
        return StillStatus::kJpegFailed;
    }
    out.fileLength = static_cast<uint64_t>(size);
    const StillStatus status =
        out.kind == 1 ? OpenJpg(path, out.picture) : OpenBmp(f, out.fileLength, out.picture);
    if (status != StillStatus::kOpened) {
        out.picture = Picture{};
        return status;
    }

    if (auto t = oku::image::ReadTrailer(path)) {
        out.hasTrailer = true;
        InfoTexts& x = out.texts;
        // The stored number counts from 0, so 0 is shown as "1". The text is thus non-empty for
        // each image with a trailer, which PrintLines relies on to print the details.
        x[InfoTexts::kCamera] = std::to_string(t->camera + 1);
        x[InfoTexts::kTitle] = FieldString(t->title, sizeof t->title);
        x[InfoTexts::kFrameTime] = FormatViewerTime(t->frameTime);
        x[InfoTexts::kWrittenTime] = FormatViewerTime(t->saveTime);
        x[InfoTexts::kSite] = FieldString(t->recorder, sizeof t->recorder);
        x[InfoTexts::kOrganisation] = FieldString(t->organisation, sizeof t->organisation);
        x[InfoTexts::kOwner] = FieldString(t->owner, sizeof t->owner);
        x[InfoTexts::kSerial] = FieldString(t->serial, sizeof t->serial);
    }
    return StillStatus::kOpened;
}

}  // namespace oku::viewer
