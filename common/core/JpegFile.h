// JPEG files (and JPEG pictures held in memory) to and from buffers of 24-bit pixels (rows of width x 3
// bytes, no padding, in the order libjpeg uses: R, G, B), over libjpeg with a long-jump error handler, plus
// the buffer turns the callers need around them. Every failure is reported through the message sink and
// returned as null or false.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct jpeg_common_struct;

class JpegFile {
public:
    // Largest picture LoadRgb allocates for (the header's size is outside input).
    static constexpr uint64_t kMaxPixels = 8192ull * 8192ull;

    // Shows a message: caption, text, and whether it is an error (else a plain notice). The window
    // programs route it to a message box; the default writes to standard error.
    using MessageSink = void (*)(const char* caption, const char* text, bool error);
    static void SetMessageSink(MessageSink sink);

    JpegFile() = default;

    // The picture of a JPEG file, width x height x 3 bytes; null (width and height 0) on failure,
    // a file that ends inside its image data included. Grey pictures come out with three equal bytes
    // a pixel, CMYK pictures converted to RGB.
    static std::unique_ptr<uint8_t[]> LoadRgb(const std::string& path, uint32_t& width, uint32_t& height);
    // The same from a JPEG held in memory; pictures of more than `maxPixels` are refused.
    static std::unique_ptr<uint8_t[]> LoadRgb(const uint8_t* data, size_t size, uint64_t maxPixels,
                                              uint32_t& width, uint32_t& height);
    // The size in the file's header.
    static bool GetDimensions(const std::string& path, uint32_t& width, uint32_t& height);
    // Writes the buffer as a JPEG: colour (3 components) or, without `color`, grey
    // (0.299 R + 0.587 G + 0.114 B); quality 0-100, baseline.
    static bool SaveRgb(const std::string& path, const uint8_t* buffer, uint32_t width, uint32_t height,
                        bool color, int quality);
    // The same into memory: the JPEG's bytes, empty on failure.
    static std::vector<uint8_t> SaveRgb(const uint8_t* buffer, uint32_t width, uint32_t height, bool color,
                                        int quality);
    // Turns the rows upside down.
    static bool FlipRows(uint8_t* buffer, uint32_t rowBytes, uint32_t rows);
    // Exchanges the first and third byte of every pixel.
    static bool SwapRedBlue(uint8_t* buffer, uint32_t width, uint32_t rows);

    // The library's error exit: shows its message under "JPEG Fatal Error" and jumps back to the
    // routine that called the library.
    static void ErrorExit(jpeg_common_struct* cinfo);
};
