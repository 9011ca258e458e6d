// The transmission set-up dialog: per camera of the current recorder the picture resolution and
// quality, on the rules of TransferSetupModel. The window opens it and commits the model after OK.
#pragma once

#include <QDialog>
#include <array>

#include "client/core/TransferSetupModel.h"

class QAbstractButton;
class QCheckBox;
class QPushButton;
class QRadioButton;
class QTreeWidget;
namespace oku::skin {
class Skin;
}

class CTransferSetupDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 3477;
    enum ControlId : int {
        IDC_CAMERA_FIRST = 3152,
        IDC_SAME = 3168,
        IDC_RESOLUTION_FIRST = 3596,
        IDC_QUALITY_FIRST = 3599,
        IDC_LIST = 3604
    };

    CTransferSetupDlg(const oku::skin::Skin* skin, QWidget* owner, oku::client::TransferSetupModel model);

    const oku::client::TransferSetupModel& Model() const { return m_Model; }
    QPushButton* CameraButton(int camera) const { return m_Cameras[size_t(camera)]; }
    QCheckBox* SameSetting() const { return m_pSame; }
    QRadioButton* Resolution(int k) const { return m_Resolutions[size_t(k)]; }
    QRadioButton* Quality(int k) const { return m_Qualities[size_t(k)]; }
    QTreeWidget* List() const { return m_pList; }

private:
    void EnableSettings(bool enable);
    void ShowCameraSetting(int camera);
    void FillList();
    QString QualityText(int camera) const;

    const oku::skin::Skin* m_pSkin;
    oku::client::TransferSetupModel m_Model;
    std::array<QPushButton*, 16> m_Cameras{};
    QCheckBox* m_pSame = nullptr;
    std::array<QRadioButton*, 3> m_Resolutions{};
    std::array<QRadioButton*, 5> m_Qualities{};
    QTreeWidget* m_pList = nullptr;
};
