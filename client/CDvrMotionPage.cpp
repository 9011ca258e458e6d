/*
 * Runs the set-up of motion areas, sensitivity and rate for one camera at a time, over that
 * camera's live picture. Choosing a camera makes it current in m_Core, shows its values, unlocks
 * the edit controls and asks the main window for its pictures, which come back through
 * DrawMotionImage. Edits go to m_Core first; the labels and the main window then get the value
 * read back from it. m_bTesting marks a running test and m_bRedrawAreas asks for the areas to be
 * drawn once more over the next picture. OnInitDialog sets up the core and the slider ranges, and
 * OnDestroy stops the test and unhooks the overlay.
 */
#include "client/CDvrMotionPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include "client/CClientMainDlg.h"
#include "client/CMotionAreaCtrl.h"
#include "common/core/RecorderConfigLayout.h"
#include "skins/Skin.h"
#include "skins/client/ClientLayout.h"

using namespace oku::client::setup;
using oku::client::motion::AreaRect;
using oku::client::motion::MotionAreaSet;

namespace {

constexpr int kIdcCameraGroup = 3151, kIdcTitle = 3587, kIdcSetGroup = 3227, kIdcPreviewFrame = 3001;
constexpr int kIdcSensitivityLabel = 3199, kIdcRateLabel = 3200, kIdcSensitivityLow = 3205,
              kIdcSensitivityHigh = 3206, kIdcRateLow = 3207, kIdcRateHigh = 3208;
constexpr int kIdcAddGroup = 3625, kIdcDeleteGroup = 3626;
constexpr int kTitleBitmap = 3043;
constexpr int kAddText = 77, kDeleteText = 76;

// The page table's rectangle `k`, moved and resized.
QRect Entry(int k, int dx = 0, int dy = 0, int dw = 0) {
    // Four ints per entry, x, y, width and height: entry 22 starts at int 88. The index is not
    // checked against the table's length.
    const int* r = Get_SetupControl_Position(2, 0) + 4 * k;
    return QRect(r[0] + dx, r[1] + dy, r[2] + dw, r[3]);
}

// A push-like check or radio: shown in the accent colour while it is down.
QPushButton* Checkable(QPushButton* b) {
    b->setCheckable(true);
    // Follows toggled, so the colour is right after a setChecked from code as well as after a
    // click. The palette is taken anew from the parent each time, which brings the plain colour
    // back when the button goes up.
    QObject::connect(b, &QPushButton::toggled, b, [b](bool on) {
        QPalette p = b->parentWidget()->palette();
        if (on) p.setColor(QPalette::Button, p.color(QPalette::Highlight));
        b->setPalette(p);
    });
    return b;
}

}  // namespace

