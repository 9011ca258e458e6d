#include "search/COverlayWnd.h"

#include <QMouseEvent>
#include <QPainter>
#include <cstring>

#include "platform/Cp949.h"

namespace {

// A view of bottom-up B, G, R rows as a top-down image (a copy).
QImage FromBottomUp(const uint8_t* frame, int width, int height) {
    QImage image(width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), frame + size_t(height - 1 - y) * width * 3, size_t(width) * 3);
    return image;
}

}  // namespace

COverlayWnd::COverlayWnd(QWidget* owner, std::function<bool()> recording)
    : COverlay(owner), m_Recording(std::move(recording)) {}

COverlayWnd::~COverlayWnd() = default;

void COverlayWnd::mousePressEvent(QMouseEvent* e) {
    if (Recording())
        QWidget::mousePressEvent(e);
    else
        COverlay::mousePressEvent(e);
}

void COverlayWnd::mouseReleaseEvent(QMouseEvent* e) {
    if (Recording())
        QWidget::mouseReleaseEvent(e);
    else
        COverlay::mouseReleaseEvent(e);
}

void COverlayWnd::mouseDoubleClickEvent(QMouseEvent* e) {
    if (Recording())
        QWidget::mouseDoubleClickEvent(e);
    else
        COverlay::mouseDoubleClickEvent(e);
}

void COverlayWnd::mouseMoveEvent(QMouseEvent* e) {
    if (Recording())
        QWidget::mouseMoveEvent(e);
    else
        COverlay::mouseMoveEvent(e);
}

void COverlayWnd::DrawCaption(uint8_t* frame, int width, int height, const std::string& caption) {
    DrawCaptionIn(font(), frame, width, height, caption);
}

void COverlayWnd::DrawCaptionIn(const QFont& font, uint8_t* frame, int width, int height,
                                const std::string& caption) {
    QImage image = FromBottomUp(frame, width, height);
    {
        QPainter p(&image);
        p.setFont(font);
        const QString text = QString::fromStdString(oku::cp949ToUtf8(caption));
        const QFontMetrics metrics(p.font());
        const QSize size(metrics.horizontalAdvance(text), metrics.height());
        for (const oku::search::CaptionStroke& s :
             oku::search::CaptionStrokes(width, height, size.width(), size.height())) {
            p.setPen(s.white ? Qt::white : Qt::black);
            p.drawText(QRect(QPoint(s.x, s.y), size), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                       text);
        }
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(frame + size_t(height - 1 - y) * width * 3, image.constScanLine(y), size_t(width) * 3);
}

void COverlayWnd::ShowPreview(const uint8_t* frame, int width, int height, int x, int y) {
    m_Preview = FromBottomUp(frame, width, height);
    m_PreviewAt = QPoint(x, y);
    update(QRect(m_PreviewAt, m_Preview.size()));
}

void COverlayWnd::paintEvent(QPaintEvent* e) {
    COverlay::paintEvent(e);
    if (!Recording()) {
        m_Preview = QImage();
        return;
    }
    if (m_Preview.isNull()) return;
    QPainter p(this);
    p.drawImage(m_PreviewAt, m_Preview);
}
