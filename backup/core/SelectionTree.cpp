/*
 * Builds the day, camera, hour and slot tree on top of a generic check tree and turns its checks
 * into slot maps. The check tree holds texts and checks; a parallel vector of tags, indexed by
 * item number, says which day, camera, hour and slot an item stands for, so both are cleared and
 * extended together. Days are listed first with a placeholder child, and LoadDayChildren swaps
 * that for real items on demand. CheckedDays and CheckContextOf then read both structures,
 * treating a day not yet loaded separately.
 */
#include "backup/core/SelectionTree.h"

#include <algorithm>
#include <cstdio>

namespace oku::backup {

// Cameras count from 0 inside and from 1 on screen: camera 0 reads "Cam  1", padded to two digits.
// The text is never empty, which IsLoaded relies on to tell a camera from the placeholder.
std::string SelectionTree::CameraText(int camera) const {
    char text[160];
    std::snprintf(text, sizeof text, "%s %2d", m_Words.camera.c_str(), camera + 1);
    return text;
}

std::string SelectionTree::HourText(int hour) const {
    char text[160];
    std::snprintf(text, sizeof text, "%2d%s", hour, m_Words.hour.c_str());
    return text;
}

std::string SelectionTree::SlotText(int slot) const {
    char text[160];
    // Both ends are inclusive: slot 9 gives "45-49Minute".
    std::snprintf(text, sizeof text, "%2d-%2d%s", slot * 5, slot * 5 + 4, m_Words.minute.c_str());
    return text;
}

SelectionTree::Item SelectionTree::Add(Item parent, std::string text, Tag tag, bool checked) {
    const Item item = m_Tree.Insert(parent, std::move(text), checked);
    if (item == CheckTreeModel::kNone) return item;
    // Tags grow to cover the highest item number; writing the entry each time also replaces
    // whatever tag that number had before.
    if (m_Tags.size() <= size_t(item)) m_Tags.resize(size_t(item) + 1);
    m_Tags[size_t(item)] = tag;
    return item;
}

// An unknown item gets the shared empty tag: no level, day 0 and -1 for the rest. The reference
// points into m_Tags, so a later Add may invalidate it.
const SelectionTree::Tag& SelectionTree::TagOf(Item item) const {
    static const Tag kNoTag;
    return m_Tree.Valid(item) && size_t(item) < m_Tags.size() ? m_Tags[size_t(item)] : kNoTag;
}

void SelectionTree::AddDay(uint32_t day) {
    Tag tag;
    tag.level = kDay;
    tag.day = day;
    const Item item = Add(CheckTreeModel::kNone, FormatDate(day), tag, false);
    // The placeholder keeps level kNoLevel and an empty text, so it is never taken for a slot and
    // IsLoaded can recognise it.
    Tag placeholder;
    placeholder.day = day;
    Add(item, std::string(), placeholder, false);
}

void SelectionTree::FillDays(const std::vector<uint32_t>& days) {
    m_Tree.Clear();
    m_Tags.clear();
    for (auto it = days.rbegin(); it != days.rend(); ++it) AddDay(*it);
}

void SelectionTree::FillDaysInOrder(const std::vector<uint32_t>& days) {
    m_Tree.Clear();
    m_Tags.clear();
    for (uint32_t d : days) AddDay(d);
}

bool SelectionTree::IsLoaded(Item day) const {
    const Item first = m_Tree.FirstChild(day);
    // A day without children counts as loaded. That is how a day ends up when no minute of it had
    // a recording, and it keeps such a day from being loaded again.
    return first == CheckTreeModel::kNone || !m_Tree.Text(first).empty();
}

void SelectionTree::LoadDayChildren(Item day, const ReasonOf& reason) {
    if (LevelOf(day) != kDay || IsLoaded(day)) return;
    m_Tree.RemoveChildren(day);
    const bool checked = m_Tree.GetCheck(day);
    const uint32_t packed = TagOf(day).day;
    for (int camera = 0; camera < kBackupCameras; ++camera) {
        Item cameraItem = CheckTreeModel::kNone;
        for (int hour = 0; hour < kHours; ++hour) {
            Item hourItem = CheckTreeModel::kNone;
            for (int minute = 0; minute < 60; ++minute) {
                // Parents are made at their first recorded minute, so cameras and hours without
                // recordings get no item.
                if (!reason(camera, hour, minute)) continue;
                Tag tag;
                tag.day = packed;
                tag.camera = int8_t(camera);
                if (cameraItem == CheckTreeModel::kNone) {
                    tag.level = kCamera;
                    cameraItem = Add(day, CameraText(camera), tag, checked);
                }
                // Set after the camera item was added, so that its tag keeps hour -1; the slot is
                // likewise filled in after the hour item.
                tag.hour = int8_t(hour);
                if (hourItem == CheckTreeModel::kNone) {
                    tag.level = kHour;
                    hourItem = Add(cameraItem, HourText(hour), tag, checked);
                }
                tag.level = kSlot;
                tag.slot = int8_t(minute / 5);
                Add(hourItem, SlotText(minute / 5), tag, checked);
                // A hit at minute 47 adds slot 9 and moves on to 49, so the loop goes on at 50 and
                // the slot is added once.
                minute = minute / 5 * 5 + 4;  // the rest of the slot
            }
        }
    }
    // Loading changes no check; the new items are drawn with the rest.
    m_Tree.TakeChanged();
}

SelectionTree::Level SelectionTree::LevelOf(Item item) const {
    return Level(TagOf(item).level);
}

uint32_t SelectionTree::DayOf(Item item) const {
    return TagOf(item).day;
}

int SelectionTree::CameraOf(Item item) const {
    return TagOf(item).camera;
}

int SelectionTree::HourOf(Item item) const {
    return TagOf(item).hour;
}

int SelectionTree::SlotOf(Item item) const {
    return TagOf(item).slot;
}

CheckContext SelectionTree::CheckContextOf(Item item, DaySelectionMap& map) const {
    map.Clear();
    CheckContext c;
    const Tag& tag = TagOf(item);
    c.level = tag.level;
    c.oldState = m_Tree.GetCheck(item);
    c.time = UnpackDay(tag.day);
    // A day item has camera -1, which the unsigned field cannot hold, so it is given as 0; the
    // level tells the two apart.
    c.camera = uint8_t(std::max(0, int(tag.camera)));
    if (tag.hour >= 0) c.time.wHour = uint16_t(tag.hour);
    if (tag.slot >= 0) c.time.wMinute = uint16_t(tag.slot * 5);
    // Below such a day there is just the placeholder, so there are no slots to put in the map.
    if (tag.level == kDay && !IsLoaded(item)) return c;
    // The slots below the item (the item itself when it is one).
    std::vector<Item> slots;
    std::vector<Item> open{item};
    // Walks the subtree with an explicit stack. The order of the slots does not matter, since each
    // one sets its own map entry.
    while (!open.empty()) {
        const Item i = open.back();
        open.pop_back();
        if (LevelOf(i) == kSlot) slots.push_back(i);
        for (Item child : m_Tree.Children(i)) open.push_back(child);
    }
    if (!c.oldState) return c;
    for (Item slot : slots) {
        if (m_Tree.GetCheck(slot))
            map[SelectionIndex(CameraOf(slot), HourOf(slot), SlotOf(slot))] = 1;
        else
            c.allChecked = false;
    }
    return c;
}

std::vector<SelectionTree::CheckedDay> SelectionTree::CheckedDays() const {
    std::vector<CheckedDay> out;
    for (Item day : Days()) {
        if (!m_Tree.GetCheck(day)) continue;
        CheckedDay d;
        d.item = day;
        d.day = TagOf(day).day;
        d.loaded = IsLoaded(day);
        if (d.loaded) {
            for (Item camera : m_Tree.Children(day)) {
                // Under the any-child rule an unchecked parent has no checked child, so its whole
                // branch can be skipped.
                if (!m_Tree.GetCheck(camera)) continue;
                for (Item hour : m_Tree.Children(camera)) {
                    if (!m_Tree.GetCheck(hour)) continue;
                    for (Item slot : m_Tree.Children(hour))
                        if (m_Tree.GetCheck(slot))
                            d.map[SelectionIndex(CameraOf(slot), HourOf(slot), SlotOf(slot))] = 1;
                }
            }
        } else {
            // Sets each slot of each camera, recorded or not, because nothing is known yet about
            // what the day holds.
            std::fill(d.map.begin(), d.map.end(), 1);
        }
        out.push_back(d);
    }
    // The tree may list the newest day first or the order received, so the oldest-first result
    // needs its own sort.
    std::sort(out.begin(), out.end(), [](const CheckedDay& a, const CheckedDay& b) { return a.day < b.day; });
    return out;
}

}  // namespace oku::backup
