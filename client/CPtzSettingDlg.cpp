/*
 * Shows one camera's pan/tilt settings as combo boxes and a check box, and hands the result to a
 * callback. Each choice goes straight from its widget into m_Core, so OK has nothing left to
 * gather. OpenPtzSettingDlg creates the dialog, passes on m_Core's data after OK or the block as
 * given after anything else, and has the dialog deleted.
 */
#include "client/CPtzSettingDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "client/CSetupPage.h"
#include "common/DialogLook.h"
#include "skins/Skin.h"

using namespace oku::client::setup;

namespace {

QStringList Texts(const std::vector<std::string>& items) {
    QStringList out;
    for (const auto& s : items) out << QString::fromStdString(s);
    return out;
}

}  // namespace

CPtzSettingDlg::CPtzSettingDlg(const oku::skin::Skin* skin, const PtzSettingData& data, QWidget* parent)
    : QDialog(parent), m_Core(data) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(skin->dialog(kTemplate).caption);
    setAccessibleName(windowTitle());
    setFixedSize(400, 330);
    auto group = [this](int id, const char* text, QRect r) {
        auto* g = new QGroupBox(QString::fromLatin1(text), this);
        g->setObjectName(QString::number(id));
        g->setAccessibleName(g->title());
        g->setGeometry(r);
    };
    // The frames are made before the controls because Qt stacks later siblings on top; made
    // afterwards they would lie over the boxes.
    group(3038, "Select Control", {12, 10, 376, 70});
    group(3039, "Set", {12, 88, 376, 190});
    struct Row {
        int id;
        const char* label;
        QRect r;
    } rows[] = {
        {kIdcPtzProtocol, "Protocol", {30, 38, 340, 24}},
        {kIdcPtzComPort, "COM Port", {30, 116, 160, 24}},
        {kIdcPtzBaudRate, "Baud Rate", {210, 116, 160, 24}},
        {kIdcPtzParity, "Parity", {30, 152, 160, 24}},
        {kIdcPtzDataBit, "Data Bit", {210, 152, 160, 24}},
        {kIdcPtzStopBit, "Stop Bit", {30, 188, 160, 24}},
        {kIdcPtzAddress, "PTZ Address", {210, 188, 160, 24}},
    };
    for (const Row& row : rows) {
        const bool protocol = row.id == kIdcPtzProtocol;
        auto* label = new QLabel(QString::fromLatin1(row.label), this);
        label->setObjectName(row.id == kIdcPtzAddress ? QStringLiteral("3037") : QString());
        // Each rectangle covers label and box together: COM Port, 160 wide at x = 30, gives a
        // label of 75 and a box of 85 at x = 105.
        const int labelWidth = protocol ? 70 : 75;
        label->setGeometry(row.r.x(), row.r.y(), labelWidth, row.r.height());
        auto* combo = new QComboBox(this);
        combo->setObjectName(QString::number(row.id));
        combo->setAccessibleName(QString::fromLatin1(row.label));
        combo->setGeometry(row.r.x() + labelWidth, row.r.y(), row.r.width() - labelWidth, row.r.height());
        combo->setMaxVisibleItems(12);
        // Protocols and addresses come from the core, the other lists from the skin's template.
        // The items must be in before setCurrentIndex, which cannot select in an empty box.
        if (protocol)
            combo->addItems(Texts(PtzSettingCore::ProtocolNames()));
        else if (row.id == kIdcPtzAddress)
            combo->addItems(Texts(PtzSettingCore::AddressItems()));
        else
            combo->addItems(skin->comboList(kTemplate, row.id));
        // Shown reports through this flag whether the box is to be marked as holding a value
        // outside its list.
        bool flagged = false;
        combo->setCurrentIndex(m_Core.Shown(row.id, &flagged));
        CSetupPage::MarkOutOfList(combo, flagged);
        // activated comes only from the user, not from setCurrentIndex above, and also when the
        // item already shown is picked again. So a marked box can be settled on its displayed
        // item, which clears the mark. The id is copied because `rows` ends with the constructor.
        connect(combo, &QComboBox::activated, this, [this, combo, id = row.id](int index) {
            m_Core.Select(id, index);
            CSetupPage::MarkOutOfList(combo, false);
        });
    }
    auto* spot = new QCheckBox(QStringLiteral("Spot Monitor View   "), this);
    spot->setObjectName(QString::number(kIdcPtzSpotView));
    spot->setAccessibleName(QStringLiteral("Spot Monitor View"));
    spot->setGeometry(30, 232, 200, 24);
    spot->setChecked(m_Core.SpotView());
    spot->setEnabled(m_Core.SpotViewEnabled());
    // clicked, unlike toggled, is not sent by setChecked, so only the user's change reaches the
    // core.
    connect(spot, &QCheckBox::clicked, this, [this](bool on) { m_Core.SetSpotView(on); });

    m_pOk = new QPushButton(skin->string(118), this);
    m_pOk->setObjectName(QStringLiteral("1"));
    m_pOk->setAccessibleName(QStringLiteral("OK"));
    m_pOk->setGeometry(110, 290, 84, 28);
    m_pOk->setDefault(true);
    m_pCancel = new QPushButton(skin->string(119), this);
    m_pCancel->setObjectName(QStringLiteral("2"));
    m_pCancel->setAccessibleName(QStringLiteral("Cancel"));
    m_pCancel->setGeometry(206, 290, 84, 28);
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Works by object name, so OK and Cancel are found as 1 and 2; null for an unknown id.
QWidget* CPtzSettingDlg::Control(int id) const {
    return findChild<QWidget*>(QString::number(id));
}

void OpenPtzSettingDlg(QWidget* parent, const oku::skin::Skin* skin, PtzSettingData data,
                       std::function<void(bool ok, const PtzSettingData& result)> done) {
    auto* dlg = new CPtzSettingDlg(skin, data, parent);
    if (parent) dlg->move(parent->mapToGlobal(QPoint(60, 60)));
    // The callback keeps its own copy of `data`, as this function has returned long before the
    // dialog closes.
    oku::OpenDialog(*dlg, [dlg, data, done = std::move(done)](int result) {
        // 1 is QDialog::Accepted; any other result counts as Cancel.
        const bool ok = result == 1;
        // Copied out before the dialog is given up, so `done` does not depend on it. deleteLater
        // waits for the event loop, since this may run inside one of the dialog's own signals.
        const PtzSettingData out = ok ? dlg->m_Core.Data() : data;
        dlg->deleteLater();
        if (done) done(ok, out);
    });
}
