/*
 * Holds the site map's state and rules: user events and recorder data arrive as calls, and what
 * should appear goes out through m_View. Map numbers start at 1, with 0 for no map, while list
 * indexes and name slots start at 0. Choosing a map leads through Load_Bitmap and LoadEmap_Result
 * to Load_Items; in recorder mode (m_Mode not 0) the path stops at a request to the host and
 * resumes in ReceiveRemoteMap. InitEMap finds the buttons to remove by m_CurrentMap, so it must
 * run before that number changes. Placement edits stay in memory until the Edit view is left or
 * the window is destroyed.
 */
#include "libs/sitemap/SiteMapModel.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <system_error>

#include "libs/sitemap/EMapFile.h"
#include "libs/sitemap/SiteMapMessages.h"
#include "libs/sitemap/SiteMapTexts.h"
#include "platform/Cp949.h"
#include "platform/Log.h"

namespace oku::sitemap {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxBlink = 6;

std::string Number(int n) {
    return std::to_string(n);
}

// Runs f(kind, number) for every item.
template <class F>
void ForEachItem(F f) {
    for (int k = 0; k < kKinds; ++k)
        for (int n = 0; n < kPerKind; ++n) f(k, n);
}

}  // namespace

// ----- geometry ----------------------------------------------------------------------------------

Rect DrawRectFor(ViewMode mode) {
    // Stored positions refer to the 432 x 288 drawing. The small view shows it at half size and
    // the large one at one and a half times; the other two use it unscaled.
    switch (mode) {
        case kSmallView:
            return {6, 38, 216, 144};
        case kLargeView:
            return {8, 40, 648, 432};
        default:
            return {8, 40, kEditWidth, kEditHeight};
    }
}

Rect ItemRect(ViewMode mode, ItemPosition pos) {
    const Rect map = DrawRectFor(mode);
    switch (mode) {
        case kSmallView: {
            // Half size, pulled back so that the button ends within the map.
            constexpr int w = 27, h = 18;
            // At x 396 the halved value is 195, which is limited to 216 - 27 = 189; at x 0 it is
            // -3, which is raised to 0.
            const int x = std::clamp(pos.x / 2 - 3, 0, map.w - w);
            const int y = std::clamp(pos.y / 2 - 2, 0, map.h - h);
            return {map.x + x, map.y + y, w, h};
        }
        case kLargeView:
            // Multiplying before dividing keeps the half steps: 5 becomes 7. No limit is needed
            // for positions in range, since x 396 ends at 597 + 36 = 633 of 648.
            return {map.x + pos.x * 3 / 2 + 3, map.y + pos.y * 3 / 2 + 2, kItemWidth, kItemHeight};
        default:
            return {map.x + pos.x, map.y + pos.y, kItemWidth, kItemHeight};
    }
}

// Each mode lists the same ten controls, hidden ones included, so nothing from the previous view
// stays visible after a switch.
DialogLayout LayoutFor(ViewMode mode, const Rect& host) {
    const int left = host.x, top = host.y, right = host.x + host.w, bottom = host.y + host.h;
    DialogLayout l;
    auto place = [&](int id, Rect r, bool shown = true) { l.controls.push_back({id, r, shown}); };
    auto hide = [&](int id) { l.controls.push_back({id, {}, false}); };
    auto hideEditButtons = [&] {
        for (int id : {kIdRegister, kIdAdd, kIdDelete, kIdDeleteAll}) hide(id);
    };
    hide(kIdOk);
    if (mode == kSmallView) {
        l.window = {left + 790, top + 386, right - left - 790, 243};
        place(kIdViewLabel, {10, 14, 65, 17});
        place(kIdViewCombo, {85, 8, 137, 20});
        place(kIdStatus, {8, 189, 216, 17});
        hide(kIdMapLabel);
        hide(kIdMapCombo);
        hideEditButtons();
        return l;
    }
    const Rect at = mode == kLargeView  ? Rect{left + 352, top + 234}
                    : mode == kEditView ? Rect{left + 568, top + 342}
                                        : Rect{left + 568, top + 378};
    // The top-left corner is fixed relative to the host and the window reaches to the host's right
    // and bottom edges: in a 1024 x 768 host at 0, 0 the Edit view is 456 x 426.
    l.window = {at.x, at.y, right - at.x, bottom - at.y};
    place(kIdViewLabel, {10, 13, 65, 17});
    place(kIdViewCombo, {85, 8, 125, 20});
    place(kIdStatus, mode == kLargeView ? Rect{10, 480, 628, 17} : Rect{10, 336, 428, 17});
    place(kIdMapLabel, {232, 13, 50, 17});
    place(kIdMapCombo, {287, 8, 153, 20});
    if (mode != kEditView) {
        hideEditButtons();
        return l;
    }
    place(kIdRegister, {10, 363, 110, 20});
    place(kIdAdd, {144, 363, 80, 20});
    place(kIdDelete, {229, 363, 80, 20});
    place(kIdDeleteAll, {314, 363, 126, 20});
    return l;
}

