/*
 * Plays an animation from one wide picture. SetStrip makes one colour transparent and gives the
 * measurements to m_Anim, which chooses frame numbers. Start and each timer tick store the next
 * number in m_nShown and request a repaint, and paintEvent copies that frame.
 */
#include "search/CAniStatic.h"

#include <QImage>
#include <QPainter>

#include "skins/Skin.h"

CAniStatic::CAniStatic(const oku::skin::Skin* skin, QWidget* parent)
    : QWidget(parent), m_pSkin(skin), m_Background(palette().color(QPalette::Shadow)) {
    m_Timer.setInterval(kPeriodMs);
    connect(&m_Timer, &QTimer::timeout, this, &CAniStatic::OnTimer);
}

CAniStatic::~CAniStatic() = default;

void CAniStatic::SetStrip(int bitmapId, int frameWidth, int frameCount, COLORREF background,
                          COLORREF transparent) {
    if (frameWidth == 0 && frameCount == 0) return;
    QImage strip = m_pSkin->image(bitmapId).convertToFormat(QImage::Format_ARGB32);
    // COLORREF has red in its low byte, QRgb has blue there, so the colour is rebuilt channel by
    // channel. The comparison below ignores alpha.
    const QRgb leftOut = qRgb(GetRValue(transparent), GetGValue(transparent), GetBValue(transparent));
    for (int y = 0; y < strip.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
        for (int x = 0; x < strip.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (leftOut & 0xFFFFFF)) line[x] = 0;
    }
    m_Strip = QPixmap::fromImage(strip);
    m_Anim.SetStrip(strip.width(), strip.height(), frameWidth, frameCount);
    m_Background = QColor(GetRValue(background), GetGValue(background), GetBValue(background));
    update();
}

void CAniStatic::Start() {
    m_Anim.current = 0;
    m_nShown = m_Anim.Advance();
    m_Timer.start();
    update();
}

// m_nShown is kept, so the last frame stays on show.
void CAniStatic::Stop() {
    m_Timer.stop();
}

void CAniStatic::OnTimer() {
    m_nShown = m_Anim.Advance();
    update();
}

void CAniStatic::paintEvent(QPaintEvent*) {
    if (m_Anim.frameWidth <= 0 || m_Anim.frameHeight <= 0) return;
    QPainter p(this);
    const QRect frame(0, 0, m_Anim.frameWidth, m_Anim.frameHeight);
    p.fillRect(frame, m_Background);
    // With frames 40 wide, frame 2 is copied from x = 80.
    if (m_nShown >= 0)
        p.drawPixmap(frame.topLeft(), m_Strip, frame.translated(m_Anim.frameWidth * m_nShown, 0));
}
