/*
 * Edits how each digital output of a recorder is driven, with OutputPageCore holding the data and
 * the rules. The constructor builds the controls without positions; OnInitDialog and each choice
 * of an output place them from the skin's table. A user's change goes to m_Core, and ShowOutput
 * then brings the whole page in line with the core's View, so side effects on other controls show
 * at once. ShowOutput must not set off those handlers again: it blocks signals where a widget also
 * reports changes made by code, and the other controls are connected to signals that only the
 * user's actions emit.
 */
#include "client/CDvrSensorDOPage.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimeEdit>

#include "client/CDvrSensorPage.h"
#include "skins/Skin.h"
#include "skins/client/ClientLayout.h"

using namespace oku::client::setup;

namespace {

// Sets no time and connects nothing; the object name carries the id by which the page's
// Control(id) calls reach the widget.
QTimeEdit* Picker(QWidget* parent, int id, const QString& name) {
    auto* t = new QTimeEdit(parent);
    t->setObjectName(QString::number(id));
    t->setDisplayFormat(QStringLiteral("HH : mm"));
    t->setAccessibleName(name);
    return t;
}

void ShowTime(QWidget* w, int hour, int minute) {
    auto* t = static_cast<QTimeEdit*>(w);
    const QTime time(hour, minute);
    // While the user types, the core usually holds the same time already; leaving the widget alone
    // then keeps its cursor and selection.
    if (t->time() == time) return;
    // timeChanged would otherwise lead back into SetStart or SetEnd and from there into ShowOutput
    // again.
    const QSignalBlocker block(t);
    t->setTime(time);
}

}  // namespace

namespace {

// The skin has no Digital Out title picture: the Sensor one, its label painted over with its own
// background (the column right of the glyph) and the page's name written in.
QPixmap DigitalOutTitle(const QPixmap& sensor) {
    // A painter cannot draw on a null pixmap, so a missing picture is passed on as it is.
    if (sensor.isNull()) return sensor;
    QPixmap out = sensor;
    const qreal ratio = sensor.devicePixelRatio();
    const int glyphEnd = 44;
    // In logical pixels, while the pixmap's width and height count device pixels. A picture 200
    // wide at ratio 2 is 100 logical pixels: the label starts at 44 and is 100 - 44 - 4 = 52 wide,
    // which leaves the last 4 untouched.
    const QRect label(glyphEnd, 0, sensor.width() / ratio - glyphEnd - 4, sensor.height() / ratio);
    QPainter p(&out);
    // The source rectangle is in device pixels: one column at 44 * ratio, 88 at ratio 2, stretched
    // over the whole label. It is read from the original, since painting has detached the copy.
    p.drawPixmap(label, sensor, QRectF(glyphEnd * ratio, 0, 1, sensor.height()));
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(15);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    p.setFont(f);
    p.setPen(QColor(232, 236, 240));
    p.drawText(label.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("DIGITAL OUT"));
    return out;
}

}  // namespace