Point AddDialogPlace(Point click, const Rect& dialog) {
    Point p = click;
    // The two axes are corrected separately. If the dialog would pass a right edge at 1000, its
    // left side moves to 770.
    if (p.x + kAddDialogWidth > dialog.x + dialog.w) p.x = dialog.x + dialog.w - 230;
    if (p.y + kAddDialogHeight > dialog.y + dialog.h) p.y = dialog.y + dialog.h - 120;
    return p;
}

// ----- model -------------------------------------------------------------------------------------

SiteMapModel::SiteMapModel(uint8_t mode, SiteMapView& view) : m_View(view), m_Mode(mode) {
    m_DrawRect = DrawRectFor(m_ViewMode);
}

std::string SiteMapModel::KindName(int kind) const {
    return kind >= 0 && kind < kKinds ? String(6020 + kind) : "";
}

bool SiteMapModel::HasButton(int kind, int number) const {
    return ValidItem(kind, number) && m_bHasButton[kind][number];
}

bool SiteMapModel::Lit(int kind, int number) const {
    return ValidItem(kind, number) && m_bLit[kind][number];
}

uint8_t SiteMapModel::BlinkCount(int kind, int number) const {
    return ValidItem(kind, number) ? m_Blink[kind][number] : 0;
}

void SiteMapModel::SetStatus(std::string text) {
    m_Status = std::move(text);
    m_View.ShowStatus(m_Status);
}

void SiteMapModel::Refuse() {
    SetStatus(String(6001));
}

std::string SiteMapModel::MapName(int map) const {
    return MapNameText(m_ItemSetting, map - 1);
}

std::string SiteMapModel::ItemText(int kind, int number) const {
    return KindName(kind) + " " + Number(number + 1);
}

std::vector<std::string> SiteMapModel::MapNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < m_ItemSetting.mapCount; ++i) names.push_back(MapNameText(m_ItemSetting, i));
    return names;
}

bool SiteMapModel::MakeButton(int kind, int number, const Rect& rect) {
    // An existing button is removed first, which also ends its blinking and any drag of it. If the
    // new one cannot be created, the flag stays false and the other methods leave the item's
    // button alone.
    if (m_bHasButton[kind][number]) DropButton(kind, number);
    if (!m_View.CreateItemButton(kind, number, rect)) {
        SetStatus(ItemText(kind, number) + String(6002));
        return false;
    }
    m_bHasButton[kind][number] = true;
    m_bLit[kind][number] = false;
    return true;
}

void SiteMapModel::StopBlink(int kind, int number) {
    // An idle item has a count of 0 and no timer to stop, so this may be called for all items, as
    // on entering the Edit view.
    if (m_Blink[kind][number] != 0) m_View.KillBlinkTimer(ItemIndex(kind, number));
    m_Blink[kind][number] = 0;
    if (m_bLit[kind][number] && m_bHasButton[kind][number]) m_View.SetItemLight(kind, number, false);
    m_bLit[kind][number] = false;
}

// A blink never outlives its button: its timer would step a button that is gone.
void SiteMapModel::DropButton(int kind, int number) {
    if (!m_bHasButton[kind][number]) return;
    // Must come before the flag is cleared, because StopBlink switches the light off only while
    // the button exists.
    StopBlink(kind, number);
    // Cancelling the drag keeps EndDrag from storing a position for an item that is no longer
    // shown.
    if (m_DragMarker && m_DragKind == kind && m_DragNumber == number) m_DragMarker = 0;
    m_View.DestroyItemButton(kind, number);
    m_bHasButton[kind][number] = false;
}

void SiteMapModel::Unplace(int kind, int number) {
    // Map number and position are cleared together, keeping the rule that an unplaced item lies at
    // 0, 0. Only the block in memory changes here.
    m_ItemSetting.itemMap[kind][number] = 0;
    m_ItemSetting.itemPosition[kind][number] = {0, 0};
    DropButton(kind, number);
}

// ----- reading and listing ------------------------------------------------------------------------

void SiteMapModel::OnInitDialog() {
    // Recorder mode has no Edit view: its placement belongs to the recorder.
    m_View.SetViewItemCount(m_Mode != 0 ? 3 : 4);
    m_View.SelectView(m_ViewMode);
    Control_Position();
    if (m_Mode != 0) {
        // Nothing is loaded yet in recorder mode; the list is filled when ReceiveRemoteSetting
        // brings the recorder's block.
        m_WorkFolder = RecorderWorkFolder();
        return;
    }
    if (ReadItemSetting() == 1) Load_EMap();
}

