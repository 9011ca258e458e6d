/*
 * Edits one recorder camera at a time over m_Core, which holds the state; the widgets only mirror
 * it. The constructor builds the controls, OnInitDialog fills and places them, and OnSetActive,
 * run at each show, decides which cameras can be picked. Choosing one makes ShowCamera write its
 * values into the controls and EnableEditing unlock them. User edits go through OnValue, OnKey or
 * OnMode into m_Core, and a refused value is replaced on screen by what the core holds. The two
 * dialogs work on copies and reach m_Core again only through a callback that was given OK.
 */
#include "client/CDvrCameraPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

#include "client/CAdvancedSheet.h"
#include "client/CColorButton.h"
#include "client/CPtzSettingDlg.h"
#include "client/CScheduleGrid.h"
#include "client/CSetupSheet.h"
#include "common/SkinButton.h"
#include "widgets/keyboard/KvKeyboard.h"
#include "platform/Cp949.h"
#include "skins/Skin.h"
#include "skins/client/ClientLayout.h"

using namespace oku::client::setup;
namespace sch = oku::client::schedule;

namespace {

using Core = DvrCameraPageCore;

// The mode buttons in the order the page lays them out.
constexpr int kModeButtons[] = {Core::kIdcModeWatch,  Core::kIdcModeContinuous,   Core::kIdcModeMotion,
                                Core::kIdcModeSensor, Core::kIdcModeMotionSensor, Core::kIdcModeEvent,
                                Core::kIdcModeCpl};
// These combos share one handler that passes the item index as the value, so the order of their
// items is part of what gets stored.
constexpr int kCombos[] = {Core::kIdcResolution, Core::kIdcQuality, Core::kIdcSpeed, Core::kIdcPreFrames,
                           Core::kIdcPostFrames};
// Labels and combos of the pre/post frame settings, shown or hidden together by PrePostShown().
constexpr int kPrePost[] = {3186, Core::kIdcPreFrames, 3187, Core::kIdcPostFrames};

QColor ColourOf(sch::Colour c) {
    return {c.r, c.g, c.b};
}

}  // namespace

