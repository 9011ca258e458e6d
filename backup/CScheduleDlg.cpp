/*
 * Edits a backup schedule: drive, mode, time and a weekday by hour grid for each of 16 cameras.
 * Open asks the owner for the settings, and ShowSettings puts them into the model and from there
 * into the controls. Grid edits go straight into the model, which ShowCamera then redraws, while
 * the other controls are read only on OK, through Controls and Collect. Which controls are usable
 * depends on the use box and m_nMode, so ApplyEnables has to follow a change of either.
 */
#include "backup/CScheduleDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimeEdit>

#include "backup/BackupLook.h"
#include "common/DialogLook.h"
#include "common/SkinButton.h"
#include "skins/Skin.h"

using namespace oku::backup;

namespace {

// These sizes also give the grid its outer size at the end of its setup, so a change here moves
// the grid's edges inside the schedule box.
constexpr int kFixedRowHeight = 23;
constexpr int kFixedColumnWidth = 37;
constexpr int kRowHeight = 20;
constexpr int kColumnWidth = 22;
const QColor kGridDefault(255, 255, 255);
// 0x45A3D9 as the grid stores it: red 0xD9, green 0xA3, blue 0x45.
const QColor kGridSet(0xD9, 0xA3, 0x45);
const QColor kFixedCell(214, 218, 224);

}  // namespace

