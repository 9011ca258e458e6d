/*
 * Lists the recorder's users and runs adding, changing and deleting them on the core's copy.
 * FillList takes a snapshot of the core's rows into m_Rows and draws one table line per row, so a
 * line number is an index into m_Rows, and SelectedRecord turns it into a record number. Adding
 * and modifying share OpenEditor, which commits the edited record when the editor closes with OK.
 * After a commit or delete the list is rebuilt and the selection dropped, because old line numbers
 * may no longer fit.
 */
#include "client/CDvrUserPage.h"

#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>

#include "client/CUserEditDlg.h"
#include "common/DialogLook.h"
#include "platform/Cp949.h"
#include "platform/qt/MessageWindow.h"
#include "skins/Skin.h"
#include "skins/client/ClientLayout.h"

using namespace oku::client::setup;

namespace {

constexpr int kLayoutSelector = 4;
constexpr int kTitleBitmap = 3095;
// Column c is headed by skin string 93 + c, so 93 to 102. Column 0 is the level, 1 the ID and 2 to
// 9 the eight rights.
constexpr int kFirstColumnText = 93, kColumns = 10;
constexpr int kDeleteQuestion = 17;

// dx and dy move the rectangle without changing its size.
QRect Rect(const int* table, int k, int dx = 0, int dy = 0) {
    return {table[4 * k] + dx, table[4 * k + 1] + dy, table[4 * k + 2], table[4 * k + 3]};
}

}  // namespace

CDvrUserPage::CDvrUserPage(const oku::skin::Skin* skin, uint32_t model, QWidget* parent)
    : CSetupPage(kTemplate, skin, parent), m_nModel(model) {
    const int* r = Get_SetupControl_Position(kLayoutSelector, 0);
    AddGroup(kIdcUserGroup, oku::LiteralText(QStringLiteral("User List & Set")), Rect(r, 0));
    AddLabel(kIdcUserCaution,
             QStringLiteral("Caution : Up to 128 users. ID and Password are 1 to 15 characters long."),
             Rect(r, 3, 10, -10))
        ->setWordWrap(true);

    m_pList = new QTableWidget(0, kColumns, this);
    m_pList->setObjectName(QString::number(kIdcUserList));
    m_pList->setAccessibleName(QStringLiteral("User list"));
    m_pList->setGeometry(Rect(r, 1));
    // Whole-line, single selection without in-place editing: a line stands for one record, and
    // changes go through the editor and the core's checks.
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->verticalHeader()->hide();
    m_pList->horizontalHeader()->setSectionsClickable(false);
    m_pList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QStringList headers;
    for (int c = 0; c < kColumns; ++c) {
        headers << skin->string(kFirstColumnText + c);
        m_pList->setColumnWidth(c, c == 0 ? 90 : c == 1 ? 160 : 80);
    }
    m_pList->setHorizontalHeaderLabels(headers);
    // The row is -1 when no cell is current. The buttons depend on SelectedRecord rather than on
    // the row alone, so they are enabled only for a line that leads to a record.
    connect(m_pList, &QTableWidget::currentCellChanged, this, [this](int row) {
        m_nSelected = row;
        EnableRowButtons(SelectedRecord() >= 0);
    });

    connect(AddButton(kIdcUserAdd, QStringLiteral("ADD"), Rect(r, 11)), &QPushButton::clicked, this,
            &CDvrUserPage::OnAdd);
    connect(AddButton(kIdcUserModify, QStringLiteral("MODIFY"), Rect(r, 12)), &QPushButton::clicked, this,
            &CDvrUserPage::OnModify);
    connect(AddButton(kIdcUserDelete, QStringLiteral("DELETE"), Rect(r, 13)), &QPushButton::clicked, this,
            &CDvrUserPage::OnDelete);
    EnableRowButtons(false);
}

void CDvrUserPage::OnInitDialog() {
    const int* r = Get_SetupControl_Position(kLayoutSelector, 0);
    auto* title = AddLabel(kIdcUserTitle, QString(), Rect(r, 2));
    title->setPixmap(m_pSkin->bitmap(kTitleBitmap));
    title->setAccessibleName(QStringLiteral("User"));
    title->show();
    FillList();
}

