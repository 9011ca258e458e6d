// The modem settings dialog: which serial device the data modem sits on and the set-up string sent
// before each call, as every program of the suite reads them (Software\KorvoSocket\Modem). The
// devices found are offered; any other path can be typed. OK stores the choice.
#pragma once

#include <QDialog>
#include <filesystem>

#include "libs/link/ModemConfig.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CModemSettingsDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId : int { IDC_DEVICE = 1001, IDC_SETUP = 1002, IDC_STATE = 1003, IDOK_ = 1, IDCANCEL_ = 2 };

    // `devices` and `sysTty` are where serial devices are looked for (tests point them elsewhere).
    explicit CModemSettingsDlg(QWidget* parent, const std::filesystem::path& devices = "/dev",
                               const std::filesystem::path& sysTty = "/sys/class/tty");

    // The choice as the dialog shows it.
    oku::link::ModemConfig Config() const;
    QComboBox* DeviceBox() const { return m_pDevice; }
    QLineEdit* SetupEdit() const { return m_pSetup; }
    QPushButton* OkButton() const { return m_pOk; }

    void accept() override;

private:
    void ShowState();

    QComboBox* m_pDevice;
    QLineEdit* m_pSetup;
    QLabel* m_pState;
    QPushButton* m_pOk;
};
