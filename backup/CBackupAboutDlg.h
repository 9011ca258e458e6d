// The about box (BackupSkin dialog 141, "OkuBackup - Version info"): the program's name and version
// (static 1068) and an OK button.
#pragma once

#include <QDialog>

class QLabel;

namespace oku::skin {
class Skin;
}

class CBackupAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 141;

    CBackupAboutDlg(const oku::skin::Skin* skin, QWidget* parent);
    ~CBackupAboutDlg() override;

    QString Text() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QLabel* m_pText;  // static 1068
};
