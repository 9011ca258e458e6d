/*
 * Draws the time bar from TimeBarModel and passes mouse and timer events to it. Positions are kept
 * in the coordinates of the whole strip; painting subtracts the owner's scroll offset to reach
 * window coordinates. A move, a release or a timer tick can change the model's auto-scroll state,
 * so FollowModel comes after each of them. Without an owner nothing is painted.
 */
#include "search/CTimeBar.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/Win32Types.h"
#include "skins/Skin.h"

namespace {
QColor Colour(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
}  // namespace

CTimeBar::CTimeBar(const oku::skin::Skin* resources, QWidget* parent)
    : QWidget(parent), m_pResources(resources) {
    setCursor(Qt::CrossCursor);
    setAccessibleName(QStringLiteral("Time bar"));
    m_Timer.setInterval(kScrollInterval);
    connect(&m_Timer, &QTimer::timeout, this, [this] {
        m_Model.Tick();
        FollowModel();
        update();
    });
}

CTimeBar::~CTimeBar() {
    m_Timer.stop();
}

void CTimeBar::SetGeometry(int labelHeight, int rowHeight, int barOffset, int barHeight) {
    m_Model.SetGeometry(labelHeight, rowHeight, barOffset, barHeight);
}

void CTimeBar::LoadBackground(uint8_t first) {
    m_Background = m_pResources ? m_pResources->bitmap(171) : QPixmap();
    if (first) setCursor(Qt::CrossCursor);
    update();
}

// Acts only when timer and model disagree. Calling start on a running QTimer restarts its
// interval, so a steady stream of mouse moves would keep putting off the next scroll step.
void CTimeBar::FollowModel() {
    if (m_Model.AutoScroll() && !m_Timer.isActive())
        m_Timer.start();
    else if (!m_Model.AutoScroll() && m_Timer.isActive())
        m_Timer.stop();
}

void CTimeBar::paintEvent(QPaintEvent*) {
    const oku::search::TimeBarOwner* owner = m_Model.Owner();
    if (!owner) return;
    const int offset = owner->ScrollOffset();
    QPainter p(this);
    if (!m_Background.isNull()) p.drawPixmap(0, 0, m_Background, offset, 0, width(), height());

    // y1 is exclusive while drawLine includes both ends, hence the 1 taken off: y0 20 and y1 30
    // paint rows 20 to 29.
    for (const oku::search::ReasonLine& l : m_Model.Bars(offset)) {
        p.setPen(Colour(oku::search::kReasonColours[l.pen]));
        p.drawLine(l.x, l.y0, l.x, l.y1 - 1);
    }

    // A position of 500 at scroll offset 120 is drawn at x 380. Outside the window the line is
    // simply clipped.
    const int x = m_Model.m_nPosition - offset;
    p.setPen(QColor(255, 0, 0));
    p.drawLine(x, m_Model.LabelHeight(), x, height() - 1);

    QFont font(QStringLiteral("Arial"));
    // QFont does not accept a pixel size of 0 or less, so a very low label row still gets 1.
    font.setPixelSize(std::max(1, m_Model.LabelHeight() - 3));
    font.setWeight(QFont::Bold);
    p.setFont(font);
    const QFontMetrics metrics(font);
    // The model places the labels but needs text widths, so it measures through this callback with
    // the same font that draws them.
    const auto labels = m_Model.Labels(offset, width(), [&metrics](const std::string& text) {
        return metrics.horizontalAdvance(QString::fromStdString(text));
    });
    const int boxHeight = m_Model.LabelHeight() - 2;
    const int flags = Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine;
    for (const oku::search::TimeLabel& label : labels) {
        if (label.right <= label.left) continue;
        const QString text = QString::fromStdString(label.text);
        auto draw = [&](int dx, int dy) {
            const QRect box(label.left + dx, dy, label.right - label.left, boxHeight);
            p.save();
            p.setClipRect(box);
            p.drawText(box, flags, text);
            p.restore();
        };
        // Four black copies shifted diagonally around (0, 1) form the outline, and the white text
        // must come last to lie on top. The clip box moves with each copy. Its height is the label
        // height less 2, so the copy at dy 2 still ends within the label row.
        p.setPen(Qt::black);
        draw(-1, 0);
        draw(-1, 2);
        draw(1, 0);
        draw(1, 2);
        p.setPen(Qt::white);
        draw(0, 1);
    }
}

void CTimeBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint at = e->position().toPoint();
    m_Model.Press(at.x(), at.y());
    update();
}

void CTimeBar::mouseMoveEvent(QMouseEvent* e) {
    // The left button must be the only one held, with no modifier key; otherwise the drag is
    // ignored.
    if (e->buttons() != Qt::LeftButton || e->modifiers() != Qt::NoModifier) return;
    const QPoint at = e->position().toPoint();
    m_Model.Move(at.x(), at.y(), width());
    FollowModel();
    update();
}

void CTimeBar::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    m_Model.Release();
    FollowModel();
}
