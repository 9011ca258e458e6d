/*
 * Builds and drives the frameless tool windows that float over the main window: a pan/tilt panel,
 * its speed popup and a colour adjust dialog. Geometry and button faces come from the skin by
 * number. Camera settings live in the camera's record, so handlers read and write it inside a
 * callback given to ToolHost::withCamera, and messages leave through ToolHost::send. The
 * constructors build the widgets; OnInitDialog then places the window and, for colour adjust,
 * loads the slider ranges and the camera's values. Pan/tilt presses go to PtzPanelModel, and the
 * buttons are redrawn from the record after a mode press or a camera change.
 */
#include "client/ToolWindows.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>

#include "client/core/ColorAdjust.h"
#include "client/core/RecorderRequests.h"
#include "common/CBitmapSlider.h"
#include "skins/Skin.h"

using namespace oku::client;

namespace {

// A layout entry is read as x, y, width, height.
QRect RectOf(const oku::skin::Skin* skin, int id) {
    const auto r = skin->layoutRect(id);
    return QRect(r[0], r[1], r[2], r[3]);
}

// Tool windows stand where the 1024 x 768 main window puts them.
void PlaceBy(QWidget* w, QWidget* main, const QRect& r) {
    // Tool windows are top-level, so move() takes screen coordinates and the main window's corner
    // has to be added. With that corner at (100, 50), a layout position of (800, 300) lands at
    // (900, 350). Without a main window the layout position counts from the screen's origin.
    const QPoint origin = main ? main->mapToGlobal(QPoint(0, 0)) : QPoint();
    w->move(origin + r.topLeft());
}

QString Number(int v) {
    return QString::number(v);
}

}  // namespace

// ---- hold button -------------------------------------------------------------------------------

void CHoldButton::mousePressEvent(QMouseEvent* e) {
    oku::SkinButton::mousePressEvent(e);
    // Other mouse buttons are not reported, so a right click starts no motion.
    if (e->button() == Qt::LeftButton) emit held(true);
}

void CHoldButton::mouseReleaseEvent(QMouseEvent* e) {
    oku::SkinButton::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton) emit held(false);
}

// ---- pan/tilt panel ----------------------------------------------------------------------------

namespace {
// One panel button: its control id, the layout entry for its place, and the skin bitmaps for the
// normal and selected faces. A normal of 0 means the button gets no bitmaps.
struct PtzButtonInfo {
    int id, rect, normal, selected;
    const char* name;
};
constexpr PtzButtonInfo kPtzButtons[] = {
    {kPtzLeftUp, 402, 3420, 3419, "Up left"},
    {kPtzUp, 403, 3438, 3439, "Up"},
    {kPtzRightUp, 404, 3435, 3434, "Up right"},
    {kPtzLeft, 405, 3418, 3417, "Left"},
    {kPtzRight, 406, 3433, 3432, "Right"},
    {kPtzLeftDown, 407, 3416, 3415, "Down left"},
    {kPtzDown, 408, 3427, 3437, "Down"},
    {kPtzRightDown, 409, 3431, 3430, "Down right"},
    {kPtzZoomIn, 410, 3081, 3080, "Zoom in"},
    {kPtzZoomOut, 411, 3083, 3082, "Zoom out"},
    {kPtzFocusIn, 412, 3056, 3055, "Focus in"},
    {kPtzFocusOut, 413, 3059, 3057, "Focus out"},
    {kPtzPreset, 414, 3429, 3428, "Preset"},
    {kPtzScan, 415, 3426, 3436, "Scan"},
    {kPtzAuto, 416, 3408, 3421, "Auto"},
    {kPtzAux, 417, 3410, 3409, "Aux"},
    {kPtzPower, 418, 0, 0, "Power"},
    {kPtzSpeed, 1191, 3199, 3198, "PTZ speed"},
};
}  // namespace