// Most controls are made with empty rectangles because Place sets their geometry later. What needs
// a chosen camera starts disabled or is switched by EnableEditing, which OnInitDialog calls once
// before any camera is chosen.
CDvrCameraPage::CDvrCameraPage(const oku::skin::Skin* skin, QWidget* parent)
    : CSetupPage(kTemplate, skin, parent) {
    AddGroup(3151, QStringLiteral("Select Camera"), {});
    for (int i = 0; i < int(oku::kCameraCount); ++i) {
        auto* b = AddButton(Core::kIdcCameraFirst + i, QString::number(i + 1), {});
        b->setAccessibleName(QStringLiteral("Camera %1").arg(i + 1));
        SetToggleLook(b);  // the chosen camera in the accent colour, as on the Sensor and Motion pages
        // Qt keeps one checked button among checkable auto-exclusive siblings of the same parent,
        // so the previous camera's button is released without code here.
        b->setAutoExclusive(true);
        // Stays off until OnSetActive has read the camera-use flags.
        b->setEnabled(false);
        connect(b, &QPushButton::clicked, this, [this, i] { OnCamera(i); });
    }
    AddGroup(3227, QStringLiteral("Set"), {});
    AddCheck(Core::kIdcSameSetting, QStringLiteral("Same Setting for all Cameras"), {});
    AddCheck(Core::kIdcHideScreen, QStringLiteral("Hide Screen"), {});
    AddButton(Core::kIdcAdvanced, QStringLiteral("Advanced.."), {});
    AddGroup(3101, QStringLiteral("Location"), {});
    AddLabel(3177, QStringLiteral("Title :"), {});
    AddEdit(Core::kIdcTitle, {}, QStringLiteral("Camera title"), Core::kTitleChars + 1);
    auto* key = new oku::SkinButton(this);
    key->setObjectName(QString::number(Core::kIdcTitleKey));
    key->SetControlId(Core::kIdcTitleKey);
    key->SetBitmaps(skin->bitmap(3007), skin->bitmap(3006), {}, oku::FadedFace(skin->bitmap(3007)));
    key->setAccessibleName(QStringLiteral("Keyboard"));
    AddGroup(3112, QStringLiteral("Pan / Tilt"), {});
    AddCheck(Core::kIdcPtzUse, QStringLiteral("Use"), {});
    AddLabel(Core::kIdcProtocolName, QString(), {})->setAccessibleName(QStringLiteral("Pan/tilt protocol"));
    AddButton(Core::kIdcPtzSetup, QStringLiteral("Setup"), {});
    // The record row sits under the schedule with no room for a title.
    AddGroup(3111, QString(), {})->setAccessibleName(QStringLiteral("Record"));
    AddLabel(3180, QStringLiteral("Resolution"), {});
    AddCombo(Core::kIdcResolution, {}, QStringLiteral("Resolution"));
    AddLabel(3181, QStringLiteral("Quality"), {});
    AddCombo(Core::kIdcQuality, {}, QStringLiteral("Quality"));
    AddLabel(3148, QStringLiteral("Speed"), {});
    AddCombo(Core::kIdcSpeed, {}, QStringLiteral("Speed"));
    AddLabel(3186, QStringLiteral("Pre Frames"), {});
    AddCombo(Core::kIdcPreFrames, {}, QStringLiteral("Pre Frames"));
    AddLabel(3187, QStringLiteral("Post Frames"), {});
    AddCombo(Core::kIdcPostFrames, {}, QStringLiteral("Post Frames"));
    AddGroup(3113, QStringLiteral("Schedule"), {});
    const char* modeTexts[] = {"Watch", "Continuous", "Motion", "Sensor", "Motion && Sensor", "Event", "CPL"};
    // modeTexts, kModeButtons and m_ModeButtons are matched by index. A mode added or moved in one
    // must be added or moved in the others, or a button would show one mode's text and set
    // another.
    for (size_t i = 0; i < m_ModeButtons.size(); ++i) {
        // "&&" is the template's way of showing one ampersand.
        auto* b = new CColorButton(QString::fromLatin1(modeTexts[i]).replace("&&", "&"), this);
        b->setObjectName(QString::number(kModeButtons[i]));
        b->setEnabled(false);
        // Copied into the lambda by value, because the loop variable is gone by the time the
        // button is clicked.
        const int id = kModeButtons[i];
        connect(b, &QPushButton::clicked, this, [this, id] { OnMode(id); });
        m_ModeButtons[i] = b;
    }
    m_pGrid = new CScheduleGrid(skin, this);
    m_pGrid->setObjectName(QString::number(Core::kIdcScheduleGrid));
    m_pGrid->setEnabled(false);

    // The signals used here (clicked, activated, textEdited) fire for the user's actions and not
    // for setChecked, setCurrentIndex or setText. ShowCamera can therefore fill the controls
    // without its values coming back through OnValue as edits.
    connect(static_cast<QCheckBox*>(Control(Core::kIdcSameSetting)), &QCheckBox::clicked, this,
            [this](bool on) {
                OnValue(Core::kIdcSameSetting, {on, {}});
            });
    for (int id : {int(Core::kIdcHideScreen), int(Core::kIdcPtzUse)})
        connect(static_cast<QCheckBox*>(Control(id)), &QCheckBox::clicked, this, [this, id](bool on) {
            OnValue(id, {on, {}});
        });
    for (int id : kCombos)
        connect(static_cast<QComboBox*>(Control(id)), &QComboBox::activated, this, [this, id](int index) {
            OnValue(id, {index, {}});
        });
    // Typed text is handed over as UTF-8 on each keystroke, while the on-screen keyboard's result
    // takes another way in, SetTitleBytes.
    connect(static_cast<QLineEdit*>(Control(Core::kIdcTitle)), &QLineEdit::textEdited, this,
            [this](const QString& text) {
                OnValue(Core::kIdcTitle, {0, text.toStdString()});
            });
    connect(key, &QAbstractButton::clicked, this, [this] { OnKey(); });
    connect(static_cast<QPushButton*>(Control(Core::kIdcAdvanced)), &QPushButton::clicked, this,
            [this] { OnAdvanced(); });
    connect(static_cast<QPushButton*>(Control(Core::kIdcPtzSetup)), &QPushButton::clicked, this,
            [this] { OnPtzSetup(); });
}

