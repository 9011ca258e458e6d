// The cameras of a time selection without their widgets: "All" with the 16 cameras below it in a
// check tree of the all-children rule, the 16 selection bytes the combo box shows and hands on, and
// the text the combo box draws.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "backup/core/CheckTree.h"

namespace oku::backup {

class CameraSelection {
public:
    using Item = CheckTreeModel::Item;

    // The words of the texts (skin strings 46 "All", 47 "Cam", 48 "None", 49 "Multi").
    struct Words {
        std::string all = "All";
        std::string camera = "Cam";
        std::string none = "None";
        std::string multi = "Multi";
    };

    CameraSelection() : m_Tree(CheckTreeModel::kAllChildren) { FillTree(); }

    void SetWords(Words words);
    CheckTreeModel& Tree() { return m_Tree; }
    const CheckTreeModel& Tree() const { return m_Tree; }
    Item AllItem() const { return m_All; }
    Item CameraItem(int camera) const { return m_Cameras[size_t(camera)]; }

    // "All" and the 16 cameras "%s %2d", none checked.
    void FillTree();
    // Before the tree is shown the first time: rebuilt from the selection bytes, each camera checked
    // when its byte is set and "All" when all are. Later shows change nothing.
    void OnShow();
    bool FirstShowPending() const { return m_bFirstShow; }

    // What the combo box draws: after the first show the bytes are read from the tree first.
    std::string ComboText();
    // The selection bytes as last read (1 = selected), and how many are set.
    const std::array<uint8_t, 16>& Selection() const { return m_Selection; }
    int SelectedCount() const;
    // The count as last drawn.
    int DrawnCount() const { return m_nDrawnCount; }
    // Sets the bytes (and, after the first show, the tree).
    void SetSelection(const std::array<uint8_t, 16>& selection);

private:
    void ReadTree();

    CheckTreeModel m_Tree;
    Words m_Words;
    Item m_All = CheckTreeModel::kNone;
    std::array<Item, 16> m_Cameras{};
    std::array<uint8_t, 16> m_Selection{};
    bool m_bFirstShow = true;
    int m_nDrawnCount = 0;
};

}  // namespace oku::backup
