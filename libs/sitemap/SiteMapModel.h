// The site map dialog without its widgets: the maps and their placement, the view modes and their
// layout, adding, deleting and dragging items, blinking activated items, registering map bitmaps and
// the JPEG transfer of maps. It reaches its window only through SiteMapView, on the window's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "libs/sitemap/EMapItemSetting.h"
#include "libs/sitemap/MapPicture.h"

namespace oku::sitemap {

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool Contains(Point p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
    bool operator==(const Rect&) const = default;
};

enum ViewMode : uint8_t { kSmallView = 0, kMiddleView = 1, kLargeView = 2, kEditView = 3 };

// Controls of the site map dialog by id.
enum ControlId : int {
    kIdOk = 1,
    kIdMapCombo = 5002,
    kIdMapLabel = 5003,
    kIdStatus = 5005,
    kIdDeleteAll = 5010,
    kIdAdd = 5022,
    kIdDelete = 5023,
    kIdRegister = 5024,
    kIdViewCombo = 5025,
    kIdViewLabel = 5026,
    kIdItemFirst = 1000,  // 1000-1047: the item buttons, 1000 + index
};

// Where the map is drawn in a view, and an item's button for a position in the 432 x 288 drawing.
Rect DrawRectFor(ViewMode mode);
Rect ItemRect(ViewMode mode, ItemPosition position);

// The dialog's place and its controls for a view, relative to the host's main window rectangle
// (screen coordinates); control rectangles are in the dialog's client area.
struct ControlPlace {
    int id;
    Rect rect;
    bool shown;
};
struct DialogLayout {
    Rect window;
    std::vector<ControlPlace> controls;
};
DialogLayout LayoutFor(ViewMode mode, const Rect& host);

// Where the add-item dialog (220 x 110) opens for a click at `click` on the screen, kept inside the
// site map dialog's rectangle `dialog`.
inline constexpr int kAddDialogWidth = 220, kAddDialogHeight = 110;
Point AddDialogPlace(Point click, const Rect& dialog);

inline constexpr int kBlinkPeriodMs = 400;
inline constexpr int kDragRedrawMs = 60;

// What the model needs of its window. Calls come on the window's thread, inside model calls.
class SiteMapView {
public:
    enum class Cursor { kArrow, kAdd, kDelete };

    virtual ~SiteMapView() = default;
    // Item buttons; CreateItemButton returns false when no button could be made.
    virtual bool CreateItemButton(int kind, int number, const Rect& rect) = 0;
    virtual void DestroyItemButton(int kind, int number) = 0;
    virtual void MoveItemButton(int kind, int number, const Rect& rect) = 0;
    virtual void SetItemLight(int kind, int number, bool lit) = 0;
    virtual void SetItemCursor(int kind, int number, bool hand) = 0;
    virtual void SetBlinkTimer(int id, int periodMs) = 0;
    virtual void KillBlinkTimer(int id) = 0;
    // Posts a message to the host's main window.
    virtual void PostToHost(uint32_t msg, int64_t wParam, int64_t lParam) = 0;
    virtual void ShowStatus(const std::string& text) = 0;
    virtual void Repaint() = 0;
    // The map combo's names (UTF-8) and selection (-1 none); the view combo's item count and selection.
    virtual void SetMapList(const std::vector<std::string>& names) = 0;
    virtual void SelectMap(int index) = 0;
    virtual void SetViewItemCount(int count) = 0;
    virtual void SelectView(int mode) = 0;
    virtual void SetCheck(int id, bool checked) = 0;
    virtual void SetMapCursor(Cursor cursor) = 0;
    // The host's main window and this dialog, in screen coordinates.
    virtual Rect HostRect() const = 0;
    virtual Rect DialogRect() const = 0;
    virtual void ApplyLayout(const DialogLayout& layout) = 0;
    // The add-item dialog: opened at a screen point, or given the focus while it is open.
    virtual void OpenAddItemDialog(Point screen) = 0;
    virtual void FocusAddItemDialog() = 0;
    // Questions that answer later: OnDeleteAllAnswer, OnMapFileChosen.
    virtual void AskDeleteAll() = 0;
    virtual void ChooseMapFile(const std::filesystem::path& folder) = 0;
};

class SiteMapModel {
public:
    // `mode` 0: maps and placement of this PC; otherwise they are a recorder's, through the host.
    SiteMapModel(uint8_t mode, SiteMapView& view);
    virtual ~SiteMapModel() = default;
    SiteMapModel(const SiteMapModel&) = delete;
    SiteMapModel& operator=(const SiteMapModel&) = delete;

