// A small skinned clock: the date on its upper half and the time on its lower half over a background
// picture, in the order and hour style the operator chose. Mode 1 shows the local time, redrawn every
// 500 ms once its picture is set; mode 2 shows the time last handed to DrawTime.
#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "platform/Win32Types.h"

class QPainter;

namespace oku::skin {
class Skin;
}

class CClockCtrl : public QWidget {
    Q_OBJECT
public:
    // Pictures are taken from `resources`, the program's skin.
    explicit CClockCtrl(const oku::skin::Skin* resources);
    ~CClockCtrl() override;

    // False, and no window, for a rectangle narrower than 20 or lower than 4 pixels.
    bool Create(const RECT& rect, QWidget* parent, unsigned id);
    void SetMode(uint8_t mode);
    // Stops the timer, takes picture `id`; in mode 1 the timer runs again.
    void SetBitmap(unsigned id);
    void SetHourMode(uint8_t hourMode);
    void SetDateFormat(uint8_t dateOrder);
    void SetTextStyle(COLORREF colour, const char* face);
    // Draws `time` into `dc`, or shows it in the window when `dc` is null; mode 2 keeps it as the time
    // shown. Returns 0.
    int DrawTime(const SYSTEMTIME* time, QPainter* dc = nullptr);
    bool DestroyWindow();

    uint8_t Mode() const { return m_Mode; }
    bool TimerRunning() const { return m_Timer.isActive(); }
    const SYSTEMTIME& ShownTime() const { return m_ShownTime; }

signals:
    // A left click; the window that owns the clock decides what it opens.
    void clicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void OnTimer();
    void Render(QPainter& p, const SYSTEMTIME& time) const;

    const oku::skin::Skin* m_pResources;
    QPixmap m_Background;
    uint8_t m_Mode = 1;
    uint8_t m_HourMode = 0;
    uint8_t m_DateOrder = 0;
    QTimer m_Timer;
    SYSTEMTIME m_ShownTime{0, 0, 0, 0, 25, 61, 61, 0};  // no time yet
    SYSTEMTIME m_Painted{};                             // what the window shows; year 0 while nothing
    COLORREF m_TextColour = 0;
    QString m_Face = QStringLiteral("Arial");
};
