/*
 * Keeps a copy of one week of record modes and paints it as cells under two rows of headings.
 * ShowWeek fills the copy, CellText and CellColour turn a stored mode into its letter and fill,
 * and paintEvent draws them in the rectangles CellRect gives. Mouse positions go back through
 * CellAt to a row and column, where 0 is a heading and hours and days start at 1. Mouse and arrow
 * keys feed the same selection object, then repaint and emit selectionChanged.
 */
#include "client/CScheduleGrid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "skins/Skin.h"

using namespace oku::client::schedule;

namespace {
constexpr int kBorder = 1;
}

CScheduleGrid::CScheduleGrid(const oku::skin::Skin* skin, QWidget* parent) : QWidget(parent), m_pSkin(skin) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Record schedule"));
    // Qt no longer clears the background before painting, so paintEvent must cover the whole
    // widget itself; its first fillRect does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize CScheduleGrid::sizeHint() const {
    return {2 * kBorder + kHeadingWidth + kHours * kCellWidth,
            2 * kBorder + kHeadingHeight + kDays * kCellHeight};
}

void CScheduleGrid::ShowWeek(std::span<const uint8_t, kCells> modes) {
    std::copy(modes.begin(), modes.end(), m_Modes.begin());
    m_bShown = true;
    update();
}

void CScheduleGrid::SetSelecting(bool on) {
    m_bSelecting = on;
    // Clearing here emits no selectionChanged, so a caller that depends on the selection has to
    // update itself.
    if (!on) m_Selection.Clear();
    update();
}

// Row 2, column 3 starts at x = 1 + 42 + 2 * 24 = 91 and y = 1 + 23 + 20 = 44. The first row and
// column have the heading sizes, hence the separate case for 0.
QRect CScheduleGrid::CellRect(int row, int column) const {
    const int x = kBorder + (column == 0 ? 0 : kHeadingWidth + (column - 1) * kCellWidth);
    const int y = kBorder + (row == 0 ? 0 : kHeadingHeight + (row - 1) * kCellHeight);
    return {x, y, column == 0 ? kHeadingWidth : kCellWidth, row == 0 ? kHeadingHeight : kCellHeight};
}

QString CScheduleGrid::CellText(int day, int hour) const {
    ModeLook look;
    // The range tests must come before the lookup, as day * kHours + hour would otherwise read
    // outside the array. Day 1, hour 2 is entry 26.
    if (!m_bShown || day < 0 || day >= kDays || hour < 0 || hour >= kHours ||
        !LookOf(m_Modes[size_t(day * kHours + hour)], look))
        return {};
    return look.stringId ? m_pSkin->string(look.stringId) : QString::fromLatin1(look.letter);
}

QColor CScheduleGrid::CellColour(int day, int hour) const {
    ModeLook look;
    if (!m_bShown || day < 0 || day >= kDays || hour < 0 || hour >= kHours ||
        !LookOf(m_Modes[size_t(day * kHours + hour)], look))
        return QColor(Qt::white);  // a stored value that is no mode: a plain cell
    return QColor(look.colour.r, look.colour.g, look.colour.b);
}

// The result holds the column in x and the row in y, so callers pass y first. For x = 100 the sum
// is 1 + (99 - 42) / 24 = column 3. Points left of or above the cells give heading 0, and points
// beyond the far edge give the last cell.
QPoint CScheduleGrid::CellAt(const QPoint& pos) const {
    auto index = [](int v, int heading, int cell, int count) {
        v -= kBorder;
        if (v < heading) return 0;
        return std::clamp(1 + (v - heading) / cell, 1, count);
    };
    return {index(pos.x(), kHeadingWidth, kCellWidth, kHours),
            index(pos.y(), kHeadingHeight, kCellHeight, kDays)};
}

void CScheduleGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Window));
    QFont f = font();
    f.setPointSizeF(std::max(6.0, f.pointSizeF() - 1));
    p.setFont(f);
    const QColor heading = pal.color(QPalette::Button), headingText = pal.color(QPalette::ButtonText);
    const QColor line(128, 128, 128);
    for (int row = 0; row <= kDays; ++row)
        for (int column = 0; column <= kHours; ++column) {
            const QRect r = CellRect(row, column);
            QString text;
            QColor fill, ink(Qt::black);
            if (row == 0 || column == 0) {
                fill = heading;
                ink = headingText;
                if (row == 0 && column > 0) text = QString::asprintf("%2d", column - 1);
                // Skin strings 85 to 91 are the day names for rows 1 to 7.
                if (column == 0 && row > 0) text = m_pSkin->string(85 + row - 1);
            } else {
                fill = CellColour(row - 1, column - 1);
                text = CellText(row - 1, column - 1);
            }
            p.fillRect(r, fill);
            // The tint is translucent and goes on before the text, so the mode colour shows
            // through and the letter stays clear.
            if (row > 0 && column > 0 && m_Selection.Range().HourCells().Contains(row, column))
                p.fillRect(r, QColor(0, 0, 64, 90));
            p.setPen(line);
            p.drawLine(r.topRight(), r.bottomRight());
            p.drawLine(r.bottomLeft(), r.bottomRight());
            if (!text.isEmpty()) {
                p.setPen(isEnabled() ? ink : pal.color(QPalette::Disabled, QPalette::Text));
                p.drawText(r, Qt::AlignCenter, text);
            }
        }
    // The selected block's outline.
    if (const CellRange sel = m_Selection.Range().HourCells(); sel.valid) {
        const QRect block = CellRect(sel.row0, sel.column0).united(CellRect(sel.row1, sel.column1));
        p.setPen(QPen(pal.color(QPalette::Highlight), 2));
        // Pulled in by one pixel so that the two-pixel pen stays inside the block.
        p.drawRect(block.adjusted(1, 1, -1, -1));
    }
    p.setPen(hasFocus() ? pal.color(QPalette::Highlight) : line);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CScheduleGrid::mousePressEvent(QMouseEvent* e) {
    if (!m_bSelecting || e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const QPoint cell = CellAt(e->position().toPoint());
    m_Selection.Press(cell.y(), cell.x());
    update();
    emit selectionChanged();
}

void CScheduleGrid::mouseMoveEvent(QMouseEvent* e) {
    if (!m_Selection.Dragging()) return QWidget::mouseMoveEvent(e);
    const QPoint cell = CellAt(e->position().toPoint());
    m_Selection.DragTo(cell.y(), cell.x());
    update();
    emit selectionChanged();
}

void CScheduleGrid::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_Selection.Dragging()) return QWidget::mouseReleaseEvent(e);
    m_Selection.Release();
    update();
}

void CScheduleGrid::keyPressEvent(QKeyEvent* e) {
    int dr = 0, dc = 0;
    switch (e->key()) {
        case Qt::Key_Left:
            dc = -1;
            break;
        case Qt::Key_Right:
            dc = 1;
            break;
        case Qt::Key_Up:
            dr = -1;
            break;
        case Qt::Key_Down:
            dr = 1;
            break;
        default:
            return QWidget::keyPressEvent(e);
    }
    // The arrow key is swallowed even while selecting is off, as the event stays accepted.
    if (!m_bSelecting) return;
    CellRange r = m_Selection.Range();
    // With nothing selected, movement starts from the first hour cell: the first Right key selects
    // row 1, column 2.
    if (!r.valid) r = {1, 1, 1, 1, true};
    const int row = std::clamp(r.row1 + dr, 1, kDays), column = std::clamp(r.column1 + dc, 1, kHours);
    if (e->modifiers() & Qt::ShiftModifier) {
        // Shift rebuilds the block as a press on its first corner and a drag to the moved last
        // one. From the single cell 2, 3, Shift+Right gives 2, 3 to 2, 4.
        m_Selection.Press(r.row0, r.column0);
        m_Selection.DragTo(row, column);
    } else {
        m_Selection.Press(row, column);
    }
    // Ends the drag that Press began; otherwise later mouse moves would go on stretching the
    // block.
    m_Selection.Release();
    update();
    emit selectionChanged();
}