    // 1 when emap.cfg was read or there is none yet (local mode), 0 when it could not be read.
    int ReadItemSetting();
    // Fills the map list and lays the dialog out (no map shown yet).
    void Load_EMap();
    // Destroys the item buttons of the current map.
    void InitEMap();
    // Drops maps whose bitmap is missing, renumbering the rest and their items (local mode).
    void CheckEMapFile();
    // Shows a map: local mode reads its bitmap, recorder mode asks the host for its picture.
    void Load_Bitmap(bool newMap, const std::string& cp949Name);
    // Reads "<folder>/<name>.bmp" into the current map; a BitmapResult.
    uint8_t ReadBitmap(bool check, const std::string& cp949Name);
    // Finishes a map load: shows it (recorder mode: converts m_pJpeg's first `jpegLength` bytes
    // first), registers it when `newMap` is set, or shows the failure.
    void LoadEmap_Result(bool newMap, uint8_t result, const std::string& cp949Name, size_t jpegLength);
    // Creates the buttons of the current map's items.
    void Load_Items();
    // Writes that byte range of m_ItemSetting into emap.cfg; 1 on success, 0 when it cannot be written.
    int SaveItemSetting(size_t offset, size_t length);
    // Starts a blink and steps it (three lit phases of 400 ms within two seconds).
    void ReceiveActiveMsg(int kind, int number);
    void ActivateItem(int kind, int number);
    // The status line and cursor for the item under the mouse.
    void FocusOnTheItemBtn(int kind, int number);
    void SetDrawSize(ViewMode mode);
    void Control_Position();
    // The current map from m_pJpeg's first `length` bytes (which are then freed); 1 ok, 0 failed.
    uint8_t ConvertJPEGtoRGB(size_t length);
    // The current map as a JPEG (quality 50) in m_pJpeg; its length, 0 on failure.
    size_t ConvertRGBtoJPEG();
    // Map `index` (0-9) of the list read from its bitmap and put into m_pJpeg as a JPEG; its length,
    // 0 on failure. The map shown is left as it is.
    size_t Prepare_TransferEmap(int index);

    // Recorder mode, the host's side in one call each: a placement block received (code 380) replaces
    // the list; a map picture received (code 400) is shown as the requested map.
    void ReceiveRemoteSetting(const EMapItemSetting& block);
    void ReceiveRemoteMap(std::span<const uint8_t> jpeg);

    // The window's events.
    void OnInitDialog();
    void OnSelchangeCboLoadmap(int index);
    void OnSelchangeCboViewmode(int index);
    void OnBtnRegistermap();
    void OnMapFileChosen(const std::filesystem::path& file);
    void OnChkAdd(bool checked);
    void OnChkDelete(bool checked);
    void OnBtnDeleteall();
    void OnDeleteAllAnswer(bool yes);
    void OnBtnItemDown(int id);
    void OnLButtonDown(Point client, Point screen);
    void OnMouseMove(Point client);
    void OnTimer(int id);
    void OnClose();
    void OnAddItem(int kind, int number);
    void OnAddItemDialogDone();
    void OnActiveItem(int kind, int64_t lParam);
    // Saves an Edit view's placement, destroys the buttons, frees the pictures. Runs once.
    void DestroyWindow();

    // Dragging an item in Edit view (not in delete mode). Points are in the dialog's client area.
    // BeginDrag: false when no drag starts. DragTo: true when the item's box follows (it stays strictly
    // inside the map). EndDrag drops the item where it was last drawn.
    bool BeginDrag(int kind, int number, Point buttonTopLeft, Point press);
    bool DragTo(Point mouse);
    void EndDrag();
    bool Dragging() const { return m_DragMarker != 0; }
    Rect DragRect() const { return m_DragRect; }
    int DragKind() const { return m_DragKind; }
    int DragNumber() const { return m_DragNumber; }

    // State for the window.
    uint8_t Mode() const { return m_Mode; }
    ViewMode View() const { return m_ViewMode; }
    int CurrentMap() const { return m_CurrentMap; }
    bool MapShown() const { return m_CurrentMap != 0 && !m_Map.empty(); }
    const MapPicture& Map() const { return m_Map; }
    Rect DrawRect() const { return m_DrawRect; }
    bool AddMode() const { return m_bAddMode; }
    bool DeleteMode() const { return m_bDeleteMode; }
    bool AddDialogOpen() const { return m_bAddDlgOpen; }
    Point ClickPoint() const { return m_ClickPoint; }
    const std::string& Status() const { return m_Status; }
    const std::filesystem::path& WorkFolder() const { return m_WorkFolder; }
    bool HasButton(int kind, int number) const;
    bool Lit(int kind, int number) const;
    uint8_t BlinkCount(int kind, int number) const;
    std::string KindName(int kind) const;

    // The placement in use, the block last received from a recorder, and the JPEG exchanged with the
    // host (a received map before LoadEmap_Result, the result of a conversion for sending).
    EMapItemSetting m_ItemSetting{};
    EMapItemSetting m_RemoteItemSetting{};
    std::vector<uint8_t> m_pJpeg;

private:
    void SetStatus(std::string text);
    void Refuse();  // "Item is now being edited"
    bool Editing() const { return m_bAddMode || m_bDeleteMode || m_bAddDlgOpen; }
    std::string MapName(int map) const;                // map number 1-10
    std::string ItemText(int kind, int number) const;  // "Camera 3"
    bool MakeButton(int kind, int number, const Rect& rect);
    void DropButton(int kind, int number);
    void Unplace(int kind, int number);
    void StopBlink(int kind, int number);
    void ShowBitmapFailure(uint8_t result);
    std::vector<std::string> MapNames() const;

    SiteMapView& m_View;
    const uint8_t m_Mode;
    std::filesystem::path m_WorkFolder;
    MapPicture m_Map;
    Rect m_DrawRect;
    bool m_bAddMode = false;
    bool m_bDeleteMode = false;
    bool m_bOverMap = false;
    Point m_ClickPoint;
    int m_CurrentMap = 0;
    ViewMode m_ViewMode = kMiddleView;
    bool m_bAddDlgOpen = false;
    bool m_bHasButton[kKinds][kPerKind] = {};
    bool m_bLit[kKinds][kPerKind] = {};
    uint8_t m_Blink[kKinds][kPerKind] = {};
    bool m_bListFilled = false;
    int m_DragMarker = 0;
    int m_DragKind = 0;
    int m_DragNumber = 0;
    Point m_DragOffset;
    Rect m_DragRect;
    bool m_bDestroyed = false;
    std::string m_Status;
};

}  // namespace oku::sitemap