// Returns 1 when the map list can be built and 0 when it cannot; in local mode the reason is then
// already in the status line. A missing settings file counts as success in local mode, which leads
// a new folder to an empty list and the Edit view.
int SiteMapModel::ReadItemSetting() {
    m_WorkFolder = LocalMapFolder();
    std::error_code ec;
    if (!fs::is_directory(m_WorkFolder, ec)) {
        if (m_Mode != 0) return 0;
        fs::create_directories(m_WorkFolder, ec);
        if (ec) {
            SetStatus(ec.message());
            return 0;
        }
    }
    std::string error;
    switch (ReadSettingFile(SettingFile(m_WorkFolder), m_ItemSetting, error)) {
        case SettingRead::kRead:
            return 1;
        case SettingRead::kMissing:
            return m_Mode == 0 ? 1 : 0;
        case SettingRead::kFailed:
            if (m_Mode == 0) SetStatus(error);
            return 0;
    }
    return 0;
}

void SiteMapModel::Load_EMap() {
    if (m_bListFilled) {
        m_View.SetMapList({});
        m_bListFilled = false;
        m_Map.clear();
        // Has to precede the reset of m_CurrentMap, since with 0 it returns without removing a
        // button.
        InitEMap();
        m_CurrentMap = 0;
        m_View.Repaint();
    }
    // Maps without a bitmap go before the list is filled, so a list index remains equal to the
    // name slot.
    if (m_Mode == 0) CheckEMapFile();
    std::string status;
    if (m_Mode != 0 || m_ItemSetting.mapCount > 0) {
        m_View.SetMapList(MapNames());
        m_bListFilled = m_ItemSetting.mapCount > 0;
        m_View.SelectMap(-1);
        m_ViewMode = kMiddleView;
        status = String(6005);
    } else {
        // With no map to show, local mode opens in the Edit view, where one can be registered.
        // Recorder mode has no such view and takes the middle one even for an empty list.
        m_ViewMode = kEditView;
        status = String(6004);
    }
    if (m_Mode != 0) m_View.SetViewItemCount(3);
    m_View.SelectView(m_ViewMode);
    Control_Position();
    SetStatus(status);
}

void SiteMapModel::InitEMap() {
    if (m_CurrentMap == 0) return;
    // Removes the buttons of the current map but leaves the items placed, so Load_Items can create
    // them again later.
    ForEachItem([&](int k, int n) {
        if (m_ItemSetting.itemMap[k][n] == m_CurrentMap) DropButton(k, n);
    });
}

void SiteMapModel::CheckEMapFile() {
    if (m_Mode != 0) return;
    // Maps old numbers to new ones, 0 meaning dropped. If the second of three maps has no bitmap,
    // entries 1, 2 and 3 become 1, 0 and 2: items of map 3 move to map 2 and those of map 2 become
    // unplaced. Entry 0 stays 0 for items without a map.
    uint8_t renumber[kMaxMaps + 1] = {};
    char names[kMaxMaps][kNameSize] = {};
    int found = 0;
    for (int i = 0; i < m_ItemSetting.mapCount; ++i) {
        const auto& name = m_ItemSetting.mapName[i];
        std::error_code ec;
        if (!IsUsableMapName(name) ||
            !fs::is_regular_file(MapBitmapFile(m_WorkFolder, fieldText(name, kNameSize)), ec)) {
            OKU_LOG_INFO("sitemap", "map %d has no bitmap; dropped", i + 1);
            continue;
        }
        std::memcpy(names[found], name, kNameSize);
        // `found` is the zero-based slot in the copy above and, once incremented, the map's new
        // number.
        renumber[i + 1] = static_cast<uint8_t>(++found);
    }
    // With nothing dropped the numbers are unchanged and the file is not written.
    if (found == m_ItemSetting.mapCount) return;
    // The whole name table is copied, so the slots behind the last kept map are cleared as well.
    std::memcpy(m_ItemSetting.mapName, names, sizeof names);
    ForEachItem([&](int k, int n) {
        uint8_t& map = m_ItemSetting.itemMap[k][n];
        map = renumber[map];
        if (map == 0) m_ItemSetting.itemPosition[k][n] = {0, 0};
    });
    m_ItemSetting.mapCount = static_cast<uint8_t>(found);
    SaveItemSetting(0, kSettingSize);
}

