// The day strip of the advanced search window: one camera's day as 480 three-minute lines in reason
// colours over a skin picture, with an outlined caption of date and camera. A click shows the first
// matching minute of its column. The rules live in TimeTableModel; the page writes the camera, range,
// date and filter there and calls Redraw.
#pragma once

#include <QPixmap>
#include <QWidget>

#include "search/core/TimeTableModel.h"

namespace oku::skin {
class Skin;
}

class CTimeTable : public QWidget {
    Q_OBJECT
public:
    explicit CTimeTable(const oku::skin::Skin* resources, QWidget* parent = nullptr);
    ~CTimeTable() override;

    void SetOwner(oku::search::TimeTableOwner* owner) { m_Model.SetOwner(owner); }
    // The background picture and the cross cursor, once after the window is placed.
    void LoadBackground();
    void Redraw() { update(); }

    oku::search::TimeTableModel& Model() { return m_Model; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    const oku::skin::Skin* m_pResources;
    oku::search::TimeTableModel m_Model;
    QPixmap m_Background;
};
