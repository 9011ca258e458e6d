// A slider drawn entirely from skin pictures: a channel picture filling the control, an optional fill
// picture from the start of the channel up to the thumb, and a thumb picture. It keeps a range and a
// position and moves by dragging, the arrow and page keys and the mouse wheel. Every move is reported
// as scrolled(code, position) with the trackbar codes below; the end of a drag as releasedCapture().
#pragma once

#include <QPixmap>
#include <QWidget>
#include <cstdint>

namespace oku::skin {
class Skin;
}

class CBitmapSlider : public QWidget {
    Q_OBJECT
public:
    // Trackbar notification codes.
    enum Code : int { TB_LINEUP = 0, TB_LINEDOWN = 1, TB_PAGEUP = 2, TB_PAGEDOWN = 3, TB_THUMBTRACK = 5 };

    // Pictures come from `resources`, the program's skin.
    explicit CBitmapSlider(const oku::skin::Skin* resources);
    ~CBitmapSlider() override;

    // `vertical`: the position grows downwards, else to the right. `showFill`: the fill picture is drawn
    // up to the thumb.
    bool Create(uint8_t vertical, uint8_t showFill, int x, int y, int width, int height, QWidget* parent,
                unsigned id);
    // The channel and thumb pictures by number, and the fill picture unless `fill` is 0.
    void SetBitmaps(int channel, int thumb, int fill = 0);

    // The smaller becomes the minimum; the position stays as it is.
    void SetRange(int a, int b);
    int GetRangeMin() const { return m_nMin; }
    int GetRangeMax() const { return m_nMax; }
    int GetRangeSize() const { return m_nMax - m_nMin; }
    // Limited to the range.
    void SetPos(int position);
    int GetPos() const { return m_nPos; }
    // Stored limited to the range size, and 1 for 0 or less; the previous value is returned.
    int SetLineSize(int size);
    int SetPageSize(int size);
    int LineSize() const { return m_nLine; }
    int PageSize() const { return m_nPage; }
    bool Vertical() const { return m_bVertical; }

    // Where the thumb is drawn for the current position.
    QPoint ThumbPlace() const;
    // The position a point of the channel stands for.
    int PositionAt(const QPoint& p) const;

signals:
    // WM_HSCROLL or WM_VSCROLL: the code and the new position.
    void scrolled(int code, int position);
    // NM_RELEASEDCAPTURE: a drag ended.
    void releasedCapture();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    int Clamp(int position) const;
    // Moves to the position under `p`; true when that changed the position.
    bool TrackTo(const QPoint& p);
    void Step(int position, int code);

    const oku::skin::Skin* m_pResources;
    bool m_bVertical = false;
    bool m_bShowFill = false;
    int m_nMin = 0;
    int m_nMax = 0;
    int m_nPos = 0;
    int m_nLine = 1;
    int m_nPage = 1;
    QPixmap m_Channel;
    QPixmap m_Thumb;
    QPixmap m_Fill;
    int m_nFillThickness = 0;
    int m_nDrag = 0;  // 0 idle, 1 dragging, 2 handling a move
};
