/*
 * Shows the stored modem device and set-up string in a small fixed form and writes them back on
 * OK. After the constructor has filled them from LoadModemConfig, the controls themselves hold the
 * edited state. Config() turns that state into a ModemConfig, and both the status line and
 * accept() go through it, so the value judged is the value stored. Cancel ends in QDialog::reject
 * and stores nothing.
 */
#include "client/CModemSettingsDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/DialogLook.h"
#include "platform/Log.h"

CModemSettingsDlg::CModemSettingsDlg(QWidget* parent, const std::filesystem::path& devices,
                                     const std::filesystem::path& sysTty)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ModemSettings"));
    setWindowTitle(QStringLiteral("Modem"));
    setFixedSize(380, 150);
    const oku::link::ModemConfig stored = oku::link::LoadModemConfig();

    auto* deviceLabel = new QLabel(QStringLiteral("Modem device"), this);
    deviceLabel->setGeometry(14, 16, 110, 24);
    m_pDevice = new QComboBox(this);
    m_pDevice->setObjectName(QString::number(IDC_DEVICE));
    m_pDevice->setAccessibleName(QStringLiteral("Modem device"));
    m_pDevice->setGeometry(128, 16, 238, 24);
    m_pDevice->setEditable(true);
    for (const std::string& d : oku::link::ListModemDevices(devices, sysTty))
        m_pDevice->addItem(QString::fromStdString(d));
    // Must follow the addItem calls: the first item added to an empty box becomes current and
    // would overwrite the stored device in the edit field.
    m_pDevice->setEditText(QString::fromStdString(stored.device));
    deviceLabel->setBuddy(m_pDevice);

    auto* setupLabel = new QLabel(QStringLiteral("Set-up string"), this);
    setupLabel->setGeometry(14, 50, 110, 24);
    m_pSetup = new QLineEdit(QString::fromStdString(stored.setup), this);
    m_pSetup->setObjectName(QString::number(IDC_SETUP));
    m_pSetup->setAccessibleName(QStringLiteral("Set-up string"));
    m_pSetup->setGeometry(128, 50, 238, 24);
    // One AT command line: printable ASCII, no line end that would start another command.
    m_pSetup->setMaxLength(60);
    setupLabel->setBuddy(m_pSetup);

    m_pState = new QLabel(this);
    m_pState->setObjectName(QString::number(IDC_STATE));
    m_pState->setGeometry(14, 82, 352, 22);

    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setObjectName(QString::number(IDOK_));
    m_pOk->setGeometry(196, 112, 80, 28);
    m_pOk->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QString::number(IDCANCEL_));
    cancel->setGeometry(286, 112, 80, 28);
    // accept is virtual, so this runs the override below, which stores before it closes.
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Connected once m_pState exists, because ShowState writes to it. The text set above therefore
    // raised no call, hence the direct one that follows.
    connect(m_pDevice, &QComboBox::editTextChanged, this, [this] { ShowState(); });
    ShowState();
}

// Unwanted characters are dropped, not replaced: a tab between "AT" and "X1" gives "ATX1". Inner
// spaces stay.
oku::link::ModemConfig CModemSettingsDlg::Config() const {
    oku::link::ModemConfig c;
    c.device = m_pDevice->currentText().trimmed().toStdString();
    // Only printable ASCII reaches the modem: a line end would end the command line early.
    for (QChar ch : m_pSetup->text().trimmed())
        if (ch.unicode() >= 0x20 && ch.unicode() < 0x7F) c.setup += char(ch.unicode());
    return c;
}

// Only informs: OK stays enabled and accept() does not test the device, so an absent one can still
// be stored.
void CModemSettingsDlg::ShowState() {
    const oku::link::ModemConfig c = Config();
    m_pState->setText(c.device.empty()               ? QStringLiteral("No modem chosen.")
                      : oku::link::ModemQualifies(c) ? QStringLiteral("The device is there.")
                                                     : QStringLiteral("No such serial device."));
}

void CModemSettingsDlg::accept() {
    const oku::link::ModemConfig c = Config();
    // On failure the dialog stays open with its entries, so the user can retry or cancel.
    if (!oku::link::SaveModemConfig(c)) {
        OKU_LOG_WARN("client", "the modem settings could not be stored");
        oku::ShowNotice(this, QStringLiteral("The modem settings could not be stored."));
        return;
    }
    OKU_LOG_INFO("client", "modem device %s, set-up \"%s\"", c.device.c_str(), c.setup.c_str());
    QDialog::accept();
}
