// The live-view overlay: a window split into camera panes with the cameras' titles, the selected
// camera marked, and a logo while no recorder is connected. A click in it is reported to the owner as
// a window message (overlayMessage): a pane click selects its camera (WM_OVERLAY_CAMERA), a double
// click toggles between one pane and the split (WM_OVERLAY_SPLIT), and a click while the drawing
// surface is closed asks for the display back (WM_OVERLAY_SWITCH).
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <mutex>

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
// On-screen text options; the first value shows the camera titles.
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
#pragma pack(pop)
static_assert(sizeof(__DISPLAY_INFO__TAG) == 184);
static_assert(offsetof(__DISPLAY_INFO__TAG, keyColour) == 8 && offsetof(__DISPLAY_INFO__TAG, word12) == 12 &&
              offsetof(__DISPLAY_INFO__TAG, byte16) == 16 &&
              offsetof(__DISPLAY_INFO__TAG, sourceWidth) == 20 &&
              offsetof(__DISPLAY_INFO__TAG, width) == 32 && offsetof(__DISPLAY_INFO__TAG, x) == 40 &&
              offsetof(__DISPLAY_INFO__TAG, lossText) == 56);
static_assert(sizeof(__OSD_INFO__TAG) == 21);

class COverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCameras = oku::display::kViewCameras;
    static constexpr int kTitleSize = 128;

    explicit COverlay(QWidget* parent = nullptr);
    ~COverlay() override;

    // Places the overlay at (x, y, width, height) of its parent, opens the drawing surface and shows
    // it. Returns 1.
    int Open(const __DISPLAY_INFO__TAG& info);
    void Close();
    // The drawing surface: closed while another program has the display.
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

    // Titles of the 16 cameras (texts of up to 128 bytes, code page 949) and the text options.
    void SetCamNInfo(const char titles[kCameras][kTitleSize], const __OSD_INFO__TAG& osd);
    // Which cameras are in use (non-zero); the other arguments are not used.
    void SetCamUse(const uint8_t use[kCameras], const void* = nullptr, const void* = nullptr);
    void ReDraw();

    // Playback pictures. DrawImage shows a packed 4:2:2 picture (2 x width bytes a row; YUY2 when
    // `colourFlag` is 1, else UYVY) in a pane of the split shown, scaled to it, with the camera title
    // and the time text when the on-screen time-and-camera option is on, and the size text when the
    // image-size option is on. 1 when drawn, 0 for a picture it cannot take. The logo goes away.
    int DrawImage(const uint8_t* image, int width, int height, int pane, int colourFlag, const char* title,
                  const char* text1, const char* text2, const char* sizeText, const char* timeText);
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
    // Switches between the overlay's own place and the whole of its parent window.
    void OverlayWindow_Resize();
    bool FullView() const;
    // The picture drawn in a pane, null when none.
    QImage PanePicture(int pane) const;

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

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    int PaneAt(const QPoint& p) const;
    void PaintLogo(QPainter& p);

    struct PaneContent {
        QImage image;  // RGB555
        QString title;
        QString time;
        QString size;
    };

    mutable std::mutex mutex_;  // the view state; drawing calls may come from other threads later
    oku::display::SplitView view_;
    char titles_[kCameras][kTitleSize] = {};
    __OSD_INFO__TAG osd_{};
    bool surfaceOpen_ = false;
    bool logo_ = true;
    int splitBeforeSingle_ = 1;
    QImage logoPicture_;
    QString logoCaption_ = QStringLiteral("NETWORK VIDEO CLIENT");
    PaneContent pictures_[kCameras];
    int eventMode_ = 1;
    int colourFlag_ = 1;
    int drawStart_ = 0;
    bool fullView_ = false;
    QRect ownPlace_;
};