// Builds all controls in code at fixed positions and connects them last, so nothing set up before
// that reaches a handler. Font heights that are not positive fall back to 12 pixels.
CScheduleDlg::CScheduleDlg(const oku::skin::Skin* skin, QWidget* parent, int gridHeight, int weekdayHeight)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_pSkin(skin),
      m_nGridFont(gridHeight > 0 ? gridHeight : 12),
      m_nWeekdayFont(weekdayHeight > 0 ? weekdayHeight : 12) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QStringLiteral("Schedule"));
    setAccessibleName(windowTitle());
    setFixedSize(640, 432);
    new oku::ClientAreaMover(this);

    // Add returns the very widget it was given, so casting back to the type just created is sound
    // here and below.
    m_pUse = static_cast<QCheckBox*>(Add(new QCheckBox(QStringLiteral("Use Schedule"), this), kIdUse, {}));
    m_pUse->setGeometry(16, 12, 160, 20);
    m_pRunAtStart = static_cast<QCheckBox*>(
        Add(new QCheckBox(QStringLiteral("Run this program when Windows starts"), this), kIdRunAtStart, {}));
    m_pRunAtStart->setGeometry(200, 12, 300, 20);

    auto* driveBox = new QGroupBox(QStringLiteral("Backup Drive"), this);
    driveBox->setGeometry(12, 40, 300, 84);
    auto* driveLabel = new QLabel(QStringLiteral("Drive:"), driveBox);
    driveLabel->setGeometry(12, 24, 44, 22);
    m_pDrive = static_cast<QComboBox*>(Add(new QComboBox(driveBox), kIdDrive, QStringLiteral("Drive")));
    m_pDrive->setGeometry(56, 24, 64, 22);
    auto* filesLabel = new QLabel(QStringLiteral("Present Files:"), driveBox);
    filesLabel->setGeometry(132, 24, 90, 22);
    m_pFileCount =
        static_cast<QLabel*>(Add(new QLabel(driveBox), kIdFileCount, QStringLiteral("Present Files")));
    m_pFileCount->setGeometry(222, 24, 66, 22);
    m_pMake = static_cast<QPushButton*>(Add(new QPushButton(QStringLiteral("Make"), driveBox), kIdMake, {}));
    m_pMake->setGeometry(240, 52, 48, 22);
    m_pMake->hide();
    m_pOverwrite =
        static_cast<QCheckBox*>(Add(new QCheckBox(QStringLiteral("Overwrite"), driveBox), kIdOverwrite, {}));
    m_pOverwrite->setGeometry(12, 54, 120, 20);

    auto* timeBox = new QGroupBox(QStringLiteral("Backup Time"), this);
    timeBox->setGeometry(324, 40, 304, 84);
    auto* modeGroup = new QButtonGroup(this);
    const char* modeNames[] = {"Once", "Multi", "Realtime", "Drive full"};
    const int modeX[] = {10, 72, 136, 216};
    const int modeWidth[] = {60, 62, 78, 84};
    // The button's id in the group is the mode number that OnMode receives, and control ids run on
    // from kIdOnce: "Realtime" is mode 2 with id kIdOnce + 2.
    for (int m = 0; m < 4; ++m) {
        m_pModes[m] = static_cast<QRadioButton*>(
            Add(new QRadioButton(QString::fromLatin1(modeNames[m]), timeBox), kIdOnce + m, {}));
        m_pModes[m]->setGeometry(modeX[m], 24, modeWidth[m], 20);
        modeGroup->addButton(m_pModes[m], m);
    }
    m_pTime = static_cast<QTimeEdit*>(Add(new QTimeEdit(timeBox), kIdTime, QStringLiteral("Backup time")));
    m_pTime->setDisplayFormat(QStringLiteral("HH : mm"));
    m_pTime->setGeometry(12, 52, 90, 22);
    m_pInterval =
        static_cast<QComboBox*>(Add(new QComboBox(timeBox), kIdInterval, QStringLiteral("Interval")));
    // The order of this list matters, because Controls and ShowSettings pass the choice on as an
    // item index.
    m_pInterval->addItems(skin->comboList(103, 1047));
    m_pInterval->setGeometry(120, 52, 170, 22);

    auto* scheduleBox = new QGroupBox(QStringLiteral("Schedule"), this);
    scheduleBox->setGeometry(12, 132, 616, 248);
    m_pCameraGroup = new QButtonGroup(this);
    // At most one camera is checked. Until the first choice checkedId is -1, which ApplyEnables
    // and ShowSettings test for.
    m_pCameraGroup->setExclusive(true);
    for (int c = 0; c < 16; ++c) {
        m_pCameras[c] =
            static_cast<QPushButton*>(Add(new QPushButton(QString::number(c + 1), scheduleBox),
                                          kIdFirstCamera + c, QStringLiteral("Camera %1").arg(c + 1)));
        m_pCameras[c]->setCheckable(true);
        m_pCameras[c]->setStyleSheet(
            QStringLiteral("QPushButton:checked { background: #3aa0e8; color: #ffffff; }"));
        // The buttons stand 30 pixels apart and are 28 wide: camera 16 (c = 15) starts at 462 and
        // ends at 490.
        m_pCameras[c]->setGeometry(12 + 30 * c, 24, 28, 24);
        m_pCameraGroup->addButton(m_pCameras[c], c);
    }
    m_pSameForAll = static_cast<QCheckBox*>(
        Add(new QCheckBox(QStringLiteral("Same setting for all camera"), scheduleBox), kIdSameForAll, {}));
    m_pSameForAll->setGeometry(12, 54, 230, 20);
    m_pOn = static_cast<QPushButton*>(Add(new QPushButton(QStringLiteral("On"), scheduleBox), kIdOn, {}));
    m_pOn->setGeometry(494, 52, 52, 24);
    m_pOff = static_cast<QPushButton*>(Add(new QPushButton(QStringLiteral("Off"), scheduleBox), kIdOff, {}));
    m_pOff->setGeometry(552, 52, 52, 24);

    // The grid: the hours' row and the weekdays' column fixed, one cell a weekday and hour.
    m_pGrid = static_cast<QTableWidget*>(Add(new QTableWidget(kGridRows, kGridColumns, scheduleBox), kIdGrid,
                                             QStringLiteral("Schedule table")));
    m_pGrid->horizontalHeader()->hide();
    m_pGrid->verticalHeader()->hide();
    m_pGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    m_pGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The style's minimum section size may be larger than these narrow cells, so it is lowered
    // before the rows and columns get their sizes.
    m_pGrid->horizontalHeader()->setMinimumSectionSize(8);
    m_pGrid->verticalHeader()->setMinimumSectionSize(8);
    m_pGrid->setRowHeight(0, kFixedRowHeight);
    for (int r = 1; r < kGridRows; ++r) m_pGrid->setRowHeight(r, kRowHeight);
    m_pGrid->setColumnWidth(0, kFixedColumnWidth);
    for (int c = 1; c < kGridColumns; ++c) m_pGrid->setColumnWidth(c, kColumnWidth);
    QFont gridFont = font();
    gridFont.setPixelSize(m_nGridFont);
    m_pGrid->setFont(gridFont);
    m_pGrid->setStyleSheet(
        QStringLiteral("QTableWidget { background: #ffffff; color: #000000; gridline-color: "
                       "#9aa3ad; selection-background-color: #3aa0e8; }"));
    QFont weekdayFont = font();
    weekdayFont.setPixelSize(m_nWeekdayFont);
    // In the order of the grid rows: row 1, day 0 in the model, takes string 50, and row 7 takes
    // string 56.
    const QString weekdays[] = {skin->string(50), skin->string(51), skin->string(52), skin->string(53),
                                skin->string(54), skin->string(55), skin->string(56)};
    for (int r = 0; r < kGridRows; ++r)
        for (int c = 0; c < kGridColumns; ++c) {
            // Every cell gets an item, which lets ShowCamera use item() without a null check.
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            if (r == 0 || c == 0) {
                // Leaving out the selectable flag keeps the hour and weekday captions from being
                // selected as cells.
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(kFixedCell);
                // Column 1 is hour 0 and column 24 is hour 23.
                if (r == 0 && c > 0) item->setText(QString::number(c - 1));
                if (c == 0 && r > 0) {
                    item->setText(weekdays[r - 1]);
                    item->setFont(weekdayFont);
                }
            } else {
                item->setBackground(kGridDefault);
            }
            m_pGrid->setItem(r, c, item);
        }
    // Both scroll bars are off, so the grid must be large enough for all cells: 37 + 24 * 22 + 2 =
    // 567 wide and 23 + 7 * 20 + 2 = 165 high.
    m_pGrid->setGeometry(12, 84, kFixedColumnWidth + 24 * kColumnWidth + 2,
                         kFixedRowHeight + 7 * kRowHeight + 2);

    m_pOk = new oku::SkinButton(this);
    m_pOk->SetControlId(kIdOk);
    m_pOk->SetBitmaps(skin->bitmap(124), skin->bitmap(125));
    m_pOk->setAccessibleName(QStringLiteral("OK"));
    m_pOk->setGeometry(452, 394, 80, 23);
    m_pCancel = new oku::SkinButton(this);
    m_pCancel->SetControlId(kIdCancel);
    m_pCancel->SetBitmaps(skin->bitmap(126), skin->bitmap(127));
    m_pCancel->setAccessibleName(QStringLiteral("Cancel"));
    m_pCancel->setGeometry(544, 394, 80, 23);

    connect(m_pOk, &QAbstractButton::clicked, this, &CScheduleDlg::OnOK);
    connect(m_pCancel, &QAbstractButton::clicked, this, &QDialog::reject);
    // The clicked signals come from clicks, not from setChecked, so ShowSettings can set the
    // buttons without running these handlers. It has to call ApplyEnables itself for the same
    // reason.
    connect(modeGroup, &QButtonGroup::idClicked, this, &CScheduleDlg::OnMode);
    connect(m_pUse, &QCheckBox::clicked, this, &CScheduleDlg::OnUse);
    connect(m_pCameraGroup, &QButtonGroup::idClicked, this, &CScheduleDlg::OnCamera);
    connect(m_pOn, &QPushButton::clicked, this, [this] { OnOnOff(true); });
    connect(m_pOff, &QPushButton::clicked, this, [this] { OnOnOff(false); });
    connect(m_pSameForAll, &QCheckBox::clicked, this, &CScheduleDlg::OnSameForAll);
    // Unlike the clicked signals, this one also fires when code fills or clears the list, hence
    // the m_bFilling test.
    connect(m_pDrive, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_bFilling) OnDriveChanged();
    });

    m_pModes[0]->setChecked(true);
    m_pGrid->setEnabled(false);  // until a camera is chosen
    ApplyEnables();
}

