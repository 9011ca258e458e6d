/*
 * Lets the user choose a folder or a disc recorder as the backup target. The two lists exclude
 * each other: a choice in one clears the other, and UpdateOk works out the OK button from what is
 * left. A folder ends the dialog straight from accept, while a recorder is first asked on the
 * worker thread and OnSelected then ends the dialog or shows a message. The worker hands its
 * results over with queued calls, so widgets and flags change on the GUI thread.
 */
#include "backup/CTargetDlg.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QTreeView>

#include "backup/BackupLook.h"
#include "backup/core/BackupStoreInfo.h"
#include "common/DialogLook.h"
#include "common/SkinButton.h"
#include "platform/Thread.h"
#include "platform/qt/MessageWindow.h"
#include "platform/qt/PostCall.h"
#include "skins/Skin.h"

namespace {
constexpr int kCdImage = 6;  // of the 16 x 16 images in bitmap 149
}

CTargetDlg::CTargetDlg(const oku::skin::Skin* skin, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_pSkin(skin) {
    setObjectName(QStringLiteral("TargetChooser"));
    setWindowTitle(skin->string(42));
    setAccessibleName(windowTitle());
    setFixedSize(400, 392);
    new oku::ClientAreaMover(this);

    auto* title = new QLabel(skin->string(42), this);
    title->setGeometry(14, 8, 372, 20);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);

    m_pModel = new QFileSystemModel(this);
    m_pModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_pModel->setRootPath(QStringLiteral("/"));
    m_pFolders = new QTreeView(this);
    m_pFolders->setObjectName(QStringLiteral("Folders"));
    m_pFolders->setAccessibleName(skin->string(42));
    m_pFolders->setModel(m_pModel);
    // Column 0 holds the name; size, type and date are hidden.
    for (int c = 1; c < m_pModel->columnCount(); ++c) m_pFolders->hideColumn(c);
    m_pFolders->setHeaderHidden(true);
    m_pFolders->setGeometry(14, 32, 372, 210);
    // Folders are read in the background: the chosen one comes into view once its parents are there.
    connect(m_pModel, &QFileSystemModel::directoryLoaded, this, [this] {
        if (m_pFolders->currentIndex().isValid())
            m_pFolders->scrollTo(m_pFolders->currentIndex(), QAbstractItemView::PositionAtCenter);
    });
    // The handler uses m_pRecorders and m_pOk, which are created further down, so no folder may
    // become current before the constructor has made them.
    connect(m_pFolders->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        // An invalid index must not clear the recorders: choosing a recorder makes the current
        // folder invalid, and clearing here would undo that very choice.
        if (m_pFolders->currentIndex().isValid()) m_pRecorders->clearSelection();
        UpdateOk();
    });

    auto* recordersTitle = new QLabel(skin->string(70), this);
    recordersTitle->setGeometry(14, 250, 372, 18);
    recordersTitle->setFont(bold);
    m_pRecorders = new QListWidget(this);
    m_pRecorders->setObjectName(QStringLiteral("Recorders"));
    m_pRecorders->setAccessibleName(skin->string(70));
    m_pRecorders->setGeometry(14, 270, 372, 72);
    m_pRecorders->setIconSize(QSize(16, 16));
    m_pRecorders->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pRecorders->setTextElideMode(Qt::ElideMiddle);
    connect(m_pRecorders, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_pRecorders->selectedItems().isEmpty()) {
            m_pFolders->selectionModel()->clear();
            m_pFolders->setCurrentIndex({});
        }
        UpdateOk();
    });

    m_pOk = new oku::SkinButton(this);
    m_pOk->SetControlId(1);
    m_pOk->SetBitmaps(skin->bitmap(124), skin->bitmap(125));
    m_pOk->setAccessibleName(QStringLiteral("OK"));
    m_pOk->setGeometry(206, 356, 80, 23);
    connect(m_pOk, &QAbstractButton::clicked, this, &CTargetDlg::accept);
    m_pCancel = new oku::SkinButton(this);
    m_pCancel->SetControlId(2);
    m_pCancel->SetBitmaps(skin->bitmap(126), skin->bitmap(127));
    m_pCancel->setAccessibleName(QStringLiteral("Cancel"));
    m_pCancel->setGeometry(306, 356, 80, 23);
    connect(m_pCancel, &QAbstractButton::clicked, this, &QDialog::reject);
    UpdateOk();
}

// Destroying a std::thread that is still joinable ends the program. The wait also keeps the dialog
// there as the receiver of the worker's queued call.
CTargetDlg::~CTargetDlg() {
    if (m_Thread.joinable()) m_Thread.join();
}

void CTargetDlg::AllowRecorders(bool allowed) {
    // Set before the selection is cleared, because clearing a selected recorder runs UpdateOk,
    // which reads the flag.
    m_bRecordersAllowed = allowed;
    m_pRecorders->clearSelection();
    m_pRecorders->setEnabled(allowed);
}

void CTargetDlg::Open(const std::filesystem::path& folder, std::function<void(int)> done) {
    // Results of an earlier run go first, so after a cancel neither Folder nor Disc still gives
    // the old choice.
    m_ChosenFolder.clear();
    m_pChosenDisc.reset();
    m_pRecorders->clearSelection();
    if (!folder.empty()) SelectFolder(folder);
    // The flag turns true only when the result has arrived; until then the joinable thread shows
    // that a search was started. A dialog closed and opened again during the search therefore does
    // not start a second one.
    if (!m_bDiscovered && !m_Thread.joinable()) StartDiscovery();
    UpdateOk();
    oku::OpenDialog(*this, std::move(done));
}

