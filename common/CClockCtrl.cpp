/*
 * Paints a date and a time over a skin picture, fed by one of two paths. In mode 1 the timer reads
 * the local time and passes it to DrawTime, which stores it in m_Painted and schedules a paint; in
 * mode 2 the owner calls DrawTime and paintEvent reads m_ShownTime instead. SetMode belongs before
 * SetBitmap, the one place that starts the timer.
 */
#include "common/CClockCtrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "common/core/ClockText.h"
#include "platform/LocalTime.h"
#include "skins/Skin.h"

CClockCtrl::CClockCtrl(const oku::skin::Skin* resources) : m_pResources(resources) {
    m_Timer.setInterval(500);
    connect(&m_Timer, &QTimer::timeout, this, &CClockCtrl::OnTimer);
}

CClockCtrl::~CClockCtrl() {
    m_Timer.stop();
}

bool CClockCtrl::Create(const RECT& rect, QWidget* parent, unsigned id) {
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    // Checked before anything is changed, so a refused rectangle leaves the widget as it was.
    if (!oku::clockFits(w, h)) return false;
    setParent(parent);
    setObjectName(QString::number(id));
    setGeometry(rect.left, rect.top, w, h);
    show();
    return true;
}

// Neither starts nor stops the timer; that waits for the next SetBitmap.
void CClockCtrl::SetMode(uint8_t mode) {
    m_Mode = mode;
}

void CClockCtrl::SetBitmap(unsigned id) {
    m_Timer.stop();
    m_Background = m_pResources ? m_pResources->bitmap(int(id)) : QPixmap();
    if (m_Mode == 1) m_Timer.start();
    update();
}

void CClockCtrl::SetHourMode(uint8_t hourMode) {
    m_HourMode = hourMode;
    update();
}

void CClockCtrl::SetDateFormat(uint8_t dateOrder) {
    m_DateOrder = dateOrder;
    update();
}

void CClockCtrl::SetTextStyle(COLORREF colour, const char* face) {
    m_TextColour = colour;
    // A null face keeps the current font and changes the colour alone.
    if (face) m_Face = QString::fromUtf8(face);
    update();
}

int CClockCtrl::DrawTime(const SYSTEMTIME* time, QPainter* dc) {
    if (!time || width() == 0) return 0;
    // Kept even when drawing into a foreign painter, so a later paint of the window shows this
    // time too.
    if (m_Mode == 2) m_ShownTime = *time;
    if (dc) {
        Render(*dc, *time);
    } else {
        m_Painted = *time;
        update();
    }
    return 0;
}

bool CClockCtrl::DestroyWindow() {
    // The object stays its owner's; only the window goes.
    m_Timer.stop();
    hide();
    return true;
}

void CClockCtrl::OnTimer() {
    m_ShownTime = oku::localTime();
    DrawTime(&m_ShownTime);
}

void CClockCtrl::Render(QPainter& p, const SYSTEMTIME& time) const {
    const int w = width(), h = height();
    if (!m_Background.isNull()) p.drawPixmap(0, 0, m_Background);
    QFont font(m_Face);
    // Each line gets half the height: 40 pixels give a font of 19. The floor of 1 is there because
    // Qt rejects a pixel size of 0.
    font.setPixelSize(std::max(1, h / 2 - 1));
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(GetRValue(m_TextColour), GetGValue(m_TextColour), GetBValue(m_TextColour)));
    const QString date = QString::fromStdString(oku::clockDateText(time, m_DateOrder));
    const QString clock = QString::fromStdString(oku::clockTimeText(time, m_HourMode));
    p.drawText(QRect(0, 0, w, h / 2), Qt::AlignCenter | Qt::TextSingleLine, date);
    p.drawText(QRect(0, h / 2, w, h - h / 2), Qt::AlignCenter | Qt::TextSingleLine, clock);
}

void CClockCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_Mode == 2) {
        // Only a time that was handed over is shown again.
        if (!m_Background.isNull() && m_ShownTime.wYear != 0) Render(p, m_ShownTime);
        return;
    }
    // Year 0 means that no time has arrived yet, as before the first timer tick; the bare
    // background is shown until then.
    if (m_Painted.wYear != 0)
        Render(p, m_Painted);
    else if (!m_Background.isNull())
        p.drawPixmap(0, 0, m_Background);
}

void CClockCtrl::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit clicked();
}