CScheduleDlg::~CScheduleDlg() = default;

// Names the widget by its control id, which is how Control finds it later. A button given no name
// is announced by its own text; other widgets need a name from the caller.
QWidget* CScheduleDlg::Add(QWidget* w, int id, const QString& name) {
    w->setObjectName(QString::number(id));
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && name.isEmpty())
        w->setAccessibleName(b->text());
    else
        w->setAccessibleName(name);
    return w;
}

QWidget* CScheduleDlg::Control(int id) const {
    // OK and Cancel are not made through Add, so they are returned by pointer. Other ids are
    // searched through all nested children, the group boxes' included, and an unknown id gives
    // null.
    if (id == kIdOk) return m_pOk;
    if (id == kIdCancel) return m_pCancel;
    return findChild<QWidget*>(QString::number(id));
}

void CScheduleDlg::SetOwner(Owner owner, const QRect& layout) {
    m_Owner = std::move(owner);
    // Only the corner of the layout is used, as an offset from the owner's window: a corner of
    // (40, 60) with the window at (100, 100) opens the dialog at (140, 160). Set it before Open,
    // which does the move.
    m_Offset = layout.topLeft();
}

void CScheduleDlg::Open(std::function<void(int)> done) {
    // The move comes before the dialog is shown. Without a parent the position is left alone.
    if (QWidget* owner = parentWidget()) move(owner->window()->pos() + m_Offset);
    oku::OpenDialog(*this, std::move(done));
    // The request goes out once the dialog is open; until ShowSettings is called, the controls
    // keep what they showed before.
    if (m_Owner.requestSettings) m_Owner.requestSettings();
}