void CTargetDlg::SelectFolder(const std::filesystem::path& folder) {
    // Trailing slashes are cut, but a single character is kept: "/data//" becomes "/data" and "/"
    // stays "/".
    std::string text = folder.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const QModelIndex index = m_pModel->index(QString::fromStdString(text));
    // A folder the model does not know leaves the current choice as it is.
    if (!index.isValid()) return;
    m_pFolders->setCurrentIndex(index);
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) m_pFolders->expand(up);
    m_pFolders->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void CTargetDlg::RunOnThread(const char* name, std::function<void()> work) {
    // Assigning to a joinable std::thread would end the program. Both callers start work only when
    // no earlier result is outstanding, so this waits at most for a thread that is just finishing.
    if (m_Thread.joinable()) m_Thread.join();
    m_Thread = oku::startThread(name, std::move(work));
}

void CTargetDlg::StartDiscovery() {
    // The worker gets copies taken here and reads no member of the dialog.
    const oku::disc::DiscoveryPaths paths = m_Paths;
    const bool own = m_bPathsSet;
    QPointer<CTargetDlg> self(this);
    CTargetDlg* dlg = this;
    RunOnThread("disc-discover", [self, dlg, paths, own] {
        auto found =
            own ? oku::backup::DiscRecorders::Discover(paths) : oku::backup::DiscRecorders::Discover();
        // The dialog waits for this thread before it goes, so it is there when the call is queued.
        oku::qt::postCall(dlg, [self, found] {
            if (self) self->OnDiscovered(found);
        });
    });
}

void CTargetDlg::OnDiscovered(std::shared_ptr<oku::backup::DiscRecorders> recorders) {
    m_pFound = std::move(recorders);
    // Set even when no recorder was found, so an empty result is final and later openings do not
    // search again.
    m_bDiscovered = true;
    const QPixmap images = m_pSkin->bitmap(149);
    // The images lie side by side, so image 6 starts at x = 6 * 16 = 96.
    const QIcon cd(images.copy(kCdImage * 16, 0, 16, 16));
    m_pRecorders->clear();
    for (const auto& r : m_pFound->List()) {
        auto* item = new QListWidgetItem(cd, QString::fromStdString(r.name), m_pRecorders);
        // The recorder's own index travels with the item; accept passes it to Target instead of
        // relying on the row.
        item->setData(Qt::UserRole, r.index);
    }
}

std::optional<std::filesystem::path> CTargetDlg::CurrentFolder() const {
    const QModelIndex index = m_pFolders->currentIndex();
    if (!index.isValid()) return std::nullopt;
    return std::filesystem::path(m_pModel->filePath(index).toStdString());
}

// A selected recorder decides before any folder does. While a recorder is being asked OK stays off
// whatever is selected, so each change of m_bAsking must be followed by a call of this.
void CTargetDlg::UpdateOk() {
    bool ok = false;
    if (!m_bAsking) {
        if (!m_pRecorders->selectedItems().isEmpty())
            ok = m_bRecordersAllowed;
        else if (auto folder = CurrentFolder())
            ok = !oku::backup::FolderTargetProblem(*folder).has_value();
    }
    oku::backup::ShowEnabled(m_pOk, ok);
}

void CTargetDlg::accept() {
    // The conditions of UpdateOk are tested again here because accept is public and can be called
    // without the OK button.
    if (m_bAsking) return;
    const auto selected = m_pRecorders->selectedItems();
    if (!selected.isEmpty() && !m_bRecordersAllowed) return;
    if (!selected.isEmpty() && m_pFound) {
        auto target = m_pFound->Target(selected.front()->data(Qt::UserRole).toInt());
        if (!target) return;
        // Set before the thread starts: it turns OK off and makes a second accept return at once,
        // so one question runs at a time.
        m_bAsking = true;
        UpdateOk();
        QPointer<CTargetDlg> self(this);
        CTargetDlg* dlg = this;
        // The shared pointer in both lambdas keeps the target alive through the question and the
        // queued answer.
        RunOnThread("disc-select", [self, dlg, target] {
            const int selection = target->Select();
            oku::qt::postCall(dlg, [self, target, selection] {
                if (self) self->OnSelected(target, selection);
            });
        });
        return;
    }
    auto folder = CurrentFolder();
    if (!folder || oku::backup::FolderTargetProblem(*folder)) return;
    // Reached only with no recorder selected, so m_pChosenDisc is still the null that Open left
    // and IsDisc says false.
    m_ChosenFolder = *folder;
    QDialog::accept();
}

void CTargetDlg::OnSelected(std::shared_ptr<oku::backup::DiscTarget> target, int selection) {
    // Cleared before UpdateOk, so that after a failed question OK comes back and the user can try
    // again or choose something else.
    m_bAsking = false;
    UpdateOk();
    if (selection == oku::backup::DiscTarget::kReady) {
        m_pChosenDisc = std::move(target);
        // The base class's accept, since this class's own would ask the recorder once more.
        QDialog::accept();
        return;
    }
    // The target stays as it was.
    oku::qt::showMessageBoxText(this,
                                m_pSkin->string(selection == oku::backup::DiscTarget::kNotWritable ? 22 : 21),
                                QMessageBox::Ok, QStringLiteral("OkuBackup - Status"), QMessageBox::Warning);
}

void CTargetDlg::paintEvent(QPaintEvent*) {
    oku::backup::PaintDialogPanel(*this);
}
