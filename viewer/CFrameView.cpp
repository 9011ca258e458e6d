/*
 * Paints the viewer's picture area from two shared pictures, one for each mode. The setters store
 * their argument and ask for a repaint; paintEvent then chooses by mode, so both pictures can be
 * held while one shows.
 */
#include "viewer/CFrameView.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

#include "viewer/core/LeafFrames.h"

namespace {

// The QImage borrows the picture's bytes without a copy, so the picture must outlive it. Rows are
// packed at width x 3 bytes.
QImage Wrap(const oku::viewer::Picture& p) {
    return QImage(p.bgr.data(), p.width, p.height, qsizetype(p.width) * 3, QImage::Format_BGR888);
}

}  // namespace

CFrameView::CFrameView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("1510"));
    setAccessibleName(QStringLiteral("Picture"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CFrameView::~CFrameView() = default;

void CFrameView::SetMode(int viewMode) {
    m_nMode = viewMode;
    update();
}

void CFrameView::SetFrame(std::shared_ptr<const oku::viewer::Picture> frame) {
    m_Frame = std::move(frame);
    update();
}

void CFrameView::SetStill(std::shared_ptr<const oku::viewer::Picture> still) {
    m_Still = std::move(still);
    update();
}

QRect CFrameView::FrameRect() const {
    return QRect((width() - kDrawWidth) / 2, (height() - kDrawHeight) / 2, kDrawWidth, kDrawHeight);
}

QRect CFrameView::StillRect(int w, int h) const {
    const int W = width(), H = height();
    if (w > W || h > H) {
        // The smaller ratio keeps the proportions: 764 x 400 in a 382 x 276 field gives 0.5, so
        // 382 x 200 placed 38 from the top.
        const double scale = std::min(double(W) / w, double(H) / h);
        w = int(w * scale);
        h = int(h * scale);
    }
    return QRect((W - w) / 2, (H - h) / 2, w, h);
}

void CFrameView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(127, 127, 127));
    if (m_nMode == 0) {
        if (m_Still && !m_Still->empty())
            p.drawImage(StillRect(m_Still->width, m_Still->height), Wrap(*m_Still));
        return;
    }
    if (m_Frame && !m_Frame->empty() && m_Frame->width <= oku::viewer::kMaxFrameWidth &&
        m_Frame->height <= oku::viewer::kMaxFrameHeight)
        p.drawImage(FrameRect(), Wrap(*m_Frame));
}
