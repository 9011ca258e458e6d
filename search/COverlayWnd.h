// The search program's display window: the overlay, except that while an AVI clip is being recorded
// the mouse does nothing in it, so a click cannot switch cameras or splits mid-recording, and the clip's
// frames show in its middle as they are recorded. It is what the playback engine draws with.
#pragma once

#include <QImage>
#include <functional>

#include "outside/display/COverlay.h"
#include "search/core/AviClip.h"
#include "search/core/SearchWindowCore.h"

class COverlayWnd : public COverlay,
                    public oku::search::PlaybackDisplay,
                    public oku::search::AviPreviewWindow {
    Q_OBJECT
public:
    // `recording` tells whether a clip is being recorded now; it may be called at any mouse event.
    explicit COverlayWnd(QWidget* owner = nullptr, std::function<bool()> recording = {});
    ~COverlayWnd() override;

    void SetRecordingFlag(std::function<bool()> recording) { m_Recording = std::move(recording); }

    // PlaybackDisplay: the overlay's own calls.
    int DrawImage(const uint8_t* image, int width, int height, int pane, int colourFlag, const char* title,
                  const char* text1, const char* text2, const char* sizeText, const char* timeText) override {
        return COverlay::DrawImage(image, width, height, pane, colourFlag, title, text1, text2, sizeText,
                                   timeText);
    }
    void Split(int mode) override { COverlay::Split(mode); }
    void Show_Logo(int split, int unused) override { COverlay::Show_Logo(split, unused); }
    void ReDraw() override { COverlay::ReDraw(); }
    void EraseAll() override { COverlay::EraseAll(); }
    void SetDrawStartFlag(int flag) override { COverlay::SetDrawStartFlag(flag); }
    void SetEventMode(int mode) override { COverlay::SetEventMode(mode); }
    void Overlay_Change(int flag) override { COverlay::Overlay_Change(flag); }
    void OverlayWindow_Resize() override { COverlay::OverlayWindow_Resize(); }

    // AviPreviewWindow: the caption in the window's font, the preview over the display.
    int ClientWidth() const override { return width(); }
    int ClientHeight() const override { return height(); }
    void DrawCaption(uint8_t* frame, int width, int height, const std::string& caption) override;
    // The clip caption in `font` onto bottom-up B, G, R rows (any thread).
    static void DrawCaptionIn(const QFont& font, uint8_t* frame, int width, int height,
                              const std::string& caption);
    void ShowPreview(const uint8_t* frame, int width, int height, int x, int y) override;
    // The last clip frame shown, until the recording ends.
    QImage Preview() const { return m_Preview; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    bool Recording() const { return m_Recording && m_Recording(); }

    std::function<bool()> m_Recording;
    QImage m_Preview;
    QPoint m_PreviewAt;
};
