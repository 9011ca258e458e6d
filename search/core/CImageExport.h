// The search window's picture workshop: turns the decoded frame (UYVY or YUY2) into a 24-bit BGR
// picture, doubles the lines of single video fields, and writes the picture as a BMP or JPG file with
// the image information trailer (camera, titles, frame and save times, recorder, organisation, owner).
// It also holds the colour-adjusted copy of the current picture with the colour filters, and the AVI
// clip that playback records into. The window makes one at its start; its three picture buffers are
// allocated once and kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Win32Types.h"
#include "platform/ZeroedBuffer.h"
#include "search/core/AviClip.h"

struct tagFrameInfo;
class CFrameData;

// What the window gives the export for the trailer's texts (code page 949 bytes).
class ImageExportOwner {
public:
    virtual ~ImageExportOwner() = default;
    // The store (or, remotely, the recorder) writes camera title and recorder name into every frame's
    // side blocks (file version above 2).
    virtual bool IsNewFileVersion() const = 0;
    // Older stores: the camera's title and the recorder name from the settings.
    virtual std::string CameraTitle(int camera) const = 0;
    virtual std::string RecorderName() const = 0;
    // With a remote link the organisation and owner are the recorder PC's as the log-in left them;
    // otherwise they are read again from this PC before each export.
    virtual bool RemoteLinkActive() const = 0;
    virtual void ReadOwnerInfo() = 0;
    virtual std::string Organisation() const = 0;
    virtual std::string Owner() const = 0;
};

class CImageExport {
public:
    static constexpr uint32_t kBufferSize = 720 * 576 * 3;  // 1,244,160: the largest picture
    static constexpr uint16_t kFormatBmp = 0;
    static constexpr uint16_t kFormatJpg = 1;

    CImageExport();
    virtual ~CImageExport();
    CImageExport(const CImageExport&) = delete;
    CImageExport& operator=(const CImageExport&) = delete;

    // 1 when the three buffers were allocated (zeroed), else 0.
    int Allocate();
    void SetOwner(ImageExportOwner* owner) { m_pOwner = owner; }

    // Width, height and image size (width x height x 3) of the picture header; returns the image size.
    uint32_t SetSize(uint16_t width, uint16_t height);
    // A UYVY or YUY2 picture of the current size into bottom-up BGR rows; any other fourcc, or a size
    // larger than a buffer, leaves the target untouched.
    void ConvertYuvToRgb(const uint8_t* source, uint8_t* target, uint32_t fourcc);
    // The BGR picture of the current size into the picture buffer; a single field (width at least 640,
    // height below 480) is line-doubled and the header's height doubled with it.
    void LoadPicture(const uint8_t* source);

    // Writes `source` (fourcc 0: already bottom-up BGR; else UYVY or YUY2, taken from the adjusted
    // picture while `m_bAdjusted` is set) as format 0 BMP or 1 JPG with its trailer. 1 when written;
    // 0 with the reason in `error` for a picture that does not fit the buffers, an unknown format or
    // a file that could not be written (an existing file then stays as it was).
    int WriteImageFile(const uint8_t* source, uint32_t fourcc, uint16_t width, uint16_t height,
                       const std::filesystem::path& path, uint16_t format, const tagFrameInfo& frame,
                       const CFrameData* data, std::string* error = nullptr);

    // --- colour adjustment over the current width and height ('UYVY' or 'YUY2'; ColourFilters.h) ---
    void AdjustBrightness(const uint8_t* source, uint8_t* target, uint32_t fourcc, int amount);
    void AdjustContrast(const uint8_t* source, uint8_t* target, uint32_t fourcc, int amount);
    void AdjustSharpness(const uint8_t* source, uint8_t* target, uint32_t fourcc, int amount);
    void AdjustHueSaturation(const uint8_t* source, uint8_t* target, uint32_t fourcc, int hue, int saturation);

    // --- the AVI clip ---
    static constexpr uint16_t kClipWidth = 320;
    static constexpr uint16_t kClipHeight = 240;
    // Where the clip shows while it is recorded, and what draws its captions.
    void SetPreviewWindow(oku::search::AviPreviewWindow* window) { m_pPreview = window; }
    // A clip at `frameRate` frames a second with `quality` (10,000 high, 8,000 medium, 5,500 low); the
    // preview position is centred in the preview window. 1 when it is ready for frames, else 0 (the
    // reason in `error`).
    int OpenAvi(const std::filesystem::path& path, int quality, int frameRate, std::string* error = nullptr);
    // `picture` (bottom-up B, G, R of width x height) scaled to the clip's size, the caption drawn on it,
    // shown in the preview window when `preview` is set, and added as the next frame; `picture` is
    // overwritten with the composed frame. 1 when written (the frame count grows), else 0.
    int WriteAviFrame(uint8_t* picture, const std::string& caption, uint16_t width, uint16_t height,
                      uint8_t preview, std::string* error = nullptr);
    // Completes the clip and puts it in place: 1, or 0 when it could not be completed (nothing is left
    // at its path then). Nothing open: 0.
    int CloseAvi(std::string* error = nullptr);
    bool AviOpen() const { return m_Clip.IsOpen(); }
    int32_t AviFrameCount() const { return m_nAviFrames; }
    int PreviewX() const { return m_nPreviewX; }
    int PreviewY() const { return m_nPreviewY; }
    oku::search::AviClipFile& Clip() { return m_Clip; }

    const BITMAPINFOHEADER& PictureHeader() const { return m_Header; }
    uint8_t* AdjustedPicture() { return m_pAdjusted.get(); }
    uint8_t* WorkBuffer() { return m_pWork.get(); }
    uint8_t* Picture() { return m_pPicture.get(); }

    // 1 while the adjusted picture holds the colour-adjusted current picture.
    uint32_t m_bAdjusted = 0;
    // Set by the window while a clip is being recorded.
    uint8_t m_bAviRecording = 0;

private:
    bool Fits(int width, int height) const;

    ImageExportOwner* m_pOwner = nullptr;
    BITMAPINFOHEADER m_Header{};
    // Zeroed pages, touched (and counted in memory) only once a picture is made.
    oku::ZeroedBuffer<uint8_t> m_pAdjusted;
    oku::ZeroedBuffer<uint8_t> m_pWork;
    oku::ZeroedBuffer<uint8_t> m_pPicture;
    oku::search::AviPreviewWindow* m_pPreview = nullptr;
    oku::search::AviClipFile m_Clip;
    std::vector<uint8_t> m_ClipFrame;
    int32_t m_nAviFrames = 0;
    int m_nPreviewX = 0;
    int m_nPreviewY = 0;
};
