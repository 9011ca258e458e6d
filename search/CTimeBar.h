// The time scale of the search window: four camera rows of reason lines over a skin strip that scrolls
// with the window's scroll slider, hour (or minute) labels, and a red line at the position. Clicks and
// drags in the rows move the window's position; dragging past either end scrolls every 100 ms. The
// rules live in TimeBarModel; this window draws it and forwards mouse and timer.
#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "search/core/TimeBarModel.h"

namespace oku::skin {
class Skin;
}

class CTimeBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kScrollInterval = 100;

    explicit CTimeBar(const oku::skin::Skin* resources, QWidget* parent = nullptr);
    ~CTimeBar() override;

    void SetOwner(oku::search::TimeBarOwner* owner) { m_Model.SetOwner(owner); }
    // Layout 620-623 of the skin.
    void SetGeometry(int labelHeight, int rowHeight, int barOffset, int barHeight);
    // The background strip (and, on the first call, the cursor).
    void LoadBackground(uint8_t first);
    // Drawn again at the window's scroll offset, camera page, map and position.
    void Redraw() { update(); }

    void SetPosition(int32_t position) { m_Model.m_nPosition = position; }
    int32_t Position() const { return m_Model.m_nPosition; }
    void SetBusy(uint8_t busy) { m_Model.m_nBusy = busy; }
    uint8_t Busy() const { return m_Model.m_nBusy; }
    const oku::search::TimeBarModel& Model() const { return m_Model; }
    bool ScrollTimerRunning() const { return m_Timer.isActive(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    // The scroll timer runs exactly while the model scrolls.
    void FollowModel();

    const oku::skin::Skin* m_pResources;
    oku::search::TimeBarModel m_Model;
    QPixmap m_Background;
    QTimer m_Timer;
};
