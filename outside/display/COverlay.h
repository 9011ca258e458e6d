// The live-view overlay: a window split into camera panes. Each of the 16 cameras of the view has its
// place: the pane that shows it in the split and page shown. A camera's pane carries its picture, its
// title, a label, and the marks the owner sets: signal loss, the fast-image notice and the alarm panel
// of the recorder slot whose alarm data is shown. A logo stands in while no recorder is connected, and
// a motion view shows one camera's pictures at a place of the screen the owner gives.
//
// A click in it is reported to the owner as a window message (overlayMessage): a pane click selects its
// camera (WM_OVERLAY_CAMERA), a double click toggles between one pane and the split (WM_OVERLAY_SPLIT),
// and a click while the drawing surface is closed asks for the display back (WM_OVERLAY_SWITCH). An
// owner that keeps the selection and split itself (SetOwnerSelects) gets the same messages while the
// overlay changes nothing. In the full view a click or Escape returns to the overlay's own place.
//
// Like every widget, it is used on the GUI thread only.
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "outside/display/SplitView.h"
#include "platform/Win32Types.h"

inline constexpr uint32_t WM_OVERLAY_CAMERA = WM_USER + 1104;  // wParam camera
inline constexpr uint32_t WM_OVERLAY_SPLIT = WM_USER + 1105;   // wParam split mode
inline constexpr uint32_t WM_OVERLAY_SWITCH = WM_USER + 1107;

#pragma pack(push, 1)
// How the overlay is opened: its place in the owner window and the signal-loss text.
struct __DISPLAY_INFO__TAG {
    uint32_t size;  // 184
    uint8_t byte4;
    uint8_t unused5[3];
    uint32_t keyColour;  // overlay key colour
    uint32_t word12;
    uint8_t byte16;
    uint8_t unused17[3];
    uint32_t sourceWidth;
    uint32_t sourceHeight;
    uint8_t unused28[4];
    uint32_t width;
    uint32_t height;
    uint32_t x;
    uint32_t y;
    uint8_t unused48[8];
    char lossText[128];
};
// On-screen text options; the first value shows the camera titles, the third the size texts.
struct __OSD_INFO__TAG {
    uint32_t values[5];
    uint8_t flag;
};
// What the drawing surface is.
struct __DDRAW_INFO_TAG_ {
    uint32_t size;
    uint32_t width;
    uint32_t height;
    uint32_t bitCount;
};
// Where the recorder of an alarm is: its name, administrator, address and telephone (code page 949).
struct _OSD_SITELOCATION_TAG {
    char name[16];
    char admin[32];
    char address[64];
    char telephone[16];
};
// The sensor of an alarm: its number (0-based), contact type (non-zero normally open) and location.
struct _OSD_SENSORALARM_TAG {
    uint8_t sensor;
    uint8_t contactType;
    char location[128];
};
#pragma pack(pop)
static_assert(sizeof(__DISPLAY_INFO__TAG) == 184);
static_assert(offsetof(__DISPLAY_INFO__TAG, keyColour) == 8 && offsetof(__DISPLAY_INFO__TAG, word12) == 12 &&
              offsetof(__DISPLAY_INFO__TAG, byte16) == 16 &&
              offsetof(__DISPLAY_INFO__TAG, sourceWidth) == 20 &&
              offsetof(__DISPLAY_INFO__TAG, width) == 32 && offsetof(__DISPLAY_INFO__TAG, x) == 40 &&
              offsetof(__DISPLAY_INFO__TAG, lossText) == 56);
static_assert(sizeof(__OSD_INFO__TAG) == 21);
static_assert(sizeof(_OSD_SITELOCATION_TAG) == 128 && sizeof(_OSD_SENSORALARM_TAG) == 130);

class COverlayMotionView;

class COverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCameras = oku::display::kViewCameras;
    static constexpr int kTitleSize = 128;
    static constexpr int kSlots = 8;

    explicit COverlay(QWidget* parent = nullptr);
    ~COverlay() override;

    // Places the overlay at (x, y, width, height) of its parent, takes the signal-loss text, opens the
    // drawing surface (unless another program has the display) and shows it. Returns 1.
    int Open(const __DISPLAY_INFO__TAG& info);
    void Close();
    // The drawing surface. The machine has one display: while another program has its surface open,
    // DDrawOpen leaves the surface closed and returns 0. Closing hands the display to other programs.
    int DDrawOpen();
    void DDrawClose();
    bool IsDDrawOpen() const;
    void GetDDrawInfo(__DDRAW_INFO_TAG_* info) const;

    // The logo, until a recorder is connected (Set_ConnectStatus).
    void Show_Logo_Init();
    void Set_ConnectStatus(int connected, int redraw);
    bool LogoShown() const;
    // The line under the drawn logo (the program's kind).
    void SetLogoCaption(const QString& caption);
    // A notice shown on the logo below its caption (a recorder lost); empty for none.
    void SetLogoNotice(const QString& notice);
    QString LogoNotice() const { return m_LogoNotice; }

    // Marks each shown camera whose newest picture is older than `maxAgeMs` with "no picture since
    // hh:mm:ss" (the time of that picture) until its next picture. Called periodically by the owner.
    struct PictureAges {
        int fresh = 0;  // shown cameras with a picture younger than the limit
        int stale = 0;  // shown cameras marked
    };
    PictureAges MarkStalePictures(qint64 maxAgeMs);
    bool StaleShown(int camera) const;
    // The clock pictures' ages are measured on (tests step their own); the steady clock when empty.
    void SetClock(std::function<std::chrono::steady_clock::time_point()> now) { m_Now = std::move(now); }

    // Titles of the 16 cameras (texts of up to 128 bytes, code page 949) and the text options.
    void SetCamNInfo(const char titles[kCameras][kTitleSize], const __OSD_INFO__TAG& osd);
    // Which cameras are in use (non-zero); the other arguments are not used.
    void SetCamUse(const uint8_t use[kCameras], const void* = nullptr, const void* = nullptr);
    // The frame size the recorder sends; pictures of any size are scaled to their panes.
    void SetDefaultRes(int width, int height);
    QSize DefaultRes() const { return m_DefaultRes; }
    void ReDraw();

    // A packed 4:2:2 picture (2 x width bytes a row; YUY2 when `colourFlag` is 1, else UYVY) for camera
    // `pane` (0-15, its place in the view), scaled to its pane, with the title (the camera's own when
    // none is given) and the time text when the title option is on, `label` at the pane's top right, and
    // the size text when the size option is on. 1 when taken, 0 for a picture it cannot take. The logo
    // and the camera's fast-image notice go; a loss mark stays until it is taken away.
    int DrawImage(const uint8_t* image, int width, int height, int pane, int colourFlag, const char* title,
                  const char* text1, const char* label, const char* sizeText, const char* timeText);
    // The same for a picture already in RGB (RGB555 or RGB32): the live view's pictures are decoded
    // and converted off the GUI thread. The picture is shared, not copied.
    int DrawPicture(int pane, const QImage& picture, const QString& label = {});
    // The logo in place of every picture (the split is the one given).
    void Show_Logo(int split, int);
    // Every picture and the logo removed: the panes show black.
    void EraseAll();
    void SetDrawStartFlag(int flag);
    // 0: clicks in the overlay are not reported; 1: they are.
    void SetEventMode(int mode);
    int EventMode() const;
    // The colour format of the pictures that follow (1 YUY2, 0 UYVY).
    void Overlay_Change(int flag);
    // Switches between the overlay's own place and the whole of its parent window. The full view takes
    // the keyboard focus; a click in it or Escape ends it (fullViewChanged tells the owner).
    void OverlayWindow_Resize();
    bool FullView() const;
    // 1: a click only reports the camera of its pane and a double click the split it asks for (0 from a
    // split, else the split before the single view); the owner changes the view through its own
    // commands. 0 (the default): the overlay selects and splits by itself, then reports.
    void SetOwnerSelects(int ownerSelects);

    // Camera `camera` has lost its signal (show non-zero): its pane shows the signal-loss text in place
    // of its picture until the mark is taken away.
    void Draw_CamLoss(int camera, int show, const void* = nullptr);
    bool LossShown(int camera) const;
    // The fast-image notice in the camera's pane (blue, `text` in red), until its next picture.
    void DrawFastImage(int camera, const QString& text);
    bool FastImageShown(int camera) const;

    // Alarm data of a recorder slot (0-7): the alarm camera, the kind (0 sensor, 3 motion and sensor,
    // 4 position change, 5 light change; others show no heading) and the records. The panel and a red
    // frame are shown on the alarm camera's pane while that slot is the one shown (ServerChg).
    void SetAlarmData(int slot, int camera, int kind, _OSD_SITELOCATION_TAG site,
                      _OSD_SENSORALARM_TAG sensor);
    void ServerChg(int slot);
    // The shown slot's alarm goes away, its records cleared.
    void UnShow_Alarm();
    // The camera whose alarm is shown, -1 for none.
    int AlarmShown() const;
    // Everything the overlay keeps of a recorder slot is reset as the slot is dropped: its alarm data,
    // and when it is the slot shown, the pictures, marks and motion view; the logo comes back.
    void ResetSlot(int slot);
    // The overlay shows no point-of-sale text in this suite; nothing is kept to reset.
    void SetPosData_Init(int camera);

    // The motion view: one camera's pictures shown at `destination` (screen coordinates), scaled from
    // the `source` size, until the view is split again (Split), reset or closed.
    void bl_OverlayShow(const RECT* source, const RECT* destination);
    // A packed YUY2 picture in the motion view, framed in red when motion was detected.
    void Draw_ImageMotion(const uint8_t* image, uint16_t width, uint16_t height, uint8_t detected);
    // The signal-loss picture in the motion view.
    void Draw_LossMotion(uint16_t width, uint16_t height);
    QWidget* MotionView() const;
    // A window of the owner lying over the motion view's place in the key colour RGB(255,0,255): the view
    // is seen through it rather than standing as a window of its own. The window paints the view
    // (PaintMotionView) where it shows the key colour and repaints on motionViewChanged. Null: the view
    // is a window of its own again.
    void SetMotionKeyWindow(QWidget* window);
    // What the motion view shows (its picture, the loss picture or nothing yet), painted into `r`.
    void PaintMotionView(QPainter& p, const QRect& r) const;

    // The picture drawn in a pane of the page shown, null when none; a camera's picture, by camera.
    QImage PanePicture(int pane) const;
    QImage CameraPicture(int camera) const;

    void Split(int mode);
    void CamSel(int camera, int);
    // 1: one step of the sequence; 0: the sequence stops.
    void Auto(int run);
    // Non-zero for each camera with a pane in the split and page shown.
    void Get_CamStatus(uint8_t out[kCameras]) const;

    oku::display::SplitView View() const;
    // The pane's rectangle in this window.
    QRect PaneRect(int pane) const;