int SiteMapModel::SaveItemSetting(size_t offset, size_t length) {
    // Recorder mode keeps the recorder's placement; nothing of it goes into a local file.
    if (m_Mode != 0 || m_WorkFolder.empty()) return 0;
    return WriteSettingRange(SettingFile(m_WorkFolder), m_ItemSetting, offset, length) ? 1 : 0;
}

// ----- showing a map -----------------------------------------------------------------------------

void SiteMapModel::OnSelchangeCboLoadmap(int index) {
    if (Editing()) {
        Refuse();
        // The combo box has already moved to the new entry, so it is set back to the current map,
        // or to -1 if there is none.
        m_View.SelectMap(m_CurrentMap - 1);
        if (m_bAddDlgOpen) m_View.FocusAddItemDialog();
        return;
    }
    // Choosing the current map again does nothing, so its buttons and any blinking go on
    // undisturbed.
    if (index < 0 || index >= m_ItemSetting.mapCount || index + 1 == m_CurrentMap) return;
    InitEMap();
    m_CurrentMap = index + 1;
    Load_Bitmap(false, std::string(fieldText(m_ItemSetting.mapName[index], kNameSize)));
}

void SiteMapModel::Load_Bitmap(bool newMap, const std::string& cp949Name) {
    if (m_Mode != 0) {
        // The picture comes later through ReceiveRemoteMap, which relies on m_CurrentMap still
        // naming the requested map.
        m_View.PostToHost(WM_EMAP_REQUESTMAP, m_CurrentMap - 1, 0);
        return;
    }
    LoadEmap_Result(newMap, ReadBitmap(newMap, cp949Name), cp949Name, 0);
}

uint8_t SiteMapModel::ReadBitmap(bool check, const std::string& cp949Name) {
    char field[kNameSize] = {};
    // A name that does not fit the 16-byte field or cannot name a file is reported just like a
    // bitmap that cannot be opened.
    if (!copyToField(field, sizeof field, cp949Name) || !IsUsableMapName(field)) return kBitmapOpenFailed;
    return ReadMapBitmap(MapBitmapFile(m_WorkFolder, cp949Name), check, m_Map);
}

void SiteMapModel::ShowBitmapFailure(uint8_t result) {
    switch (result) {
        case kBitmapBitCount:
            SetStatus(String(6007));
            break;
        case kBitmapSize:
            SetStatus(std::string(String(6009)) + Number(kMinMapWidth) + "*" + Number(kMinMapHeight) + "   " +
                      String(6008) + Number(kMaxMapWidth) + "*" + Number(kMaxMapHeight));
            break;
        default:
            SetStatus(String(6006));
            break;
    }
}

void SiteMapModel::LoadEmap_Result(bool newMap, uint8_t result, const std::string& cp949Name,
                                   size_t jpegLength) {
    // A converted picture that cannot be read is a map that cannot be opened: the previous map's
    // pixels must not be shown under this map's items.
    if (result == kBitmapOk && m_Mode != 0 && ConvertJPEGtoRGB(jpegLength) == 0) result = kBitmapOpenFailed;
    if (result != kBitmapOk) {
        ShowBitmapFailure(result);
        // With the number back at 0, choosing the same map again passes the test in
        // OnSelchangeCboLoadmap and starts a new attempt.
        m_CurrentMap = 0;
        m_Map.clear();
        m_View.SelectMap(-1);
        m_View.Repaint();
        return;
    }
    m_View.Repaint();
    if (!newMap) {
        Load_Items();
        return;
    }
    // The next free slot equals the old count; OnMapFileChosen has already set m_CurrentMap to
    // this slot plus one.
    const int slot = m_ItemSetting.mapCount;
    if (slot >= kMaxMaps) {
        m_CurrentMap = 0;
        return;
    }
    copyToField(m_ItemSetting.mapName[slot], kNameSize, cp949Name);
    // The name is saved before the count, so a stop between the two writes leaves a name that the
    // count does not include yet. Slot 2 is written at 1 + 2 * 16 = 33.
    SaveItemSetting(kNamesOffset + kNameSize * slot, kNameSize);
    m_ItemSetting.mapCount = static_cast<uint8_t>(slot + 1);
    SaveItemSetting(0, 1);
    m_View.SetMapList(MapNames());
    m_bListFilled = true;
    m_View.SelectMap(m_CurrentMap - 1);
    m_View.PostToHost(WM_EMAP_UPDATED, 1, 0);
}