CDvrMotionPage::CDvrMotionPage(const oku::skin::Skin* skin, CClientMainDlg* main, uint32_t model,
                               int siteSpeed, const RecorderPage* systemPage, QWidget* parent)
    : CSetupPage(kTemplate, skin, parent),
      m_pMain(main),
      m_Model(model),
      m_SiteSpeed(siteSpeed),
      m_pSystemPage(systemPage) {
    AddGroup(kIdcCameraGroup, QStringLiteral("Select Camera"), Entry(0));
    m_pCameras = new QButtonGroup(this);
    m_pCameras->setObjectName(QString::number(kIdcMotionCameraFirst));
    // The group ids run from 0 to 15 and are the camera indexes used in the configuration; only
    // the captions count from 1.
    for (int n = 0; n < 16; ++n) {
        auto* b = Checkable(AddButton(kIdcMotionCameraFirst + n, QString::number(n + 1), Entry(1 + n)));
        b->setAccessibleName(QStringLiteral("Camera %1").arg(n + 1));
        m_pCameras->addButton(b, n);
    }
    connect(m_pCameras, &QButtonGroup::idClicked, this, &CDvrMotionPage::OnSelectCamera);

    AddGroup(kIdcSetGroup, QStringLiteral("Set"), Entry(21));
    auto* same = AddCheck(kIdcSameSetting, QStringLiteral("Same Setting for all Cameras"), Entry(22, 0, 10));
    // Follows clicked, not toggled: the setChecked in OnInitDialog emits no clicked, so showing
    // the stored value does not write it back to the core.
    connect(same, &QCheckBox::clicked, this, &CDvrMotionPage::OnSameSetting);

    AddLabel(kIdcSensitivityLabel, QStringLiteral("Sensitivity"), Entry(31, 0, 30, 20));
    m_pSensitivity = new QSlider(Qt::Horizontal, this);
    m_pSensitivity->setObjectName(QString::number(kIdcSensitivity));
    m_pSensitivity->setGeometry(Entry(32, 20, 30, -20));
    m_pSensitivity->setAccessibleName(QStringLiteral("Sensitivity"));
    AddLabel(kIdcSensitivityText, QString(), Entry(33, 0, 30))
        ->setAccessibleName(QStringLiteral("Sensitivity value"));
    AddLabel(kIdcSensitivityLow, QStringLiteral("1"), Entry(34, 27, 33));
    AddLabel(kIdcSensitivityHigh, QStringLiteral("5"), Entry(35, 7, 33));
    AddLabel(kIdcRateLabel, QStringLiteral("Rate"), Entry(41, 0, 30, 20));
    m_pRate = new QSlider(Qt::Horizontal, this);
    m_pRate->setObjectName(QString::number(kIdcRatePosition));
    m_pRate->setGeometry(Entry(42, 20, 30, -20));
    m_pRate->setAccessibleName(QStringLiteral("Rate"));
    AddLabel(kIdcRateText, QString(), Entry(43, 0, 30))->setAccessibleName(QStringLiteral("Rate value"));
    AddLabel(kIdcRateHigh, QStringLiteral("100%"), Entry(44, 20, 30));
    AddLabel(kIdcRateLow, QStringLiteral("1%"), Entry(45, 0, 30));
    // valueChanged also fires when code moves a slider, so ShowCameraValues has to block the
    // signals while it shows stored values.
    connect(m_pSensitivity, &QSlider::valueChanged, this, &CDvrMotionPage::OnSensitivity);
    connect(m_pRate, &QSlider::valueChanged, this, &CDvrMotionPage::OnRate);

    // The preview: the area control over the motion view, in its frame.
    const int width = MotionAreaWidth(model);
    const QRect at = Entry(23);
    // The frame stands 4 pixels out on the left and 9 on top, where a group box has its title, and
    // 2 on the right and at the bottom: -4 + width + 6 is width + 2, and -9 + 251 is 242 against
    // the control's 240.
    AddGroup(kIdcPreviewFrame, QString(), QRect(at.x() - 4, at.y() - 9, width + 6, 251))
        ->setAccessibleName(QStringLiteral("Preview"));
    m_pArea = new CMotionAreaCtrl(m_Core.m_Area, this);
    m_pArea->setObjectName(QString::number(kIdcMotionArea));
    m_pArea->setGeometry(at.x(), at.y(), width, 240);
    // The same width and 240 as the control's geometry; change the two together, or the areas'
    // bounds no longer match what the mouse can reach.
    m_Core.m_Area.SetBounds(width, 240);

    AddGroup(kIdcAddGroup, skin->string(kAddText), Entry(56));
    AddGroup(kIdcDeleteGroup, skin->string(kDeleteText), Entry(57, 0, 25));
    auto* add = Checkable(AddButton(kIdcAddArea, QStringLiteral("Add Area"), Entry(51)));
    auto* addAll = AddButton(kIdcAddAll, QStringLiteral("Add All"), Entry(52));
    auto* del = Checkable(AddButton(kIdcDeleteArea, QStringLiteral("Delete Area"), Entry(53)));
    auto* delAll = AddButton(kIdcDeleteAll, QStringLiteral("Delete All"), Entry(54));
    auto* test = Checkable(AddButton(kIdcMotionTest, QStringLiteral("Test"), Entry(55)));
    connect(add, &QPushButton::clicked, this, &CDvrMotionPage::OnAddArea);
    connect(addAll, &QPushButton::clicked, this, &CDvrMotionPage::OnAddAll);
    connect(del, &QPushButton::clicked, this, &CDvrMotionPage::OnDeleteArea);
    connect(delAll, &QPushButton::clicked, this, &CDvrMotionPage::OnDeleteAll);
    connect(test, &QPushButton::clicked, this, &CDvrMotionPage::OnTest);
    auto* advanced = AddButton(kIdcMotionAdvanced, QStringLiteral("Advanced"), Entry(82, 0, 0, 5));
    advanced->hide();
    advanced->setEnabled(false);

    // Everything that edits a camera's values stays off until OnSelectCamera has a camera and
    // calls EnableEditControls.
    for (int id : {kIdcSensitivity, kIdcSensitivityText, kIdcRatePosition, kIdcRateText, kIdcAddArea,
                   kIdcAddAll, kIdcDeleteArea, kIdcDeleteAll, kIdcMotionTest})
        Enable(id, false);
}