// The model's send callback goes through m_Host, so m_Host has to stay declared before m_Model in
// the class: members are built in declaration order. The loop below turns the button table into
// child widgets and records them by control id for later lookups.
CPtzPanelDlg::CPtzPanelDlg(const oku::skin::Skin* skin, QWidget* mainWindow, ToolHost host)
    : QDialog(mainWindow, Qt::Tool | Qt::FramelessWindowHint),
      m_pSkin(skin),
      m_pMain(mainWindow),
      m_Host(std::move(host)),
      m_Model([this](std::vector<uint8_t> m) {
          // Calling an empty std::function throws, so without a sender the message is dropped.
          if (m_Host.send) m_Host.send(m);
      }) {
    setObjectName(QString::number(kTemplate));
    setAccessibleName(QStringLiteral("Pan/tilt control"));
    // Showing the panel leaves the keyboard focus where it was.
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_Background = skin->bitmap(3091);
    // A skin without the background bitmap still gives a panel of usable size.
    setFixedSize(m_Background.isNull() ? QSize(192, 236) : m_Background.size());
    for (const auto& info : kPtzButtons) {
        // Motions last as long as the mouse button is down, so they need press and release; the
        // others act on a click. Power has to be named because the motion test alone does not
        // stand for it.
        const bool hold = PtzMotionOf(info.id) != kPtzNoMotion || info.id == kPtzPower;
        oku::SkinButton* b = hold ? new CHoldButton(this) : new oku::SkinButton(this);
        b->SetControlId(info.id);
        b->setAccessibleName(QString::fromLatin1(info.name));
        b->setGeometry(RectOf(skin, info.rect));
        if (info.normal) {
            const QPixmap normal = skin->bitmap(info.normal);
            b->SetBitmaps(normal, skin->bitmap(info.selected), {}, oku::FadedFace(normal));
        }
        m_Buttons[info.id] = b;
        const int id = info.id;
        // Held buttons give the model both edges, the speed button toggles its popup, and mode
        // buttons go through OnMode. The cast is valid because hold is the same flag that chose
        // CHoldButton above.
        if (hold)
            connect(static_cast<CHoldButton*>(b), &CHoldButton::held, this,
                    [this, id](bool pressed) { m_Model.Hold(id, pressed); });
        else if (id == kPtzSpeed)
            connect(b, &QAbstractButton::clicked, this, &CPtzPanelDlg::OnSpeedButton);
        else if (id != kPtzPreset)
            connect(b, &QAbstractButton::clicked, this, [this, id] { OnMode(id); });
    }
    // Hidden, but still in the map, so Button() finds it and RefreshButtons can go over the whole
    // map.
    m_Buttons[kPtzPower]->hide();
}

CPtzPanelDlg::~CPtzPanelDlg() {
    // The popup is a child of this dialog, and QWidget would delete it only after m_Model and
    // m_Buttons are gone. Deleting it here ends it while they still exist; a null pointer is
    // harmless to delete.
    delete m_pSpeed;
}

// The position is worked out once per call, from where the main window stands at that moment.
void CPtzPanelDlg::OnInitDialog() {
    PlaceBy(this, m_pMain, RectOf(m_pSkin, 401));
}

// Returns null for an id the button table does not hold.
oku::SkinButton* CPtzPanelDlg::Button(int id) const {
    auto it = m_Buttons.find(id);
    return it == m_Buttons.end() ? nullptr : it->second;
}

// Brings the enabled states and the three mode faces in line with the model and the record. The
// flags start false, so the modes show as not running if the callback does not run.
void CPtzPanelDlg::RefreshButtons() {
    for (auto& [id, b] : m_Buttons) b->setEnabled(m_Model.Enabled(id));
    bool running[3] = {};
    m_Host.withCamera(m_Model.Camera(), [&](oku::RecordRef r) {
        running[0] = r.u8(ptz_byte::kScanRunning) != 0;
        running[1] = r.u8(ptz_byte::kAuxRunning) != 0;
        running[2] = r.u8(ptz_byte::kAutoRunning) != 0;
    });
    // The order must match running[] above: scan, aux, auto. A nonzero kAutoRunning sets
    // running[2], which picks the face for modes[2], kPtzAuto.
    const int modes[3] = {kPtzScan, kPtzAux, kPtzAuto};
    for (int i = 0; i < 3; ++i) {
        const QPixmap face = m_pSkin->bitmap(PtzPanelModel::ModeFace(modes[i], running[i]));
        // Both faces are the same picture, so it tells whether the mode runs, not whether the
        // button is pressed.
        m_Buttons[modes[i]]->SetBitmaps(face, face, {}, oku::FadedFace(face));
        m_Buttons[modes[i]]->update();
    }
}

