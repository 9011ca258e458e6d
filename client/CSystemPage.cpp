/*
 * Builds the page's controls at fixed places and keeps them in step with two stores: the settings
 * copy, moved in and out as raw bytes through a form, and the site model, which works on the
 * caller's site table. A site action reads the entry fields into the model, runs the model's
 * method, shows its notice and redraws the grid and the entry from the model. The settings must be
 * filled in before OnInitDialog, which shows them; OnKillActive writes them back.
 */
#include "client/CSystemPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "client/CModemSettingsDlg.h"
#include "client/CSetupSheet.h"
#include "common/DialogLook.h"
#include "skins/Skin.h"

using namespace oku::client::setup;

namespace {

// A view of the struct's own bytes, not a copy: what the form stores through it lands directly in
// the settings, and it is valid only as long as they live.
std::span<uint8_t> BytesOf(oku::ClientSystemSettings& s) {
    return {reinterpret_cast<uint8_t*>(&s), sizeof s};
}

constexpr int kGridColumns = 5;

}  // namespace

CSystemPage::CSystemPage(const oku::skin::Skin* skin, oku::SiteTable& sites, uint32_t model, QWidget* parent)
    : CSetupPage(kTemplate, skin, parent), m_Model(sites), m_nModel(model) {
    m_pGrid = AddGrid(kIdcSiteGrid, SystemPageModel::kLines, kGridColumns, {20, 10, 340, 460},
                      QStringLiteral("Sites"));

    AddGroup(3003, QStringLiteral("Network"), {370, 10, 310, 230});
    AddLabel(3004, QStringLiteral("Connect Server"), {380, 30, 140, 30});
    AddEdit(kIdcSiteServer, {530, 30, 140, 30}, QStringLiteral("Connect Server"),
            sizeof(oku::SiteRecord::name));
    AddLabel(3005, QStringLiteral("Type"), {380, 68, 140, 30});
    AddRadio(kIdcSiteLan, QStringLiteral("Lan"), {525, 68, 70, 30});
    AddRadio(kIdcSiteDial, QStringLiteral("Dial"), {600, 68, 100, 30});
    // The Dynamic radio is hidden but still made, because the loops below and in ShowEntry look up
    // all three type radios and use them without a null test.
    AddRadio(kIdcSiteDynamic, QStringLiteral("Dynamic"), {670, 68, 90, 30})->hide();
    AddLabel(3006, QStringLiteral("Connect Address"), {380, 100, 140, 30});
    AddEdit(kIdcSiteAddress, {530, 100, 140, 30}, QStringLiteral("Connect Address"),
            sizeof(oku::SiteRecord::address));
    AddLabel(3007, QStringLiteral("Connect Port"), {380, 140, 140, 30});
    AddEdit(kIdcSitePort, {530, 140, 140, 30}, QStringLiteral("Connect Port"), 6);
    AddButton(kIdcSiteAdd, m_pSkin->string(77), {380, 180, 50, 50});
    AddButton(kIdcSiteEdit, QStringLiteral("Edit"), {440, 180, 50, 50});
    AddButton(kIdcSiteDelete, m_pSkin->string(76), {500, 180, 50, 50});
    AddButton(kIdcSiteClear, QStringLiteral("Clear"), {560, 180, 50, 50});
    // Back starts disabled and from then on ShowEntry sets it, as the opposite of Add, Delete and
    // Clear.
    AddButton(kIdcSiteBack, QStringLiteral("Back"), {620, 180, 50, 50})->setEnabled(false);

    AddGroup(3008, QStringLiteral("System"), {370, 260, 310, 220});
    AddCheck(kIdcSpeedUse, QStringLiteral("Image Transmission Speed Use"), {380, 280, 290, 25});
    AddCheck(kIdcDisplayCameraName, QStringLiteral("Display camera name"), {380, 310, 290, 25});
    AddLabel(3009, QStringLiteral("Auto Switch Interval"), {380, 340, 190, 25});
    AddCombo(kIdcAutoSwitch, {580, 340, 90, 120}, QStringLiteral("Auto Switch Interval"));
    AddLabel(3010, QStringLiteral("Display Mode"), {380, 370, 190, 25});
    AddCombo(kIdcDisplayMode, {580, 370, 90, 100}, QStringLiteral("Display Mode"));
    AddCheck(kIdcAlarmServerUse, QStringLiteral("Alarm Server Use"), {380, 405, 190, 25});
    AddCheck(kIdcSoundUse, QStringLiteral("Sound Use"), {580, 405, 90, 25});
    AddLabel(3011, QStringLiteral("Alarm Server Port"), {380, 435, 190, 25});
    AddEdit(kIdcAlarmPort, {580, 435, 90, 25}, QStringLiteral("Alarm Server Port"), 6);
    // The schedule place radios: hidden by the template, still carrying their byte.
    auto* local = AddRadio(kIdcSchedulePlace, m_pSkin->string(1245), {380, 460, 90, 20});
    auto* network = AddRadio(3111, m_pSkin->string(1246), {480, 460, 90, 20});
    // The radio and its group are both made with kIdcSchedulePlace, so the radio takes an object
    // name of its own.
    local->setObjectName(QStringLiteral("3110r"));
    local->hide();
    network->hide();
    AddRadioGroup(kIdcSchedulePlace, {local, network});
    // The modem Dial sites and the alarm server's answered calls go through.
    AddButton(kIdcModemSettings, QStringLiteral("Modem..."), {580, 462, 90, 16});

    // The cast is unchecked: the id must belong to a button that has already been added, so these
    // connections come after the controls.
    auto click = [this](int id, auto fn) {
        connect(static_cast<QAbstractButton*>(Control(id)), &QAbstractButton::clicked, this, fn);
    };
    // Add takes no grid line and so cannot go through Act, but keeps its order: read, act, tell,
    // redraw.
    click(kIdcSiteAdd, [this] {
        ReadEntry();
        Tell(m_Model.Add());
        ShowGrid();
        ShowEntry();
    });
    click(kIdcSiteEdit, [this] { Act(&SystemPageModel::Edit); });
    click(kIdcSiteDelete, [this] { Act(&SystemPageModel::Delete); });
    // The typed text is not read first here or in Back; ShowEntry overwrites the fields with what
    // the model holds.
    click(kIdcSiteClear, [this] {
        m_Model.Clear();
        ShowEntry();
    });
    click(kIdcSiteBack, [this] {
        m_Model.Back(CurrentLine());
        ShowEntry();
    });
    for (auto [id, type] : {std::pair{kIdcSiteLan, 1}, {kIdcSiteDial, 2}, {kIdcSiteDynamic, 3}})
        click(id, [this, type = type] {
            // The fields are read before the type changes, since ShowEntry rewrites them all and
            // text not yet in the model would be lost.
            ReadEntry();
            m_Model.ChooseType(uint8_t(type));
            ShowEntry();
        });
    // Follows the check box as the operator clicks it; OnInitDialog sets the same state from the
    // loaded settings.
    click(kIdcAlarmServerUse, [this](bool on) { Control(kIdcAlarmPort)->setEnabled(on); });
    click(kIdcModemSettings, [this] { OpenModemSettings(); });
    connect(m_pGrid, &QTableWidget::cellClicked, this, [this](int row, int) {
        m_Model.GridClick(row);
        ShowEntry();
    });
}

