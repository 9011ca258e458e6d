// A bitmap button that can also be a two-state button and carry a caption over its picture. Until its
// first SetText or SetCheck it draws exactly as the plain bitmap button (SkinButton); from then on it
// draws its own way: the selected picture while checked (when it has one), else the disabled picture
// while disabled (when it has one), else the normal picture, and the caption on one line, left-aligned and
// vertically centred in the text rectangle.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <optional>

#include "common/SkinButton.h"
#include "platform/Win32Types.h"

class CSkinButton : public oku::SkinButton {
    Q_OBJECT
public:
    explicit CSkinButton(QWidget* parent = nullptr);
    ~CSkinButton() override;

    void SetCheck(uint32_t state);
    uint32_t GetCheck() const { return m_nChecked; }
    void ToggleCheck() { SetCheck(m_nChecked ? 0 : 1); }
    void SetText(const QString& text);
    // The given rectangle (client coordinates), or the client rectangle when null; either shrunk by one
    // pixel on every side.
    void SetTextRect(const RECT* rect);
    void SetTextColors(COLORREF normal, COLORREF checked);

    bool SkinDrawing() const { return m_bSkinDrawing; }
    const QString& Text() const { return m_Caption; }
    QRect TextRect() const { return m_TextRect; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool m_bSkinDrawing = false;
    uint32_t m_nChecked = 0;
    QString m_Caption;
    QRect m_TextRect;
    std::optional<QFont> m_CaptionFont;  // made at the first draw with a caption
    QColor m_NormalColour = Qt::white;
    QColor m_CheckedColour = Qt::black;
};