ScheduleControls CScheduleDlg::Controls() const {
    ScheduleControls c;
    c.use = m_pUse->isChecked();
    c.overwrite = m_pOverwrite->isChecked();
    c.sameForAll = m_pSameForAll->isChecked();
    c.runAtStart = m_pRunAtStart->isChecked();
    // Taken from m_nMode, not from the radio buttons, so whatever checks a mode button must set
    // m_nMode too.
    c.mode = m_nMode;
    c.hour = m_pTime->time().hour();
    c.minute = m_pTime->time().minute();
    // A combo with no current item reports -1, which is passed on as the first item.
    c.intervalItem = std::max(m_pInterval->currentIndex(), 0);
    const QString drive = m_pDrive->currentText();
    // The drive is a number counted from A: "D:\" gives 3, and an empty list gives -1.
    c.drive = drive.isEmpty() ? -1 : drive.at(0).toLatin1() - 'A';
    return c;
}

// Loads the model first and then copies its view of the settings into the controls. The mode it
// returns indexes m_pModes, so it must lie within 0 to 3.
void CScheduleDlg::ShowSettings(const std::array<ScheduleDialogModel::Week, 16>& recordingWeeks,
                                const std::array<uint8_t, 26>& drives, const BackupSetRecord& record,
                                uint32_t fileCount) {
    m_Model.Take(recordingWeeks, drives, record, fileCount);
    const ScheduleControls c = m_Model.Show();
    // Clearing and adding items changes the current index; the flag stops each such change from
    // sending a count request. One request follows below, through OnDriveChanged.
    m_bFilling = true;
    m_pDrive->clear();
    int select = -1;
    for (int d = 0; d < 26; ++d) {
        if (!drives[size_t(d)]) continue;
        // The list holds only drives that are present, so its index differs from the drive number:
        // with C and E present, drive 4 is item 1.
        if (d == c.drive) select = m_pDrive->count();
        m_pDrive->addItem(QStringLiteral("%1:\\").arg(QChar('A' + d)));
    }
    // A stored drive that is not present falls back to the first entry, and an empty list to no
    // selection.
    m_pDrive->setCurrentIndex(select < 0 ? (m_pDrive->count() ? 0 : -1) : select);
    m_bFilling = false;
    m_pOverwrite->setChecked(c.overwrite);
    m_pModes[c.mode]->setChecked(true);
    m_nMode = c.mode;
    // The time is set only for the once mode and the interval only for the multi mode; otherwise
    // these controls keep their values.
    if (c.mode == kScheduleOnce) m_pTime->setTime(QTime(c.hour, c.minute));
    if (c.mode == kScheduleMulti) m_pInterval->setCurrentIndex(c.intervalItem);
    m_pSameForAll->setChecked(c.sameForAll);
    m_pRunAtStart->setChecked(c.runAtStart);
    m_pUse->setChecked(c.use);
    // The count goes into the model here, before OnDriveChanged reads it back to draw it.
    ShowFileCount(fileCount);
    OnDriveChanged();
    ApplyEnables();
    // Without a chosen camera the grid is left as it is; OnCamera fills it at the first choice.
    if (m_pCameraGroup->checkedId() >= 0) ShowCamera();
}

void CScheduleDlg::ShowFileCount(uint32_t count) {
    // The model keeps the count and words the text, so the label is always drawn from the stored
    // value.
    m_Model.SetFileCount(count);
    m_pFileCount->setText(Utf8(m_Model.FileCountText()));
}

void CScheduleDlg::EnableOk(int status) {
    // The same status can allow OK in one mode and not in another, since the model judges it
    // together with the current mode.
    ShowEnabled(m_pOk, ScheduleDialogModel::OkEnabled(m_nMode, status));
}

