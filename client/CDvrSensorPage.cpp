/*
 * Edits the recorder's sensors one at a time: use, location text, contact type and relay cameras,
 * with the data and rules in m_Core. OnSelectSensor loads the chosen sensor's values into the
 * form, and ShowSensor then sets what can be used and which cameras are marked from the core's
 * View. The location reaches the core by two ways, typing and the on-screen keyboard, and the
 * validator's character limit follows the text last put into the edit by code. PushLikeButton,
 * PlaceControl and CamerasInUseOnSheet are free functions that the digital output page uses too.
 */
#include "client/CDvrSensorPage.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QValidator>

#include "client/CDvrSystemPage.h"
#include "client/CSetupSheet.h"
#include "common/SkinButton.h"
#include "widgets/keyboard/KvKeyboard.h"
#include "platform/Cp949.h"
#include "skins/Skin.h"
#include "skins/client/ClientLayout.h"

using namespace oku::client::setup;

// The location edit takes 16 characters from the physical keyboard, or as many as a text the
// on-screen keyboard gave it (up to its 19), and only what code page 949 carries within the field.
class LocationValidator : public QValidator {
public:
    explicit LocationValidator(QObject* parent) : QValidator(parent) {}
    void SetShown(const QString& text) {
        // The limit follows the text shown but does not fall below the usual one: a text of 19
        // characters raises it to 19, and a later one of 5 brings it back to
        // kSensorLocationEditChars.
        m_nChars = std::max<int>(kSensorLocationEditChars, int(text.size()));
    }
    State validate(QString& input, int&) const override {
        bool ok = true;
        // The length is tested twice because characters and bytes differ: a Hangul syllable takes
        // two bytes in code page 949, so 10 of them are 10 characters but 20 bytes. Invalid,
        // rather than Intermediate, makes the line edit reject the keystroke at once.
        const std::string bytes = oku::utf8ToCp949(input.toStdString(), &ok);
        return ok && input.size() <= m_nChars && bytes.size() <= EditLimit(oku::sensor_record::kLocationSize)
                   ? Acceptable
                   : Invalid;
    }

private:
    int m_nChars = kSensorLocationEditChars;
};

namespace {

constexpr int kKeyboardText = 20;  // the on-screen keyboard's text buffer

}  // namespace

QPushButton* PushLikeButton(QWidget* parent, int id, const QString& text, const QString& name) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::number(id));
    b->setCheckable(true);
    // In a dialog an auto-default button could be pressed by Enter meant for another control, such
    // as the location edit.
    b->setAutoDefault(false);
    // A mouse click does not take the focus from the field being edited, while the Tab key still
    // reaches the button.
    b->setFocusPolicy(Qt::TabFocus);
    b->setAccessibleName(name);
    // On: the accent colour of the skin's look, so the choice shows at a glance.
    QObject::connect(b, &QAbstractButton::toggled, b, [b](bool on) {
        // Starts from the application's palette each time, so nothing of the accent colours is
        // left when the button goes up. toggled also covers changes made by code, as in
        // ShowSensor.
        QPalette p = QApplication::palette(b);
        if (on) {
            p.setColor(QPalette::Button, p.color(QPalette::Highlight));
            p.setColor(QPalette::ButtonText, p.color(QPalette::HighlightedText));
        }
        b->setPalette(p);
    });
    return b;
}

void PlaceControl(CSetupPage& page, const int* table, int id, int entry, int dx, int dw) {
    // Four ints per entry: entry 3 begins at int 12. dx moves the left edge and dw widens, so dx
    // -30 with dw 30 stretches a control to the left and keeps its right edge. The caller must
    // pass an entry the table has.
    const int* r = table + 4 * entry;
    if (QWidget* w = page.Control(id)) w->setGeometry(r[0] + dx, r[1], r[2] + dw, r[3]);
}

std::array<bool, kPageCameras> CamerasInUseOnSheet(const CSetupPage& page,
                                                   const oku::RecorderConfig& config) {
    // Falls back to the caller's configuration when the page has no sheet or the sheet has no
    // System page. Otherwise that page's working copy counts, so changes made there apply here
    // before they are saved.
    const oku::RecorderConfig* from = &config;
    if (CSetupSheet* sheet = page.Sheet())
        for (int i = 0; i < sheet->PageCount(); ++i)
            if (auto* system = qobject_cast<CDvrSystemPage*>(sheet->Page(i))) from = &system->m_Core.Copy();
    std::array<bool, kPageCameras> use{};
    // Copied out as plain flags, a non-zero byte meaning in use; the result does not depend on
    // either configuration staying alive.
    for (int c = 0; c < kPageCameras; ++c)
        use[size_t(c)] = from->camera(c).u8(oku::camera_record::kInUse) != 0;
    return use;
}