void SiteMapModel::Load_Items() {
    if (m_CurrentMap == 0) return;
    int counts[kKinds] = {};
    ForEachItem([&](int k, int n) {
        if (m_ItemSetting.itemMap[k][n] != m_CurrentMap) return;
        // Only buttons that were really created count towards the totals in the status line.
        if (MakeButton(k, n, ItemRect(m_ViewMode, m_ItemSetting.itemPosition[k][n]))) ++counts[k];
    });
    SetStatus(MapName(m_CurrentMap) + " - " + Number(counts[0]) + " " + KindName(0) + ", " +
              Number(counts[1]) + " " + KindName(1) + ", " + Number(counts[2]) + " " + KindName(2));
}

// ----- views -------------------------------------------------------------------------------------

void SiteMapModel::SetDrawSize(ViewMode mode) {
    m_DrawRect = DrawRectFor(mode);
}

void SiteMapModel::Control_Position() {
    // m_ViewMode must already hold the new view. The buttons are placed anew from their stored
    // positions, so repeated switching adds no rounding error.
    m_View.ApplyLayout(LayoutFor(m_ViewMode, m_View.HostRect()));
    SetDrawSize(m_ViewMode);
    if (m_CurrentMap == 0) return;
    ForEachItem([&](int k, int n) {
        if (m_bHasButton[k][n])
            m_View.MoveItemButton(k, n, ItemRect(m_ViewMode, m_ItemSetting.itemPosition[k][n]));
    });
}

void SiteMapModel::OnSelchangeCboViewmode(int index) {
    const int views = m_Mode != 0 ? 3 : 4;
    if (Editing()) {
        Refuse();
        // The combo box has already changed, so it is put back to the view still shown.
        m_View.SelectView(m_ViewMode);
        return;
    }
    if (index < 0 || index >= views || index == m_ViewMode) return;
    if (m_ViewMode == kEditView) {
        // Done before m_ViewMode changes, and limited to the 240 bytes of item maps and positions;
        // names and count were saved at registration.
        SaveItemSetting(kPlacementOffset, kPlacementSize);
        m_View.PostToHost(WM_EMAP_UPDATED, 0, 0);
    }
    m_ViewMode = static_cast<ViewMode>(index);
    Control_Position();
    // Indexed by the combo box entry, which is also the ViewMode value; the string numbers do not
    // rise with it.
    static constexpr int kViewStrings[4] = {6016, 6019, 6017, 6018};
    SetStatus(String(kViewStrings[index]));
    // OnActiveItem starts no blinking in the Edit view, and what was running before ends here.
    if (m_ViewMode == kEditView) ForEachItem([&](int k, int n) { StopBlink(k, n); });
    m_View.Repaint();
}

// ----- editing -----------------------------------------------------------------------------------

void SiteMapModel::OnChkAdd(bool checked) {
    if (m_bAddDlgOpen) {
        // The add-item dialog's answer still has to come back to add mode.
        m_View.SetCheck(kIdAdd, true);
        m_View.FocusAddItemDialog();
        return;
    }
    // Adding and deleting exclude each other, and both need a map. The box is unchecked again to
    // match the mode; a status text appears only when delete mode is the obstacle.
    if (checked && (!MapShown() || m_bDeleteMode)) {
        if (m_bDeleteMode) Refuse();
        m_View.SetCheck(kIdAdd, false);
        return;
    }
    // Unchecking skips the test above, so add mode can be left whether or not a map is shown.
    m_bAddMode = checked;
}

void SiteMapModel::OnChkDelete(bool checked) {
    if (checked && (!MapShown() || m_bAddMode || m_bAddDlgOpen)) {
        if (m_bAddMode) Refuse();
        m_View.SetCheck(kIdDelete, false);
        return;
    }
    m_bDeleteMode = checked;
}

void SiteMapModel::OnBtnDeleteall() {
    if (Editing()) {
        Refuse();
        return;
    }
    if (MapShown()) m_View.AskDeleteAll();
}

void SiteMapModel::OnDeleteAllAnswer(bool yes) {
    // The state is tested again because the answer arrives in a separate call after the question.
    if (!yes || Editing() || m_CurrentMap == 0) return;
    ForEachItem([&](int k, int n) {
        if (m_ItemSetting.itemMap[k][n] == m_CurrentMap) Unplace(k, n);
    });
    SetStatus(String(6003) + MapName(m_CurrentMap));
}

void SiteMapModel::OnBtnItemDown(int id) {
    // Control ids follow the item index, so with a first id of 1000, id 1018 is index 18: kind 1,
    // number 2.
    const int index = id - kIdItemFirst;
    if (index < 0 || index >= kItems) return;
    const int kind = index / kPerKind, number = index % kPerKind;
    if (!m_bHasButton[kind][number]) return;
    if (m_bDeleteMode) {
        // Read before Unplace sets it to 0, as the status text names the map the item was on.
        const int map = m_ItemSetting.itemMap[kind][number];
        Unplace(kind, number);
        SetStatus(ItemText(kind, number) + " " + String(6012) + " " + MapName(map));
        return;
    }
    if (m_ViewMode != kEditView && kind == kCamera) m_View.PostToHost(WM_EMAP_SELECTCAMERA, 0, number);
}

