// The search program's display window: the overlay, except that while an AVI clip is being recorded
// the mouse does nothing in it, so a click cannot switch cameras or splits mid-recording.
#pragma once

#include <functional>

#include "outside/display/COverlay.h"

class COverlayWnd : public COverlay {
    Q_OBJECT
public:
    // `recording` tells whether a clip is being recorded now; it may be called at any mouse event.
    explicit COverlayWnd(QWidget* owner = nullptr, std::function<bool()> recording = {});
    ~COverlayWnd() override;

    void SetRecordingFlag(std::function<bool()> recording) { m_Recording = std::move(recording); }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    bool Recording() const { return m_Recording && m_Recording(); }

    std::function<bool()> m_Recording;
};
