/*
 * Shows the recorded days as a check tree and asks the window by signal for the children of a day
 * that has none yet. The window fills the selection and then has ShowDayChildren redraw that
 * branch.
 */
#include "backup/CSelectTree.h"

CSelectTree::CSelectTree(QWidget* parent) : CCheckTree(parent) {
    SetModel(&m_Selection.Tree());
    connect(this, &QTreeWidget::itemExpanded, this, &CSelectTree::OnExpanded);
}

CSelectTree::~CSelectTree() = default;

void CSelectTree::ShowDays() {
    Rebuild();
}

void CSelectTree::ShowDayChildren(Item day) {
    ReloadChildren(day);
}

void CSelectTree::BeforeClick(Item item) {
    const bool notLoaded =
        m_Selection.LevelOf(item) == oku::backup::SelectionTree::kDay && !m_Selection.IsLoaded(item);
    emit CheckChanging(item, m_Selection.Tree().GetCheck(item), notLoaded);
}

void CSelectTree::OnExpanded(QTreeWidgetItem* w) {
    const Item item = ModelItem(w);
    // Set before the signal goes out, so a slot that answers within the emit already finds the day
    // in ExpandingItem.
    m_nExpanding = item;
    // Only days load; one that has its children expands as it is.
    if (m_Selection.LevelOf(item) != oku::backup::SelectionTree::kDay || m_Selection.IsLoaded(item)) return;
    emit DayExpanding(item);
}
