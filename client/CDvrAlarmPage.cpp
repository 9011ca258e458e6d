/*
 * Shows and edits the alarm settings of one camera at a time, plus the list of targets to notify.
 * The values live in m_Core: handlers pass the user's action to it and then redraw from what it
 * reports, so the widgets are not the source of truth. The constructor creates most controls
 * disabled, OnInitDialog fills the grid and slider and must run before the grid can be drawn, and
 * choosing a camera unlocks its controls. Target controls follow the connection switch instead.
 */
#include "client/CDvrAlarmPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>

#include "client/CAlarmNotifyDlg.h"
#include "platform/Cp949.h"
#include "skins/Skin.h"
#include "skins/client/ClientLayout.h"

using namespace oku::client::setup;

namespace {

constexpr int kDays = 7, kHours = 24;
const QColor kAlarmBackground(255, 204, 0);

// Reads the k-th group of four ints as x, y, width and height; k = 29 takes elements 116 to 119.
QRect At(const int* table, int k) {
    return {table[4 * k], table[4 * k + 1], table[4 * k + 2], table[4 * k + 3]};
}

}  // namespace

CDvrAlarmPage::CDvrAlarmPage(const oku::skin::Skin* skin, QWidget* parent)
    : CSetupPage(kTemplate, skin, parent) {
    const int* r = Get_SetupControl_Position(5, 0);
    AddGroup(kIdcAlarmCameraGroup, QStringLiteral("Select Camera"), At(r, 0));
    m_pCameras = new QButtonGroup(this);
    m_pCameras->setObjectName(QString::number(kIdcAlarmCameraFirst));
    for (int n = 0; n < 16; ++n) {
        QPushButton* b = AddButton(kIdcAlarmCameraFirst + n, QString::number(n + 1), At(r, 1 + n));
        b->setCheckable(true);
        // The chosen camera stands out in the program's accent colour.
        b->setStyleSheet(
            QStringLiteral("QPushButton:checked { background-color: palette(highlight); "
                           "color: palette(highlighted-text); border: 1px solid palette(light); "
                           "border-radius: 3px; }"));
        b->setAccessibleName(QStringLiteral("Camera %1").arg(n + 1));
        // Stays disabled until EnableCameraRadios asks the core which cameras may be chosen.
        b->setEnabled(false);
        // The button id is the zero-based camera number that OnCamera receives, so the button
        // labelled 1 sends 0.
        m_pCameras->addButton(b, n);
    }
    connect(m_pCameras, &QButtonGroup::idClicked, this, &CDvrAlarmPage::OnCamera);

    AddGroup(kIdcAlarmScheduleGroup, QStringLiteral("Alarm Schedule"), At(r, 21));
    // The label shares the grid's rectangle and is lowered so that it lies behind it.
    AddLabel(kIdcAlarmGridPlace, QString(), At(r, 29))->lower();
    m_pGrid = new QTableWidget(kDays, kHours, this);
    m_pGrid->setObjectName(QString::number(kIdcAlarmGrid));
    m_pGrid->setAccessibleName(QStringLiteral("Alarm Schedule"));
    m_pGrid->setGeometry(At(r, 29));
    m_pGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    m_pGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pGrid->setEnabled(false);

    m_pSlider = new QSlider(Qt::Horizontal, this);
    m_pSlider->setObjectName(QString::number(kIdcAlarmDuration));
    m_pSlider->setAccessibleName(QStringLiteral("Alarm duration"));
    m_pSlider->setGeometry(At(r, 22));
    AddLabel(kIdcAlarmDurationLow, QStringLiteral("2"), At(r, 23));
    AddLabel(kIdcAlarmDurationHigh, QStringLiteral("60"), At(r, 24));
    AddLabel(kIdcAlarmDurationText, QString(), At(r, 25))->setAccessibleName(QStringLiteral("Alarm seconds"));
    AddLabel(kIdcAlarmDurationUnit, QStringLiteral("Sec"), At(r, 26));
    connect(AddButton(kIdcAlarmUse, QStringLiteral("Use"), At(r, 27)), &QPushButton::clicked, this,
            [this] { OnUse(true); });
    connect(AddButton(kIdcAlarmUnUse, QStringLiteral("UnUse"), At(r, 28)), &QPushButton::clicked, this,
            [this] { OnUse(false); });

    AddGroup(kIdcAlarmConnectionGroup, QStringLiteral("Connection"), At(r, 41));
    auto* connection = AddCheck(kIdcAlarmConnection, QStringLiteral("Use"), At(r, 42));
    connection->setAccessibleName(QStringLiteral("Connection use"));
    AddGroup(kIdcAlarmSoundGroup, QStringLiteral("Sound"), At(r, 51));
    auto* sound = AddCheck(kIdcAlarmSound, QStringLiteral("Use"), At(r, 52));
    sound->setAccessibleName(QStringLiteral("Sound use"));
    // Uses clicked rather than toggled: RefreshConnection calls setChecked, which emits toggled
    // but not clicked, so the refresh can't flip the setting again.
    connect(connection, &QCheckBox::clicked, this, [this] {
        m_Core.ToggleConnection();
        RefreshConnection();
    });
    connect(sound, &QCheckBox::clicked, this, [this, sound] {
        m_Core.ToggleSound();
        // The box is set from the core after the toggle, so it shows the stored state even where
        // that differs from what the click did to the box.
        sound->setChecked(m_Core.Sound());
    });

    AddGroup(kIdcAlarmTargetGroup, QStringLiteral("Connect List"), At(r, 71));
    connect(AddButton(kIdcAlarmTargetAdd, QStringLiteral("Add"), At(r, 72)), &QPushButton::clicked, this,
            &CDvrAlarmPage::OnAdd);
    connect(AddButton(kIdcAlarmTargetMod, QStringLiteral("Mod"), At(r, 73)), &QPushButton::clicked, this,
            &CDvrAlarmPage::OnMod);
    connect(AddButton(kIdcAlarmTargetDel, QStringLiteral("Del"), At(r, 74)), &QPushButton::clicked, this,
            &CDvrAlarmPage::OnDel);
    m_pList = new QTableWidget(0, 3, this);
    m_pList->setObjectName(QString::number(kIdcAlarmTargetList));
    m_pList->setAccessibleName(QStringLiteral("Connect List"));
    m_pList->setGeometry(At(r, 75));
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->verticalHeader()->hide();
    m_pList->verticalHeader()->setDefaultSectionSize(20);
    m_pList->horizontalHeader()->setSectionsClickable(false);
    // Mouse presses in an item view arrive at its viewport, not at the table itself, so the filter
    // has to sit there.
    m_pList->viewport()->installEventFilter(this);

    // OnCamera enables the slider, the two schedule buttons and the sound box; RefreshConnection
    // enables the list and its three buttons.
    for (int id : {kIdcAlarmDuration, kIdcAlarmUse, kIdcAlarmUnUse, kIdcAlarmSound, kIdcAlarmTargetList,
                   kIdcAlarmTargetAdd, kIdcAlarmTargetMod, kIdcAlarmTargetDel})
        Control(id)->setEnabled(false);
}

