// A static control that plays an animation from a strip of equally wide frames in one picture, one
// frame every 300 ms, over a background colour with one colour of the strip left out.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include "platform/Win32Types.h"
#include "search/core/AniStrip.h"

namespace oku::skin {
class Skin;
}

class CAniStatic : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 300;

    // Pictures come from `skin`, which must outlive the control.
    explicit CAniStatic(const oku::skin::Skin* skin, QWidget* parent = nullptr);
    ~CAniStatic() override;

    // Takes the strip from picture `bitmapId`. With a frame width and count both 0 nothing changes; a
    // zero width is the picture's width over the count, a zero count the frames that fit.
    void SetStrip(int bitmapId, int frameWidth, int frameCount, COLORREF background, COLORREF transparent);
    // From the first frame, one frame every 300 ms.
    void Start();
    void Stop();

    bool Running() const { return m_Timer.isActive(); }
    const oku::search::AniStrip& Strip() const { return m_Anim; }
    // The frame on show, -1 for none.
    int ShownFrame() const { return m_nShown; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void OnTimer();

    const oku::skin::Skin* m_pSkin;
    QPixmap m_Strip;  // the transparent colour already left out
    oku::search::AniStrip m_Anim;
    QColor m_Background;
    int m_nShown = -1;
    QTimer m_Timer;
};
