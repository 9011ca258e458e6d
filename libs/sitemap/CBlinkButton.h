// A bitmap button that can be lit: until the first SetLight it draws as a bitmap button does (normal,
// pressed, focused and disabled pictures); from then on it shows its selected picture while lit and
// its normal picture otherwise.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

class CBlinkButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CBlinkButton(QWidget* parent = nullptr);

    // Pictures for the normal, selected (pressed or lit), focused and disabled states; the last two
    // may be null.
    void LoadBitmaps(const QPixmap& normal, const QPixmap& selected, const QPixmap& focused = {},
                     const QPixmap& disabled = {});
    void SetLight(bool lit);
    void ToggleLight() { SetLight(!m_bLit); }
    bool Blinking() const { return m_bBlinking; }
    bool Lit() const { return m_bLit; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    // Draws the button's face into `r`.
    virtual void DrawItem(QPainter& painter, const QRect& r);
    // The picture the button shows now.
    const QPixmap& Face() const;

    QPixmap m_Normal, m_Selected, m_Focused, m_Disabled;
    bool m_bBlinking = false;
    bool m_bLit = false;
};