CDvrMotionPage::~CDvrMotionPage() = default;

// setChecked emits toggled but not clicked, so the button's look changes while the On... handlers,
// which hang on clicked, do not run.
void CDvrMotionPage::Check(int id, bool on) {
    if (auto* b = qobject_cast<QAbstractButton*>(Control(id))) b->setChecked(on);
}

// An id without a control is passed over, so callers may list ids freely.
void CDvrMotionPage::Enable(int id, bool on) {
    if (QWidget* w = Control(id)) w->setEnabled(on);
}

void CDvrMotionPage::OnInitDialog() {
    const QRect r = Entry(17);
    auto* title = AddLabel(kIdcTitle, QString(), r);
    title->setPixmap(m_pSkin->bitmap(kTitleBitmap));
    title->setAccessibleName(QStringLiteral("Motion"));
    title->show();

    // Init comes before the first reads from the core: the check box and the camera radios below
    // are filled from what it leaves there.
    m_Core.Init();
    Check(kIdcSameSetting, m_Core.SameSetting());
    // The camera radios are offered once, as the System page holds the cameras' use now.
    const oku::RecorderConfig& uses = m_pSystemPage ? m_pSystemPage->Copy() : m_Core.Copy();
    // A camera's radio is offered by the model, the camera's index, its in-use byte and the site's
    // speed together.
    for (int n = 0; n < 16; ++n)
        Enable(kIdcMotionCameraFirst + n,
               MotionCameraOffered(m_Model, n, uses.camera(n).u8(oku::camera_record::kInUse), m_SiteSpeed));
    m_pSensitivity->setTickInterval(1);
    m_pSensitivity->setTickPosition(QSlider::TicksBelow);
    // A new slider stands at 0, so this range lifts it to 1 and valueChanged fires: OnSensitivity
    // runs here already and relies on the core to accept or refuse the position. The rate slider's
    // range below does the same with OnRate.
    m_pSensitivity->setRange(1, 5);
    m_pSensitivity->setPageStep(1);
    m_pSensitivity->setSingleStep(1);
    m_pRate->setTickInterval(5);
    m_pRate->setTickPosition(QSlider::TicksBelow);
    m_pRate->setRange(1, 100);
    m_pRate->setPageStep(5);
    m_pRate->setSingleStep(1);
    // No camera is chosen yet, so the control's own size stands in for the picture size.
    ShowPreview(m_pArea->width(), m_pArea->height());
}

// Shows the overlay with a source as large as the picture and a destination covering the area
// control on the screen. The destination is in global coordinates: a control 320 wide and 240 high
// at (100, 200) gives 100, 200, 420, 440. Without a main window or an overlay nothing happens.
void CDvrMotionPage::ShowPreview(int width, int height) {
    COverlay* overlay = m_pMain ? m_pMain->Overlay() : nullptr;
    if (!overlay) return;
    overlay->SetMotionKeyWindow(m_pArea);
    m_pArea->SetOverlay(overlay);
    const QPoint at = m_pArea->mapToGlobal(QPoint(0, 0));
    const RECT source{0, 0, width, height};
    const RECT destination{at.x(), at.y(), at.x() + m_pArea->width(), at.y() + m_pArea->height()};
    overlay->bl_OverlayShow(&source, &destination);
}