void SiteMapModel::OnLButtonDown(Point client, Point screen) {
    if (m_bAddDlgOpen) {
        m_View.FocusAddItemDialog();
        return;
    }
    if (!m_bAddMode || !MapShown() || !m_DrawRect.Contains(client)) return;
    // Keeps the item's whole box inside the drawing: in the 432 x 288 drawing a click at 420, 280
    // gives position 396, 264.
    m_ClickPoint = {std::clamp(client.x - m_DrawRect.x, 0, m_DrawRect.w - kItemWidth),
                    std::clamp(client.y - m_DrawRect.y, 0, m_DrawRect.h - kItemHeight)};
    // Set before the dialog opens, so that a close reported during that call is not overwritten
    // afterwards.
    m_bAddDlgOpen = true;
    m_View.OpenAddItemDialog(AddDialogPlace(screen, m_View.DialogRect()));
}

void SiteMapModel::OnMouseMove(Point client) {
    m_bOverMap = m_DrawRect.Contains(client);
    using C = SiteMapView::Cursor;
    m_View.SetMapCursor(!m_bOverMap     ? C::kArrow
                        : m_bAddMode    ? C::kAdd
                        : m_bDeleteMode ? C::kDelete
                                        : C::kArrow);
}

void SiteMapModel::OnAddItemDialogDone() {
    m_bAddDlgOpen = false;
}

void SiteMapModel::OnAddItem(int kind, int number) {
    if (!ValidItem(kind, number) || m_CurrentMap == 0) return;
    // An item can be placed on one map only; if it already has one, the status text names that map
    // and nothing changes.
    if (const int map = m_ItemSetting.itemMap[kind][number]; map != 0) {
        SetStatus(ItemText(kind, number) + " " + String(6010) + " " + MapName(map));
        return;
    }
    const ItemPosition at{static_cast<int16_t>(m_ClickPoint.x), static_cast<int16_t>(m_ClickPoint.y)};
    // The block is changed only after the button exists, so an item whose button could not be
    // created stays unplaced. The position comes from the click kept by OnLButtonDown.
    if (!MakeButton(kind, number, ItemRect(m_ViewMode, at))) return;
    m_ItemSetting.itemMap[kind][number] = static_cast<uint8_t>(m_CurrentMap);
    m_ItemSetting.itemPosition[kind][number] = at;
    SetStatus(ItemText(kind, number) + " " + String(6011) + " " + MapName(m_CurrentMap));
}

void SiteMapModel::FocusOnTheItemBtn(int kind, int number) {
    if (!ValidItem(kind, number)) return;
    SetStatus(ItemText(kind, number));
    // The hand shows where a press has an effect: on any item in the Edit view, elsewhere only on
    // cameras, whose click is reported to the host.
    const bool hand = m_ViewMode == kEditView || (kind == kCamera && !m_bAddMode && !m_bDeleteMode);
    m_View.SetItemCursor(kind, number, hand);
}

// ----- registering a map -------------------------------------------------------------------------

void SiteMapModel::OnBtnRegistermap() {
    if (Editing()) {
        Refuse();
        return;
    }
    if (m_Mode != 0) return;
    if (m_ItemSetting.mapCount >= kMaxMaps) {
        SetStatus(String(6025));
        return;
    }
    m_View.ChooseMapFile(m_WorkFolder);
}

void SiteMapModel::OnMapFileChosen(const fs::path& file) {
    // The conditions from OnBtnRegistermap are tested again, because the file is chosen between
    // the two calls.
    if (Editing() || m_Mode != 0 || m_ItemSetting.mapCount >= kMaxMaps) return;
    // The bitmap must lie in the map folder itself, where the map is looked up by its name.
    std::error_code ec;
    // Both paths are resolved first, so the same folder reached through a symbolic link or ".."
    // still matches.
    if (fs::weakly_canonical(file.parent_path(), ec) != fs::weakly_canonical(m_WorkFolder, ec)) {
        SetStatus(std::string(String(6013)) + " '" + m_WorkFolder.string() + "'");
        return;
    }
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext != ".bmp") return;
    bool fits = true;
    const std::string name = utf8ToCp949(file.stem().string(), &fits);
    char field[kNameSize] = {};
    // The limit is 15 bytes, not characters: seven Hangul syllables take 14 bytes and fit, eight
    // take 16 and do not.
    if (!fits || name.size() > kNameSize - 1 || !copyToField(field, sizeof field, name) ||
        !IsUsableMapName(field)) {
        SetStatus(String(6024));
        return;
    }
    for (int i = 0; i < m_ItemSetting.mapCount; ++i)
        if (fieldText(m_ItemSetting.mapName[i], kNameSize) == name) {
            SetStatus(String(6014));
            return;
        }
    SetStatus(file.stem().string() + " " + String(6015));
    // Removes the old map's buttons while m_CurrentMap still names that map.
    InitEMap();
    // With three maps this is 4, the number the map gets once LoadEmap_Result raises the count; if
    // loading fails, that method sets it to 0.
    m_CurrentMap = m_ItemSetting.mapCount + 1;
    Load_Bitmap(true, name);
}

