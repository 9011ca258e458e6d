// The AVI clip writer behind the search window's clip export: 24-bit pictures scaled to the clip's size
// and compressed as JPEG frames (MJPEG, TurboJPEG) into an AVI file that libavformat lays out. Clips
// past 1 GiB continue in OpenDML extension chunks, so a clip is not cut at the classic AVI limit; a
// clip that would grow past kMaxClipBytes takes no further frame. The file is written beside its
// target under a hidden name and renamed over the target once it is complete.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace oku::search {

// Where the clip being recorded shows, and what draws its caption: the display window.
class AviPreviewWindow {
public:
    virtual ~AviPreviewWindow() = default;
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;
    // Draws `caption` (code page 949 bytes) onto `frame` (bottom-up B, G, R rows) in the window's
    // default font, as CaptionStrokes places it.
    virtual void DrawCaption(uint8_t* frame, int width, int height, const std::string& caption) = 0;
    // Shows the composed frame with its top-left corner at (x, y) of the window.
    virtual void ShowPreview(const uint8_t* frame, int width, int height, int x, int y) = 0;
};

// One pass of a caption: the text's top-left corner and its colour. A caption is four black passes
// around one white one: white text with a black outline, 3 pixels above the frame's bottom edge.
struct CaptionStroke {
    int x;
    int y;
    bool white;
};
std::array<CaptionStroke, 5> CaptionStrokes(int frameWidth, int frameHeight, int textWidth, int textHeight);

// Scales bottom-up B, G, R rows to another size by taking the nearest source pixel (no blending).
void StretchBgr(const uint8_t* source, int sourceWidth, int sourceHeight, uint8_t* target, int targetWidth,
                int targetHeight);

// JPEG quality (1-100) for a clip quality on the 0-10,000 scale of the save dialog.
int JpegQuality(int clipQuality);

class AviClipFile {
public:
    // OpenDML keeps a clip readable far beyond this; the writer stops here, well before its index
    // runs out (256 extension chunks of 1 GiB).
    static constexpr uint64_t kMaxClipBytes = 200ull << 30;

    AviClipFile();
    ~AviClipFile();
    AviClipFile(const AviClipFile&) = delete;
    AviClipFile& operator=(const AviClipFile&) = delete;

    // A clip of `width` x `height` at `rate` frames a second (1-30). False, with the reason in `error`,
    // when the file or the container cannot be made; nothing is left behind then.
    bool Open(const std::filesystem::path& path, int rate, int quality, int width, int height,
              std::string* error = nullptr);
    bool IsOpen() const;
    // One frame of bottom-up B, G, R rows of the clip's size, compressed and added as frame `index`.
    // False when it could not be compressed or written, or the clip would pass its size limit; the
    // clip stays open and whole up to the frame before.
    bool WriteFrame(const uint8_t* bgr, int64_t index, std::string* error = nullptr);
    // Completes the clip and puts it in place of its target. False (with the reason) when that failed;
    // the target is then untouched and the partial file removed.
    bool Close(std::string* error = nullptr);
    // Ends without a clip: the partial file is removed.
    void Abandon();

    uint64_t BytesWritten() const;
    // For tests: a lower size limit.
    void SetSizeLimit(uint64_t bytes) { m_nLimit = bytes; }

private:
    struct Muxer;
    std::unique_ptr<Muxer> m_pMuxer;
    uint64_t m_nLimit = kMaxClipBytes;
};

}  // namespace oku::search
