// The backup window's selection tree (control 1002): recorded days, and below each, once it is first
// expanded, its cameras, hours and five-minute slots. Checks spread by the any-child rule. The window
// hears of every check change and loads a day's children when the day is first expanded.
#pragma once

#include "backup/CCheckTree.h"
#include "backup/core/SelectionTree.h"

class CSelectTree : public CCheckTree {
    Q_OBJECT
public:
    explicit CSelectTree(QWidget* parent = nullptr);
    ~CSelectTree() override;

    oku::backup::SelectionTree& Selection() { return m_Selection; }
    // Shows the days of the selection anew.
    void ShowDays();
    // The item being expanded (for an answer that fills it later).
    Item ExpandingItem() const { return m_nExpanding; }
    // Shows the children the selection now has for `day`.
    void ShowDayChildren(Item day);

signals:
    // A day without its children is being expanded: the window loads them.
    void DayExpanding(int day);
    // Before a click changes checks: the item, its check before, and whether it is a day never loaded.
    void CheckChanging(int item, bool checked, bool notLoaded);

protected:
    void BeforeClick(Item item) override;

private:
    void OnExpanded(QTreeWidgetItem* w);

    oku::backup::SelectionTree m_Selection;
    Item m_nExpanding = oku::backup::CheckTreeModel::kNone;
};