void CDvrUserPage::FillList() {
    m_Rows = m_Core.Rows();
    // Resizing and clearing can move the current cell. Blocking the signal keeps the handler from
    // running on a half-filled table, which is why the selection and buttons are reset by hand at
    // the end.
    const QSignalBlocker quiet(m_pList);
    m_pList->clearContents();
    m_pList->setRowCount(int(m_Rows.size()));
    for (int i = 0; i < int(m_Rows.size()); ++i) {
        const UserRow& row = m_Rows[size_t(i)];
        auto cell = [&](int column, const QString& text) {
            auto* item = new QTableWidgetItem(text);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            // The table takes ownership of the item.
            m_pList->setItem(i, column, item);
        };
        cell(0, m_pSkin->string(row.levelText));
        cell(1, QString::fromStdString(oku::cp949ToUtf8(row.id)));
        // Right c goes to column 2 + c, so the last, c = 7, fills column 9.
        for (int c = 0; c < 8; ++c) cell(2 + c, m_pSkin->string(row.rights[size_t(c)]));
    }
    m_pList->setCurrentCell(-1, -1);
    m_nSelected = -1;
    EnableRowButtons(false);
}

void CDvrUserPage::EnableRowButtons(bool enable) {
    Control(kIdcUserModify)->setEnabled(enable);
    Control(kIdcUserDelete)->setEnabled(enable);
}

// The record number comes from the row itself and need not equal the line number. -1 means that no
// valid line is chosen.
int CDvrUserPage::SelectedRecord() const {
    return m_nSelected >= 0 && m_nSelected < int(m_Rows.size()) ? m_Rows[size_t(m_nSelected)].record : -1;
}

void CDvrUserPage::OnAdd() {
    // A Notice tests true when there is something to tell. Asking first spares the user filling in
    // an editor for a user that cannot be added.
    if (const Notice n = m_Core.CanAdd()) return Tell(n);
    // Record -1 stands for a new user, here and in Commit.
    OpenEditor(-1);
}

void CDvrUserPage::OnModify() {
    if (const int record = SelectedRecord(); record >= 0) OpenEditor(record);
}

void CDvrUserPage::OpenEditor(int record) {
    // The editor does not stop the caller, so a second request could arrive while it is open; one
    // at a time is allowed.
    if (m_pEditor) return;
    // The cameras in use as the System page has them now.
    const RecorderPage& system = m_pSystemPage ? *m_pSystemPage : m_Core;
    // The editor gets a copy of the use flags as they are at opening.
    std::array<uint8_t, oku::kCameraCount> cameraUse{};
    for (size_t c = 0; c < cameraUse.size(); ++c)
        cameraUse[c] = system.Copy().camera(int(c)).u8(oku::camera_record::kInUse);
    auto* editor = new CUserEditDlg(
        m_pSkin, std::make_unique<UserEditModel>(m_Core.Users(), record, m_nModel, cameraUse), this);
    m_pEditor = editor;
    // m_pEditor is cleared before the result is looked at, so that cancelling also lets the editor
    // open again. deleteLater defers the deletion, so the editor's model can still be read for the
    // commit. A refused commit is told and leaves the list as it was.
    editor->Open([this, editor, page = QPointer<CDvrUserPage>(this), record](int result) {
        editor->deleteLater();
        if (!page) return;
        m_pEditor = nullptr;
        if (result != 1) return;
        if (const Notice n = m_Core.Commit(record, editor->Model().Record())) return Tell(n);
        FillList();
    });
}

void CDvrUserPage::OnDelete() {
    // Taken before the question, so the answer applies to the record asked about even if the
    // selection changes meanwhile. It may be -1, which AskDelete also receives.
    const int record = SelectedRecord();
    if (const Notice n = m_Core.AskDelete(record)) return Tell(n);
    oku::qt::showMessageBox(this, kDeleteQuestion, QMessageBox::Yes | QMessageBox::No,
                            [page = QPointer<CDvrUserPage>(this), record](int button) {
                                if (!page || button != QMessageBox::Yes) return;
                                page->m_Core.Delete(record);
                                page->FillList();
                            });
}