// Lays out the controls from a table of rectangles, with small offsets where a control needs more
// room than its entry gives. It uses m_Core.PrePostShown() to pick the table, so the core must
// know the recorder's capability before this runs.
void CDvrCameraPage::Place() {
    // The page's table, for recorders with the capability its own variant over the plain one (the
    // capability's variant leaves the resolution and quality rectangles as the plain one has them).
    const int* t = Get_SetupControl_Position(1, 5);
    if (m_Core.PrePostShown()) t = Get_SetupControl_Position(1, 8);
    // Entry k is four ints: x, y, width and height. rect(22), for example, reads t[88] to t[91].
    auto rect = [t](int k) { return QRect(t[4 * k], t[4 * k + 1], t[4 * k + 2], t[4 * k + 3]); };
    auto place = [this](int id, const QRect& r) {
        if (QWidget* w = Control(id)) w->setGeometry(r);
    };
    // Frames never reach past the page.
    auto frame = [&](int id, QRect r) {
        // QRect::bottom() is the last row inside the rectangle, so the limit leaves one free row
        // under the frame. On a page 480 high, a frame at y 400 with height 100 has its bottom
        // moved from 499 to 478 and becomes 79 high. A page with no height yet is left alone,
        // since the limit would be negative.
        if (height() > 0) r.setBottom(std::min(r.bottom(), height() - 2));
        place(id, r);
    };
    frame(3151, rect(0));
    for (int i = 0; i < 16; ++i) place(Core::kIdcCameraFirst + i, rect(1 + i));
    frame(3227, rect(21));
    QRect r = rect(22);
    // Inside the "Set" frame, clear of its top line.
    place(Core::kIdcSameSetting, {r.x(), r.y() + 3, r.width() - 50, r.height() + 20});
    r = rect(23);
    place(Core::kIdcHideScreen, {r.x() - 70, r.y(), r.width() + 20, r.height()});
    place(Core::kIdcAdvanced, {r.x() + 60, r.y() - 5, r.width() + 10, r.height() + 5});
    frame(3101, rect(31));
    place(3177, rect(32).translated(20, 0));
    r = rect(33);
    place(Core::kIdcTitle, {r.x() - 20, r.y() - 4, r.width() + 20, r.height() + 2});
    place(Core::kIdcTitleKey, rect(34));
    frame(3112, rect(41));
    const QRect use = rect(42).translated(-20, 0);
    place(Core::kIdcPtzUse, use);
    const int nameX = use.x() + use.width() + 10;
    // The name fills the space up to x = 250. With the check box at x 40 and 60 wide, nameX is 110
    // and the label gets 140; past 250 the width stops at zero instead of going negative.
    place(Core::kIdcProtocolName, {nameX, use.y(), std::max(0, 250 - nameX), use.height()});
    place(Core::kIdcPtzSetup, rect(43).translated(60, 0));
    frame(3111, rect(61));
    place(3180, rect(62));
    place(Core::kIdcResolution, rect(63));
    place(3181, rect(64));
    r = rect(65);
    place(Core::kIdcQuality, {r.x() - 10, r.y(), r.width() + 15, r.height()});
    r = rect(66);
    place(3148, {r.x(), r.y() + 3, r.width() + 5, r.height()});
    place(Core::kIdcSpeed, rect(67));
    place(3186, rect(68).translated(0, 5));
    place(Core::kIdcPreFrames, rect(69));
    place(3187, rect(70).translated(0, 5));
    place(Core::kIdcPostFrames, rect(71));
    frame(3113, rect(81));
    place(Core::kIdcModeWatch, rect(82));
    place(Core::kIdcModeContinuous, rect(83));
    place(Core::kIdcModeMotion, rect(84));
    r = rect(85);
    place(Core::kIdcModeSensor, {r.x(), r.y(), r.width() - 5, r.height()});
    r = rect(86);
    place(Core::kIdcModeMotionSensor, {r.x() - 7, r.y(), r.width() + 15, r.height()});
    r = rect(87);
    place(Core::kIdcModeEvent, {r.x() + 7, r.y(), r.width() - 5, r.height()});
    m_pGrid->setGeometry(rect(88));
    // Combos take their height from the style; their lists show more than one line.
    for (int id : kCombos) static_cast<QComboBox*>(Control(id))->setMaxVisibleItems(12);
}