void CDvrAlarmPage::OnInitDialog() {
    const int* r = Get_SetupControl_Position(5, 0);
    auto* title = AddLabel(kIdcAlarmTitle, QString(), At(r, 17));
    title->setPixmap(m_pSkin->bitmap(3014));
    title->setAccessibleName(QStringLiteral("Alarm"));
    // A child created after its parent became visible stays hidden until it is shown explicitly.
    title->show();

    // Hours across, days down; the corner 42 x 23, the cells 24 x 20.
    QStringList hours, days;
    for (int h = 0; h < kHours; ++h) hours << QString::asprintf("%2d", h);
    for (int d = 0; d < kDays; ++d) days << m_pSkin->string(kStrDaySunday + d);
    m_pGrid->setHorizontalHeaderLabels(hours);
    m_pGrid->setVerticalHeaderLabels(days);
    for (QHeaderView* h : {m_pGrid->horizontalHeader(), m_pGrid->verticalHeader()}) {
        h->setSectionResizeMode(QHeaderView::Fixed);
        h->setMinimumSectionSize(10);
    }
    // Fixed sizes add up to 42 + 24 * 24 = 618 pixels across and 23 + 7 * 20 = 163 down, without
    // the table's border. Both scroll bars are off, so larger cells could push hours or days out
    // of reach.
    m_pGrid->horizontalHeader()->setDefaultSectionSize(24);
    m_pGrid->horizontalHeader()->setFixedHeight(23);
    m_pGrid->verticalHeader()->setDefaultSectionSize(20);
    m_pGrid->verticalHeader()->setFixedWidth(42);
    // ShowGrid dereferences item(d, h) without a check, so all 168 items must exist before
    // m_bInitialised is set.
    for (int d = 0; d < kDays; ++d)
        for (int h = 0; h < kHours; ++h) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            item->setForeground(Qt::black);
            item->setBackground(Qt::white);
            m_pGrid->setItem(d, h, item);
        }

    m_pSlider->setRange(camera_alarm::kDurationLow, camera_alarm::kDurationHigh);
    m_pSlider->setTickPosition(QSlider::TicksBelow);
    m_pSlider->setTickInterval(2);
    m_pSlider->setPageStep(5);
    m_pSlider->setSingleStep(1);
    // Connected after setRange, which can move the slider's initial value into range; that change
    // must not reach the core as a duration chosen by the user.
    connect(m_pSlider, &QSlider::valueChanged, this, [this](int v) {
        if (m_bShowing) return;
        m_Core.SetDuration(v);
        static_cast<QLabel*>(Control(kIdcAlarmDurationText))->setText(QString::number(m_Core.Duration()));
        // The tooltips may still tell of a stored value outside the range, which no longer applies
        // once the user sets a new one.
        for (int id : {kIdcAlarmDuration, kIdcAlarmDurationText}) Control(id)->setToolTip({});
    });
    RefreshConnection();
    // Must be set before OnSetActive, because ShowGrid returns at once while it is false.
    m_bInitialised = true;
    OnSetActive();
}

