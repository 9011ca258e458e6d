/*
 * Parses uncompressed bitmaps, unpacks their pixels and exchanges them with JPEG. Both
 * ReadMapBitmap overloads wrap their source in a Reader and share one parser, which checks the
 * sizes before it allocates and assigns `out` only on success. A picture keeps the file's row
 * order and padding; ForEachPixel resolves both, and the conversions to 32-bit and RGB pixels give
 * it a function that stores each pixel. The JPEG writer starts from the RGB form.
 */
#include "libs/sitemap/MapPicture.h"

#include <fcntl.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "common/core/JpegFile.h"
#include "platform/Bytes.h"
#include "platform/File.h"
#include "platform/Log.h"

namespace oku::sitemap {

namespace b = oku::bytes;

namespace {

constexpr uint32_t kBiBitfields = 3;
constexpr size_t kFileHeaderSize = sizeof(BITMAPFILEHEADER);
constexpr size_t kInfoSize = sizeof(BITMAPINFOHEADER);
constexpr size_t kHeadersSize = kFileHeaderSize + kInfoSize;

// Bytes of a file at an offset, from a span or a descriptor.
class Reader {
public:
    virtual ~Reader() = default;
    virtual int64_t Size() const = 0;
    virtual bool Read(int64_t offset, void* to, size_t size) const = 0;
};

class SpanReader : public Reader {
public:
    explicit SpanReader(std::span<const uint8_t> b) : b_(b) {}
    int64_t Size() const override { return static_cast<int64_t>(b_.size()); }
    bool Read(int64_t offset, void* to, size_t size) const override {
        // The offset is compared with the size first, so the subtraction in the last test cannot
        // wrap.
        if (offset < 0 || static_cast<uint64_t>(offset) > b_.size() || size > b_.size() - offset)
            return false;
        std::copy_n(b_.data() + offset, size, static_cast<uint8_t*>(to));
        return true;
    }

private:
    std::span<const uint8_t> b_;
};

class FileReader : public Reader {
public:
    explicit FileReader(const File& f) : f_(f) {}
    int64_t Size() const override { return f_.size(); }
    bool Read(int64_t offset, void* to, size_t size) const override { return f_.readAt(offset, to, size); }

private:
    // Held by reference, so the File must outlive the reader; ReadMapBitmap uses a temporary
    // reader within a single call.
    const File& f_;
};

uint8_t Read(const Reader& r, bool check, MapPicture& out) {
    uint8_t head[kHeadersSize];
    const int64_t fileSize = r.Size();
    if (fileSize < static_cast<int64_t>(kHeadersSize) || !r.Read(0, head, sizeof head))
        return kBitmapOpenFailed;
    if (head[0] != 'B' || head[1] != 'M') return kBitmapOpenFailed;
    MapPicture p;
    p.header = b::loadRecord<BITMAPINFOHEADER>(head + kFileHeaderSize);
    const BITMAPINFOHEADER& h = p.header;
    // The lower bound ensures that all fields copied above belong to the header; the upper one
    // keeps the start of the rows small.
    if (h.biSize < kInfoSize || h.biSize > 1024) return kBitmapOpenFailed;

    const int bits = h.biBitCount;
    if (bits < 16 || (bits != 16 && bits != 24 && bits != 32)) return kBitmapBitCount;
    const int64_t w = h.biWidth;
    // Widened before negating, because -2147483648 has no positive 32-bit counterpart. A negative
    // height marks top-down rows, and its sign stays in the header for ForEachPixel.
    const int64_t ht = h.biHeight < 0 ? -int64_t{h.biHeight} : int64_t{h.biHeight};
    if (check && (w < kMinMapWidth || w > kMaxMapWidth || ht < kMinMapHeight || ht > kMaxMapHeight))
        return kBitmapSize;
    // This limit holds without `check` too and bounds the allocation below: 4096 x 4096 at 32 bits
    // is 64 MiB.
    if (w < 1 || w > kMaxPictureSide || ht < 1 || ht > kMaxPictureSide) return kBitmapSize;

    // Bit masks: after a 40-byte header as three more values, inside any longer one.
    int64_t dataStart = static_cast<int64_t>(kFileHeaderSize) + h.biSize;
    if (h.biCompression == kBiBitfields) {
        if (bits == 24) return kBitmapOpenFailed;
        uint8_t m[12];
        // The masks start at file offset 54 in both layouts. After a 40-byte header they push the
        // rows to 66; in a longer header biSize already covers them.
        if (!r.Read(kHeadersSize, m, sizeof m)) return kBitmapOpenFailed;
        for (int i = 0; i < 3; ++i) p.masks[i] = b::loadLe32(m + 4 * i);
        if (h.biSize == kInfoSize) dataStart += sizeof m;
    } else if (h.biCompression == BI_RGB) {
        // Without masks in the file, a 16-bit pixel has five bits per channel and a 32-bit pixel
        // has eight, with blue lowest.
        if (bits == 16)
            p.masks[0] = 0x7c00, p.masks[1] = 0x03e0, p.masks[2] = 0x001f;
        else
            p.masks[0] = 0xff0000, p.masks[1] = 0x00ff00, p.masks[2] = 0x0000ff;
    } else {
        return kBitmapOpenFailed;
    }
    // The rows follow the headers, unless the file header puts them further on.
    const uint32_t offBits = b::loadLe32(head + 10);
    // An offset that points into the headers or past the end of the file is ignored, and the rows
    // are then taken from right behind the headers.
    if (offBits > dataStart && offBits < fileSize) dataStart = offBits;

    const size_t need = p.RowBytes() * static_cast<size_t>(ht);
    // A size in the header that is zero (allowed for plain rows) or too small is not trusted.
    if (fileSize - dataStart < static_cast<int64_t>(need)) return kBitmapOpenFailed;
    p.pixels.resize(need);
    if (!r.Read(dataStart, p.pixels.data(), need)) return kBitmapOpenFailed;
    // From here on the header states the byte count that `pixels` really has, whatever the file
    // said.
    p.header.biSizeImage = static_cast<uint32_t>(need);
    out = std::move(p);
    return kBitmapOk;
}

// A channel of a masked pixel scaled to 8 bits.
uint8_t Channel(uint32_t pixel, uint32_t mask) {
    if (!mask) return 0;
    const int shift = std::countr_zero(mask);
    // For mask 0x7c00 the shift is 10 and the width 5, so a channel value of 16 becomes 16 * 255 /
    // 31 = 131, and 31 becomes 255.
    const int width = std::popcount(mask >> shift);
    uint32_t v = (pixel & mask) >> shift;
    // Wide channels keep their top eight bits. Returning here also keeps the shift below from
    // reaching 32 and the product from overflowing.
    if (width >= 8) return static_cast<uint8_t>(v >> (width - 8));
    const uint32_t max = (1u << width) - 1;
    return static_cast<uint8_t>(v * 255 / max);
}

// Calls f(x, y, r, g, b) for every pixel, top row first.
template <class F>
void ForEachPixel(const MapPicture& p, F f) {
    if (p.empty()) return;
    const int w = p.width(), h = p.height(), bits = p.header.biBitCount;
    const size_t row = p.RowBytes();
    const bool bottomUp = p.header.biHeight > 0;
    for (int y = 0; y < h; ++y) {
        // In a bottom-up picture of 288 rows, the top row (y = 0) is stored row 287.
        const uint8_t* src = p.pixels.data() + row * static_cast<size_t>(bottomUp ? h - 1 - y : y);
        for (int x = 0; x < w; ++x) {
            if (bits == 24) {
                const uint8_t* q = src + 3 * x;
                // The 24-bit rows hold blue, green, red; the callback takes red first.
                f(x, y, q[2], q[1], q[0]);
                continue;
            }
            const uint32_t v = bits == 16 ? b::loadLe16(src + 2 * x) : b::loadLe32(src + 4 * x);
            f(x, y, Channel(v, p.masks[0]), Channel(v, p.masks[1]), Channel(v, p.masks[2]));
        }
    }
}

}  // namespace

size_t MapPicture::RowBytes() const {
    // Rows are padded to whole 32-bit units: 321 pixels of 24 bits are 7704 bits, rounded up to
    // 241 units or 964 bytes.
    return ((static_cast<size_t>(std::max(0, width())) * header.biBitCount + 31) / 32) * 4;
}

uint8_t ReadMapBitmap(const std::filesystem::path& file, bool check, MapPicture& out) {
    File f = File::openRegular(file);
    if (!f) {
        OKU_LOG_DEBUG("sitemap", "map bitmap %s: %s", file.c_str(), fileErrorText(errno).c_str());
        return kBitmapOpenFailed;
    }
    // The file is parsed into a local picture first, so a refused file leaves the caller's `out`
    // as it was.
    const uint8_t result = Read(FileReader(f), check, out);
    if (result != kBitmapOk) OKU_LOG_INFO("sitemap", "map bitmap %s refused (%d)", file.c_str(), result);
    return result;
}

uint8_t ReadMapBitmap(std::span<const uint8_t> file, bool check, MapPicture& out) {
    return Read(SpanReader(file), check, out);
}

std::vector<uint32_t> ToArgb(const MapPicture& picture) {
    std::vector<uint32_t> out(static_cast<size_t>(picture.width()) * picture.height());
    const size_t w = picture.width();
    ForEachPixel(picture, [&](int x, int y, uint8_t r, uint8_t g, uint8_t bl) {
        out[y * w + x] = 0xff000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | bl;
    });
    return out;
}

std::vector<uint8_t> ToRgb(const MapPicture& picture) {
    std::vector<uint8_t> out(static_cast<size_t>(picture.width()) * picture.height() * 3);
    const size_t w = picture.width();
    ForEachPixel(picture, [&](int x, int y, uint8_t r, uint8_t g, uint8_t bl) {
        uint8_t* q = &out[(y * w + x) * 3];
        q[0] = r, q[1] = g, q[2] = bl;
    });
    return out;
}

bool PictureFromJpeg(std::span<const uint8_t> jpeg, MapPicture& out) {
    uint32_t w = 0, h = 0;
    constexpr uint64_t kMaxPixels = uint64_t{kMaxPictureSide} * kMaxPictureSide;
    auto rgb = JpegFile::LoadRgb(jpeg.data(), jpeg.size(), kMaxPixels, w, h);
    // Each side is tested as well as the area, since 8192 x 2048 has just as many pixels as 4096 x
    // 4096.
    if (!rgb || w > kMaxPictureSide || h > kMaxPictureSide) return false;
    MapPicture p;
    p.header.biSize = sizeof(BITMAPINFOHEADER);
    p.header.biWidth = static_cast<int32_t>(w);
    p.header.biHeight = static_cast<int32_t>(h);
    p.header.biPlanes = 1;
    p.header.biBitCount = 24;
    p.header.biCompression = BI_RGB;
    p.masks[0] = 0xff0000, p.masks[1] = 0x00ff00, p.masks[2] = 0x0000ff;
    const size_t row = p.RowBytes();
    p.header.biSizeImage = static_cast<uint32_t>(row * h);
    // Bottom-up rows of B, G, R, each padded to four bytes, as a bitmap keeps them.
    JpegFile::SwapRedBlue(rgb.get(), w, h);
    JpegFile::FlipRows(rgb.get(), w * 3, h);
    // Zero-filled first, so the padding has a fixed value: at width 321, 963 bytes of each
    // 964-byte row are copied.
    p.pixels.assign(row * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        std::copy_n(rgb.get() + static_cast<size_t>(y) * w * 3, w * 3, p.pixels.data() + y * row);
    out = std::move(p);
    return true;
}

std::vector<uint8_t> PictureToJpeg(const MapPicture& picture, int quality) {
    if (picture.empty()) return {};
    std::vector<uint8_t> rgb = ToRgb(picture);
    return JpegFile::SaveRgb(rgb.data(), picture.width(), picture.height(), true, quality);
}

}  // namespace oku::sitemap