// ----- blinking ----------------------------------------------------------------------------------

void SiteMapModel::OnActiveItem(int kind, int64_t lParam) {
    if (m_ViewMode == kEditView || m_CurrentMap == 0) return;
    auto start = [&](int k, int n) {
        // An item that is already blinking keeps its count, so repeated alarms neither restart nor
        // prolong it. Items on other maps are ignored.
        if (m_ItemSetting.itemMap[k][n] != m_CurrentMap || !m_bHasButton[k][n] || m_Blink[k][n] != 0) return;
        m_Blink[k][n] = 1;
        ReceiveActiveMsg(k, n);
    };
    if (kind == kRelay) {
        // For relays lParam is a mask: 5 starts relays 0 and 2.
        for (int r = 0; r < kPerKind; ++r)
            if (lParam & (int64_t{1} << r)) start(kRelay, r);
    } else if ((kind == kCamera || kind == kSensor) && lParam >= 0 && lParam < kPerKind) {
        start(kind, static_cast<int>(lParam));
    }
}

void SiteMapModel::ReceiveActiveMsg(int kind, int number) {
    if (!ValidItem(kind, number) || !m_bHasButton[kind][number]) return;
    if (m_Blink[kind][number] == 0) m_Blink[kind][number] = 1;
    // ActivateItem inverts the light, so it must be off here for the first step to switch it on.
    m_bLit[kind][number] = false;
    m_View.SetItemLight(kind, number, false);
    // The first step is taken at once instead of after a timer period.
    ActivateItem(kind, number);
    m_View.SetBlinkTimer(ItemIndex(kind, number), kBlinkPeriodMs);
    SetStatus(ItemText(kind, number) + " " + String(6023));
}

void SiteMapModel::ActivateItem(int kind, int number) {
    if (!ValidItem(kind, number)) return;
    uint8_t& count = m_Blink[kind][number];
    // The count starts at 1 and grows with each change of the light. The call from
    // ReceiveActiveMsg lights the item (count 2), then four ticks switch it off, on, off and on
    // (count 6), and the fifth tick ends the blinking with the light off.
    if (count < kMaxBlink && m_bHasButton[kind][number]) {
        m_bLit[kind][number] = !m_bLit[kind][number];
        m_View.SetItemLight(kind, number, m_bLit[kind][number]);
        ++count;
        return;
    }
    m_View.KillBlinkTimer(ItemIndex(kind, number));
    count = 0;
    m_bLit[kind][number] = false;
    if (m_bHasButton[kind][number]) m_View.SetItemLight(kind, number, false);
}

void SiteMapModel::OnTimer(int id) {
    if (id < 0 || id >= kItems) return;
    const int kind = id / kPerKind, number = id % kPerKind;
    // A tick that still arrives after StopBlink only stops the timer and cannot light the item
    // again.
    if (m_Blink[kind][number] == 0) {
        m_View.KillBlinkTimer(id);
        return;
    }
    ActivateItem(kind, number);
}

// ----- dragging ----------------------------------------------------------------------------------

bool SiteMapModel::BeginDrag(int kind, int number, Point buttonTopLeft, Point press) {
    if (m_ViewMode != kEditView || m_bDeleteMode || !HasButton(kind, number)) return false;
    // Zero means that no drag is running, and adding 1 keeps kind 0, number 0 from giving that
    // value. The item itself is kept in the next two fields.
    m_DragMarker = kind * 3 + number + 1;
    m_DragKind = kind;
    m_DragNumber = number;
    // The box keeps its distance to the mouse, wherever in the button it was grabbed.
    m_DragOffset = {buttonTopLeft.x - press.x, buttonTopLeft.y - press.y};
    m_DragRect = {buttonTopLeft.x, buttonTopLeft.y, kItemWidth, kItemHeight};
    return true;
}

