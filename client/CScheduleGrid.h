// The weekly record schedule as a grid of 7 days by 24 hours under an hour heading and beside a day
// heading, each hour cell lettered and coloured by its record mode. The operator selects a block of
// cells by dragging over it (or with the arrow keys, Shift stretching the block); the page then sets
// the block's mode through its mode buttons. The grid only shows: the schedule lives in the page.
#pragma once

#include <QWidget>
#include <array>
#include <span>

#include "client/core/RecordSchedule.h"

namespace oku::skin {
class Skin;
}

class CScheduleGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeadingWidth = 42, kHeadingHeight = 23, kCellWidth = 24, kCellHeight = 20;

    CScheduleGrid(const oku::skin::Skin* skin, QWidget* parent = nullptr);

    // The week to show, day by day from Sunday; nothing shown until the first call.
    void ShowWeek(std::span<const uint8_t, oku::client::schedule::kCells> modes);
    // Selecting cells works only while on (once a camera is chosen); off clears the selection.
    void SetSelecting(bool on);
    const oku::client::schedule::CellRange& Selection() const { return m_Selection.Range(); }

    // A cell's rectangle (row 0 and column 0 the headings), its letter and its colour.
    QRect CellRect(int row, int column) const;
    QString CellText(int day, int hour) const;
    QColor CellColour(int day, int hour) const;

    QSize sizeHint() const override;

signals:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // The cell under a point, nearest one when outside.
    QPoint CellAt(const QPoint& pos) const;

    const oku::skin::Skin* m_pSkin;
    std::array<uint8_t, oku::client::schedule::kCells> m_Modes{};
    bool m_bShown = false;
    bool m_bSelecting = false;
    oku::client::schedule::CellSelection m_Selection;
};
