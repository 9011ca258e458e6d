// A one-line text over a solid colour or over a region of a background picture, drawn without
// flicker. The label's alignment (left, centre, right) places the text; it is always vertically
// centred.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "platform/Win32Types.h"

class CSkinLabel : public QWidget {
    Q_OBJECT
public:
    explicit CSkinLabel(QWidget* parent = nullptr);
    ~CSkinLabel() override;

    void SetText(const QString& text);
    const QString& Text() const { return m_Caption; }
    void SetBackgroundColour(COLORREF colour);
    // The label's background becomes the region of `bitmap` whose top-left corner is (x, y). The
    // picture is not owned and must outlive the label (or be replaced first); null goes back to the
    // colour.
    void SetBackgroundBitmap(const QPixmap* bitmap, int x, int y);
    void SetAlignment(Qt::Alignment horizontal);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    const QPixmap* m_pBackground = nullptr;
    QPoint m_Offset;
    QColor m_Colour;
    QString m_Caption;
    Qt::Alignment m_Align = Qt::AlignLeft;
};