void CDvrMotionPage::OnSelectCamera(int camera) {
    // A refused camera leaves the picture, the values and a running test as they were.
    if (!m_Core.SelectCamera(camera)) return;
    const oku::RecorderConfig& c = m_Core.Copy();
    const PreviewSize size = MotionPreviewSize(m_Model, c.camera(camera).u8(oku::camera_record::kRecording),
                                               c.systemConfig().u8(oku::dvr_system::kVideoStandard) != 0);
    // A camera without signal may bring no picture to replace the old one, so the loss image is
    // drawn at once and the area control cleared.
    if (m_pMain && m_pMain->MotionCameraLost(camera)) {
        if (COverlay* overlay = m_pMain->Overlay())
            overlay->Draw_LossMotion(uint16_t(size.width), uint16_t(size.height));
        m_pArea->Clear();
    }
    ShowPreview(size.width, size.height);
    m_pArea->DrawAreas(true);
    ShowCameraValues(camera);
    EnableEditControls();
    // A test belongs to the camera it was started on, so it ends here. StopTest is not needed:
    // EnableEditControls has already let the Test button up, and only the flag, the preview and
    // the add and delete buttons remain.
    if (m_bTesting) {
        m_bTesting = 0;
        if (m_pMain) m_pMain->StopMotionPreview();
        EnableAddDelete(true);
    }
    if (!m_pMain) return;
    // The page is registered for this camera before the view starts and the camera is requested,
    // so that the pictures find their receiver.
    m_pMain->SetMotionPage(uint8_t(camera), this);
    m_pMain->StartMotionView();
    // The areas drawn above belong to the time before the new camera's picture; this has
    // DrawMotionImage draw them again after the next one.
    m_bRedrawAreas = 1;
    m_pMain->RequestMotionCamera(camera);
}

void CDvrMotionPage::ShowCameraValues(int camera) {
    // Without the blockers setValue would run OnSensitivity and OnRate, and merely showing a
    // camera would write to the core and the main window.
    const QSignalBlocker a(m_pSensitivity), b(m_pRate);
    const int sensitivity = m_Core.Sensitivity(camera), rate = m_Core.Rate(camera);
    static_cast<QLabel*>(Control(kIdcSensitivityText))->setText(QString::number(sensitivity));
    m_pSensitivity->setValue(sensitivity);
    static_cast<QLabel*>(Control(kIdcRateText))->setText(QString::number(rate));
    // The slider runs against the rate: rate 1 stands at position 100, rate 100 at position 1 and
    // rate 30 at position 71.
    m_pRate->setValue(101 - rate);
}

void CDvrMotionPage::EnableEditControls() {
    for (int id : {kIdcMotionTest, kIdcDeleteArea, kIdcDeleteAll, kIdcAddAll, kIdcAddArea,
                   kIdcSensitivityText, kIdcSensitivity, kIdcRateText, kIdcRatePosition})
        Enable(id, true);
    // The three push-like buttons start up for a new camera, so neither drawing mode nor test
    // looks switched on from the last one.
    for (int id : {kIdcMotionTest, kIdcDeleteArea, kIdcAddArea}) Check(id, false);
}

void CDvrMotionPage::EnableAddDelete(bool enable) {
    // Takes out only the four buttons that change areas; the sensitivity and rate sliders stay
    // usable during a test.
    for (int id : {kIdcAddArea, kIdcAddAll, kIdcDeleteArea, kIdcDeleteAll}) Enable(id, enable);
}

void CDvrMotionPage::OnAddArea(bool on) {
    // Add and Delete exclude each other on the screen. Letting the other button up does not run
    // its handler, so the core hears of the change only through the call below.
    if (on) Check(kIdcDeleteArea, false);
    m_Core.SetAddMode(on);
}

void CDvrMotionPage::OnDeleteArea(bool on) {
    if (on) Check(kIdcAddArea, false);
    m_Core.SetDeleteMode(on);
}

void CDvrMotionPage::OnAddAll() {
    // The core gets the control's present size, the space that the full set of areas has to cover.
    m_Core.AddAll(m_pArea->width(), m_pArea->height());
    m_pArea->DrawAreas(true);
    Check(kIdcAddArea, false);
    Check(kIdcDeleteArea, false);
}

void CDvrMotionPage::OnDeleteAll() {
    m_Core.DeleteAll();
    m_pArea->DrawAreas(true);
    Check(kIdcAddArea, false);
    Check(kIdcDeleteArea, false);
}

