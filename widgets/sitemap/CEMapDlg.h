// The site map dialog ("E-Map"): up to ten map bitmaps of a site with its cameras, sensors and relays
// placed on them as small buttons. Its rules and state are SiteMapModel's; this class adds the
// window, the controls, the item buttons, the blink timers and the drawing.
//
// The host (the calling program's main window) creates it, calls Create() and shows it, and gets the
// dialog's messages through `post` (WM_EMAP_CLOSE, WM_EMAP_SELECTCAMERA, WM_EMAP_REQUESTMAP,
// WM_EMAP_UPDATED; SiteMapMessages.h), which must queue them to the host's window. Everything runs on
// the GUI thread: messages for the dialog (WM_EMAP_ACTIVEITEM) reach it through PostMessage or the
// model's OnActiveItem, called from there.
#pragma once

#include <QBasicTimer>
#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <array>
#include <functional>

#include "libs/sitemap/SiteMapModel.h"

class CAddItemDlg;
class CItemButton;
class QComboBox;
class QLabel;
class QPushButton;

class CEMapDlg : public QDialog, private oku::sitemap::SiteMapView, public oku::sitemap::SiteMapModel {
    Q_OBJECT
public:
    static constexpr int kTemplate = 5000;
    using HostPost = std::function<void(uint32_t msg, int64_t wParam, int64_t lParam)>;

    // `mode` 0: local maps; otherwise the maps of a recorder, which the host supplies. `parent` is the
    // host's main window, against which the dialog places itself.
    CEMapDlg(uint8_t mode, QWidget* parent, HostPost post);
    ~CEMapDlg() override;

    // Makes the controls and runs the dialog's start (local mode: reads emap.cfg and lists the maps).
    void Create();
    // Queues a message to the dialog (WM_EMAP_ADDITEM, WM_EMAP_ACTIVEITEM); GUI thread.
    void PostMessage(uint32_t msg, int64_t wParam, int64_t lParam);

    // The item button of an item, null when it has none; the add-item dialog once made.
    CItemButton* ItemButton(int kind, int number) const;
    CAddItemDlg* AddItemDialog() const { return m_pAddItemDlg; }
    // Redraws where a dragged item was and where it is now.
    void RedrawDrag();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    void WindowMessage(uint32_t msg, int64_t wParam, int64_t lParam);
    void DrawEmap(QPainter& p);
    void DrawLogo(QPainter& p);

    // SiteMapView
    bool CreateItemButton(int kind, int number, const oku::sitemap::Rect& rect) override;
    void DestroyItemButton(int kind, int number) override;
    void MoveItemButton(int kind, int number, const oku::sitemap::Rect& rect) override;
    void SetItemLight(int kind, int number, bool lit) override;
    void SetItemCursor(int kind, int number, bool hand) override;
    void SetBlinkTimer(int id, int periodMs) override;
    void KillBlinkTimer(int id) override;
    void PostToHost(uint32_t msg, int64_t wParam, int64_t lParam) override;
    void ShowStatus(const std::string& text) override;
    void Repaint() override;
    void SetMapList(const std::vector<std::string>& names) override;
    void SelectMap(int index) override;
    void SetViewItemCount(int count) override;
    void SelectView(int mode) override;
    void SetCheck(int id, bool checked) override;
    void SetMapCursor(Cursor cursor) override;
    oku::sitemap::Rect HostRect() const override;
    oku::sitemap::Rect DialogRect() const override;
    void ApplyLayout(const oku::sitemap::DialogLayout& layout) override;
    void OpenAddItemDialog(oku::sitemap::Point screen) override;
    void FocusAddItemDialog() override;
    void AskDeleteAll() override;
    void ChooseMapFile(const std::filesystem::path& folder) override;

    HostPost m_Host;
    QComboBox* m_pMapCombo = nullptr;
    QLabel* m_pMapLabel = nullptr;
    QLabel* m_pStatus = nullptr;
    QPushButton* m_pRegister = nullptr;
    QPushButton* m_pAdd = nullptr;
    QPushButton* m_pDelete = nullptr;
    QPushButton* m_pDeleteAll = nullptr;
    QPushButton* m_pOk = nullptr;
    QComboBox* m_pViewCombo = nullptr;
    QLabel* m_pViewLabel = nullptr;
    bool m_bFilling = false;  // combos being filled by the model: their signals are not the operator's
    std::array<CItemButton*, oku::sitemap::kItems> m_pItems{};
    std::array<QBasicTimer, oku::sitemap::kItems> m_BlinkTimers;
    CAddItemDlg* m_pAddItemDlg = nullptr;  // a child, made on first use
    QImage m_MapImage;                     // the current map, ready to draw
    QImage m_Logo;                         // logo.bmp of the current directory; null when there is none
    oku::sitemap::Rect m_DrawnDrag{};
};
