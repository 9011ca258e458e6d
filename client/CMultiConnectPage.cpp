/*
 * Builds the page's controls and connects them to MultiConnectPageModel, which is constructed on
 * m_Entries. Add, Edit and Delete follow one path: ReadEntry copies the fields into the model, the
 * model acts, Tell gets its notice, then ShowGrid and ShowEntry redraw from the model. The other
 * handlers use parts of that path. ShowEntry also applies the model's locking to the fields, the
 * buttons and the sheet's OK and Cancel.
 */
#include "client/CMultiConnectPage.h"

#include <string.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "client/CSetupSheet.h"
#include "skins/Skin.h"

using namespace oku::client::setup;

namespace {
// Server name, address and type, then a hidden column with the entry number.
constexpr int kGridColumns = 4;
constexpr int kGridLines = 20;  // entries fill the first 16
}  // namespace

CMultiConnectPage::CMultiConnectPage(const oku::skin::Skin* skin, QWidget* parent)
    : CSetupPage(kTemplate, skin, parent), m_Model(m_Entries) {
    m_pGrid = AddGrid(kIdcGrid, kGridLines, kGridColumns, {20, 10, 340, 460},
                      QStringLiteral("Multi-connection recorders"));

    AddGroup(3019, QStringLiteral("Setup"), {370, 10, 310, 210});
    const char* labels[] = {"Connect Server", "Connect ID",      "Connect Password",
                            "Type",           "Connect Address", "Connect Port"};
    for (int i = 0; i < 6; ++i)
        AddLabel(3012 + i, QString::fromLatin1(labels[i]), {380, 30 + 30 * i, 160, 25});
    // Read for its field sizes only, so the limits given to AddEdit follow the block's layout.
    const auto& e = m_Entries.entries[0];
    AddEdit(kIdcServer, {550, 30, 120, 25}, QStringLiteral("Connect Server"), sizeof e.serverName);
    AddEdit(kIdcId, {550, 60, 120, 25}, QStringLiteral("Connect ID"), sizeof e.loginId);
    AddEdit(kIdcPassword, {550, 90, 120, 25}, QStringLiteral("Connect Password"), sizeof e.password)
        ->setEchoMode(QLineEdit::Password);
    AddRadio(kIdcLan, m_pSkin->string(82), {550, 120, 70, 25});
    // Hidden but still created, because the click wiring and ShowEntry look it up by id.
    AddRadio(kIdcDynamic, m_pSkin->string(84), {600, 120, 70, 25})->hide();
    AddEdit(kIdcAddress, {550, 150, 120, 25}, QStringLiteral("Connect Address"), sizeof e.address);
    AddEdit(kIdcPort, {550, 180, 120, 25}, QStringLiteral("Connect Port"), 6);
    AddGroup(3018, QStringLiteral("Connect Camera"), {370, 240, 310, 180});
    // Four boxes to a row: i = 5 is "Cam6" at x = 380 + 70 = 450, y = 260 + 40 = 300.
    for (int i = 0; i < 16; ++i)
        AddCheck(kIdcCameraFirst + i, QStringLiteral("Cam%1").arg(i + 1),
                 {380 + 70 * (i % 4), 260 + 40 * (i / 4), 68, 30});
    AddButton(kIdcAdd, m_pSkin->string(77), {380, 440, 50, 30});
    AddButton(kIdcEdit, QStringLiteral("Edit"), {440, 440, 50, 30});
    AddButton(kIdcDelete, m_pSkin->string(76), {500, 440, 50, 30});
    AddButton(kIdcClear, QStringLiteral("Clear"), {560, 440, 50, 30});
    AddButton(kIdcBack, QStringLiteral("Back"), {620, 440, 50, 30})->setEnabled(false);

    // The cast is unchecked: `id` must name a push button, radio button or check box that has
    // already been added.
    auto click = [this](int id, auto fn) {
        connect(static_cast<QAbstractButton*>(Control(id)), &QAbstractButton::clicked, this, fn);
    };
    // Cannot go through Act, since Add takes no row.
    click(kIdcAdd, [this] {
        ReadEntry();
        Tell(m_Model.Add());
        ShowGrid();
        ShowEntry();
    });
    click(kIdcEdit, [this] { Act(&MultiConnectPageModel::Edit); });
    click(kIdcDelete, [this] { Act(&MultiConnectPageModel::Delete); });
    // Clear and Back skip ReadEntry, so text typed since the last read is overwritten by the
    // model's values.
    click(kIdcClear, [this] {
        m_Model.Clear();
        ShowEntry();
    });
    click(kIdcBack, [this] {
        m_Model.Back(m_pGrid->currentRow());
        ShowEntry();
    });
    for (auto [id, type] : {std::pair{int(kIdcLan), 1}, {int(kIdcDynamic), 3}})
        click(id, [this, type = type] {
            // Read first, because ShowEntry rewrites each field and would otherwise lose what was
            // typed before the type was chosen.
            ReadEntry();
            m_Model.ChooseType(uint8_t(type));
            ShowEntry();
        });
    connect(m_pGrid, &QTableWidget::cellClicked, this, [this](int row, int) {
        m_Model.GridClick(row);
        ShowEntry();
    });
}