// Refreshes the page each time it is shown; before OnInitDialog there are no grid items to fill.
void CDvrAlarmPage::showEvent(QShowEvent* e) {
    CSetupPage::showEvent(e);
    if (m_bInitialised) OnSetActive();
}

void CDvrAlarmPage::OnSetActive() {
    EnableCameraRadios();
    m_Core.OnSetActive();
    ShowGrid();
}

void CDvrAlarmPage::EnableCameraRadios() {
    for (int n = 0; n < 16; ++n) m_pCameras->button(n)->setEnabled(m_Core.CameraEnabled(n));
}

void CDvrAlarmPage::OnCamera(int camera) {
    // If the core refuses the camera, the controls and the values on show stay as they are.
    if (!m_Core.ChooseCamera(camera)) return;
    for (int id : {kIdcAlarmDuration, kIdcAlarmUse, kIdcAlarmUnUse, kIdcAlarmSound})
        Control(id)->setEnabled(true);
    m_pGrid->setEnabled(true);
    ShowGrid();
    ShowCameraValues();
    RefreshConnection();
    update();
}

void CDvrAlarmPage::ShowGrid() {
    if (!m_bInitialised) return;
    for (int d = 0; d < kDays; ++d)
        for (int h = 0; h < kHours; ++h) {
            // A cell's text comes from the skin when it has a string id, and from the cell itself
            // when the id is 0.
            const AlarmCell& c = m_Core.Cell(d, h);
            QTableWidgetItem* item = m_pGrid->item(d, h);
            item->setText(c.stringId ? m_pSkin->string(c.stringId) : QString::fromStdString(c.text));
            item->setBackground(c.alarmColour ? kAlarmBackground : QColor(Qt::white));
        }
    m_pGrid->setToolTip(m_Core.OddSchedule()
                            ? QStringLiteral("\"?\": a record mode of this camera's schedule that "
                                             "no letter shows")
                            : QString());
}

void CDvrAlarmPage::ShowCameraValues() {
    // setValue emits valueChanged. Without this flag the handler would store the displayed value:
    // a stored 90, shown as 60, would be overwritten merely by choosing the camera.
    m_bShowing = true;
    m_pSlider->setValue(m_Core.Duration());
    m_bShowing = false;
    auto* text = static_cast<QLabel*>(Control(kIdcAlarmDurationText));
    text->setText(QString::number(m_Core.Duration()));
    // A stored value the slider cannot show is shown at its end and told.
    const QString told = m_Core.DurationClamped()
                             ? QStringLiteral("Stored %1 seconds, outside 2 to 60; shown as %2")
                                   .arg(m_Core.StoredDuration())
                                   .arg(m_Core.Duration())
                             : QString();
    m_pSlider->setToolTip(told);
    text->setToolTip(told);
    static_cast<QCheckBox*>(Control(kIdcAlarmSound))->setChecked(m_Core.Sound());
}

