/*
 * Turns a camera's YUV frame into a bottom-up RGB555 image, paints it into a pane and lays texts,
 * alarm panel and drag rectangle on top. Setters store switches, colours and rectangles for later
 * drawing calls, and nothing is painted until Create has succeeded. Texts are kept per camera, so
 * a pane can be repainted without passing them again, while a single kept frame serves all panes.
 * There is no locking here, so calls must come one at a time.
 */
#include "libs/display/DibDisplay.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "libs/display/YuvConvert.h"
#include "platform/Cp949.h"
#include "platform/Log.h"

using oku::display::DrawSink;

namespace {

// COLORREF holds red in its low byte (0x00BBGGRR): 0x0000FF is red, while the loss fill 0xFF0000
// is blue.
constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kLossFill = 0xFF0000;
constexpr COLORREF kNoLossFill = 0xFF00FF;

// Copies a caller's text into a fixed slot when given; reads at most the slot's size, cuts on a
// character boundary and keeps it terminated.
void keepText(char* slot, size_t size, const char* text) {
    // A null text leaves the slot alone, so a pane goes on showing the text it was last given.
    if (!text) return;
    const std::string_view s(text, ::strnlen(text, size));
    oku::copyToField(slot, size, s.substr(0, oku::cp949PrefixLength(s, size - 1)));
}

template <size_t N>
std::string_view field(const char (&f)[N]) {
    return oku::fieldText(f, N);
}

// A text with a one-pixel black outline: the four diagonal neighbours first, then the text itself.
void outlined(DrawSink& dc, int x, int y, std::string_view text, COLORREF colour) {
    if (text.empty()) return;
    dc.drawText(x - 1, y + 1, text, kBlack);
    dc.drawText(x - 1, y - 1, text, kBlack);
    dc.drawText(x + 1, y - 1, text, kBlack);
    dc.drawText(x + 1, y + 1, text, kBlack);
    dc.drawText(x, y, text, colour);
}

// The window's device context for one call.
class WindowDc {
public:
    // Pairs beginDraw with endDraw on every way out of a method. The window must not be null; the
    // methods using this class test m_Open first, which Create sets only when there is a window.
    explicit WindowDc(oku::display::DisplayWindow* w) : w_(w), dc_(w->beginDraw()) {}
    ~WindowDc() { w_->endDraw(); }
    // A copy would call endDraw a second time for the same beginDraw.
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    DrawSink& operator*() { return dc_; }

private:
    oku::display::DisplayWindow* w_;
    DrawSink& dc_;
};

}  // namespace

CDisplay::~CDisplay() = default;

CDibDisplay::CDibDisplay(oku::display::DisplayWindow* window, int value1, int value2, COLORREF brush,
                         uint8_t kind, uint8_t mode)
    : m_pWnd(window), m_Value1(value1), m_Value2(value2), m_Brush(brush), m_Kind(kind), m_Mode(mode) {
    // With BI_RGB, 16 bits a pixel mean 5-5-5, matching the converter's output. Width and height
    // are filled in by Draw for each frame.
    m_Format.biSize = sizeof(BITMAPINFOHEADER);
    m_Format.biPlanes = 1;
    m_Format.biBitCount = 16;
    m_Format.biCompression = BI_RGB;
}

CDibDisplay::~CDibDisplay() = default;

int CDibDisplay::Create() {
    if (!m_pWnd) return 0;
    m_Open = true;
    return 1;
}

// Only stops the painting: stored texts, alarms and the kept frame remain, and the setters still
// work.
void CDibDisplay::Close() {
    m_Open = false;
}