bool SiteMapModel::DragTo(Point mouse) {
    if (!m_DragMarker) return false;
    // A button at 100, 80 grabbed at 110, 90 has offset -10, -10, so with the mouse at 150, 120
    // the box is at 140, 110.
    const int x = mouse.x + m_DragOffset.x, y = mouse.y + m_DragOffset.y;
    const Rect& m = m_DrawRect;
    // The box must stay strictly inside the drawing, so dragged positions run from 1 to 395 and
    // from 1 to 263 in the Edit view. A refused move keeps the last accepted box, and EndDrag uses
    // that one.
    if (x <= m.x || y <= m.y || x + kItemWidth >= m.x + m.w || y + kItemHeight >= m.y + m.h) return false;
    m_DragRect = {x, y, kItemWidth, kItemHeight};
    return true;
}

void SiteMapModel::EndDrag() {
    if (!m_DragMarker) return;
    m_DragMarker = 0;
    const int k = m_DragKind, n = m_DragNumber;
    if (!m_bHasButton[k][n]) return;
    // The Edit view is unscaled, so taking off the drawing's origin gives the stored position
    // directly.
    m_ItemSetting.itemPosition[k][n] = {static_cast<int16_t>(m_DragRect.x - m_DrawRect.x),
                                        static_cast<int16_t>(m_DragRect.y - m_DrawRect.y)};
    m_View.MoveItemButton(k, n, m_DragRect);
}

// ----- transfer ----------------------------------------------------------------------------------

uint8_t SiteMapModel::ConvertJPEGtoRGB(size_t length) {
    // Limits the length to the bytes actually held. Afterwards the JPEG buffer is released on
    // success and failure alike, so each received picture is converted once.
    const size_t size = std::min(length, m_pJpeg.size());
    const bool ok = PictureFromJpeg(std::span<const uint8_t>(m_pJpeg.data(), size), m_Map);
    m_pJpeg.clear();
    m_pJpeg.shrink_to_fit();
    if (!ok) OKU_LOG_WARN("sitemap", "a map picture of %zu bytes could not be read", size);
    return ok ? 1 : 0;
}

size_t SiteMapModel::ConvertRGBtoJPEG() {
    m_pJpeg = PictureToJpeg(m_Map);
    return m_pJpeg.size();
}

size_t SiteMapModel::Prepare_TransferEmap(int index) {
    if (index < 0 || index >= m_ItemSetting.mapCount || !IsUsableMapName(m_ItemSetting.mapName[index]))
        return 0;
    // Read into a local picture, so preparing a transfer leaves the map on screen as it is;
    // m_pJpeg then holds the result.
    MapPicture picture;
    if (ReadMapBitmap(MapBitmapFile(m_WorkFolder, fieldText(m_ItemSetting.mapName[index], kNameSize)), false,
                      picture) != kBitmapOk)
        return 0;
    m_pJpeg = PictureToJpeg(picture);
    return m_pJpeg.size();
}

void SiteMapModel::ReceiveRemoteSetting(const EMapItemSetting& block) {
    m_RemoteItemSetting = block;
    SanitizeItemSetting(m_RemoteItemSetting);
    // The old item maps still tell which buttons belong to the current map, so they are removed
    // before the block is replaced.
    InitEMap();
    m_ItemSetting = m_RemoteItemSetting;
    Load_EMap();
}

void SiteMapModel::ReceiveRemoteMap(std::span<const uint8_t> jpeg) {
    // A picture nobody asked for (no map chosen) is dropped.
    if (m_CurrentMap == 0) return;
    m_pJpeg.assign(jpeg.begin(), jpeg.end());
    // Success is passed in because the bytes have arrived; LoadEmap_Result turns it into a failure
    // if they cannot be converted.
    LoadEmap_Result(false, kBitmapOk, {}, m_pJpeg.size());
}

// ----- closing -----------------------------------------------------------------------------------

void SiteMapModel::OnClose() {
    m_View.PostToHost(WM_EMAP_CLOSE, 0, 0);
}

void SiteMapModel::DestroyWindow() {
    // A second call does nothing, so the placement is saved and the host informed at most once
    // here.
    if (m_bDestroyed) return;
    m_bDestroyed = true;
    if (m_ViewMode == kEditView) {
        SaveItemSetting(kPlacementOffset, kPlacementSize);
        m_View.PostToHost(WM_EMAP_UPDATED, 0, 0);
    }
    // Removing the buttons also stops their blink timers; the placement, saved above if the Edit
    // view was open, is not changed.
    ForEachItem([&](int k, int n) { DropButton(k, n); });
    m_Map.clear();
    m_pJpeg.clear();
}

}  // namespace oku::sitemap