void CDvrMotionPage::OnSameSetting(bool on) {
    m_Core.SetSameSetting(on);
}

void CDvrMotionPage::OnSensitivity(int position) {
    // A position the core refuses changes neither the label nor the main window.
    if (!m_Core.SetSensitivity(position)) return;
    static_cast<QLabel*>(Control(kIdcSensitivityText))
        ->setText(QString::number(m_Core.Sensitivity(m_Core.Camera())));
    if (m_pMain) m_pMain->SetMotionSensitivity(uint16_t(m_Core.Sensitivity(m_Core.Camera())));
}

void CDvrMotionPage::OnRate(int position) {
    if (!m_Core.SetRatePosition(position)) return;
    // The label and the main window get the rate, not the position, because the two run in
    // opposite directions.
    const int rate = m_Core.Rate(m_Core.Camera());
    static_cast<QLabel*>(Control(kIdcRateText))->setText(QString::number(rate));
    if (m_pMain) m_pMain->SetMotionRate(uint16_t(rate));
}

void CDvrMotionPage::OnTest(bool on) {
    // Letting the button up ends the test and then draws the areas again, since the motion cells
    // were drawn into the same control.
    if (!on) {
        StopTest();
        m_pArea->DrawAreas(true);
        return;
    }
    const int camera = m_Core.Camera();
    if (camera < 0) return;
    // From here on DrawMotionImage draws the cell masks that come with the pictures.
    m_bTesting = 1;
    // The test runs on its own copy of the areas: editing them meanwhile changes nothing there.
    const MotionAreaSet cells = m_Core.TakeAreas();
    AreaRect areas[oku::client::motion::kMaxAreas];
    // Used() must not exceed kMaxAreas, the size of the array; only the first Used() entries are
    // filled and counted below.
    for (int i = 0; i < cells.Used(); ++i) areas[i] = cells.Area(i);
    if (m_pMain) {
        // Areas, sensitivity and rate are all handed over before the test starts, so its first
        // picture is judged by this camera's settings.
        m_pMain->SetMotionAreas(uint8_t(cells.Used()), areas);
        m_pMain->SetMotionSensitivity(uint16_t(m_Core.Sensitivity(camera)));
        m_pMain->SetMotionRate(uint16_t(m_Core.Rate(camera)));
        m_pMain->StartMotionTest();
    }
    EnableAddDelete(false);
    m_pArea->DrawAreas(true);
}

void CDvrMotionPage::StopTest() {
    // Makes repeated calls harmless: leaving the page and then closing the sheet both come here,
    // and only the first stops the preview.
    if (!m_bTesting) return;
    m_bTesting = 0;
    if (m_pMain) m_pMain->StopMotionPreview();
    EnableAddDelete(true);
    Check(kIdcMotionTest, false);
}

void CDvrMotionPage::DrawMotionImage(const uint8_t* image, uint16_t width, uint16_t height, uint8_t detected,
                                     uint8_t camera, const uint8_t* cellMask) {
    ++m_nPictures;
    if (COverlay* overlay = m_pMain ? m_pMain->Overlay() : nullptr) {
        // Asks about the camera the picture came from, not the one chosen in the core.
        if (m_pMain->MotionCameraLost(camera))
            overlay->Draw_LossMotion(width, height);
        else
            overlay->Draw_ImageMotion(image, width, height, detected);
    }
    // The order sets what lies on top: the picture first, then the motion cells, and the areas
    // last.
    if (m_bTesting && cellMask) m_pArea->DrawMotionCells(cellMask);
    if (m_bRedrawAreas) {
        m_pArea->DrawAreas(true);
        m_bRedrawAreas = 0;
    }
}

bool CDvrMotionPage::OnKillActive() {
    // The test is ended before the core is told that the page is left. The result is true in every
    // case, so this page does not hold the user back.
    StopTest();
    m_Core.KillActive();
    return true;
}

void CDvrMotionPage::OnDestroy() {
    StopTest();
    // The overlay was given the area control as its key window; it must let go of it before the
    // page and its children are destroyed.
    if (COverlay* overlay = m_pMain ? m_pMain->Overlay() : nullptr) overlay->SetMotionKeyWindow(nullptr);
}