// Items are added before the selection is cleared, because Qt selects the first item when an empty
// combo gets one. The pre/post combos are filled even when they are about to be hidden.
void CDvrCameraPage::OnInitDialog() {
    // The grid sits where the template's placeholder was, then at the table's rectangle.
    m_pGrid->setGeometry(40, 305, 620, 165);
    auto* speed = static_cast<QComboBox*>(Control(Core::kIdcSpeed));
    speed->addItems(m_pSkin->comboList(kTemplate, Core::kIdcSpeed));
    // NTSC recorders get five more speeds, 26 to 30, after the template's own. They must stay at
    // the end, as the earlier items' indexes are the stored values.
    if (m_Core.m_bNtsc)
        for (int fps = 26; fps <= 30; ++fps) speed->addItem(QString::number(fps));
    for (int id : {int(Core::kIdcPreFrames), int(Core::kIdcPostFrames)})
        static_cast<QComboBox*>(Control(id))->addItems(m_pSkin->comboList(kTemplate, id));
    for (const auto& s : m_Core.ResolutionItems())
        static_cast<QComboBox*>(Control(Core::kIdcResolution))->addItem(QString::fromStdString(s));
    for (const auto& s : m_Core.QualityItems())
        static_cast<QComboBox*>(Control(Core::kIdcQuality))->addItem(QString::fromStdString(s));
    // Nothing is selected until a camera is shown.
    for (int id : kCombos) static_cast<QComboBox*>(Control(id))->setCurrentIndex(-1);
    Place();
    // The title picture at the page table's rectangle 17.
    const int* t = Get_SetupControl_Position(1, m_Core.PrePostShown() ? 8 : 5);
    // The table is chosen by the same test as in Place, so the picture matches the rest of the
    // layout. Entry 17 is t[68] to t[71].
    auto* title = AddLabel(3587, QString(), {t[4 * 17], t[4 * 17 + 1], t[4 * 17 + 2], t[4 * 17 + 3]});
    title->setPixmap(m_pSkin->bitmap(3025));
    title->setAccessibleName(QStringLiteral("Camera"));
    // Qt does not show a child added to a parent that is already visible, so the label needs its
    // own call.
    title->show();
    for (int id : kPrePost) Control(id)->setVisible(m_Core.PrePostShown());
    Control(Core::kIdcModeCpl)->hide();
    // All mode buttons start in the neutral colour; EnableEditing gives them their mode colours
    // once a camera is chosen.
    for (CColorButton* b : m_ModeButtons)
        b->SetColour(ColourOf(sch::kNeutralFace), ColourOf(sch::kNeutralFace), ColourOf(sch::kDisabledText),
                     1);
    static_cast<QCheckBox*>(Control(Core::kIdcSameSetting))->setChecked(m_Core.m_bSameSetting);
    EnableEditing();
}

void CDvrCameraPage::showEvent(QShowEvent* e) {
    CSetupPage::showEvent(e);
    OnSetActive();
}

// Refreshes the camera flags and the camera buttons only. The chosen camera and its shown values
// are not touched.
void CDvrCameraPage::OnSetActive() {
    if (m_CameraUseOf) {
        const auto use = m_CameraUseOf();
        m_Core.SetCameraUse(use);
    }
    for (int i = 0; i < int(oku::kCameraCount); ++i)
        Control(Core::kIdcCameraFirst + i)->setEnabled(m_Core.CameraEnabled(i));
}

// When the core refuses the camera, only the buttons' enabled state is refreshed and the values on
// screen stay. Otherwise ShowCamera has to come before EnableEditing, which reads the pan/tilt
// check box.
void CDvrCameraPage::OnCamera(int camera) {
    if (!m_Core.Choose(camera)) return OnSetActive();
    ShowCamera();
    EnableEditing();
}

void CDvrCameraPage::ShowCamera() {
    // A negative camera means none is chosen. This can be reached in that state, for instance when
    // a value is refused or the advanced sheet closes with OK.
    if (m_Core.Camera() < 0) return;
    ShowValues(m_Core.PageForm(), m_Core.ShownValues());
    ShowProtocol();
    ShowWeek();
    ShowFlags();
}