void CDvrAlarmPage::RefreshConnection() {
    const bool use = m_Core.ConnectionUse();
    static_cast<QCheckBox*>(Control(kIdcAlarmConnection))->setChecked(use);
    for (int id : {kIdcAlarmTargetAdd, kIdcAlarmTargetMod, kIdcAlarmTargetDel, kIdcAlarmTargetList})
        Control(id)->setEnabled(use);
    // The headings show with the list either way; only its lines wait for the connection to be used.
    m_pList->setHorizontalHeaderLabels(
        {m_pSkin->string(kStrListType), m_pSkin->string(kStrListIp), m_pSkin->string(kStrListPort)});
    const int widths[] = {50, 200, 80};
    for (int c = 0; c < 3; ++c) m_pList->setColumnWidth(c, widths[c]);
    // With the connection off, the rows already in the list stay visible but disabled.
    if (!use) return;
    FillList();
}

// A list row is not itself a target index: TargetRows gives, for each row, the index to pass to
// Target. Call this after any change to the targets so that the rows match the core again.
void CDvrAlarmPage::FillList() {
    const std::vector<int> rows = m_Core.TargetRows();
    m_pList->setRowCount(int(rows.size()));
    for (int row = 0; row < int(rows.size()); ++row) {
        const NotifyTarget t = m_Core.Target(rows[size_t(row)]);
        // A kind without a string gives 0 and leaves the first cell empty.
        const int kind = DvrAlarmPageCore::KindString(t.kind);
        const QString cells[] = {kind ? m_pSkin->string(kind) : QString(),
                                 QString::fromStdString(oku::cp949ToUtf8(t.text)), QString::number(t.port)};
        SetGridLine(m_pList, row, cells);
    }
}

bool CDvrAlarmPage::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_pList->viewport() && e->type() == QEvent::MouseButtonPress) {
        const auto* m = static_cast<QMouseEvent*>(e);
        // A press below the last row gives an invalid index, so the core receives -1. The event
        // still goes on to the base class, and the table makes its own selection as usual.
        m_Core.SelectTarget(m_pList->indexAt(m->position().toPoint()).row());
    }
    return CSetupPage::eventFilter(watched, e);
}

void CDvrAlarmPage::OnUse(bool use) {
    const QList<QTableWidgetSelectionRange> ranges = m_pGrid->selectedRanges();
    if (ranges.isEmpty()) return;
    // The selection mode allows one contiguous block, so the first range is the whole selection.
    // Its bounds are inclusive: Sunday to Monday, hours 9 to 17, is passed as 0, 9, 1, 17.
    const QTableWidgetSelectionRange& s = ranges.front();
    if (use)
        m_Core.Use(s.topRow(), s.leftColumn(), s.bottomRow(), s.rightColumn());
    else
        m_Core.UnUse(s.topRow(), s.leftColumn(), s.bottomRow(), s.rightColumn());
    ShowGrid();
}

void CDvrAlarmPage::OnAdd() {
    // No second dialog is opened while m_pNotify is set; OnMod checks the same pointer, so adding
    // and modifying exclude each other.
    if (m_pNotify) return;
    m_pNotify = new CAlarmNotifyDlg(m_pSkin, m_Core.AddDialog(), this);
    // Open takes a callback, so the list is updated there and not after this call. The model is
    // read from the dialog before deleteLater, which puts off the destruction until control is
    // back in the event loop.
    m_pNotify->Open([this, dlg = m_pNotify](int result) {
        if (result == 1) {
            Tell(m_Core.Add(dlg->m_Model));
            FillList();
        }
        dlg->deleteLater();
    });
}

void CDvrAlarmPage::OnMod() {
    if (m_pNotify) return;
    std::optional<AlarmNotifyModel> model = m_Core.ModDialog();
    // The core has no target to edit, so no dialog opens.
    if (!model) return;
    m_pNotify = new CAlarmNotifyDlg(m_pSkin, std::move(*model), this);
    m_pNotify->Open([this, dlg = m_pNotify](int result) {
        if (result == 1) {
            m_Core.Modify(dlg->m_Model);
            FillList();
        }
        dlg->deleteLater();
    });
}

void CDvrAlarmPage::OnDel() {
    const int row = m_Core.SelectedTarget();
    // The core's selection can be -1 after a press on empty space, or lie past the rows on show;
    // neither may reach Delete, which takes no row and works on the core's own selection.
    if (row < 0 || row >= m_pList->rowCount()) return;
    m_Core.Delete();
    FillList();
}
