// The search window's setup dialog: the play setting (image, sound, image and sound), the two on-screen
// texts (payload size, time and camera) and the data source, the local store or a backup store on a
// chosen drive. The window fills the members before the dialog opens and reads them after OK.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QRadioButton;

namespace oku::skin {
class Skin;
}

class CSetupDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 172;
    enum ControlId : int {
        IDC_IMAGE = 1105,
        IDC_SOUND = 1106,
        IDC_IMAGE_SOUND = 1107,
        IDC_IMAGE_SIZE = 1048,
        IDC_TIME_CAMERA = 1049,
        IDC_NORMAL = 1051,
        IDC_BACKUP = 1052,
        IDC_DRIVE = 1053,
    };
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;
    static constexpr int kSelectDrive = 32;  // "Select drive..."

    // `remote`: a remote search runs, so sound and the backup store are not offered.
    CSetupDlg(const oku::skin::Skin* skin, bool remote, QWidget* parent = nullptr);
    ~CSetupDlg() override;

    // Shows the dialog modal to its parent without stopping the caller; `done` gets kIdOk or kIdCancel.
    void Open(std::function<void(int)> done);

    // In: the window's choices; out after OK. Unset members are -1.
    int m_nPlayMode = -1;  // 0 image, 1 sound, 2 image and sound
    int m_nImageSize = -1;
    int m_nTimeCamera = -1;
    int m_nDataSource = -1;   // 0 the local store, 1 a backup store
    int m_nBackupDrive = -1;  // drive index, 0 = A:

    QComboBox* DriveList() const { return m_pDrive; }
    QRadioButton* Button(int id) const;
    QCheckBox* Check(int id) const;

    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    // The members into the controls.
    void Fill();
    // The drives B: to Z: that hold a backup store, the current backup drive chosen.
    void FillDrives();

    const oku::skin::Skin* m_pSkin;
    bool m_bRemote;
    QButtonGroup* m_pPlay;
    QButtonGroup* m_pSource;
    QCheckBox* m_pImageSize;
    QCheckBox* m_pTimeCamera;
    QComboBox* m_pDrive;
    bool m_bFilled = false;
};
