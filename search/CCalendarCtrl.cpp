/*
 * Puts a window and two buttons around m_Model, which holds the month, the cell sizes and the
 * selection. CreateCalendar sizes the model first, because the buttons are placed by its cells.
 * Month changes, day choices and clicks go to the model and then through Refresh, which brings the
 * buttons and the accessible text in line and requests a repaint. paintEvent reads everything but
 * the background from the model.
 */
#include "search/CCalendarCtrl.h"

#include <QMouseEvent>
#include <QPainter>

#include "common/SkinButton.h"
#include "skins/Skin.h"

CCalendarCtrl::CCalendarCtrl(const oku::skin::Skin* resources) : m_pResources(resources) {
    setAccessibleName(QStringLiteral("Calendar"));
}

CCalendarCtrl::~CCalendarCtrl() = default;

int CCalendarCtrl::CreateCalendar(const RECT& rect, QWidget* parent, unsigned id, int previousNormal,
                                  int previousSelected, int previousDisabled, int nextNormal,
                                  int nextSelected, int nextDisabled) {
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    // Comes before any change to the widget, so a refused size leaves parent, name and geometry as
    // they were.
    if (!m_Model.SetSize(w, h)) return 0;
    setParent(parent);
    setObjectName(QString::number(id));
    setGeometry(rect.left, rect.top, w, h);

    auto picture = [this](int pictureId) {
        return m_pResources && pictureId ? m_pResources->bitmap(pictureId) : QPixmap();
    };
    auto make = [&](int buttonId, int column, const char* caption, const char* name, int normal, int selected,
                    int disabled) {
        auto* b = new oku::SkinButton(this);
        b->SetControlId(buttonId);
        b->setText(QString::fromLatin1(caption));
        b->setAccessibleName(QString::fromLatin1(name));
        const QPixmap face = picture(normal);
        // A disabled id of 0 takes a faded copy of the normal face instead of a skin picture.
        b->SetBitmaps(face, picture(selected), {}, disabled ? picture(disabled) : oku::FadedFace(face));
        // With cells 30 wide, column 6 puts the next button at x = 180.
        b->setGeometry(column * m_Model.CellWidth(), 0, m_Model.CellWidth(), m_Model.CellHeight());
        return b;
    };
    m_pPrevious =
        make(kPreviousId, 0, "<", "Previous month", previousNormal, previousSelected, previousDisabled);
    m_pNext = make(kNextId, 6, ">", "Next month", nextNormal, nextSelected, nextDisabled);
    connect(m_pPrevious, &QAbstractButton::clicked, this, [this] {
        m_Model.PreviousMonth();
        Refresh();
    });
    connect(m_pNext, &QAbstractButton::clicked, this, [this] {
        m_Model.NextMonth();
        Refresh();
    });
    Refresh();
    // setParent hides a widget, so it has to be shown again.
    show();
    return 1;
}

void CCalendarCtrl::SetBitmap(int id) {
    m_Background = m_pResources ? m_pResources->bitmap(id) : QPixmap();
    update();
}

int CCalendarCtrl::SetMonth(uint16_t year, uint16_t month, const uint8_t* flags) {
    const int r = m_Model.SetMonth(year, month, flags);
    Refresh();
    return r;
}

int CCalendarCtrl::SelectDay(uint16_t year, uint16_t month, uint16_t day, uint8_t load) {
    const int r = m_Model.SelectDay(year, month, day, load);
    Refresh();
    return r;
}

void CCalendarCtrl::Refresh() {
    // The buttons are null until CreateCalendar has run, and SetMonth or SelectDay may come
    // earlier.
    if (m_pPrevious) m_pPrevious->setEnabled(m_Model.PreviousEnabled());
    if (m_pNext) m_pNext->setEnabled(m_Model.NextEnabled());
    if (m_Model.ShownMonth() != 0) setAccessibleDescription(QString::fromStdString(m_Model.Caption()));
    update();
}

void CCalendarCtrl::paintEvent(QPaintEvent*) {
    // Without a month or a background picture nothing is drawn, not even the day numbers.
    if (m_Model.ShownMonth() == 0 || m_Background.isNull()) return;
    QPainter p(this);
    p.drawPixmap(0, 0, m_Background);
    const int cw = m_Model.CellWidth(), ch = m_Model.CellHeight();
    QFont font(QStringLiteral("Arial"));
    // A pixel size must be above zero, so very low cells still get 1; a cell 18 high gets 16.
    font.setPixelSize(std::max(1, ch - 2));
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, width(), ch), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
               QString::fromStdString(m_Model.Caption()));
    for (int r = 0; r < oku::search::CalendarModel::kRows; ++r) {
        for (int c = 0; c < oku::search::CalendarModel::kColumns; ++c) {
            const int day = m_Model.Day(r, c);
            if (day == 0) continue;
            p.setPen(m_Model.IsRecorded(day) ? QColor(255, 0, 0) : QColor(Qt::black));
            // Day rows start two cells down, below the caption row and one more row. With cells 20
            // high, row 0 is drawn at y = 40.
            p.drawText(QRect(c * cw, (r + 2) * ch, cw, ch), Qt::AlignCenter | Qt::TextSingleLine,
                       QString::asprintf("%2d", day));
        }
    }
    if (m_Model.ShowsSelection()) {
        const RECT& box = m_Model.SelectionBox();
        p.setPen(QPen(QColor(0, 0, 255), 1));
        p.setBrush(Qt::NoBrush);
        // drawRect paints one pixel past the given size, hence the -1: a box from 60 to 90 is
        // outlined on pixels 60 to 89.
        p.drawRect(box.left, box.top, box.right - box.left - 1, box.bottom - box.top - 1);
    }
}

void CCalendarCtrl::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint at = e->position().toPoint();
    m_Model.Click(at.x(), at.y());
    Refresh();
}