int CDibDisplay::Draw(const uint8_t* image, int left, int top, int right, int bottom, BYTE camera, int keep,
                      int width, int height, int, int yuy2, const char* title, const char* status,
                      const char* size, const char* time) {
    if (!m_Open || !image || camera >= kPanes) return 0;
    // The width must be even because two neighbouring pixels share their colour samples in these
    // YUV layouts. The sign tests come before the casts, and the product is taken in 64 bits so
    // that a huge size cannot wrap round to a small one. 720 × 864 × 2 is exactly 1244160 and
    // still passes.
    if (width <= 0 || height <= 0 || width % 2 != 0 ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 2 > kImageBytes) {
        OKU_LOG_DEBUG("display", "image of %dx%d not drawn", width, height);
        return 0;
    }

    m_Format.biWidth = width;
    m_Format.biHeight = height;
    const auto layout = yuy2 ? oku::display::YuvLayout::Yuy2 : oku::display::YuvLayout::Uyvy;
    // A pitch of 2 × width leaves no gap between rows, which the row copy below relies on.
    oku::display::convertToRgb555(layout, image, reinterpret_cast<uint8_t*>(m_Convert), 2 * width, width,
                                  height);
    // Bottom-up, as a DIB is drawn.
    for (int i = 0; i < height; ++i)
        std::memcpy(m_Image + static_cast<size_t>(height - 1 - i) * width,
                    m_Convert + static_cast<size_t>(i) * width, 2 * static_cast<size_t>(width));
    // Outside zoom the source follows each frame's size; in zoom the part chosen by SetZoom stays
    // in force from frame to frame.
    if (!m_Zoom) m_Source = {0, 0, width, height};
    // Here 0 means store: any other value leaves the older kept frame in place for DrawLastImage.
    if (keep == 0) {
        std::memcpy(m_Last, m_Image, static_cast<size_t>(width) * height * 2);
        m_LastWidth = width;
        m_LastHeight = height;
    }

    // Opened once the pixels are ready and held to the end, so that image, texts, panel and drag
    // line are shown together.
    WindowDc dc(m_pWnd);
    (*dc).drawImage(m_Image, width, height, m_Source, RECT{left, top, right, bottom});

    // Stored before drawing, because DrawTexts reads the pane, and so does a later EraseBkgnd,
    // which is given no texts.
    Pane& pane = m_Panes[camera];
    keepText(pane.title, sizeof pane.title, title);
    keepText(pane.status, sizeof pane.status, status);
    keepText(pane.size, sizeof pane.size, size);
    keepText(pane.time, sizeof pane.time, time);
    DrawTexts(*dc, left, top, right, bottom, pane);

    // The panel appears only when the pending and the displayed slot agree and that alarm belongs
    // to this camera. For example, ServerChange(3, 0) with nothing pending selects slot 3;
    // SetAlarm(3, ...) then makes 3 pending, and the next frame of the alarm's camera carries the
    // panel.
    const int p = m_PendingAlarm;
    if (m_Kind == 1 && p >= 0 && p < kAlarms && m_Alarms[p].camera == camera && p == m_DisplayedAlarm &&
        !m_Split[0] && !m_Split[2] && m_Alarms[p].shown == 1)
        DrawAlarmPanel(*dc, left, top);

    if (m_Drag) {
        // Works on a copy; moving m_DragRect itself would shift the outline by a pixel with every
        // frame.
        RECT r = m_DragRect;
        r.left += 1;
        r.top += 1;
        (*dc).frameRect(r, kRed, 2);
    }
    return 1;
}

void CDibDisplay::DrawTexts(DrawSink& dc, int left, int top, int right, int bottom, const Pane& pane) {
    if (m_Title.on) outlined(dc, left + 5, bottom - 20, field(pane.title), m_Title.colour);
    if (m_Status.on) {
        const auto s = field(pane.status);
        // Nothing is measured: the length in bytes picks the start. With right at 300, a text of
        // three bytes or more starts at 240, a shorter one at 280.
        outlined(dc, s.size() >= 3 ? right - 60 : right - 20, top + 5, s, m_Status.colour);
    }
    if (m_Size.on) {
        const auto s = field(pane.size);
        outlined(dc, s.size() >= 3 ? right - 70 : right - 20, bottom - 20, s, m_Size.colour);
    }
    if (m_Time.on) {
        // A fixed 60 pixels left of the middle stands in for real centring: a pane from 0 to 352
        // gives x = 116.
        const int x = (left + right) / 2 - 60;
        outlined(dc, x, bottom - 40, field(pane.time), m_Time.colour);
        if (m_Kind != 2 && m_Full) outlined(dc, x, bottom - 40, field(pane.time), m_Time.colour);
    }
}