void CPtzPanelDlg::SetCamera(int camera) {
    m_Host.withCamera(camera, [&](oku::RecordRef r) { m_Model.SetCamera(uint8_t(camera), r); });
    // The popup was filled with the former camera's speed, so it is closed instead of being left
    // with a stale value.
    if (m_pSpeed) CloseSpeedPopup();
    RefreshButtons();
}

void CPtzPanelDlg::CloseSubDialogs() {
    if (m_pSpeed) CloseSpeedPopup();
    // This clears the record of the camera the model holds now, so a caller that wants the old
    // camera cleared must come here before SetCamera.
    m_Host.withCamera(m_Model.Camera(), [](oku::RecordRef r) { r.setU8(ptz_byte::kPresetWindow, 0); });
}

// The refresh waits until withCamera has returned, because RefreshButtons calls withCamera itself
// and would otherwise nest one call in the other.
void CPtzPanelDlg::OnMode(int id) {
    m_Host.withCamera(m_Model.Camera(), [&](oku::RecordRef r) { m_Model.PressMode(id, r); });
    RefreshButtons();
}

// Toggles the popup. The record's values are copied out first, so no widget is built or deleted
// inside the callback. If the callback does not run, or kInUse is zero, head stays false and
// nothing opens.
void CPtzPanelDlg::OnSpeedButton() {
    bool head = false;
    int speed = 1;
    m_Host.withCamera(m_Model.Camera(), [&](oku::RecordRef r) {
        head = r.u8(ptz_byte::kInUse) != 0;
        speed = r.u8(ptz_byte::kSpeed);
    });
    if (!head) return;
    if (m_pSpeed) {
        delete m_pSpeed;
    } else {
        m_pSpeed = new CPtzSpeedDlg(m_pSkin, this, speed);
        // Layout entry 1184 is relative to the main window, not to the panel that owns the popup.
        PlaceBy(m_pSpeed, m_pMain, RectOf(m_pSkin, 1184));
        m_pSpeed->show();
    }
    // The QPointer turns null when the popup is deleted, so one test serves both branches.
    UpdateSpeedButton(m_pSpeed != nullptr);
}

void CPtzPanelDlg::CloseSpeedPopup() {
    delete m_pSpeed;
    UpdateSpeedButton(false);
}

// The normal face is the lit one while the popup is open. On closing, the model is also handed a
// read-only view of the record; SpeedMoved has passed it a writable one for the slider steps
// before.
void CPtzPanelDlg::UpdateSpeedButton(bool open) {
    oku::SkinButton* b = m_Buttons[kPtzSpeed];
    const QPixmap lit = m_pSkin->bitmap(3198);
    b->SetBitmaps(open ? lit : m_pSkin->bitmap(3199), lit);
    if (!open)
        m_Host.withCamera(m_Model.Camera(),
                          [&](oku::RecordRef r) { m_Model.SpeedClosed(oku::ConstRecordRef(r.bytes())); });
    b->update();
}

void CPtzPanelDlg::SpeedMoved(int speed) {
    m_Host.withCamera(m_Model.Camera(), [&](oku::RecordRef r) { m_Model.SpeedMoved(r, speed); });
}

void CPtzPanelDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, m_Background);
}

