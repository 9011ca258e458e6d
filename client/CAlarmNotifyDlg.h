// The alarm notify dialog (template 3031): one notification target of the recorder, a LAN address and
// port, a telephone number (DIAL) or an ID and port (ADSL, offered only when such a target is
// modified), each field with its on-screen keyboard. OK keeps the dialog open and tells why while the
// input cannot be stored (AlarmNotifyModel::Check); the dialog never waits: Open returns at once.
#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "client/core/AlarmPage.h"

class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace oku::skin {
class Skin;
}

class CAlarmNotifyDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 3031;
    enum ControlId : int {
        IDC_LAN = 3279,
        IDC_DIAL = 3280,
        IDC_ADSL = 3281,
        IDC_LAN_GROUP = 3282,
        IDC_LAN_IP = 3178,
        IDC_LAN_PORT = 3173,
        IDC_DIAL_GROUP = 3610,
        IDC_DIAL_NUMBER = 3176,
        IDC_ADSL_GROUP = 3611,
        IDC_ADSL_ID = 3174,
        IDC_ADSL_PORT = 3175,
        IDC_KEY_LAN_IP = 3607,
        IDC_KEY_LAN_PORT = 3608,
        IDC_KEY_DIAL_NUMBER = 3265,
        IDC_KEY_ADSL_ID = 3609,
        IDC_KEY_ADSL_PORT = 3259,
        IDC_OK = 1,
        IDC_CANCEL = 2,
    };

    CAlarmNotifyDlg(const oku::skin::Skin* skin, oku::client::setup::AlarmNotifyModel model, QWidget* parent);

    // Shows the dialog modal to its parent's window; `done` gets 1 (OK) or 2 (Cancel).
    void Open(std::function<void(int)> done);
    QWidget* Control(int id) const;

    oku::client::setup::AlarmNotifyModel m_Model;

    void accept() override;

private:
    void ShowFields();
    void OnKind(uint8_t kind);
    void OnKey(QLineEdit* edit, unsigned char mode);

    const oku::skin::Skin* m_pSkin;
    std::array<QRadioButton*, 3> m_Kinds{};
};
