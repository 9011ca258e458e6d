// A bitmap button that can be lit: until the first SetLight it draws as a bitmap button does (normal,
// pressed, focused and disabled pictures); from then on it shows its selected picture while lit and
// its normal picture otherwise.
#pragma once

#include "common/SkinButton.h"

class CBlinkButton : public oku::SkinButton {
    Q_OBJECT
public:
    explicit CBlinkButton(QWidget* parent = nullptr);

    void SetLight(bool lit);
    void ToggleLight() { SetLight(!m_bLit); }
    bool Blinking() const { return m_bBlinking; }
    bool Lit() const { return m_bLit; }

protected:
    void paintEvent(QPaintEvent* e) override;

    bool m_bBlinking = false;
    bool m_bLit = false;
};
