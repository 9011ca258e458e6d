// The motion page's area control (control 3253): lies over the place of the motion view, shows the
// view through its key colour, and on it the areas as inverting 3-pixel frames and the cells where the
// motion test found motion as green outlines. Mouse presses, drags and releases go to the area model
// (MotionAreaModel), which the page owns. Everything here runs on the GUI thread; the test's pictures
// reach it through the page.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>

#include "client/core/MotionAreas.h"

class COverlay;

class CMotionAreaCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kKeyColour = 0xFFFF00FF;

    CMotionAreaCtrl(oku::client::motion::MotionAreaModel& model, QWidget* parent);

    // The overlay whose motion view shows through the key colour (none: the key colour shows).
    void SetOverlay(COverlay* overlay);
    // The areas in pixels (entries past the count zeroed), and back in cells.
    void SetAreas(const oku::client::motion::MotionAreaSet& pixels);
    void GetAreas(oku::client::motion::MotionAreaSet& cells) const;
    // The area frames shown again; with `fill`, on a fresh key colour (the cells go).
    void DrawAreas(bool fill);
    // Key colour only, until the next DrawAreas.
    void Clear();
    // The cells of a 90 x 60 mask that are non-zero, on a fresh key colour; the frames come with the
    // next DrawAreas.
    void DrawMotionCells(const uint8_t* mask);
    bool CellsShown() const { return m_bCells; }

    oku::client::motion::MotionAreaModel& Model() { return m_Model; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    oku::client::motion::MotionAreaModel& m_Model;
    QPointer<COverlay> m_pOverlay;
    std::array<uint8_t, oku::client::motion::kMaskSize> m_Cells{};
    bool m_bCells = false;
    bool m_bFrames = true;
};