// Entry 1184 gives the popup its size here, while the panel uses the same entry for its position.
// The other entries are places inside the popup.
CPtzSpeedDlg::CPtzSpeedDlg(const oku::skin::Skin* skin, CPtzPanelDlg* panel, int speed)
    : QDialog(panel, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QString::number(kTemplate));
    setAccessibleName(QStringLiteral("Pan/tilt speed"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    setFixedSize(RectOf(skin, 1184).size());
    auto label = [this, skin](const QString& text, int rect) {
        auto* l = new QLabel(text, this);
        l->setGeometry(RectOf(skin, rect));
        l->setAccessibleName(text);
        return l;
    };
    label(QStringLiteral("Pan/Tilt Speed"), 1185);
    label(QStringLiteral("Low"), 1187);
    label(QStringLiteral("High"), 1188)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pValue = label(Number(speed), 1189);
    // Replaces the name label() took from the text, which would keep the first number after the
    // slider moves.
    m_pValue->setAccessibleName(QStringLiteral("Speed value"));
    m_pSlider = new QSlider(Qt::Horizontal, this);
    m_pSlider->setObjectName(QStringLiteral("1354"));
    m_pSlider->setAccessibleName(QStringLiteral("Speed"));
    m_pSlider->setGeometry(RectOf(skin, 1186));
    m_pSlider->setRange(1, 5);
    m_pSlider->setTickInterval(1);
    m_pSlider->setTickPosition(QSlider::TicksBelow);
    m_pSlider->setPageStep(1);
    m_pSlider->setSingleStep(1);
    // Set before the signal is connected, so opening the popup does not count as a speed change.
    // QSlider limits the value to 1 to 5: a stored 0 puts the slider at 1 while the label reads 0.
    m_pSlider->setValue(speed);
    connect(m_pSlider, &QSlider::valueChanged, this, [this, panel](int v) {
        m_pValue->setText(Number(v));
        panel->SpeedMoved(v);
    });
    m_pClose = new oku::SkinButton(this);
    m_pClose->SetControlId(2006);
    m_pClose->setAccessibleName(QStringLiteral("Close"));
    m_pClose->setGeometry(RectOf(skin, 1190));
    m_pClose->SetBitmaps(skin->bitmap(3201), skin->bitmap(3202));
    // The click goes to the panel, which has to redraw its speed button as well as remove the
    // popup.
    connect(m_pClose, &QAbstractButton::clicked, panel, &CPtzPanelDlg::CloseSpeedPopup);
}

// ---- colour adjust -----------------------------------------------------------------------------

namespace {
// A slider's control id and layout entry, then the same pair for the label that shows its value.
struct ColourRow {
    int id, rect, textId, textRect;
    const char* name;
};
// The row order has to follow ColourValue, because the row index is cast to it and m_Sliders is
// indexed with kSharpness and kHue.
constexpr ColourRow kColourRows[kColourValues] = {{3035, 502, 3041, 508, "Brightness"},
                                                  {3036, 503, 3042, 509, "Contrast"},
                                                  {3037, 504, 3043, 510, "Sharpness"},
                                                  {3038, 505, 3044, 511, "Hue"},
                                                  {3039, 506, 3045, 512, "Saturation"}};
}  // namespace

// Builds the sliders, labels and buttons without ranges or values. OnInitDialog supplies those, so
// it has to run before the dialog is of use.
CColorAdjustDlg::CColorAdjustDlg(const oku::skin::Skin* skin, QWidget* mainWindow, ToolHost host)
    : QDialog(mainWindow, Qt::Tool | Qt::FramelessWindowHint),
      m_pSkin(skin),
      m_pMain(mainWindow),
      m_Host(std::move(host)) {
    setObjectName(QString::number(kTemplate));
    setAccessibleName(QStringLiteral("Colour adjust"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_Background = skin->bitmap(3090);
    setFixedSize(m_Background.isNull() ? QSize(192, 236) : m_Background.size());
    for (size_t i = 0; i < kColourValues; ++i) {
        const ColourRow& row = kColourRows[i];
        const QRect r = RectOf(skin, row.rect);
        auto* s = new CBitmapSlider(skin);
        s->Create(0, 0, r.x(), r.y(), r.width(), r.height(), this, unsigned(row.id));
        s->SetBitmaps(3132, 3133);
        s->setAccessibleName(QString::fromLatin1(row.name));
        // The handler is not told which slider moved; it finds out by comparing them with the
        // record.
        connect(s, &CBitmapSlider::scrolled, this, [this] { OnHScroll(); });
        m_Sliders[i] = s;
        auto* t = new QLabel(this);
        t->setObjectName(QString::number(row.textId));
        t->setAccessibleName(QStringLiteral("%1 value").arg(QString::fromLatin1(row.name)));
        t->setGeometry(RectOf(skin, row.textRect));
        t->setAlignment(Qt::AlignCenter);
        m_Texts[i] = t;
    }
    auto button = [this, skin](int id, int rect, int normal, int selected, const char* name) {
        auto* b = new oku::SkinButton(this);
        b->SetControlId(id);
        b->setAccessibleName(QString::fromLatin1(name));
        b->setGeometry(RectOf(skin, rect));
        b->SetBitmaps(skin->bitmap(normal), skin->bitmap(selected));
        return b;
    };
    m_pDefault = button(IDC_DEFAULT, 514, 3031, 3030, "Default");
    m_pApply = button(IDC_APPLY, 515, 3016, 3015, "Apply");
    connect(m_pDefault, &QAbstractButton::clicked, this, &CColorAdjustDlg::OnDefault);
    connect(m_pApply, &QAbstractButton::clicked, this, &CColorAdjustDlg::OnApply);
}

void CColorAdjustDlg::OnInitDialog() {
    PlaceBy(this, m_pMain, RectOf(m_pSkin, 501));
    // Ranges come before values, so the positions are set against the current model's limits.
    SetSliderRanges();
    ShowCameraColour(m_Host.selectedCamera());
}

// The ranges depend on the model and on PAL, so this has to run again when either changes.
void CColorAdjustDlg::SetSliderRanges() {
    const auto [model, pal] = m_Host.model();
    const ColourRanges r = ColourRangesFor(model, pal);
    for (size_t i = 0; i < kColourValues; ++i) m_Sliders[i]->SetRange(r.min[i], r.max[i]);
    // Sharpness keeps its state for models that leave it alone.
    if (r.sharpnessEnabled) m_bSharpnessEnabled = *r.sharpnessEnabled;
    // The flag starts false, so sharpness stays disabled until some model's ranges switch it on.
    m_Sliders[kSharpness]->setEnabled(m_bSharpnessEnabled);
    m_Sliders[kHue]->setEnabled(r.hueEnabled);
}

void CColorAdjustDlg::ShowCameraColour(int camera) {
    m_Host.withCamera(camera, [&](oku::RecordRef r) {
        const oku::ConstRecordRef c(r.bytes());
        for (size_t i = 0; i < kColourValues; ++i) {
            const int v = ColourValueOf(c, ColourValue(i));
            m_Sliders[i]->SetPos(v);
            m_Texts[i]->setText(Number(v));  // the stored value, even outside the range
        }
    });
}

// Writes just the values that differ from the record. If brightness is stored as 40 and its slider
// stands at 45, 45 is stored and shown, and the unchanged values are skipped. Nothing is sent
// until OnApply.
void CColorAdjustDlg::OnHScroll() {
    m_Host.withCamera(m_Host.selectedCamera(), [&](oku::RecordRef r) {
        for (size_t i = 0; i < kColourValues; ++i) {
            const int pos = m_Sliders[i]->GetPos();
            if (pos == ColourValueOf(oku::ConstRecordRef(r.bytes()), ColourValue(i))) continue;
            SetColourValue(r, ColourValue(i), pos);
            m_Texts[i]->setText(Number(pos));
        }
    });
}

// Defaults depend on the model and go into the record alone; sending them takes an Apply. The
// record is then read back, so sliders and labels show what was stored.
void CColorAdjustDlg::OnDefault() {
    const uint32_t model = m_Host.model().first;
    const int camera = m_Host.selectedCamera();
    m_Host.withCamera(camera, [&](oku::RecordRef r) { ApplyColourDefaults(model, r); });
    ShowCameraColour(camera);
}

// The request is built from the record inside the callback and sent after it, so sending does not
// happen under the dispatch section. It stays empty if the callback does not run, and then nothing
// goes out.
void CColorAdjustDlg::OnApply() {
    const int camera = m_Host.selectedCamera();
    std::vector<uint8_t> request;
    m_Host.withCamera(camera, [&](oku::RecordRef r) {
        request = ColorAdjustRequest(uint8_t(camera), oku::ConstRecordRef(r.bytes()));
    });
    if (!request.empty()) m_Host.send(request);
}

void CColorAdjustDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, m_Background);
}
