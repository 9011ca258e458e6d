// The month calendar of the search window: the shown month's day numbers over a skin picture, recorded
// days in red, the chosen day boxed in blue, and two bitmap buttons that step to the previous or next
// month. The rules live in CalendarModel; this window draws it and forwards clicks.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <cstdint>

#include "platform/Win32Types.h"
#include "search/core/CalendarModel.h"

namespace oku {
class SkinButton;
}
namespace oku::skin {
class Skin;
}

class CCalendarCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPreviousId = 1;
    static constexpr int kNextId = 2;

    // Pictures come from `resources`, the program's skin.
    explicit CCalendarCtrl(const oku::skin::Skin* resources);
    ~CCalendarCtrl() override;

    // 0, and no window, for a rectangle narrower than 7 or lower than 8 pixels; else 1. The previous
    // button fills the top-left cell, the next button the top-right one. A disabled picture of 0 keeps
    // the normal one.
    int CreateCalendar(const RECT& rect, QWidget* parent, unsigned id, int previousNormal,
                       int previousSelected, int previousDisabled, int nextNormal, int nextSelected,
                       int nextDisabled);
    void SetOwner(oku::search::CalendarOwner* owner) { m_Model.SetOwner(owner); }
    // The picture behind the grid.
    void SetBitmap(int id);

    int SetMonth(uint16_t year, uint16_t month, const uint8_t* flags = nullptr);
    int SelectDay(uint16_t year, uint16_t month, uint16_t day, uint8_t load);
    void SetBusy(uint8_t busy) { m_Model.SetBusy(busy); }
    void SetDayLimit(uint8_t limit) { m_Model.SetDayLimit(limit); }

    const oku::search::CalendarModel& Model() const { return m_Model; }
    oku::SkinButton* PreviousButton() const { return m_pPrevious; }
    oku::SkinButton* NextButton() const { return m_pNext; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    // Buttons follow the model; the grid is painted again.
    void Refresh();

    const oku::skin::Skin* m_pResources;
    oku::search::CalendarModel m_Model;
    QPixmap m_Background;
    oku::SkinButton* m_pPrevious = nullptr;
    oku::SkinButton* m_pNext = nullptr;
};