CDvrSensorDOPage::CDvrSensorDOPage(const oku::skin::Skin* skin, uint32_t model, QWidget* parent)
    : CSetupPage(kTemplate, skin, parent), m_Core(model) {
    // Rectangles are left empty throughout the constructor; LayoutControls gives the places.
    AddGroup(3040, QStringLiteral("Select Digital Out"), {});
    m_pOutputs = new QButtonGroup(this);
    for (int o = 0; o < kPageCameras; ++o)
        m_pOutputs->addButton(PushLikeButton(this, kIdcOutputFirst + o, QString::number(o + 1),
                                             QStringLiteral("Digital out %1").arg(o + 1)),
                              o);
    // idClicked brings the zero-based output index, one less than the caption.
    connect(m_pOutputs, &QButtonGroup::idClicked, this, &CDvrSensorDOPage::OnSelectOutput);

    auto* title = AddLabel(3587, QString(), {});
    title->setPixmap(DigitalOutTitle(m_pSkin->bitmap(3089)));
    title->setAccessibleName(QStringLiteral("DO"));
    AddGroup(3227, QStringLiteral("Set"), {});

    AddGroup(3041, QStringLiteral("Type"), {});
    const QString modes[] = {QStringLiteral("Manual Do"), QStringLiteral("Schedule Do"),
                             QStringLiteral("Gear")};
    for (int b = 0; b < 3; ++b) {
        auto* check = PushLikeButton(this, kIdcOutputModeFirst + b, modes[b], modes[b]);
        // The three buttons are not in a group, so Qt lets them go down together. Which
        // combinations stand is up to SetMode, and ShowOutput sets all three to its result.
        connect(check, &QPushButton::clicked, this, [this, b](bool on) {
            m_Core.SetMode(b, on);
            ShowOutput();
        });
    }
    AddLabel(3632, QStringLiteral("Start Time : "), {});
    auto* start = Picker(this, kIdcOutputStart, QStringLiteral("Start Time"));
    connect(start, &QTimeEdit::timeChanged, this, [this](QTime t) {
        m_Core.SetStart(t.hour(), t.minute());
        ShowOutput();
    });
    AddLabel(3634, QStringLiteral("End  Time :"), {});
    auto* end = Picker(this, kIdcOutputEnd, QStringLiteral("End Time"));
    connect(end, &QTimeEdit::timeChanged, this, [this](QTime t) {
        m_Core.SetEnd(t.hour(), t.minute());
        ShowOutput();
    });
    AddLabel(3102, QStringLiteral("Type"), {});
    auto* type = AddCombo(kIdcOutputType, {}, QStringLiteral("Contact type"));
    // The order of the strings is the numbering: the index of a line is what SetType receives and
    // what the view's type selects.
    for (int id : kOutputTypeString) type->addItem(m_pSkin->string(id));
    // activated comes only from the user, so the setCurrentIndex in ShowOutput does not end up
    // here.
    connect(type, &QComboBox::activated, this, [this](int index) {
        // After a refusal ShowOutput puts the list back on the type the core still holds.
        Tell(m_Core.SetType(index));
        ShowOutput();
    });

    AddGroup(3042, QStringLiteral("Co-work Input && dwell time."), {})
        ->setAccessibleName(QStringLiteral("Co-work Input & dwell time."));
    auto* dwell = new QSlider(Qt::Horizontal, this);
    dwell->setObjectName(QString::number(kIdcOutputDwell));
    dwell->setAccessibleName(QStringLiteral("Dwell time"));
    // The range is set before the connect below. It may move the value and fire valueChanged, and
    // ShowOutput would then reach for controls that do not exist yet.
    dwell->setRange(kDwellLowest, kDwellHighest);
    dwell->setTickInterval(30);
    dwell->setTickPosition(QSlider::TicksBelow);
    dwell->setPageStep(5);
    dwell->setSingleStep(10);
    connect(dwell, &QSlider::valueChanged, this, [this](int s) {
        m_Core.SetDwell(s);
        ShowOutput();
    });
    AddLabel(3270, QStringLiteral("00:00"), {});
    AddLabel(3271, QStringLiteral("10:00"), {});
    AddLabel(3273, QStringLiteral("Time"), {});
    AddLabel(kIdcOutputDwellText, QString(), {})->setAccessibleName(QStringLiteral("Dwell time value"));

    auto* kind = AddCombo(kIdcOutputInputKind, {}, QStringLiteral("Input kind"));
    for (int id : kInputKindString) kind->addItem(m_pSkin->string(id));
    connect(kind, &QComboBox::activated, this, [this](int index) {
        // Cameras may have been switched on or off on the System page since the output was chosen,
        // so the core gets their present use before the kind changes.
        m_Core.m_CameraUse = CamerasInUseOnSheet(*this, m_Core.Copy());
        m_Core.SetInputKind(index);
        ShowOutput();
    });
    // Only a first title; ShowOutput replaces it with the one that fits the input kind.
    AddGroup(kIdcOutputInputGroup, m_pSkin->string(kSelectSensorString), {});
    for (int k = 0; k < kPageCameras; ++k) {
        auto* b = PushLikeButton(this, kIdcOutputInputFirst + k, QString::number(k + 1),
                                 QStringLiteral("Input %1").arg(k + 1));
        connect(b, &QPushButton::clicked, this, [this, k](bool on) {
            m_Core.SetInput(k, on);
            ShowOutput();
        });
    }
    // Has to stay last: ShowOutput uses the controls by id without checking for null.
    ShowOutput();
}

void CDvrSensorDOPage::OnInitDialog() {
    LayoutControls();
    ShowOutput();
}