signals:
    void overlayMessage(uint32_t msg, qint64 wParam, qint64 lParam);
    // The full view began (true) or ended (false).
    void fullViewChanged(bool full);
    // The panes moved, or cameras changed panes (split, page, selection, size).
    void paneLayoutChanged();
    // The motion view shows another picture.
    void motionViewChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    struct CameraContent {
        QImage image;   // RGB555 or RGB32
        QString title;  // given with the picture; the camera's own title when empty
        QString time;
        QString size;
        QString label;
        bool loss = false;
        bool fastImage = false;
        qint64 drawnAt = 0;  // steady clock, ms
        QString drawnTime;   // hh:mm:ss of the newest picture
        bool stale = false;
    };
    struct AlarmData {
        bool shown = false;
        int camera = 0;
        int kind = 0;
        _OSD_SITELOCATION_TAG site{};
        _OSD_SENSORALARM_TAG sensor{};
    };

    int PaneAt(const QPoint& p) const;
    // True when the press ends the full view, or belongs to the double click of the one that did.
    bool EndsFullView(QMouseEvent* e);
    void PaintLogo(QPainter& p);
    void PaintPane(QPainter& p, int pane, int camera);
    void PaintAlarm(QPainter& p, const QRect& r, const AlarmData& a);
    void UpdateCamera(int camera);
    qint64 NowMs() const;
    void ClearPictures();
    QString CameraTitle(int camera, const CameraContent& c) const;

    oku::display::SplitView m_View;
    std::array<QString, kCameras> m_Titles;
    __OSD_INFO__TAG m_Osd{};
    QString m_LossText = QStringLiteral("Camera Signal Loss!");
    QString m_FastText;
    bool m_SurfaceOpen = false;
    bool m_Logo = true;
    int m_SplitBeforeSingle = 1;
    QImage m_LogoPicture;
    QString m_LogoCaption = QStringLiteral("NETWORK VIDEO CLIENT");
    QString m_LogoNotice;
    std::function<std::chrono::steady_clock::time_point()> m_Now;  // SetClock
    std::array<CameraContent, kCameras> m_Cameras;
    std::array<AlarmData, kSlots> m_Alarms;
    int m_AlarmSlot = 0;  // the slot whose alarm data is shown
    QSize m_DefaultRes{352, 240};
    int m_EventMode = 1;
    int m_ColourFlag = 1;
    int m_DrawStart = 0;
    bool m_FullView = false;
    bool m_SkipDoubleClick = false;  // the click that ended the full view may begin a double click
    ulong m_FullViewEndedAt = 0;
    bool m_OwnerSelects = false;
    QRect m_OwnPlace;
    QPointer<COverlayMotionView> m_MotionView;
    QPointer<QWidget> m_MotionKey;
};