void CScheduleDlg::ApplyEnables() {
    const ScheduleEnables e = ScheduleDialogModel::Enables(m_pUse->isChecked(), m_nMode);
    m_pOverwrite->setEnabled(e.overwrite);
    for (QRadioButton* b : m_pModes) b->setEnabled(e.modes);
    m_pRunAtStart->setEnabled(e.runAtStart);
    m_pTime->setEnabled(e.picker);
    m_pInterval->setEnabled(e.interval);
    m_pSameForAll->setEnabled(e.sameForAll);
    for (QPushButton* b : m_pCameras) b->setEnabled(e.cameras);
    m_pOn->setEnabled(e.onOff);
    m_pOff->setEnabled(e.onOff);
    // The grid needs both the model's consent and a chosen camera, because its cells show one
    // camera's week.
    m_pGrid->setEnabled(e.grid && m_pCameraGroup->checkedId() >= 0);
}

void CScheduleDlg::OnMode(int mode) {
    // Clamped because the number is used as an index into the four buttons right after.
    m_nMode = std::clamp(mode, 0, 3);
    m_pModes[m_nMode]->setChecked(true);
    ApplyEnables();
}

void CScheduleDlg::OnUse() {
    ApplyEnables();
}

void CScheduleDlg::OnCamera(int camera) {
    m_Model.SetCamera(std::clamp(camera, 0, 15));
    // Checks the button of the camera the model holds after clamping, so a call from code leaves
    // buttons and model in step, as a click does.
    m_pCameras[m_Model.Camera()]->setChecked(true);
    m_pGrid->setEnabled(true);
    ShowCamera();
}

void CScheduleDlg::ShowCamera() {
    for (int d = 0; d < 7; ++d)
        for (int h = 0; h < 24; ++h) {
            // Row 0 and column 0 hold the captions, so day 0, hour 0 is cell (1, 1) and day 6,
            // hour 23 is cell (7, 24).
            QTableWidgetItem* item = m_pGrid->item(1 + d, 1 + h);
            const std::string letter = m_Model.Letter(d, h);
            if (!letter.empty()) item->setText(QString::fromLatin1(letter.c_str()));
            item->setBackground(m_Model.Cell(d, h) ? kGridSet : kGridDefault);
        }
    m_pGrid->viewport()->update();
}

void CScheduleDlg::OnOnOff(bool on) {
    for (const QTableWidgetSelectionRange& r : m_pGrid->selectedRanges()) {
        // Grid positions are one above the model's days and hours: rows 2 to 3 and columns 9 to 12
        // become days 1 to 2 and hours 8 to 11. The max keeps a range that begins in a caption row
        // or column from starting below zero.
        m_Model.SetRange(std::max(r.topRow(), 1) - 1, r.bottomRow() - 1, std::max(r.leftColumn(), 1) - 1,
                         r.rightColumn() - 1, on, false);
    }
    // The copy follows the edits of all ranges, so the other cameras get the finished week and not
    // a half-changed one.
    if (m_pSameForAll->isChecked()) m_Model.CopyToAllCameras();
    ShowCamera();
}

void CScheduleDlg::OnSameForAll() {
    // Ticking the box copies at once, without waiting for the next grid edit; clearing it undoes
    // nothing.
    if (m_pSameForAll->isChecked()) m_Model.CopyToAllCameras();
}

void CScheduleDlg::OnDriveChanged() {
    const QString text = m_pDrive->currentText();
    // An empty list has no first character to read, so there is no drive to ask about.
    if (text.isEmpty()) return;
    const int drive = text.at(0).toLatin1() - 'A';
    // The range test comes before the cast to uint8_t, which would turn a negative number into a
    // large one.
    if (drive < 0 || drive > 25) return;
    if (m_Owner.requestCount) m_Owner.requestCount(uint8_t(drive));
    // Shows the count the model holds. It is read after the request, so an answer given during
    // that call is not overwritten by an older number.
    ShowFileCount(m_Model.FileCount());
}

void CScheduleDlg::OnOK() {
    // One snapshot serves both the check and Collect, so what is stored is exactly what was
    // allowed.
    const ScheduleControls c = Controls();
    if (!m_Model.OkAllowed(c)) {
        // A refused OK sends message number 29 to the owner and leaves the dialog open with its
        // entries unchanged.
        if (m_Owner.statusMessage) m_Owner.statusMessage(29);
        return;
    }
    // The model takes the values before accept, so they are in place when the dialog reports its
    // result.
    m_Model.Collect(c);
    accept();
}

void CScheduleDlg::paintEvent(QPaintEvent*) {
    PaintDialogPanel(*this);
}