void CDvrSensorDOPage::LayoutControls() {
    const int* t = Get_SetupControl_Position(30, 0);
    const auto place = [&](int id, int entry, int dx = 0, int dw = 0) {
        PlaceControl(*this, t, id, entry, dx, dw);
    };
    place(3040, 0);
    for (int o = 0; o < kPageCameras; ++o) {
        place(kIdcOutputFirst + o, 1 + o);
        // Buttons beyond the recorder's output count stay visible but off: with 4 outputs, indexes
        // 0 to 3 can be clicked.
        Control(kIdcOutputFirst + o)->setEnabled(o < m_Core.m_nOutputCount);
    }
    place(3227, 21);
    place(3587, 22);
    place(3041, 23);
    place(kIdcOutputModeFirst, 24);
    place(kIdcOutputModeFirst + 1, 25);
    // The third mode's entry is 30, not 26, because 26 to 29 are the start and end times between
    // the modes.
    place(kIdcOutputModeFirst + 2, 30);
    place(3632, 26, 0, 30);
    place(kIdcOutputStart, 27, 30);
    place(3634, 28, 30, 30);
    place(kIdcOutputEnd, 29, 60);
    const int cowork[] = {3042, kIdcOutputDwell, 3270, 3271, 3273, kIdcOutputDwellText};
    // The order of the array is the order in the table: its six ids take entries 33 to 38.
    for (int i = 0; i < 6; ++i) place(cowork[i], 33 + i);
    place(kIdcOutputInputGroup, 43);
    for (int k = 0; k < kPageCameras; ++k) place(kIdcOutputInputFirst + k, 44 + k);
    place(kIdcOutputInputKind, 80, 20, 50);
    place(3102, 81);
    place(kIdcOutputType, 82);
}

void CDvrSensorDOPage::OnSelectOutput(int o) {
    // Refreshed before the choice, so that the core knows the cameras' present use when it takes
    // up the output.
    m_Core.m_CameraUse = CamerasInUseOnSheet(*this, m_Core.Copy());
    if (!m_Core.ChooseOutput(o)) return;
    LayoutControls();
    ShowOutput();
}

// The chosen output's state into the controls that follow it.
void CDvrSensorDOPage::ShowOutput() {
    // One snapshot feeds all controls below. A negative output means none is chosen; the modes and
    // the type list are then off and the dwell text is blank.
    const OutputView v = m_Core.View();
    const bool chosen = v.output >= 0;
    for (int b = 0; b < 3; ++b) {
        auto* check = static_cast<QAbstractButton*>(Control(kIdcOutputModeFirst + b));
        check->setEnabled(chosen);
        // One bit per mode, the lowest for the first button: modes 5 puts the first and third down
        // and leaves the second up.
        check->setChecked(v.modes >> b & 1);
    }
    Control(kIdcOutputStart)->setEnabled(v.timesEnabled);
    Control(kIdcOutputEnd)->setEnabled(v.timesEnabled);
    ShowTime(Control(kIdcOutputStart), v.startHour, v.startMinute);
    ShowTime(Control(kIdcOutputEnd), v.endHour, v.endMinute);

    auto* dwell = static_cast<QSlider*>(Control(kIdcOutputDwell));
    if (dwell->value() != v.dwellSeconds) {
        // Without the block the slider would hand its value to SetDwell. For a stored time outside
        // the range that would replace the recorder's value with the nearest one just by showing
        // it.
        const QSignalBlocker block(dwell);
        dwell->setValue(v.dwellSeconds);
    }
    static_cast<QLabel*>(Control(kIdcOutputDwellText))
        ->setText(chosen ? QString::fromStdString(v.dwellText) : QString());
    // The casts give the list a single type, which the range-for over a braced list needs.
    for (int id : {int(kIdcOutputDwell), int(kIdcOutputDwellText), int(kIdcOutputInputKind)})
        Control(id)->setEnabled(v.coworkEnabled);
    static_cast<QComboBox*>(Control(kIdcOutputInputKind))->setCurrentIndex(v.inputKind);
    static_cast<QGroupBox*>(Control(kIdcOutputInputGroup))->setTitle(m_pSkin->string(v.inputGroupString));
    for (int k = 0; k < kPageCameras; ++k) {
        auto* b = static_cast<QAbstractButton*>(Control(kIdcOutputInputFirst + k));
        b->setChecked(v.inputChecked[size_t(k)]);
        b->setEnabled(v.inputEnabled[size_t(k)]);
    }
    auto* type = static_cast<QComboBox*>(Control(kIdcOutputType));
    type->setEnabled(chosen);
    type->setCurrentIndex(v.type);

    // Names the values that are shown only approximately, joined by commas, as in "schedule, dwell
    // time"; with none the tool tip is cleared.
    QStringList odd;
    if (v.timesOutOfRange) odd << QStringLiteral("schedule");
    if (v.dwellOutOfRange) odd << QStringLiteral("dwell time");
    if (v.typeOutOfRange) odd << QStringLiteral("type");
    setToolTip(odd.isEmpty()
                   ? QString()
                   : QStringLiteral("The recorder holds a %1 these controls cannot show; shown nearest.")
                         .arg(odd.join(QStringLiteral(", "))));
}
