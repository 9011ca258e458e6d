// A SiteMapView that records what the model asks of its window.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "libs/sitemap/SiteMapModel.h"

namespace oku::sitemap::testing {

// Takes the window's place under the model: calls store what they were given in public fields, and
// tests read these afterwards. The maps of buttons and timers show the present state, as entries
// are erased again, while posts, lights and the counters pile up until a test clears them.
class FakeView : public SiteMapView {
public:
    // The defaulted comparison lets tests compare whole messages and whole lists of them.
    struct Post {
        uint32_t msg;
        int64_t wParam, lParam;
        bool operator==(const Post&) const = default;
    };

    bool CreateItemButton(int kind, int number, const Rect& rect) override {
        // A refused button leaves no entry, as when a real window cannot be created.
        if (failCreate) return false;
        buttons[ItemIndex(kind, number)] = rect;
        return true;
    }
    void DestroyItemButton(int kind, int number) override { buttons.erase(ItemIndex(kind, number)); }
    void MoveItemButton(int kind, int number, const Rect& rect) override {
        // Indexing the map adds a missing entry, so moving a button that was never created shows
        // up as an extra button in a test's count.
        buttons[ItemIndex(kind, number)] = rect;
    }
    void SetItemLight(int kind, int number, bool lit) override {
        lights.push_back({ItemIndex(kind, number), lit});
    }
    void SetItemCursor(int kind, int number, bool h) override { hand = h; }
    // Nothing ever fires here. Tests call the model's OnTimer themselves, and setting the same
    // timer again only replaces its period.
    void SetBlinkTimer(int id, int periodMs) override { timers[id] = periodMs; }
    void KillBlinkTimer(int id) override { timers.erase(id); }
    void PostToHost(uint32_t msg, int64_t w, int64_t l) override { posts.push_back({msg, w, l}); }
    void ShowStatus(const std::string& text) override { status = text; }
    void Repaint() override { ++repaints; }
    void SetMapList(const std::vector<std::string>& names) override { mapList = names; }
    void SelectMap(int index) override { selectedMap = index; }
    void SetViewItemCount(int count) override { viewCount = count; }
    void SelectView(int mode) override { selectedView = mode; }
    void SetCheck(int id, bool checked) override { checks[id] = checked; }
    void SetMapCursor(Cursor c) override { cursor = c; }
    // Expected window places in the model tests follow from this fixed host: right edge 1024,
    // bottom edge 768.
    Rect HostRect() const override { return {0, 0, 1024, 768}; }
    // Answers with the window of the last applied layout, so the model sees the place it chose
    // itself.
    Rect DialogRect() const override { return layout.window; }
    void ApplyLayout(const DialogLayout& l) override { layout = l; }
    void OpenAddItemDialog(Point screen) override { addDialogAt = screen; }
    void FocusAddItemDialog() override { ++addDialogFocus; }
    void AskDeleteAll() override { ++deleteAllAsked; }
    void ChooseMapFile(const std::filesystem::path& folder) override { chooseIn = folder; }

    bool failCreate = false;
    std::map<int, Rect> buttons;
    std::vector<std::pair<int, bool>> lights;
    std::map<int, int> timers;
    std::vector<Post> posts;
    std::string status;
    int repaints = 0;
    std::vector<std::string> mapList;
    // No list index is -2 and no view mode is -1, so a test can tell a selection from none having
    // been made.
    int selectedMap = -2;
    int viewCount = 0;
    int selectedView = -1;
    std::map<int, bool> checks;
    Cursor cursor = Cursor::kArrow;
    bool hand = false;
    DialogLayout layout;
    // Empty until the model asks for the dialog. A test can reset such a field to prove that a
    // later step does not ask again.
    std::optional<Point> addDialogAt;
    int addDialogFocus = 0;
    int deleteAllAsked = 0;
    std::optional<std::filesystem::path> chooseIn;
};

}  // namespace oku::sitemap::testing
