// The selection tree of the backup window without its widget: recorded days at the top, each with an
// empty placeholder child until its cameras, hours and five-minute slots are loaded; checks spread by
// the any-child rule. From it come the checked days, oldest first, and what each takes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backup/core/CheckTree.h"
#include "backup/core/DaySelection.h"

namespace oku::backup {

class SelectionTree {
public:
    using Item = CheckTreeModel::Item;
    enum Level : int { kNoLevel = 0, kDay = 1, kCamera = 2, kHour = 3, kSlot = 4 };

    // The words of the item texts (skin strings "Cam", "Hour", "Minute").
    struct Words {
        std::string camera = "Cam";
        std::string hour = "Hour";
        std::string minute = "Minute";
    };
    // The recording reason of a camera (0-15) in a minute of the day being loaded; 0 = nothing.
    using ReasonOf = std::function<uint8_t(int camera, int hour, int minute)>;

    // One checked day: what a backup or an estimate takes of it.
    struct CheckedDay {
        Item item = CheckTreeModel::kNone;
        uint32_t day = 0;       // packed
        bool loaded = false;    // false: the whole day (its children were never loaded)
        DaySelectionMap map{};  // loaded days: the checked slots
    };

    SelectionTree() : m_Tree(CheckTreeModel::kAnyChild) {}

    void SetWords(Words words) { m_Words = std::move(words); }
    CheckTreeModel& Tree() { return m_Tree; }
    const CheckTreeModel& Tree() const { return m_Tree; }

    // Empties the tree and lists `days` (ascending packed days), the newest at the top, each with its
    // placeholder.
    void FillDays(const std::vector<uint32_t>& days);
    // Days in the order received, each with its placeholder.
    void FillDaysInOrder(const std::vector<uint32_t>& days);
    std::vector<Item> Days() const { return m_Tree.Children(CheckTreeModel::kNone); }

    // A day whose first child is the placeholder has not been loaded.
    bool IsLoaded(Item day) const;
    // Replaces the placeholder by camera, hour and slot items for every slot with a recorded minute;
    // new items take the day's check. Nothing happens to a day already loaded.
    void LoadDayChildren(Item day, const ReasonOf& reason);

    Level LevelOf(Item item) const;
    uint32_t DayOf(Item item) const;  // packed day of the item's day
    int CameraOf(Item item) const;    // 0-15, -1 above the camera level
    int HourOf(Item item) const;      // -1 above the hour level
    int SlotOf(Item item) const;      // 0-11, -1 above the slot level

    // Days whose check is set, oldest first, with the slots their checked items take.
    std::vector<CheckedDay> CheckedDays() const;

    // Before a click on `item`: its check context, and in `map` the checked slots below it when it is
    // checked (else, and for a day never loaded, all zero).
    CheckContext CheckContextOf(Item item, DaySelectionMap& map) const;

    // "Cam %2d", "%2dHour", "%2d-%2dMinute" with the words.
    std::string CameraText(int camera) const;
    std::string HourText(int hour) const;
    std::string SlotText(int slot) const;

private:
    struct Tag {
        uint8_t level = kNoLevel;
        int8_t camera = -1, hour = -1, slot = -1;
        uint32_t day = 0;
    };
    Item Add(Item parent, std::string text, Tag tag, bool checked);
    const Tag& TagOf(Item item) const;
    void AddDay(uint32_t day);

    CheckTreeModel m_Tree;
    Words m_Words;
    std::vector<Tag> m_Tags;  // by item number
};

}  // namespace oku::backup