void CDibDisplay::DrawAlarmPanel(DrawSink& dc, int x, int y) {
    const int d = m_DisplayedAlarm;
    // The slot is -1 until ServerChange picks one, so it is checked before it is used as an index.
    if (d < 0 || d >= kAlarms) return;
    const AlarmEntry& a = m_Alarms[d];
    outlined(dc, x + 10, y + 30, field(a.site.line1), kWhite);
    outlined(dc, x + 10, y + 50, field(a.site.line2), kWhite);
    outlined(dc, x + 10, y + 70, field(a.site.line3), kWhite);
    outlined(dc, x + 10, y + 90, field(a.site.line4), kWhite);
    const char* heading = nullptr;
    switch (m_AlarmKind) {
        case 0:
            heading = "Sensor Alarm";
            break;
        case 3:
            heading = "Motion & Sensor Alarm";
            break;
        case 4:
            heading = "Position Change Alarm";
            break;
        case 5:
            heading = "Light Change Alarm";
            break;
        default:
            // For other kinds the panel ends after the four site lines.
            return;
    }
    outlined(dc, x + 10, y + 110, heading, kWhite);
    // Only the two headings that name a sensor are followed by sensor details.
    if (m_AlarmKind != 0 && m_AlarmKind != 3) return;
    char line[160];
    // Stored from 0, shown from 1; the sum is an int, so 255 is shown as 256.
    std::snprintf(line, sizeof line, "SensorNum : %d", a.sensor.number + 1);
    outlined(dc, x + 10, y + 130, line, kWhite);
    outlined(dc, x + 10, y + 150, a.sensor.type ? "SensorType : N/O" : "SensorType : N/C", kWhite);
    const auto location = field(a.sensor.location);
    // The precision bounds the copy, as a string_view need not be terminated. The label's 17
    // characters, a full 128-byte location and the terminator need 146 of the 160 bytes.
    std::snprintf(line, sizeof line, "SensorLocation : %.*s", static_cast<int>(location.size()),
                  location.data());
    outlined(dc, x + 10, y + 170, line, kWhite);
}

void CDibDisplay::DrawLastImage(DrawSink& dc, int left, int top, int right, int bottom) {
    // The width stays 0 until Draw has kept a frame, and until then m_Last has no defined content.
    if (m_LastWidth <= 0) return;
    // The kept frame may be older than the last one drawn: outside zoom show it whole, at its own size.
    const oku::display::SourceRect whole{0, 0, m_LastWidth, m_LastHeight};
    dc.drawImage(m_Last, m_LastWidth, m_LastHeight, m_Zoom ? m_Source : whole,
                 RECT{left, top, right, bottom});
}

// Covers the window only; the pane texts and the kept frame survive for a later EraseBkgnd.
void CDibDisplay::Clear(COLORREF colour) {
    if (!m_Open) return;
    const RECT all = m_pWnd->clientRect();
    WindowDc dc(m_pWnd);
    (*dc).fillRect(all, colour);
}

void CDibDisplay::ClearPart(int left, int top, int right, int bottom, int, int, int, int, int,
                            COLORREF colour) {
    if (!m_Open) return;
    WindowDc dc(m_pWnd);
    (*dc).fillRect(RECT{left, top, right, bottom}, colour);
}

void CDibDisplay::EraseBkgnd(DrawSink* given, int left, int top, int right, int bottom, BYTE camera, int, int,
                             int, int) {
    if (!m_Open || camera >= kPanes) return;
    auto repaint = [&](DrawSink& dc) {
        // Just kind 2 gets its picture back here; for other kinds the texts alone are redrawn
        // until the next Draw.
        if (m_Kind == 2) DrawLastImage(dc, left, top, right, bottom);
        DrawTexts(dc, left, top, right, bottom, m_Panes[camera]);
    };
    // A caller's sink is used as it stands, and beginning and ending it remain the caller's job.
    if (given) {
        repaint(*given);
    } else {
        WindowDc dc(m_pWnd);
        repaint(*dc);
    }
}

void CDibDisplay::SetFull(int flag, int, int, int, int, int) {
    m_Full = flag != 0;
}

void CDibDisplay::SetSplit(int first, int second, int third, int, int, int, int, int) {
    m_Split[0] = first != 0;
    m_Split[1] = second != 0;
    m_Split[2] = third != 0;
}

void CDibDisplay::SetZoom(int flag, int left, int top, int right, int bottom, int, int, int, int, int) {
    m_Zoom = flag != 0;
    m_ZoomRect = RECT{left, top, right, bottom};
    // Turns edges into origin and size: (100, 50, 300, 200) becomes x 100, y 50, width 200, height
    // 150. Switching zoom off needs no reset, since the next Draw sets the whole frame again.
    if (m_Zoom) m_Source = {left, top, right - left, bottom - top};
}

void CDibDisplay::SetDragLine(int flag, int left, int top, int right, int bottom) {
    m_Drag = flag != 0;
    m_DragRect = RECT{left, top, right, bottom};
}

