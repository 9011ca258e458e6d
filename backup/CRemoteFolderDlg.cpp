/*
 * Shows a RemoteFolderModel as a tree and fills it step by step. Each widget carries its model id,
 * which leads from a user's action back to the model. Opening the dialog asks for the drives, and
 * expanding an item asks for its folders when the model returns a path to ask for. The answers
 * come in through FillDrives and FillFolders, which update the model first and then rebuild the
 * widgets from it. m_Filling is set meanwhile, so that expansions made by the code send no
 * requests.
 */
#include "backup/CRemoteFolderDlg.h"

#include <QBitmap>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QTreeWidget>

#include "backup/BackupLook.h"
#include "common/DialogLook.h"
#include "common/SkinButton.h"
#include "platform/Cp949.h"
#include "skins/Skin.h"

namespace {

constexpr int kDialog = 148;
constexpr int kImages = 149;
constexpr int kIdRole = Qt::UserRole;

}  // namespace

CRemoteFolderDlg::CRemoteFolderDlg(const oku::skin::Skin* skin, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_pSkin(skin) {
    setObjectName(QString::number(kDialog));
    setWindowTitle(skin->dialog(kDialog).caption);
    setAccessibleName(windowTitle());
    setFixedSize(300, 330);
    new oku::ClientAreaMover(this);
    m_pText = new QLabel(QStringLiteral("Choose a remote backup directory..."), this);
    m_pText->setGeometry(12, 8, 276, 20);
    QFont bold = m_pText->font();
    bold.setBold(true);
    m_pText->setFont(bold);
    m_pTree = new QTreeWidget(this);
    m_pTree->setObjectName(QString::number(kIdTree));
    m_pTree->setAccessibleName(m_pText->text());
    m_pTree->setGeometry(12, 34, 276, 244);
    m_pTree->setHeaderHidden(true);
    m_pTree->setColumnCount(1);
    m_pTree->setIconSize(QSize(16, 16));
    m_pTree->setSelectionMode(QAbstractItemView::SingleSelection);
    // OK and Cancel as the program's other dialogs draw them.
    m_pOk = new oku::SkinButton(this);
    m_pOk->SetControlId(kIdOk);
    m_pOk->SetBitmaps(skin->bitmap(124), skin->bitmap(125));
    m_pOk->setAccessibleName(QStringLiteral("OK"));
    m_pOk->setGeometry(118, 292, 80, 23);
    m_pCancel = new oku::SkinButton(this);
    m_pCancel->SetControlId(kIdCancel);
    m_pCancel->SetBitmaps(skin->bitmap(126), skin->bitmap(127));
    m_pCancel->setAccessibleName(QStringLiteral("Cancel"));
    m_pCancel->setGeometry(208, 292, 80, 23);

    // The image list: 16 x 16 pieces of bitmap 149, magenta (255, 0, 255) transparent.
    const QPixmap strip = skin->bitmap(kImages);
    // Takes every piece that starts inside the strip: a width of 64 gives images 0 to 3, an empty
    // bitmap gives none.
    for (int i = 0; i * 16 < strip.width(); ++i) {
        QPixmap piece = strip.copy(i * 16, 0, 16, 16);
        piece.setMask(piece.createMaskFromColor(QColor(255, 0, 255), Qt::MaskInColor));
        m_Images[i] = QIcon(piece);
    }

    connect(m_pOk, &QAbstractButton::clicked, this, &CRemoteFolderDlg::OnOK);
    connect(m_pCancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_pTree, &QTreeWidget::itemExpanded, this, &CRemoteFolderDlg::OnExpanded);
}

CRemoteFolderDlg::~CRemoteFolderDlg() = default;

void CRemoteFolderDlg::Open(std::function<void(int)> done) {
    // Clears the path of an earlier OK, so that a later Cancel leaves GetPath empty.
    m_Path.clear();
    oku::OpenDialog(*this, std::move(done));
    if (m_Owner.requestDrives) m_Owner.requestDrives();
}

int CRemoteFolderDlg::IdOf(QTreeWidgetItem* item) const {
    // Zero stands for no item; FillFolders likewise accepts only ids above zero.
    return item ? item->data(0, kIdRole).toInt() : 0;
}

QTreeWidgetItem* CRemoteFolderDlg::ItemOf(int id) const {
    // Walks the whole tree, closed branches included, so the cost grows with the number of items
    // shown.
    for (QTreeWidgetItemIterator it(m_pTree); *it; ++it)
        if (IdOf(*it) == id) return *it;
    return nullptr;
}

// A model item as a tree item: its text, its images (closed and, when selected, open), its children.
void CRemoteFolderDlg::Show(int id, QTreeWidgetItem* item) {
    const auto& m = m_Model.At(id);
    item->setData(0, kIdRole, id);
    item->setText(0, QString::fromStdString(oku::cp949ToUtf8(m.text)));
    // Image 0 means no icon. A number beyond the strip makes operator[] add an empty icon, and the
    // item then shows no picture.
    if (m.image) {
        QIcon icon;
        icon.addPixmap(m_Images[m.image].pixmap(16, 16), QIcon::Normal);
        icon.addPixmap(m_Images[m.selectedImage].pixmap(16, 16), QIcon::Selected);
        item->setIcon(0, icon);
    }
    AddChildren(id, item);
}

void CRemoteFolderDlg::AddChildren(int id, QTreeWidgetItem* item) {
    for (int child : m_Model.At(id).children) {
        auto* c = new QTreeWidgetItem(item);
        // Show calls back into AddChildren, so the whole branch below the item is built in model
        // order.
        Show(child, c);
    }
}

void CRemoteFolderDlg::FillDrives(const oku::backup::RemoteDrives& drives) {
    m_Filling = true;
    m_pTree->clear();
    m_Model.FillDrives(drives);
    for (int root : m_Model.Roots()) Show(root, new QTreeWidgetItem(m_pTree));
    m_Filling = false;
}

void CRemoteFolderDlg::OnExpanded(QTreeWidgetItem* item) {
    if (m_Filling) return;
    // Without a path from the model there is nothing to ask, and the expansion just shows the
    // children already there.
    if (const auto path = m_Model.Expanding(IdOf(item), true); path && m_Owner.requestFolders)
        m_Owner.requestFolders(*path);
}

void CRemoteFolderDlg::FillFolders(const oku::backup::RemoteFolders& folders) {
    const int id = m_Model.FillFolders(folders);
    QTreeWidgetItem* item = id > 0 ? ItemOf(id) : nullptr;
    // An answer that the model or the tree cannot place is dropped without touching the widgets.
    if (!item) return;
    m_Filling = true;
    // The old children are replaced as a whole, so a repeated answer does not double the folders.
    qDeleteAll(item->takeChildren());
    AddChildren(id, item);
    // This raises itemExpanded, and OnExpanded would ask for the same folder again if m_Filling
    // were not still set.
    item->setExpanded(true);
    m_Filling = false;
}

void CRemoteFolderDlg::paintEvent(QPaintEvent*) {
    oku::backup::PaintDialogPanel(*this);
}

void CRemoteFolderDlg::OnOK() {
    const int id = IdOf(m_pTree->currentItem());
    // With no valid item or only a placeholder current, the press does nothing and the dialog
    // stays open.
    if (!m_Model.Valid(id) || m_Model.At(id).placeholder) return;
    // The path is stored before accept, so it is ready when the dialog reports its result.
    m_Path = m_Model.Path(id);
    accept();
}