// Fills the combo boxes before the stored values are shown in them. This is meant to run once per
// page, as a second call would append the combo items again.
void CSystemPage::OnInitDialog() {
    m_pGrid->setHorizontalHeaderLabels(
        {m_pSkin->string(78), m_pSkin->string(79), m_pSkin->string(80), m_pSkin->string(81), QString()});
    const int w = m_pGrid->width();
    // At a width of 340 the columns get 102, 117, 51 and 51, which is 321 and leaves 19 spare.
    m_pGrid->setColumnWidth(0, w * 30 / 100);
    m_pGrid->setColumnWidth(1, (w - 39) * 39 / 100);
    m_pGrid->setColumnWidth(2, w * 15 / 100);
    m_pGrid->setColumnWidth(3, w * 15 / 100);
    // The hidden fifth column carries the number of the site-table row behind the line, written by
    // ShowGrid.
    m_pGrid->setColumnHidden(4, true);

    auto* mode = static_cast<QComboBox*>(Control(kIdcDisplayMode));
    for (int n : DisplayModeItems(m_nModel)) mode->addItem(QString::asprintf("%2d", n));
    auto* interval = static_cast<QComboBox*>(Control(kIdcAutoSwitch));
    for (int n : {10, 15, 20, 30, 60, 120, 180}) interval->addItem(QString::asprintf("%2d", n));

    const std::array blocks{std::span<const uint8_t>(BytesOf(m_Settings))};
    ShowValues(ClientSettingsForm(), ClientSettingsForm().Load(blocks));
    Control(kIdcAlarmPort)->setEnabled(m_Settings.alarmServerUse != 0);
    m_Model.Init();
    ShowGrid();
    ShowEntry();
}

