// A button drawn from skin pictures instead of a style: a normal face, a selected (pushed) face, and
// optionally faces for focus and for the disabled state. A missing face falls back to the normal one.
// The window that owns the button gives it its faces and places it.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace oku {

// A disabled face made from a normal one: the normal face at a third of its opacity.
QPixmap FadedFace(const QPixmap& normal);

class SkinButton;

// A minimise button for a skinned window without a title bar, at `place` of `window`: a dark face with
// a bar in `ink`; a click minimises the window.
SkinButton* MakeMinimiseButton(QWidget* window, const QRect& place, const QColor& ink);

class SkinButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SkinButton(QWidget* parent = nullptr);
    ~SkinButton() override;

    // Null faces keep no picture: the normal face is drawn in their place.
    void SetBitmaps(const QPixmap& normal, const QPixmap& selected, const QPixmap& focus = {},
                    const QPixmap& disabled = {});
    // The control id of the window's template, kept for lookups.
    int ControlId() const { return m_nId; }
    void SetControlId(int id);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

    QPixmap m_Normal;
    QPixmap m_Selected;
    QPixmap m_Focus;
    QPixmap m_Disabled;

private:
    int m_nId = 0;
};

}  // namespace oku
