// A tree control with check boxes over a check-tree model: it shows the model's items and their
// checks, and a press on an item's check box or label is a click in the model (which spreads it by
// the model's rule) rather than a toggle of that one box. Space does the same for the current item.
// GUI thread only.
#pragma once

#include <QTreeWidget>
#include <unordered_map>

#include "backup/core/CheckTree.h"

class CCheckTree : public QTreeWidget {
    Q_OBJECT
public:
    using Item = oku::backup::CheckTreeModel::Item;

    explicit CCheckTree(QWidget* parent = nullptr);
    ~CCheckTree() override;

    // The model is not owned and must outlive the control (or be replaced first).
    void SetModel(oku::backup::CheckTreeModel* model);
    oku::backup::CheckTreeModel* Model() const { return m_pModel; }

    // Shows every item of the model anew.
    void Rebuild();
    // Replaces the widget items below `item` by the model's children of it.
    void ReloadChildren(Item item);
    // Redraws the checks the model changed.
    void SyncChecks();
    // Height of every row.
    void SetItemHeight(int height);

    QTreeWidgetItem* WidgetItem(Item item) const;
    Item ModelItem(const QTreeWidgetItem* item) const;
    // Where a press would toggle the item (its check box or label), in viewport coordinates.
    QPoint ClickPoint(Item item) const;

    // A click on the item, as a press on its label makes it.
    void ClickItem(Item item);

signals:
    // The model's checks changed by a click on `item`.
    void CheckClicked(int item);

protected:
    // Called before the model takes a click on `item`.
    virtual void BeforeClick(Item) {}
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void AddItems(QTreeWidgetItem* parentWidget, Item parent);
    void Show(QTreeWidgetItem* w, Item item);
    void Forget(QTreeWidgetItem* w);

    oku::backup::CheckTreeModel* m_pModel = nullptr;
    std::unordered_map<Item, QTreeWidgetItem*> m_Items;
    int m_nItemHeight = 0;
};
