/*
 * Converts packed 4:2:2 frames to BGR rows, doubles the lines of field pictures, and saves
 * pictures as BMP or JPEG with the information trailer behind the image data. Both writers check
 * the picture, build the whole file in memory and hand it to writeFileAtomic; their failures go
 * through Fail. WriteJpg changes the caller's buffer, so a picture wanted in both formats must go
 * to WriteBmp first or be copied.
 */
#include "common/core/ImageFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/core/JpegFile.h"
#include "platform/Bytes.h"
#include "platform/File.h"
#include "platform/Log.h"

namespace oku::image {

namespace {

// The value is limited before the cast because converting a double outside the target's range is
// undefined.
uint8_t Clamp(double v) {
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

void StoreBgr(uint8_t* out, int y, int u, int v) {
    out[0] = Clamp(y + 1.772 * u);
    out[1] = Clamp(y - 0.34414 * u - 0.71414 * v);
    out[2] = Clamp(y + 1.402 * v);
}

// Logs the failure, copies the text to the caller if wanted, and returns false so that callers can
// return it directly. err is an errno value; 0 means there is no system reason, and the text ends
// in "failed".
bool Fail(std::string* error, const std::string& what, const std::filesystem::path& path, int err) {
    std::string text = what + " " + path.string() + ": " + (err ? std::strerror(err) : "failed");
    OKU_LOG_WARN("search", "%s", text.c_str());
    if (error) *error = text;
    return false;
}

// The upper limit keeps WriteBmp's 32-bit sizes from overflowing: 32767 x 32767 needs rows of
// 98304 bytes and 3221127168 bytes of pixels.
bool PictureOk(const uint8_t* picture, int width, int height) {
    return picture && width > 0 && height > 0 && width <= 0x7FFF && height <= 0x7FFF;
}

}  // namespace

bool ConvertYuvToBgr(const uint8_t* source, uint8_t* target, int width, int height, uint32_t fourcc) {
    if (!source || !target || width <= 0 || height <= 0 || width % 2 != 0) return false;
    int y0, u, y1, v;  // byte positions inside a 4-byte group
    if (fourcc == kFourccUyvy) {
        u = 0, y0 = 1, v = 2, y1 = 3;
    } else if (fourcc == kFourccYuy2) {
        y0 = 0, u = 1, y1 = 2, v = 3;
    } else {
        return false;
    }
    const size_t inRow = static_cast<size_t>(width) * 2, outRow = static_cast<size_t>(width) * 3;
    for (int r = 0; r < height; ++r) {
        const uint8_t* in = source + static_cast<size_t>(r) * inRow;
        uint8_t* out = target + static_cast<size_t>(height - 1 - r) * outRow;
        for (int x = 0; x < width; x += 2, in += 4, out += 6) {
            // Both pixels of a group share this U and V and differ only in Y. With Y 100, U 128
            // and V 228 the result is B 100, G 28, R 240.
            const int cu = in[u] - 128, cv = in[v] - 128;
            StoreBgr(out, in[y0], cu, cv);
            StoreBgr(out + 3, in[y1], cu, cv);
        }
    }
    return true;
}

void DoubleLines(const uint8_t* source, uint8_t* target, int width, int height) {
    if (!source || !target || width <= 0 || height <= 0) return;
    const size_t row = static_cast<size_t>(width) * 3;
    const int rows = 2 * height;
    for (int i = 0; i < height; ++i) std::memcpy(target + 2 * i * row, source + i * row, row);
    // The even rows must all be in place before this loop, which reads the row on either side. For
    // height 3 it fills rows 1 and 3; row 5 has no row below it and is copied from row 4
    // afterwards.
    for (int k = 1; k <= rows - 3; k += 2) {
        const uint8_t* a = target + (k - 1) * row;
        const uint8_t* b = target + (k + 1) * row;
        uint8_t* out = target + k * row;
        for (size_t i = 0; i < row; ++i) out[i] = static_cast<uint8_t>((a[i] + b[i]) >> 1);
    }
    std::memcpy(target + (rows - 1) * row, target + (rows - 2) * row, row);
}

uint32_t BmpRowBytes(int width) {
    // Width 5 gives 15 bytes, rounded up to 16; width 4 gives 12, which stays.
    return (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
}

uint32_t BmpFileSize(int width, int height) {
    return 54 + BmpRowBytes(width) * static_cast<uint32_t>(height);
}

bool WriteBmp(const std::filesystem::path& path, const uint8_t* picture, int width, int height,
              const ImageInfoTrailer& trailer, std::string* error) {
    if (!PictureOk(picture, width, height)) return Fail(error, "No picture for", path, 0);
    const uint32_t stride = BmpRowBytes(width), rowBytes = static_cast<uint32_t>(width) * 3;
    const uint32_t imageBytes = stride * static_cast<uint32_t>(height);
    // The zero fill also supplies the padding bytes at the end of each row, which the row copy
    // below does not touch.
    std::vector<uint8_t> file(54 + imageBytes + kTrailerSize, 0);

    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;  // "BM"
    fh.bfSize = 54 + imageBytes;
    fh.bfOffBits = 54;
    BITMAPINFOHEADER ih{};
    ih.biSize = sizeof ih;
    ih.biWidth = width;
    // A positive height declares bottom-up rows, the order the picture already has, so the rows
    // are copied without turning.
    ih.biHeight = height;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    ih.biCompression = BI_RGB;
    ih.biSizeImage = imageBytes;
    bytes::storeRecord(file.data(), fh);
    bytes::storeRecord(file.data() + sizeof fh, ih);
    for (int r = 0; r < height; ++r)
        std::memcpy(file.data() + 54 + static_cast<size_t>(r) * stride,
                    picture + static_cast<size_t>(r) * rowBytes, rowBytes);
    const auto tail = EncodeTrailer(trailer);
    std::memcpy(file.data() + 54 + imageBytes, tail.data(), tail.size());

    if (!writeFileAtomic(path, file)) return Fail(error, "Cannot write", path, errno);
    return true;
}

bool WriteJpg(const std::filesystem::path& path, uint8_t* picture, int width, int height,
              const ImageInfoTrailer& trailer, std::string* error) {
    if (!PictureOk(picture, width, height)) return Fail(error, "No picture for", path, 0);
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    JpegFile::FlipRows(picture, w * 3, h);
    JpegFile::SwapRedBlue(picture, w, h);

    // The JPEG and its trailer replace the target in one step.
    auto jpeg = JpegFile::SaveRgb(picture, w, h, true, 100);
    // Tested before the trailer is added, since afterwards the buffer would no longer be empty and
    // a file holding nothing but a trailer would be written.
    if (jpeg.empty()) return Fail(error, "Cannot write", path, 0);
    const auto tail = EncodeTrailer(trailer);
    jpeg.insert(jpeg.end(), tail.begin(), tail.end());
    if (!writeFileAtomic(path, jpeg)) return Fail(error, "Cannot write", path, errno);
    return true;
}

}  // namespace oku::image