CDvrSensorPage::CDvrSensorPage(const oku::skin::Skin* skin, QWidget* parent)
    : CSetupPage(kTemplate, skin, parent) {
    AddGroup(3151, QStringLiteral("Select Sensor"), {});
    m_pSensors = new QButtonGroup(this);
    // The group id is the zero-based sensor index that OnSelectSensor receives.
    for (int n = 0; n < kPageCameras; ++n)
        m_pSensors->addButton(PushLikeButton(this, kIdcSensorFirst + n, QString::number(n + 1),
                                             QStringLiteral("Sensor %1").arg(n + 1)),
                              n);
    connect(m_pSensors, &QButtonGroup::idClicked, this, &CDvrSensorPage::OnSelectSensor);

    auto* title = AddLabel(3587, QString(), {});
    title->setPixmap(m_pSkin->bitmap(3089));
    title->setAccessibleName(QStringLiteral("Sensor"));
    AddGroup(3227, QStringLiteral("Set"), {});

    AddGroup(3506, QStringLiteral("Location && Type"), {})
        ->setAccessibleName(QStringLiteral("Location & Type"));
    auto* use = AddCheck(kIdcSensorUse, QStringLiteral("Use"), {});
    // clicked comes from the user alone, so loading a sensor's values into the box does not call
    // SetUse.
    connect(use, &QCheckBox::clicked, this, [this](bool on) {
        m_Core.SetUse(on);
        ShowSensor();
    });
    AddLabel(3101, QStringLiteral("Sensor Location"), {});
    auto* edit = AddEdit(kIdcSensorLocation, {}, QStringLiteral("Sensor Location"));
    // Owned by the edit through its parent; m_pLocationValidator only points to it and lasts as
    // long as the edit does.
    m_pLocationValidator = new LocationValidator(edit);
    edit->setValidator(m_pLocationValidator);
    // textEdited is not emitted by setText, so text placed by code does not come back to the core
    // from here. After a refusal the typed text stays in the edit and only the message is given.
    connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        const FormRefusal r = m_Core.SetLocation(text.toStdString());
        Tell(r);
    });
    auto* key = new oku::SkinButton(this);
    key->setObjectName(QString::number(kIdcSensorKey));
    key->SetControlId(kIdcSensorKey);
    key->SetBitmaps(m_pSkin->bitmap(3007), m_pSkin->bitmap(3006), {}, oku::FadedFace(m_pSkin->bitmap(3007)));
    key->setAccessibleName(QStringLiteral("Key"));
    connect(key, &QAbstractButton::clicked, this, &CDvrSensorPage::OnKey);
    AddLabel(3102, QStringLiteral("Type"), {});
    auto* type = AddCombo(kIdcSensorType, {}, QStringLiteral("Type"));
    type->addItems(m_pSkin->comboList(kTemplate, kIdcSensorType));
    connect(type, &QComboBox::activated, this, [this](int index) {
        // A refused type is reported, and ShowSensor then brings the controls in line with the
        // core.
        Tell(m_Core.SetType(index));
        ShowSensor();
    });

    AddGroup(3103, QStringLiteral("Relay Camera"), {});
    for (int c = 0; c < kPageCameras; ++c) {
        auto* b = PushLikeButton(this, kIdcSensorCameraFirst + c, QString::number(c + 1),
                                 QStringLiteral("Relay camera %1").arg(c + 1));
        connect(b, &QPushButton::clicked, this, [this, c](bool checked) {
            // The button has already changed by the click; ShowSensor sets it again to what the
            // core made of it.
            m_Core.SetCamera(c, checked);
            ShowSensor();
        });
    }

    AddGroup(kIdcSensorUvvGroup, QStringLiteral("UVV Set"), {});
    m_pAlarmKind = AddRadioGroup(kIdcSensorAlarmKind,
                                 {AddRadio(kIdcSensorAlarmKind, QStringLiteral("Alarm"), {}),
                                  AddRadio(kIdcSensorAlarmKind + 1, QStringLiteral("Suspicious"), {})});
    // Last, because ShowSensor uses the controls by id and most of them without a null check.
    ShowSensor();
}

void CDvrSensorPage::OnInitDialog() {
    LayoutControls();
    ShowSensor();
}