void CDvrCameraPage::ShowProtocol() {
    auto* name = static_cast<QLabel*>(Control(Core::kIdcProtocolName));
    // An empty name means the core has no text for the stored protocol, so its number is shown in
    // brackets: index 7 appears as "(7)".
    const std::string text = m_Core.ProtocolName();
    name->setText(text.empty() ? QStringLiteral("(%1)").arg(m_Core.ProtocolIndex())
                               : QString::fromStdString(text));
}

void CDvrCameraPage::ShowWeek() {
    auto week = m_Core.Schedule();
    std::array<uint8_t, sch::kCells> modes{};
    // Cells run day by day: hour 5 of day 2 is at 2 * kHours + 5. The grid is handed the whole
    // week in this order.
    for (int d = 0; d < sch::kDays; ++d)
        for (int h = 0; h < sch::kHours; ++h) modes[size_t(d * sch::kHours + h)] = week.Mode(d, h);
    m_pGrid->ShowWeek(modes);
}

// Runs after each stored change as well as after a camera is shown, and sets or clears the mark on
// every listed control, so a mark goes away once its value is back in range.
void CDvrCameraPage::ShowFlags() {
    // A stored value no item has is shown clamped; the control says so until an item is picked.
    const auto outside = m_Core.OutOfRange();
    for (int id :
         {int(Core::kIdcResolution), int(Core::kIdcQuality), int(Core::kIdcSpeed), int(Core::kIdcPreFrames),
          int(Core::kIdcPostFrames), int(Core::kIdcProtocolName), int(Core::kIdcScheduleGrid)}) {
        QWidget* w = Control(id);
        const bool flagged = std::find(outside.begin(), outside.end(), id) != outside.end();
        w->setProperty("outOfRange", flagged);
        w->setToolTip(flagged ? QStringLiteral("The recorder holds a value outside this list.") : QString());
        w->setAccessibleDescription(w->toolTip());
        // The empty sheet removes an earlier border. The schedule grid gets the property and
        // tooltip but no border.
        w->setStyleSheet(flagged && id != Core::kIdcScheduleGrid
                             ? QStringLiteral("QComboBox, QLabel { border: 1px solid #d04a3a; }")
                             : QString());
    }
}

// Sets what can be used from two facts: whether a camera is chosen, and whether its pan/tilt box
// is ticked. It reads the widget for the second, so the box must already show the current value.
void CDvrCameraPage::EnableEditing() {
    const bool chosen = m_Core.Camera() >= 0;
    for (int id : {int(Core::kIdcHideScreen), int(Core::kIdcTitle), int(Core::kIdcSpeed),
                   int(Core::kIdcQuality), int(Core::kIdcResolution), int(Core::kIdcPreFrames),
                   int(Core::kIdcPostFrames), int(Core::kIdcTitleKey), int(Core::kIdcPtzUse)})
        Control(id)->setEnabled(chosen);
    const bool ptz = chosen && static_cast<QCheckBox*>(Control(Core::kIdcPtzUse))->isChecked();
    Control(Core::kIdcPtzSetup)->setEnabled(ptz);
    Control(Core::kIdcProtocolName)->setEnabled(ptz);
    m_pGrid->setEnabled(chosen);
    m_pGrid->SetSelecting(chosen);
    for (size_t i = 0; i < m_ModeButtons.size(); ++i) {
        const int id = kModeButtons[i];
        m_ModeButtons[i]->setEnabled(m_Core.ModeButtonEnabled(id));
        sch::ModeLook look;
        const int mode = m_Core.ModeOfButton(id);
        // The sign is tested before the cast because -1 would turn into 255. A button whose mode
        // has no look keeps the colour it had.
        if (chosen && mode >= 0 && sch::LookOf(uint8_t(mode), look))
            m_ModeButtons[i]->SetColour(ColourOf(look.colour), ColourOf(look.colour),
                                        ColourOf(sch::kDisabledText), 1);
    }
}

void CDvrCameraPage::OnValue(int control, const FieldValue& value) {
    const bool stored = m_Core.Set(control, value);
    if (!stored) {
        // Refused: the control shows the copy again.
        ShowCamera();
        return;
    }
    // Pan/tilt use is the one value here that decides whether other controls are enabled.
    if (control == Core::kIdcPtzUse) EnableEditing();
    ShowFlags();
}

