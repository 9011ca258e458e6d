// The transfer speed popup: a small modeless panel beside the live view with the Normal, Fast and
// Very Fast buttons; the pressed one shows the slot's speed. A press is handed to the main window.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <functional>

namespace oku {
class SkinButton;
}
namespace oku::skin {
class Skin;
}

class CSpeedDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 3122;
    enum ControlId : int { IDC_VERY_FAST = 3002, IDC_FAST = 3003, IDC_NORMAL = 3004 };

    // `pressed` gets the speed (1-3) of a pressed button.
    CSpeedDlg(const oku::skin::Skin* skin, QWidget* mainWindow, std::function<void(int)> pressed);
    ~CSpeedDlg() override;

    // Places the popup beside the main window's live view and shows the buttons given.
    void OnInitDialog(bool normal, bool fast, bool veryFast, int speed);
    // Speed 1, 2 or 3 as the pressed button; any other value presses none.
    void ShowSpeed(int speed);
    int SpeedShown() const { return m_Shown; }
    oku::SkinButton* Button(int speed) const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    const oku::skin::Skin* m_pSkin;
    QWidget* m_pMain;
    oku::SkinButton* m_pButtons[3] = {};  // Normal, Fast, Very Fast
    QPixmap m_Background;
    int m_Shown = 0;
};