bool CSystemPage::OnKillActive() {
    const std::array blocks{BytesOf(m_Settings)};
    // Store writes through the byte view into m_Settings. A refusal is told to the operator and
    // turned into false, which keeps the page open.
    const FormRefusal r = ClientSettingsForm().Store(ReadValues(ClientSettingsForm()), blocks);
    Tell(r);
    return !r;
}

int CSystemPage::CurrentLine() const {
    // This is -1 while no cell is current, and the model's methods get it unchanged.
    return m_pGrid->currentRow();
}

// Runs a model action on the current line, given as a member pointer so that Edit and Delete share
// the steps. Grid and entry are redrawn even when the action returns a notice, so the page shows
// the model's state either way.
void CSystemPage::Act(Notice (SystemPageModel::*action)(int)) {
    ReadEntry();
    Tell((m_Model.*action)(CurrentLine()));
    ShowGrid();
    ShowEntry();
}

void CSystemPage::ReadEntry() {
    m_Model.m_Server = static_cast<QLineEdit*>(Control(kIdcSiteServer))->text().toStdString();
    m_Model.m_Address = static_cast<QLineEdit*>(Control(kIdcSiteAddress))->text().toStdString();
    m_Model.m_Port = static_cast<QLineEdit*>(Control(kIdcSitePort))->text().toStdString();
}

// Copies the model's entry to the controls and sets what may be used. Call it after each change to
// the entry, since the model does not notify the page.
void CSystemPage::ShowEntry() {
    static_cast<QLineEdit*>(Control(kIdcSiteServer))->setText(QString::fromStdString(m_Model.m_Server));
    static_cast<QLineEdit*>(Control(kIdcSiteAddress))->setText(QString::fromStdString(m_Model.m_Address));
    auto* port = static_cast<QLineEdit*>(Control(kIdcSitePort));
    port->setText(QString::fromStdString(m_Model.m_Port));
    port->setEnabled(m_Model.m_bPortEnabled);
    const bool locked = m_Model.Locked();
    // A locked entry is made read-only rather than disabled. The port also has its own enabled
    // state, so it can be off in an unlocked entry.
    for (int id : {kIdcSiteServer, kIdcSiteAddress, kIdcSitePort})
        static_cast<QLineEdit*>(Control(id))->setReadOnly(locked);
    for (auto [id, type] : {std::pair{kIdcSiteLan, 1}, {kIdcSiteDial, 2}, {kIdcSiteDynamic, 3}}) {
        auto* r = static_cast<QRadioButton*>(Control(id));
        r->setEnabled(!locked);
        r->setChecked(m_Model.SiteType() == type);
    }
    // One flag drives both sides: while it is false only Back is on among these four buttons, and
    // the sheet's OK and Cancel are off too.
    const bool buttons = m_Model.SheetButtonsEnabled();
    for (int id : {kIdcSiteAdd, kIdcSiteDelete, kIdcSiteClear}) Control(id)->setEnabled(buttons);
    Control(kIdcSiteBack)->setEnabled(!buttons);
    // The page may stand without a sheet, hence the test.
    if (CSetupSheet* s = Sheet()) s->EnableOkCancel(buttons);
}

void CSystemPage::ShowGrid() {
    // Filling the cells must not send the grid's change signals.
    const QSignalBlocker block(m_pGrid);
    const auto& lines = m_Model.Lines();
    for (int line = 0; line < SystemPageModel::kLines; ++line) {
        const SiteLine& l = lines[size_t(line)];
        // A type outside 1-3 gives 0, which leaves the type cell empty.
        const int typeText = l.type >= 1 && l.type <= 3 ? 81 + l.type : 0;  // 82 Lan, 83 Dial, 84 Dynamic
        // A line with a negative row shows an empty port instead of a number, though the hidden
        // column still gets that row.
        const QString cells[kGridColumns] = {
            QString::fromStdString(l.name), QString::fromStdString(l.address),
            l.row >= 0 ? QString::number(l.port) : QString(),
            typeText ? m_pSkin->string(typeText) : QString(), QString::number(l.row)};
        SetGridLine(m_pGrid, line, cells);
    }
}

CModemSettingsDlg* CSystemPage::ModemDialog() const {
    return m_pModemDlg;
}

void CSystemPage::OpenModemSettings() {
    // Only one modem dialog is open at a time: a second press raises it. The pointer is a QPointer
    // and the dialog deletes itself on closing, so it falls back to null and the next press makes
    // a new one.
    if (m_pModemDlg) {
        m_pModemDlg->raise();
        return;
    }
    m_pModemDlg = new CModemSettingsDlg(this);
    m_pModemDlg->setAttribute(Qt::WA_DeleteOnClose);
    oku::OpenDialog(*m_pModemDlg, [](int) {});
}
