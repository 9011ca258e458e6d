/*
 * Stores the tree as a flat vector in which an item's number is its index, with child lists of
 * such numbers. Removed nodes stay in place, marked dead, so the numbers of the others hold; only
 * Clear starts again at 0. Check changes after insertion run through Set, which logs an item in
 * m_Changed until TakeChanged collects it.
 */
#include "backup/core/CheckTree.h"

#include <algorithm>

namespace oku::backup {

namespace {
// Children and Text return references, so an invalid item needs an empty object that outlives the
// call.
const std::vector<CheckTreeModel::Item> kNoItems;
const std::string kNoText;
}  // namespace

CheckTreeModel::Item CheckTreeModel::Insert(Item parent, std::string text, bool checked) {
    if (parent != kNone && !Valid(parent)) return kNone;
    const Item item = static_cast<Item>(m_Nodes.size());
    Node n;
    n.parent = parent;
    n.text = std::move(text);
    n.checked = checked;
    // The node is stored before the parent's list is fetched, since growing m_Nodes may move every
    // node and its list.
    m_Nodes.push_back(std::move(n));
    (parent == kNone ? m_Top : m_Nodes[size_t(parent)].children).push_back(item);
    return item;
}

void CheckTreeModel::RemoveChildren(Item item) {
    if (!Valid(item)) return;
    std::vector<Item> gone;
    // The descendants are gathered before any list is cleared, because Collect finds them through
    // those lists.
    for (Item c : m_Nodes[size_t(item)].children) Collect(c, gone);
    for (Item g : gone) {
        m_Nodes[size_t(g)].alive = false;
        m_Nodes[size_t(g)].children.clear();
    }
    m_Nodes[size_t(item)].children.clear();
    std::erase_if(m_Changed, [this](Item i) { return !m_Nodes[size_t(i)].alive; });
}

void CheckTreeModel::Clear() {
    m_Nodes.clear();
    m_Top.clear();
    m_Changed.clear();
}

bool CheckTreeModel::Valid(Item item) const {
    return item >= 0 && size_t(item) < m_Nodes.size() && m_Nodes[size_t(item)].alive;
}

CheckTreeModel::Item CheckTreeModel::Parent(Item item) const {
    return Valid(item) ? m_Nodes[size_t(item)].parent : kNone;
}

// The reference points into the tree, so do not hold it across Insert, RemoveChildren or Clear.
const std::vector<CheckTreeModel::Item>& CheckTreeModel::Children(Item item) const {
    if (item == kNone) return m_Top;
    return Valid(item) ? m_Nodes[size_t(item)].children : kNoItems;
}

CheckTreeModel::Item CheckTreeModel::FirstChild(Item item) const {
    const auto& c = Children(item);
    return c.empty() ? kNone : c.front();
}

const std::string& CheckTreeModel::Text(Item item) const {
    return Valid(item) ? m_Nodes[size_t(item)].text : kNoText;
}

bool CheckTreeModel::GetCheck(Item item) const {
    return Valid(item) && m_Nodes[size_t(item)].checked;
}

void CheckTreeModel::SetCheck(Item item, bool checked) {
    if (Valid(item)) Set(item, checked);
}

std::vector<CheckTreeModel::Item> CheckTreeModel::AllItems() const {
    std::vector<Item> out;
    for (Item t : m_Top) Collect(t, out);
    return out;
}

void CheckTreeModel::Click(Item item) {
    if (!Valid(item)) return;
    // Both spreads read the item's current state, so the item itself changes last.
    PropagateDown(item);
    PropagateUp(item);
    Set(item, !GetCheck(item));
}

void CheckTreeModel::PropagateDown(Item item) {
    if (!Valid(item)) return;
    const bool state = !GetCheck(item);
    for (Item child : Children(item)) {
        Set(child, state);
        for (Item grandchild : Children(child)) {
            Set(grandchild, GetCheck(child));
            for (Item great : Children(grandchild)) Set(great, GetCheck(grandchild));
        }
    }
}

// Example with kAllChildren: 15 of 16 children are checked and the last is clicked; state and
// others are both true, so the parent becomes checked. With kAnyChild, clicking off the only
// checked child makes both false and the parent unchecked.
void CheckTreeModel::PropagateUp(Item item) {
    if (!Valid(item)) return;
    bool state = !GetCheck(item);
    Item from = item;
    for (Item ancestor = Parent(item); ancestor != kNone; from = ancestor, ancestor = Parent(ancestor)) {
        bool others = m_nRule == kAllChildren;
        for (Item sibling : Children(ancestor)) {
            // The clicked item still stores its old check, so the branch just climbed is left out
            // and counts through `state` instead.
            if (sibling == from) continue;
            if (m_nRule == kAllChildren)
                others = others && GetCheck(sibling);
            else
                others = others || GetCheck(sibling);
        }
        Set(ancestor, m_nRule == kAllChildren ? (state && others) : (state || others));
        state = GetCheck(ancestor);
    }
}

std::vector<CheckTreeModel::Item> CheckTreeModel::TakeChanged() {
    std::vector<Item> out;
    out.swap(m_Changed);
    for (Item i : out) m_Nodes[size_t(i)].changed = false;
    return out;
}

void CheckTreeModel::Set(Item item, bool checked) {
    Node& n = m_Nodes[size_t(item)];
    if (n.checked == checked) return;
    n.checked = checked;
    // The flag keeps an item from being listed twice; one that changes and changes back before
    // TakeChanged is still reported.
    if (!n.changed) {
        n.changed = true;
        m_Changed.push_back(item);
    }
}

void CheckTreeModel::Collect(Item item, std::vector<Item>& out) const {
    out.push_back(item);
    for (Item c : m_Nodes[size_t(item)].children) Collect(c, out);
}

}  // namespace oku::backup
