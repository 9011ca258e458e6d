/*
 * Draws one camera's day from TimeTableModel over a background picture and passes left clicks to
 * the model. Lines and caption appear only when the model reports itself drawable; before that the
 * background stands alone.
 */
#include "search/CTimeTable.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/Win32Types.h"
#include "skins/Skin.h"

CTimeTable::CTimeTable(const oku::skin::Skin* resources, QWidget* parent)
    : QWidget(parent), m_pResources(resources) {
    setAccessibleName(QStringLiteral("Time table"));
}

CTimeTable::~CTimeTable() = default;

void CTimeTable::LoadBackground() {
    m_Background = m_pResources ? m_pResources->bitmap(236) : QPixmap();
    setCursor(Qt::CrossCursor);
    update();
}

void CTimeTable::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!m_Background.isNull()) p.drawPixmap(0, 0, m_Background, 0, 0, width(), height());
    if (!m_Model.Drawable()) return;
    for (const oku::search::ReasonLine& l : m_Model.Lines()) {
        const COLORREF c = oku::search::kReasonColours[l.pen];
        p.setPen(QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
        // y1 is exclusive, so the last painted row is y1 - 1.
        p.drawLine(l.x, l.y0, l.x, l.y1 - 1);
    }
    const QString word = m_pResources ? m_pResources->string(88) : QString();
    const QString caption = QString::fromStdString(m_Model.Caption(word.toStdString()));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(14);
    p.setFont(font);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    p.setPen(QColor(25, 70, 110));
    // Nine dark copies at offsets 7 to 9 in both directions make a one-pixel outline around the
    // white caption, which is drawn last at (8, 8).
    for (int dy = 7; dy <= 9; ++dy)
        for (int dx = 7; dx <= 9; ++dx) p.drawText(QRect(dx, dy, width(), height()), flags, caption);
    p.setPen(Qt::white);
    p.drawText(QRect(8, 8, width(), height()), flags, caption);
}

void CTimeTable::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint at = e->position().toPoint();
    m_Model.Click(at.x(), at.y());
    // The base handler ignores the event, so the press also travels on to the parent widget.
    QWidget::mousePressEvent(e);
}
