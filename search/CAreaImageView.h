// The advanced search page's picture: the frame on show, stretched to the picture rectangle, and up to
// three detection areas dragged over it (green, red, yellow). The areas themselves live in an
// AreaEditor; a search takes a copy of them (Snapshot), so dragging while it runs changes nothing
// under it.
#pragma once

#include <QImage>
#include <QWidget>

#include "search/core/AdvancedSearch.h"

class CAreaImageView : public QWidget {
    Q_OBJECT
public:
    explicit CAreaImageView(QWidget* parent = nullptr);

    // The picture centred in the control, (-1, -1): the control less one pixel on every side.
    void SetImageRect(int width, int height);
    // The frame to show (top row first); a null image shows the logo or nothing.
    void SetPicture(const QImage& picture);
    bool Drawn() const { return !m_Picture.isNull(); }
    void ClearAreas();
    void CoverAll();

    oku::search::AreaEditor& Editor() { return m_Editor; }
    const QImage& Picture() const { return m_Picture; }

signals:
    // A drag ended with a new area.
    void areaDrawn();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QRect PictureRect() const;

    oku::search::AreaEditor m_Editor;
    QImage m_Picture;
    QImage m_Logo;
};