// Governs the pane's title. Any non-zero flag counts as on, here and in the three setters below.
void CDibDisplay::SetCam(int flag, COLORREF colour) {
    m_Title = {static_cast<uint8_t>(flag != 0), colour};
}
void CDibDisplay::SetStatus(int flag, COLORREF colour) {
    m_Status = {static_cast<uint8_t>(flag != 0), colour};
}
void CDibDisplay::SetSize(int flag, COLORREF colour) {
    m_Size = {static_cast<uint8_t>(flag != 0), colour};
}
void CDibDisplay::SetTime(int flag, COLORREF colour) {
    m_Time = {static_cast<uint8_t>(flag != 0), colour};
}

void CDibDisplay::SetSignalLossText(const char* text, COLORREF colour) {
    keepText(m_LossText, sizeof m_LossText, text);
    m_LossColour = colour;
}

void CDibDisplay::SetSignalLoss(int left, int top, int right, int bottom, BYTE camera, int, int, int, int,
                                BYTE lost, const char* title, const char* time) {
    if (!m_Open || camera >= kPanes) return;
    {
        // The inner block ends this context before EraseBkgnd opens its own, so beginDraw is not
        // nested.
        WindowDc dc(m_pWnd);
        (*dc).fillRect(RECT{left, top, right, bottom}, lost ? kLossFill : kNoLossFill);
        if (lost) {
            Pane& pane = m_Panes[camera];
            // Offsets from the pane's centre: a 640 × 480 pane at (0, 0) puts the text at (255,
            // 235).
            outlined(*dc, (right - left) / 2 + left - 65, (bottom - top) / 2 + top - 5, field(m_LossText),
                     m_LossColour);
            if (m_Title.on) {
                keepText(pane.title, sizeof pane.title, title);
                outlined(*dc, left + 5, bottom - 20, field(pane.title), m_Title.colour);
            }
            if (m_Kind != 2 && m_Full) {
                keepText(pane.time, sizeof pane.time, time);
                outlined(*dc, (left + right) / 2 - 60, bottom - 40, field(pane.time), m_Time.colour);
            }
            return;
        }
    }
    // With the signal present, the pane's texts, and for kind 2 the kept frame, go back over the
    // fill.
    EraseBkgnd(nullptr, left, top, right, bottom, camera, 0, 0, 0, 0);
}

void CDibDisplay::SetAlarm(int index, int camera, int, const tagDisplaySite& site,
                           const tagDisplaySensor& sensor) {
    if (index < 0 || index >= kAlarms) return;
    AlarmEntry& a = m_Alarms[index];
    a.camera = static_cast<uint16_t>(camera);
    a.site = site;
    a.sensor = sensor;
    // Marks the slot as visible again, even after UnShowAlarmText. The displayed slot is not
    // changed here; that is left to ServerChange.
    a.shown = 1;
    m_PendingAlarm = static_cast<int16_t>(index);
}

// Does one of two things: with no alarm pending it selects the displayed slot, otherwise it just
// cancels the pending one and ignores the index. Selecting a new slot while an alarm is pending
// therefore takes two calls.
void CDibDisplay::ServerChange(int index, int) {
    if (m_PendingAlarm == -1)
        m_DisplayedAlarm = static_cast<uint8_t>(index);
    else
        m_PendingAlarm = -1;
}

// Hides the panel by clearing the slot's shown mark, which Draw tests. Both slot numbers stay, so
// a new SetAlarm for the same slot brings the panel back.
int CDibDisplay::UnShowAlarmText() {
    const int d = m_DisplayedAlarm;
    if (d >= 0 && d < kAlarms) {
        AlarmEntry& a = m_Alarms[d];
        a.shown = 0;
        std::memset(&a.site, 0, sizeof a.site);
        std::memset(&a.sensor, 0, sizeof a.sensor);
    }
    return 0;
}

void CDibDisplay::SetFastImageText(const char* text, int value) {
    keepText(m_FastText, sizeof m_FastText, text);
    m_FastValue = value;
}

void CDibDisplay::SetFastImage(int left, int top, int right, int bottom, int, int, int, int, int, int, int) {
    if (!m_Open) return;
    WindowDc dc(m_pWnd);
    (*dc).fillRect(RECT{left, top, right, bottom}, kBlack);
    const int x = (right - left) / 2 + left - 40;
    const int y = (bottom - top) / 2 + top - 5;
    const auto text = field(m_FastText);
    // Without a text the pane is simply left black.
    if (text.empty()) return;
    (*dc).drawText(x - 1, y + 1, text, kBlack);
    (*dc).drawText(x + 1, y - 1, text, kBlack);
    (*dc).drawText(x + 1, y + 1, text, kBlack);
    (*dc).drawText(x, y, text, kRed);
}
