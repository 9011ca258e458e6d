// A push button painted as a colour swatch: a face colour with a bevelled frame and a centred black
// caption; pressed it shows a sunken frame and its caption in the pressed-text colour, disabled its
// caption again in the disabled-text colour. The record schedule's mode buttons are made of it.
#pragma once

#include <QColor>
#include <QPushButton>

class CColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit CColorButton(const QString& text, QWidget* parent = nullptr);

    // Face colour, pressed-text colour, disabled-text colour and bevel width (negative: sunken); 1.
    int SetColour(const QColor& face, const QColor& pressedText, const QColor& disabledText, int bevel = 1);
    QColor FaceColour() const { return m_Face; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void DrawFrame(QPainter& p, QRect r, int bevel) const;
    static void DrawText(QPainter& p, const QRect& r, const QString& text, const QColor& colour);

    QColor m_TextPressed;
    QColor m_Face;
    QColor m_TextDisabled;
    int m_nBevel = 1;
};
