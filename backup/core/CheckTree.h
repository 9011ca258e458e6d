// A tree of items with check boxes and the rules by which a click spreads: down to the children,
// grandchildren and great-grandchildren of the clicked item, and up through its ancestors under one of
// two parent rules. The backup window's selection tree (rule 0) and camera tree (rule 1) are widgets
// over one of these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oku::backup {

class CheckTreeModel {
public:
    using Item = int32_t;
    static constexpr Item kNone = -1;  // no item; as a parent: the top level

    enum Rule : int {
        kAnyChild = 0,     // a parent is checked when at least one child is
        kAllChildren = 1,  // a parent is checked only when all its children are
    };

    explicit CheckTreeModel(int rule) : m_nRule(rule) {}

    int GetRule() const { return m_nRule; }

    // Adds an item at the end of `parent`'s children (kNone: the top level).
    Item Insert(Item parent, std::string text, bool checked = false);
    // Removes every child of `item` and their descendants; their numbers are not used again.
    void RemoveChildren(Item item);
    void Clear();

    bool Valid(Item item) const;
    Item Parent(Item item) const;
    // kNone: the top-level items.
    const std::vector<Item>& Children(Item item) const;
    Item FirstChild(Item item) const;
    const std::string& Text(Item item) const;
    bool GetCheck(Item item) const;
    void SetCheck(Item item, bool checked);
    // Items of the tree in display order (depth first).
    std::vector<Item> AllItems() const;

    // A click on the item's check box or label: the item takes the opposite state and the change
    // spreads down and up.
    void Click(Item item);
    // Every child takes the opposite of the item's current check, every grandchild its parent's new
    // check and every great-grandchild its parent's.
    void PropagateDown(Item item);
    // Each ancestor, from the parent up, follows the rule with the state the item is about to take.
    void PropagateUp(Item item);

    // Items whose check changed since the last call (each once), for a widget to repaint.
    std::vector<Item> TakeChanged();

private:
    struct Node {
        Item parent = kNone;
        std::string text;
        bool checked = false;
        bool alive = true;
        bool changed = false;
        std::vector<Item> children;
    };
    void Set(Item item, bool checked);
    void Collect(Item item, std::vector<Item>& out) const;

    int m_nRule;
    std::vector<Node> m_Nodes;
    std::vector<Item> m_Top;
    std::vector<Item> m_Changed;
};

}  // namespace oku::backup
