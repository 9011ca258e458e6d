// The wait dialog (BackupSkin dialog 142): a small window without a caption, centred on the main
// window, that shows what a slow step is doing ("Loading backup...", "Updating..."). Hiding it always
// comes at least half a second after it was asked for, so a quick step does not flash it.
#pragma once

#include <QDialog>

class QLabel;
class QTimer;

namespace oku::skin {
class Skin;
}

class CWaitDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 142;
    static constexpr int kHideDelayMs = 500;

    CWaitDlg(const oku::skin::Skin* skin, QWidget* parent);
    ~CWaitDlg() override;

    // Centres the dialog on its parent, shows it with BackupSkin string `stringId` and cancels a
    // pending hide.
    void ShowText(int stringId);
    // Hides the dialog 500 ms from now; the caller goes on at once.
    void HideAfterPump();
    QString Text() const;
    bool HidePending() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void Centre();

    const oku::skin::Skin* m_pSkin;
    QLabel* m_pText;  // static 1070
    QTimer* m_pHide;
};