void CDvrSensorPage::LayoutControls() {
    const int* t = Get_SetupControl_Position(3, 0);
    const auto place = [&](int id, int entry, int dx = 0, int dw = 0) {
        PlaceControl(*this, t, id, entry, dx, dw);
    };
    place(3151, 0);
    for (int n = 0; n < kPageCameras; ++n) place(kIdcSensorFirst + n, 1 + n);
    place(3587, 17);
    place(3227, 21);
    const bool uvv = m_Core.UvvUse();
    // The table holds this block twice in the same order, from 136 with the UVV group and from 31
    // without. Offsets from g serve both: the type list is entry 142 or 37.
    const int g = uvv ? 136 : 31;
    place(3506, g);
    place(kIdcSensorUse, g + 1);
    place(3101, g + 2, -30, 30);
    place(kIdcSensorLocation, g + 3);
    place(kIdcSensorKey, g + 4);
    place(3102, g + 5, -30);
    place(kIdcSensorType, g + 6);
    place(kIdcSensorUvvGroup, g + 7);
    place(kIdcSensorAlarmKind, g + 8);
    place(kIdcSensorAlarmKind + 1, g + 9);
    // Placed in either case but shown only with UVV; without it their rectangles do not matter.
    for (int id : {int(kIdcSensorUvvGroup), int(kIdcSensorAlarmKind), kIdcSensorAlarmKind + 1})
        Control(id)->setVisible(uvv);
    place(3103, 51);
    for (int c = 0; c < kPageCameras; ++c) place(kIdcSensorCameraFirst + c, 52 + c);
}

void CDvrSensorPage::OnSelectSensor(int n) {
    // Taken again at each choice, since the System page may have changed the cameras' use in the
    // meantime.
    m_Core.m_CameraUse = CamerasInUseOnSheet(*this, m_Core.Copy());
    // When the core refuses the sensor, the form keeps the values it shows.
    if (!m_Core.ChooseSensor(n)) return;
    const FormValues values = m_Core.Load();
    ShowValues(m_Core.PageForm(), values);
    // Fits the limit to the loaded text, so that a location longer than the usual typing limit can
    // still be edited.
    m_pLocationValidator->SetShown(QString::fromStdString(values.at(kIdcSensorLocation).text));
    ShowSensor();
}

// The chosen sensor's state into the controls that follow it.
void CDvrSensorPage::ShowSensor() {
    const SensorView v = m_Core.View();
    const bool chosen = v.sensor >= 0;
    Control(kIdcSensorUse)->setEnabled(chosen);
    // These three follow editEnabled, not merely whether a sensor is chosen, so the core can lock
    // them while the Use box stays available.
    for (int id : {int(kIdcSensorLocation), int(kIdcSensorKey), int(kIdcSensorType)})
        Control(id)->setEnabled(v.editEnabled);
    if (auto* type = static_cast<QComboBox*>(Control(kIdcSensorType)))
        type->setToolTip(v.typeOutOfRange
                             ? QStringLiteral("The recorder holds a type this list does not have.")
                             : QString());
    for (int c = 0; c < kPageCameras; ++c) {
        auto* b = static_cast<QAbstractButton*>(Control(kIdcSensorCameraFirst + c));
        b->setChecked(v.cameraChecked[size_t(c)]);
        b->setEnabled(v.cameraEnabled[size_t(c)]);
    }
    const QSignalBlocker block(m_pAlarmKind);
    // An exclusive group does not let its checked button be unchecked. With exclusivity off for
    // the moment, both radios can end up clear when alarmKind matches neither id.
    m_pAlarmKind->setExclusive(false);
    for (QAbstractButton* b : m_pAlarmKind->buttons()) {
        b->setChecked(m_pAlarmKind->id(b) == v.alarmKind);
        // The alarm kind is for display only; no handler is connected to it.
        b->setEnabled(false);
    }
    m_pAlarmKind->setExclusive(true);
}

void CDvrSensorPage::OnKey() {
    // Without a chosen sensor there is no record to take the text.
    if (m_Core.m_nSensor < 0) return;
    KeyDlgOpen(this, 0, kKeyboardText,
               [page = QPointer<CDvrSensorPage>(this)](bool ok, const std::string& text) {
                   if (!page) return;
                   if (ok) {
                       // The keyboard delivers code page 949 bytes, while the core and Qt are
                       // given Unicode text.
                       const QString typed = QString::fromStdString(oku::cp949ToUtf8(text));
                       const FormRefusal r = page->m_Core.SetLocation(typed.toStdString());
                       // An empty refusal means the core took the text; otherwise the edit keeps
                       // its old content and Tell reports the reason.
                       if (!r) {
                           // The limit is raised before the text goes in, or the validator would
                           // judge a long text by the old limit.
                           page->m_pLocationValidator->SetShown(typed);
                           static_cast<QLineEdit*>(page->Control(kIdcSensorLocation))->setText(typed);
                       }
                       page->Tell(r);
                   }
                   // Done after a cancel too: the main window is repainted whenever the keyboard
                   // closes and the page still exists.
                   if (QWidget* main = page->window()->parentWidget()) main->update();
               });
}
