// A numbered button that draws one cell of three picture strips shared by its window (normal, pressed
// and disabled looks; two rows of eight cells). The strips stay the window's: a button only refers to
// them.
#pragma once

#include "common/SkinButton.h"
#include "common/core/StripCell.h"

class CStripButton : public oku::SkinButton {
    Q_OBJECT
public:
    explicit CStripButton(QWidget* parent = nullptr);
    ~CStripButton() override;

    // Each non-null strip replaces the one held before; then the button's number becomes `index`.
    void SetStrips(int index, const QPixmap* normal, const QPixmap* pressed, const QPixmap* disabled);
    // Cell geometry for the number set before; returns the row offset.
    int SetCell(int width, int height, int rowStep);

    int FrameIndex() const { return m_nFrameIndex; }
    oku::StripCell Cell() const { return m_Cell; }
    QSize CellSize() const { return QSize(m_nCellWidth, m_nCellHeight); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int m_nCellWidth = 0;
    int m_nCellHeight = 0;
    oku::StripCell m_Cell;
    int m_nFrameIndex = 0;
};
