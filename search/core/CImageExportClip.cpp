// CImageExport's colour filters and AVI clip.
#include <cstring>

#include "search/core/CImageExport.h"
#include "search/core/ColourFilters.h"

namespace colour = oku::search::colour;

// Like the other three filters, takes its size from the shared header, so SetSize must last have
// been called with the size of `source`.
void CImageExport::AdjustBrightness(const uint8_t* source, uint8_t* target, uint32_t fourcc, int amount) {
    colour::AdjustBrightness(source, target, m_Header.biWidth, m_Header.biHeight, fourcc, amount);
}

void CImageExport::AdjustContrast(const uint8_t* source, uint8_t* target, uint32_t fourcc, int amount) {
    colour::AdjustContrast(source, target, m_Header.biWidth, m_Header.biHeight, fourcc, amount);
}

void CImageExport::AdjustSharpness(const uint8_t* source, uint8_t* target, uint32_t fourcc, int amount) {
    colour::AdjustSharpness(source, target, m_Header.biWidth, m_Header.biHeight, fourcc, amount);
}

void CImageExport::AdjustHueSaturation(const uint8_t* source, uint8_t* target, uint32_t fourcc, int hue,
                                       int saturation) {
    colour::AdjustHueSaturation(source, target, m_Header.biWidth, m_Header.biHeight, fourcc, hue, saturation);
}

int CImageExport::OpenAvi(const std::filesystem::path& path, int quality, int frameRate, std::string* error) {
    if (m_pPreview) {
        // A window 800 wide gives (800 - 320) / 2 = 240. One narrower than the clip gives a
        // negative position, so both sides are cut equally: 300 gives -10.
        m_nPreviewX = (m_pPreview->ClientWidth() - kClipWidth) / 2;
        m_nPreviewY = (m_pPreview->ClientHeight() - kClipHeight) / 2;
    }
    m_nAviFrames = 0;
    m_ClipFrame.assign(size_t(kClipWidth) * kClipHeight * 3, 0);
    return m_Clip.Open(path, frameRate, quality, kClipWidth, kClipHeight, error) ? 1 : 0;
}

int CImageExport::WriteAviFrame(uint8_t* picture, const std::string& caption, uint16_t width, uint16_t height,
                                uint8_t preview, std::string* error) {
    if (!m_Clip.IsOpen() || !picture || !Fits(width, height)) {
        if (error) *error = "no clip open or no picture";
        return 0;
    }
    // Also changes the shared header, so colour filters called afterwards work on this size.
    SetSize(width, height);
    uint8_t* frame = m_ClipFrame.data();
    oku::search::StretchBgr(picture, width, height, frame, kClipWidth, kClipHeight);
    // The window draws the caption, so without one the clip has no captions. `preview` decides
    // only whether the frame is shown, not whether it is captioned.
    if (m_pPreview) {
        m_pPreview->DrawCaption(frame, kClipWidth, kClipHeight, caption);
        if (preview) m_pPreview->ShowPreview(frame, kClipWidth, kClipHeight, m_nPreviewX, m_nPreviewY);
    }
    // The caller's picture takes the composed frame when it has room for it.
    if (size_t(width) * height * 3 >= m_ClipFrame.size()) std::memcpy(picture, frame, m_ClipFrame.size());
    // The count is the frame's index and grows only on success, so the next frame takes the index
    // of a failed one and leaves no gap. `picture` may already be overwritten when this fails.
    if (!m_Clip.WriteFrame(frame, m_nAviFrames, error)) return 0;
    ++m_nAviFrames;
    return 1;
}

int CImageExport::CloseAvi(std::string* error) {
    // With nothing open, `error` is left as it was. The frame count stays readable after closing,
    // until the next OpenAvi.
    if (!m_Clip.IsOpen()) return 0;
    return m_Clip.Close(error) ? 1 : 0;
}
