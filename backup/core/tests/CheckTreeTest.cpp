// How a click spreads through a check tree under the two parent rules.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "backup/core/CameraSelection.h"
#include "backup/core/CheckTree.h"

using oku::backup::CameraSelection;
using oku::backup::CheckTreeModel;

namespace {

// D with cameras A and B; each camera with hours 1 and 2; each hour with slots x and y. Items are
// named by their path: "D", "A", "A1", "A1x".
struct NamedTree {
    CheckTreeModel tree;
    std::map<std::string, CheckTreeModel::Item> items;

    // Parents go in before their children because Insert needs the parent's item. The result is 15
    // items: 1 day, 2 cameras, 4 hours and 8 slots.
    explicit NamedTree(int rule) : tree(rule) {
        items["D"] = tree.Insert(CheckTreeModel::kNone, "D");
        for (std::string c : {"A", "B"}) {
            items[c] = tree.Insert(items["D"], c);
            for (std::string h : {"1", "2"}) {
                items[c + h] = tree.Insert(items[c], c + h);
                for (std::string s : {"x", "y"}) items[c + h + s] = tree.Insert(items[c + h], c + h + s);
            }
        }
    }
    // Writes every item, clearing those not named, so the state does not depend on what was there
    // before. The set has to name checked parents as well as their slots.
    void Set(const std::set<std::string>& checked) {
        for (auto& [name, item] : items) tree.SetCheck(item, checked.count(name) != 0);
    }
    // Returns the whole state, so a comparison also catches an item that was checked or cleared by
    // mistake.
    std::set<std::string> Checked() const {
        std::set<std::string> out;
        for (auto& [name, item] : items)
            if (tree.GetCheck(item)) out.insert(name);
        return out;
    }
};

struct Row {
    const char* what;
    std::set<std::string> before;
    // Must be a name the NamedTree constructor made: the lookup by operator[] would add an empty
    // entry for a misspelled one.
    const char* click;
    std::set<std::string> after;
};

const std::set<std::string> kAll = {"D", "A",  "A1",  "A1x", "A1y", "A2",  "A2x", "A2y",
                                    "B", "B1", "B1x", "B1y", "B2",  "B2x", "B2y"};

TEST(CheckTree, AnyChildRule) {
    // Under this rule a parent is checked while at least one child is. Unchecking A1x as the only
    // slot leaves A1 without a checked child, so A1 is cleared, then A and D for the same reason.
    // With A1y checked beside it, all three would stay.
    const Row rows[] = {
        {"one slot of an unchecked day checks its hour, camera and day", {}, "A1x", {"D", "A", "A1", "A1x"}},
        {"unchecking that slot again unchecks all three", {"D", "A", "A1", "A1x"}, "A1x", {}},
        {"a slot beside a checked one leaves the parents checked",
         {"D", "A", "A1", "A1x", "A1y"},
         "A1y",
         {"D", "A", "A1", "A1x"}},
        {"an hour checks its slots and its ancestors", {}, "B2", {"D", "B", "B2", "B2x", "B2y"}},
        {"a camera checks three levels below it",
         {},
         "A",
         {"D", "A", "A1", "A1x", "A1y", "A2", "A2x", "A2y"}},
        {"a day checks everything below it", {}, "D", kAll},
        {"unchecking a day clears everything below it", kAll, "D", {}},
        {"unchecking a partly checked camera clears it and its children; the day keeps another camera",
         {"D", "A", "A1", "A1x", "B", "B1", "B1y"},
         "A",
         {"D", "B", "B1", "B1y"}},
        {"the last checked camera unchecked unchecks the day", {"D", "B", "B2", "B2x", "B2y"}, "B", {}},
    };
    for (const Row& r : rows) {
        // A new tree for each row, so no row depends on the one before.
        NamedTree t(CheckTreeModel::kAnyChild);
        t.Set(r.before);
        t.tree.Click(t.items[r.click]);
        EXPECT_EQ(t.Checked(), r.after) << r.what;
    }
}

// Under this rule a parent is checked only while all its children are. Clicking A2y when it is the
// last one missing completes A2, which completes A beside A1, which completes D beside B.
// Unchecking B2y from the full tree clears B2, B and D, but leaves B2x, B1 and all of camera A
// alone.
TEST(CheckTree, AllChildrenRule) {
    const Row rows[] = {
        {"one slot checks nothing above it while its sibling is unchecked", {}, "A1x", {"A1x"}},
        {"the second slot completes the hour, but not the camera", {"A1x"}, "A1y", {"A1", "A1x", "A1y"}},
        {"the last missing slot completes every ancestor",
         {"A", "A1", "A1x", "A1y", "A2", "A2x", "B", "B1", "B1x", "B1y", "B2", "B2x", "B2y"},
         "A2y",
         kAll},
        {"unchecking one slot unchecks every ancestor",
         kAll,
         "B2y",
         {"A", "A1", "A1x", "A1y", "A2", "A2x", "A2y", "B1", "B1x", "B1y", "B2x"}},
        {"a camera checks all below it; the day waits for the other camera",
         {},
         "A",
         {"A", "A1", "A1x", "A1y", "A2", "A2x", "A2y"}},
    };
    for (const Row& r : rows) {
        NamedTree t(CheckTreeModel::kAllChildren);
        t.Set(r.before);
        t.tree.Click(t.items[r.click]);
        EXPECT_EQ(t.Checked(), r.after) << r.what;
    }
}

TEST(CheckTree, ChangesAreReportedOnceAndRemovedItemsForgotten) {
    NamedTree t(CheckTreeModel::kAnyChild);
    // Empties the list first, so that changes noted while the tree was built cannot mix with those
    // of the click.
    t.tree.TakeChanged();
    t.tree.Click(t.items["A1x"]);
    auto changed = t.tree.TakeChanged();
    // Compared as sets, since the order of the reported items does not matter here.
    EXPECT_EQ(std::set<CheckTreeModel::Item>(changed.begin(), changed.end()),
              (std::set<CheckTreeModel::Item>{t.items["D"], t.items["A"], t.items["A1"], t.items["A1x"]}));
    // Taking the changes also clears them.
    EXPECT_TRUE(t.tree.TakeChanged().empty());

    // Removes A's whole subtree, its two hours and their four slots, but keeps A itself: 15 - 6 =
    // 9 items remain. A1x lies two levels down, so its loss shows that the removal goes deeper
    // than direct children.
    t.tree.RemoveChildren(t.items["A"]);
    EXPECT_FALSE(t.tree.Valid(t.items["A1x"]));
    EXPECT_TRUE(t.tree.Children(t.items["A"]).empty());
    EXPECT_EQ(t.tree.AllItems().size(), 9u);  // D, A, and B's seven
}

// The camera tree under the combo: "All" and 16 cameras, all-children rule.
TEST(CameraSelection, AllFollowsTheCamerasAndTheComboText) {
    CameraSelection cams;
    // Before the tree was shown the combo draws from the stored bytes: none.
    EXPECT_EQ(cams.ComboText(), "None");
    cams.Tree().Click(cams.CameraItem(3));  // a click the combo does not see until it was shown
    EXPECT_EQ(cams.ComboText(), "None");

    // The first show fills the tree from the stored bytes, which drops the click made on camera 3
    // above.
    cams.OnShow();
    EXPECT_EQ(cams.ComboText(), "None");  // rebuilt from the bytes
    cams.Tree().Click(cams.AllItem());
    for (int c = 0; c < 16; ++c) EXPECT_TRUE(cams.Tree().GetCheck(cams.CameraItem(c))) << c;
    EXPECT_EQ(cams.ComboText(), "All");
    EXPECT_EQ(cams.DrawnCount(), 16);

    // One camera missing out of 16 unchecks "All" by the all-children rule, and 15 checked cameras
    // read as "Multi".
    cams.Tree().Click(cams.CameraItem(6));
    EXPECT_FALSE(cams.Tree().GetCheck(cams.AllItem()));
    EXPECT_EQ(cams.ComboText(), "Multi");
    cams.Tree().Click(cams.CameraItem(6));  // the last unchecked camera
    EXPECT_TRUE(cams.Tree().GetCheck(cams.AllItem()));

    // "All" became checked again with the last camera, so this click unchecks it and with it all
    // 16 cameras.
    cams.Tree().Click(cams.AllItem());
    EXPECT_EQ(cams.ComboText(), "None");
    cams.Tree().Click(cams.CameraItem(8));
    // A single camera is shown by its number counted from 1 and padded to two places: index 8
    // becomes " 9".
    EXPECT_EQ(cams.ComboText(), " 9");
    EXPECT_EQ(cams.Selection()[8], 1);
    EXPECT_EQ(cams.SelectedCount(), 1);
    EXPECT_EQ(cams.Tree().Text(cams.CameraItem(8)), "Cam  9");

    // A second show keeps the tree as the user left it.
    cams.OnShow();
    // Only the first show rebuilds the tree; a rebuild on each show could lose clicks.
    EXPECT_TRUE(cams.Tree().GetCheck(cams.CameraItem(8)));
}

TEST(CameraSelection, StoredBytesCheckTheTreeAtItsFirstShow) {
    CameraSelection cams;
    std::array<uint8_t, 16> all{};
    all.fill(1);
    cams.SetSelection(all);
    // The tree has not been shown yet, so this text comes from the stored bytes alone.
    EXPECT_EQ(cams.ComboText(), "All");
    cams.OnShow();
    // The bytes hold cameras only; "All" is checked because all 16 of them are.
    EXPECT_TRUE(cams.Tree().GetCheck(cams.AllItem()));
    EXPECT_TRUE(cams.Tree().GetCheck(cams.CameraItem(15)));
}

}  // namespace
