/*
 * Shows found frames in a two-column tree and passes clicks on them to an owner. The widget holds
 * the texts and m_Items the rows behind them; the two must keep the same length and order, so
 * lines have to be added and removed through AddItem and ClearItems. A click goes from the mouse
 * handler to HandOver, which looks up the row and calls the owner.
 */
#include "search/CItemListCtrl.h"

#include <QHeaderView>
#include <QMouseEvent>

#include "skins/Skin.h"

using namespace oku::search;

CItemListCtrl::CItemListCtrl(const oku::skin::Skin* skin, QWidget* parent)
    : QTreeWidget(parent), m_pSkin(skin) {
    setAccessibleName(QStringLiteral("Found items"));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setColumnCount(2);
    header()->setStretchLastSection(false);
    // Lets a column shrink as far as width 0, which the style's own minimum would prevent.
    header()->setMinimumSectionSize(0);
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
}

CItemListCtrl::~CItemListCtrl() = default;

void CItemListCtrl::SetColumns(uint8_t motion) {
    // Before the list is first shown its viewport has no size yet: the frame's inside then.
    const int inside = isVisible() ? viewport()->width() : width() - 2 * frameWidth();
    const FoundColumns columns = FoundColumnsFor(motion != 0, inside);
    QStringList titles;
    for (int c = 0; c < 2; ++c) titles << (columns.title[c] ? m_pSkin->string(columns.title[c]) : QString());
    setHeaderLabels(titles);
    for (int c = 0; c < 2; ++c) setColumnWidth(c, columns.width[c]);
}

int CItemListCtrl::AddItem(const QString& text, const FoundItemPosition& position, const QString& second,
                           const FoundSpan& span) {
    const int count = m_Items.Count();
    const int line = m_Items.AddItem(text.toStdString(), position, second.toStdString(), span);
    // With five lines, a returned 5 means a new row; a 4 means the text matched the last line, so
    // the widget gets none.
    if (line == count) addTopLevelItem(new QTreeWidgetItem(QStringList{text, second}));
    return line;
}

void CItemListCtrl::ClearItems() {
    clear();
    m_Items.Clear();
}

const FoundItemPosition* CItemListCtrl::Position(int line) const {
    const FoundItemList::Row* row = m_Items.At(line);
    return row ? &row->position : nullptr;
}

void CItemListCtrl::HandOver(FoundClick click, const QPoint& pos) {
    if (!m_pOwner) return;
    const QModelIndex index = indexAt(pos);
    const int line = index.isValid() ? index.row() : -1;
    const uint8_t kind =
        FoundClickKind(click, m_pOwner->IsBusy(), line, index.isValid() ? index.column() : -1);
    const FoundItemList::Row* row = m_Items.At(line);
    if (!kind || !row) return;
    // Cleared before the call, so whatever the owner sets while handling the item is kept.
    if (kind == 2) m_pOwner->ClearPlayToEnd();
    m_pOwner->OnFoundItem(kind, row->text, line);
}

void CItemListCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    QTreeWidget::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton) HandOver(FoundClick::DoubleLeft, e->position().toPoint());
}

void CItemListCtrl::mousePressEvent(QMouseEvent* e) {
    // The base class goes first, so the line is already selected when the owner is called.
    QTreeWidget::mousePressEvent(e);
    if (e->button() == Qt::RightButton) HandOver(FoundClick::Right, e->position().toPoint());
}