void CDvrCameraPage::OnKey() {
    if (m_Core.Camera() < 0) return;
    // The callback holds a QPointer, which becomes null if the page is destroyed while the
    // keyboard is open. Cancelling leaves the title as it was.
    KeyDlgOpen(this, 0, Core::kTitleChars + 1,
               [page = QPointer<CDvrCameraPage>(this)](bool ok, const std::string& text) {
                   if (!ok || !page) return;
                   page->m_Core.SetTitleBytes(text);
                   page->ShowCamera();
                   // The live view's titles under the sheet are drawn again.
                   if (CSetupSheet* sheet = page->Sheet(); sheet && sheet->parentWidget())
                       sheet->parentWidget()->update();
               });
}

void CDvrCameraPage::OnMode(int control) {
    // The mode goes to the cells selected in the grid, and the week is redrawn only when the core
    // returns more than zero.
    if (m_Core.SetScheduleMode(control, m_pGrid->Selection()) > 0) {
        ShowWeek();
        ShowFlags();
    }
}

void CDvrCameraPage::OnAdvanced() {
    oku::client::setup::AdvancedSheetData data;
    const auto holidays = m_Core.Holidays();
    // Copies no more than the shorter of the two holds; any remaining holiday bytes keep the value
    // data was created with.
    std::copy_n(holidays.begin(), std::min(holidays.size(), data.holidays.size()), data.holidays.begin());
    data.TakePrePost(m_Core.Copy().section(2));
    // Asks for the flags afresh when it can, since the core's own are updated only when the page
    // is shown.
    data.cameraUse = m_CameraUseOf ? m_CameraUseOf() : m_Core.m_CameraUse;
    data.model = m_Core.Model();
    data.dateOrder = m_DateOrder;
    OpenAdvancedSheet(this, m_pSkin, data,
                      [page = QPointer<CDvrCameraPage>(this)](
                          bool ok, const oku::client::setup::AdvancedSheetData& result) {
                          if (!page || !ok) return;
                          // Each part is written back only if the sheet reports it changed, so an
                          // untouched part cannot overwrite the copy.
                          if (result.holidaysChanged) page->m_Core.ApplyHolidays(result.holidays);
                          if (result.prePostChanged) {
                              std::array<uint8_t, oku::kDvrCameraConfigSize> cameras;
                              // Starts from the section as it is now, not as it was when the sheet
                              // opened, and then lets PutPrePost write into it. The section must
                              // not be larger than kDvrCameraConfigSize, as std::copy does not
                              // check the array's end.
                              const auto section = page->m_Core.Copy().section(2);
                              std::copy(section.begin(), section.end(), cameras.begin());
                              result.PutPrePost(cameras);
                              page->m_Core.ApplyPrePostFrames(cameras);
                          }
                          page->ShowCamera();
                      });
}

void CDvrCameraPage::OnPtzSetup() {
    if (m_Core.Camera() < 0) return;
    oku::client::setup::PtzSettingData data;
    const auto bytes = m_Core.PtzSetting();
    // The setting is split in two: block takes the leading bytes and carried the single byte right
    // after them. The callback joins them again in the same order.
    std::copy_n(bytes.begin(), data.block.size(), data.block.begin());
    data.carried = bytes[data.block.size()];
    data.model = m_Core.Model();
    const int camera = m_Core.Camera();
    OpenPtzSettingDlg(this, m_pSkin, data,
                      [page = QPointer<CDvrCameraPage>(this), camera](
                          bool ok, const oku::client::setup::PtzSettingData& result) {
                          // The camera chosen when the dialog opened is the one it edits.
                          if (!page || !ok || page->m_Core.Camera() != camera) return;
                          // ApplyPtzSetting takes no camera number, so a result for another camera
                          // has to be dropped above. The 37 bytes must hold block and the carried
                          // byte, which means block can have at most 36.
                          std::array<uint8_t, 37> edited;
                          std::copy(result.block.begin(), result.block.end(), edited.begin());
                          edited[result.block.size()] = result.carried;
                          page->m_Core.ApplyPtzSetting(edited);
                          page->ShowCamera();
                      });
}
