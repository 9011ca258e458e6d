// The small always-on-top window the search program shows while it loads, connects, updates or
// exports: a one-line message beside a running animation. Hiding waits 500 ms on a timer, so a
// message shown only briefly can still be read; nothing waits in a nested loop.
#pragma once

#include <QDialog>
#include <QTimer>

#include "platform/Win32Types.h"

class CAniStatic;
class QLabel;

namespace oku::skin {
class Skin;
}

class CLoadingDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 187;
    static constexpr int kAnimationId = 1163;
    static constexpr int kTextId = 1104;
    static constexpr int kHideDelayMs = 500;

    // Created hidden, owned by `owner` (the main window). `skin` must outlive the window.
    CLoadingDlg(const oku::skin::Skin* skin, QWidget* owner);
    ~CLoadingDlg() override;

    // Places the animation (its strip from picture 255, frames as wide as the control, black left out,
    // over `background`) and the text.
    void Layout(int ax, int ay, int aw, int ah, int tx, int ty, int tw, int th, COLORREF background);
    // Centres the window over its owner, shows skin string `stringId` and starts the animation; a hide
    // still pending is called off.
    void ShowMessage(int stringId);
    // Hides the window 500 ms from now, the animation stopped; the program goes on meanwhile.
    void HideMessage();

    CAniStatic* Animation() const { return m_pAnimation; }
    QLabel* Text() const { return m_pText; }
    bool HidePending() const { return m_HideTimer.isActive(); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void CentreOverOwner();
    void OnHideTimer();

    const oku::skin::Skin* m_pSkin;
    CAniStatic* m_pAnimation;
    QLabel* m_pText;
    QTimer m_HideTimer;
};
