/*
 * Mirrors a CheckTreeModel into tree widgets. AddItems builds one widget per model item and stores
 * the link both ways: the item number in the widget's data, the widget pointer in m_Items. Presses
 * and Space end in ClickItem, which changes the model first; SyncChecks then repaints what the
 * model reports as changed, so the checks on screen follow the model. Code that deletes widgets
 * must also drop their map entries.
 */
#include "backup/CCheckTree.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace {

constexpr int kItemRole = Qt::UserRole + 1;

// Rows of one height.
class RowHeight : public QStyledItemDelegate {
public:
    RowHeight(int height, QObject* parent) : QStyledItemDelegate(parent), m_nHeight(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // A height of zero or less keeps the height the style suggests.
        if (m_nHeight > 0) s.setHeight(m_nHeight);
        return s;
    }

private:
    int m_nHeight;
};

}  // namespace

CCheckTree::CCheckTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    header()->setStretchLastSection(true);
}

CCheckTree::~CCheckTree() = default;

void CCheckTree::SetModel(oku::backup::CheckTreeModel* model) {
    m_pModel = model;
    Rebuild();
}

void CCheckTree::SetItemHeight(int height) {
    m_nItemHeight = height;
    // A view does not own its delegate, so the replaced one is deleted here, but only when it is
    // this tree's child. Deletion is deferred because the view still points to it until the next
    // line.
    if (auto* old = itemDelegate(); old && old->parent() == this) old->deleteLater();
    setItemDelegate(new RowHeight(height, this));
}

void CCheckTree::Rebuild() {
    clear();
    m_Items.clear();
    if (!m_pModel) return;
    AddItems(nullptr, oku::backup::CheckTreeModel::kNone);
    // The widgets were just drawn with current checks, so the pending change list is dropped.
    m_pModel->TakeChanged();
}

void CCheckTree::ReloadChildren(Item item) {
    QTreeWidgetItem* w = WidgetItem(item);
    if (!w || !m_pModel) return;
    const QList<QTreeWidgetItem*> old = w->takeChildren();
    for (QTreeWidgetItem* c : old) {
        // Forget reads the widget and its children, so it must run before the delete; otherwise
        // m_Items would keep dangling pointers.
        Forget(c);
        delete c;
    }
    AddItems(w, item);
    Show(w, item);
}

void CCheckTree::SyncChecks() {
    if (!m_pModel) return;
    for (Item i : m_pModel->TakeChanged())
        if (QTreeWidgetItem* w = WidgetItem(i)) Show(w, i);
}

QTreeWidgetItem* CCheckTree::WidgetItem(Item item) const {
    auto it = m_Items.find(item);
    return it == m_Items.end() ? nullptr : it->second;
}

CCheckTree::Item CCheckTree::ModelItem(const QTreeWidgetItem* item) const {
    return item ? item->data(0, kItemRole).toInt() : oku::backup::CheckTreeModel::kNone;
}

QPoint CCheckTree::ClickPoint(Item item) const {
    QTreeWidgetItem* w = WidgetItem(item);
    if (!w) return {};
    const QRect r = visualItemRect(w);
    // Eight pixels right of the row's left edge, where mousePressEvent counts a press as a click:
    // left 20 gives x 28.
    return QPoint(r.left() + 8, r.center().y());
}

void CCheckTree::ClickItem(Item item) {
    if (!m_pModel || !m_pModel->Valid(item)) return;
    BeforeClick(item);
    m_pModel->Click(item);
    // Syncing comes before the signal, so receivers find widgets and model in agreement.
    SyncChecks();
    emit CheckClicked(item);
}

void CCheckTree::mousePressEvent(QMouseEvent* e) {
    QTreeWidgetItem* w = itemAt(e->position().toPoint());
    // Presses beside the items and on the expand marks work as in any tree.
    if (!w || e->button() != Qt::LeftButton || e->position().x() < visualItemRect(w).left()) {
        QTreeWidget::mousePressEvent(e);
        return;
    }
    // The base handler is skipped for these presses, so the current item is set by hand.
    setCurrentItem(w);
    ClickItem(ModelItem(w));
    e->accept();
}

void CCheckTree::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space && currentItem()) {
        ClickItem(ModelItem(currentItem()));
        e->accept();
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

void CCheckTree::AddItems(QTreeWidgetItem* parentWidget, Item parent) {
    for (Item child : m_pModel->Children(parent)) {
        auto* w = parentWidget ? new QTreeWidgetItem(parentWidget) : new QTreeWidgetItem(this);
        w->setData(0, kItemRole, child);
        // Checkable by the model's rules only: the view's own toggle stays off.
        w->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_Items[child] = w;
        Show(w, child);
        AddItems(w, child);
    }
}

void CCheckTree::Show(QTreeWidgetItem* w, Item item) {
    w->setText(0, QString::fromUtf8(m_pModel->Text(item)));
    // Setting this role is what makes the view draw a box at all; there is no partial state.
    w->setData(0, Qt::CheckStateRole, m_pModel->GetCheck(item) ? Qt::Checked : Qt::Unchecked);
}

void CCheckTree::Forget(QTreeWidgetItem* w) {
    for (int i = 0; i < w->childCount(); ++i) Forget(w->child(i));
    m_Items.erase(ModelItem(w));
}