// The block holds passwords. A plain memset on an object about to die may be optimised away;
// explicit_bzero is not.
CMultiConnectPage::~CMultiConnectPage() {
    ::explicit_bzero(&m_Entries, sizeof m_Entries);
}

void CMultiConnectPage::OnInitDialog() {
    m_pGrid->setHorizontalHeaderLabels(
        {m_pSkin->string(78), m_pSkin->string(79), m_pSkin->string(81), QString()});
    // The shares add up to 99 percent and round down: a width of 340 gives 98 + 170 + 68 = 336, so
    // the columns fit without a scroll bar of their own.
    const int w = m_pGrid->width();
    m_pGrid->setColumnWidth(0, w * 29 / 100);
    m_pGrid->setColumnWidth(1, w * 50 / 100);
    m_pGrid->setColumnWidth(2, w * 20 / 100);
    m_pGrid->setColumnHidden(3, true);
    // Must come before the two Show calls, which draw from the model's state.
    m_Model.Init();
    ShowGrid();
    ShowEntry();
}

// Runs a model action that takes a grid row. With no current cell currentRow() is -1, and that is
// passed on as it is.
void CMultiConnectPage::Act(Notice (MultiConnectPageModel::*action)(int)) {
    ReadEntry();
    Tell((m_Model.*action)(m_pGrid->currentRow()));
    ShowGrid();
    ShowEntry();
}

// The type is not read here; it reaches the model through ChooseType when a radio button is
// clicked.
void CMultiConnectPage::ReadEntry() {
    auto text = [this](int id) { return static_cast<QLineEdit*>(Control(id))->text().toStdString(); };
    m_Model.m_Server = text(kIdcServer);
    m_Model.m_Id = text(kIdcId);
    m_Model.m_Password = text(kIdcPassword);
    m_Model.m_Address = text(kIdcAddress);
    m_Model.m_Port = text(kIdcPort);
    for (int i = 0; i < 16; ++i)
        m_Model.m_Cameras[size_t(i)] = static_cast<QCheckBox*>(Control(kIdcCameraFirst + i))->isChecked();
}

void CMultiConnectPage::ShowEntry() {
    auto set = [this](int id, const std::string& v) {
        static_cast<QLineEdit*>(Control(id))->setText(QString::fromStdString(v));
    };
    set(kIdcServer, m_Model.m_Server);
    set(kIdcId, m_Model.m_Id);
    set(kIdcPassword, m_Model.m_Password);
    set(kIdcAddress, m_Model.m_Address);
    set(kIdcPort, m_Model.m_Port);
    const bool locked = m_Model.Locked();
    // Edits become read-only, so their text can still be selected; check boxes and radio buttons
    // have no such state and are disabled instead.
    for (int id : {kIdcServer, kIdcId, kIdcPassword, kIdcAddress, kIdcPort})
        static_cast<QLineEdit*>(Control(id))->setReadOnly(locked);
    for (int i = 0; i < 16; ++i) {
        auto* c = static_cast<QCheckBox*>(Control(kIdcCameraFirst + i));
        c->setChecked(m_Model.m_Cameras[size_t(i)]);
        c->setEnabled(!locked);
    }
    // setChecked does not emit clicked, so redrawing never runs the type handlers again.
    for (auto [id, type] : {std::pair{int(kIdcLan), 1}, {int(kIdcDynamic), 3}}) {
        auto* r = static_cast<QRadioButton*>(Control(id));
        r->setEnabled(!locked);
        r->setChecked(m_Model.SiteType() == type);
    }
    // One flag drives opposite sides: while it is false, Add, Delete, Clear and the sheet's OK and
    // Cancel are off and Back is on.
    const bool buttons = m_Model.SheetButtonsEnabled();
    for (int id : {kIdcAdd, kIdcDelete, kIdcClear}) Control(id)->setEnabled(buttons);
    Control(kIdcBack)->setEnabled(!buttons);
    if (CSetupSheet* s = Sheet()) s->EnableOkCancel(buttons);
}

void CMultiConnectPage::ShowGrid() {
    const QSignalBlocker block(m_pGrid);
    const auto& lines = m_Model.Lines();
    for (int line = 0; line < kGridLines; ++line) {
        // Lines past kLines get a default EntryLine, so `lines` is never read past the model's
        // rows.
        const EntryLine l = line < MultiConnectPageModel::kLines ? lines[size_t(line)] : EntryLine{};
        const int typeText = l.type >= 1 && l.type <= 3 ? 81 + l.type : 0;  // 82 Lan, 83 Dial, 84 Dynamic
        const QString cells[kGridColumns] = {
            QString::fromStdString(l.server), QString::fromStdString(l.address),
            typeText ? m_pSkin->string(typeText) : QString(), QString::number(l.entry)};
        SetGridLine(m_pGrid, line, cells);
    }
}
