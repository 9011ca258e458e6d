/*
 * Builds the advanced settings dialog from a holiday page and a page of pre/post-event frames per
 * camera, and hands the edited settings to a callback. The pages pass each user action to their
 * model, a holiday list or a frames table, and redraw from it. Pages create their controls in the
 * constructor, and the sheet then calls OnInitDialog on each to fill or disable them. On OK the
 * sheet merges both models into a copy of the settings it was opened with; otherwise the callback
 * gets the opening settings back.
 */
#include "client/CAdvancedSheet.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextCharFormat>
#include <ctime>

#include "common/DialogLook.h"
#include "platform/qt/MessageWindow.h"
#include "skins/Skin.h"

using namespace oku::client::setup;

namespace {

constexpr int kAdvanceCaption = 1259, kHolidayTab = 1181, kFramesTab = 1258, kLimited = 1159;
constexpr int kSheetWidth = 600, kSheetHeight = 380;

// A day that does not exist gives an invalid QDate, which the loops in ShowSelection test for.
QDate ToDate(const CalendarDay& d) {
    return QDate(d.year, d.month, d.day);
}

CalendarDay ToDay(QDate d) {
    return {d.year(), d.month(), d.day()};
}

}  // namespace

// ---- holiday page ----------------------------------------------------------------------------------

CAV_Camera1Page::CAV_Camera1Page(const oku::skin::Skin* skin, const AdvancedSheetData& data, QWidget* parent)
    : CSetupPage(3156, skin, parent), m_List(data.holidays), m_nDateOrder(data.dateOrder) {
    // Today, as a local calendar day.
    m_Start = m_End = LocalDay(std::time(nullptr));
    m_pCalendar = new QCalendarWidget(this);
    m_pCalendar->setObjectName(QString::number(kIdcCalendar));
    m_pCalendar->setAccessibleName(QStringLiteral("Holiday calendar"));
    m_pCalendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_pCalendar->setGeometry(15, 15, 270, 220);
    // Set before selectionChanged is connected, so OnSelect does not run here and the anchor has
    // to be set by hand.
    m_pCalendar->setSelectedDate(ToDate(m_Start));
    m_Anchor = ToDate(m_Start);
    // Shift held on a click or a key extends the selection from its first day.
    if (auto* view = m_pCalendar->findChild<QTableView*>()) {
        // Key presses arrive at the view and mouse presses at its viewport, so both need the
        // filter.
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }
    // The event filter sees a press before the calendar acts on it, so m_bExtend is already up to
    // date when OnSelect runs.
    connect(m_pCalendar, &QCalendarWidget::selectionChanged, this,
            [this] { OnSelect(m_pCalendar->selectedDate()); });

    connect(AddButton(kIdcAdd, QStringLiteral("Add  ==>"), {300, 60, 100, 28}), &QPushButton::clicked, this,
            [this] { OnAdd(); });
    connect(AddButton(kIdcDelete, QStringLiteral("<== Del"), {300, 100, 100, 28}), &QPushButton::clicked,
            this, [this] {
                // -1 means that no row was clicked. If Delete returns false the grid is not
                // redrawn.
                if (m_nSelected == -1 || !m_List.Delete(m_nSelected)) return;
                ShowList();
            });
    connect(AddButton(kIdcDeleteAll, QStringLiteral("Delete All"), {300, 140, 100, 28}),
            &QPushButton::clicked, this, [this] {
                m_List.DeleteAll();
                ShowList();
            });
    m_pList = AddGrid(kIdcList, 0, 3, {405, 15, 168, 240}, QStringLiteral("Holidays"));
    // The filter notes the clicked row in m_nSelected, which the Del button uses.
    m_pList->viewport()->installEventFilter(this);
    m_pCount = AddLabel(kIdcCount, QString(), {405, 262, 168, 20});
    m_pCount->setAccessibleName(QStringLiteral("Holiday count"));
    AddLabel(3690, QStringLiteral("Shift+click: the range's last day"), {15, 242, 270, 20});
}

void CAV_Camera1Page::OnInitDialog() {
    // The headings use the same date order as the rows in ShowList; the two must agree or the
    // columns would be mislabelled.
    const auto headings = HolidayList::HeadingStrings(m_nDateOrder);
    QStringList labels;
    for (int id : headings) labels << m_pSkin->string(id);
    m_pList->setHorizontalHeaderLabels(labels);
    for (int c = 0; c < 3; ++c) m_pList->setColumnWidth(c, 55);
    ShowList();
    ShowSelection();
}

// Only records state and passes the event on to the base class, so the calendar and the grid still
// get their clicks and keys.
bool CAV_Camera1Page::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* e = static_cast<QMouseEvent*>(event);
        if (watched == m_pList->viewport()) {
            const QModelIndex at = m_pList->indexAt(e->position().toPoint());
            // A click below the last row has no valid index and clears the selection, so Del then
            // does nothing.
            m_nSelected = at.isValid() ? at.row() : -1;
        } else {
            // The Shift state of the latest press stays in force until the next press or key.
            m_bExtend = e->modifiers() & Qt::ShiftModifier;
        }
    } else if (event->type() == QEvent::KeyPress) {
        m_bExtend = static_cast<QKeyEvent*>(event)->modifiers() & Qt::ShiftModifier;
    }
    return CSetupPage::eventFilter(watched, event);
}

void CAV_Camera1Page::OnSelect(QDate date) {
    if (!date.isValid()) return;
    // The anchor moves only without Shift. Click the 10th, then Shift+click the 3rd: the range is
    // 3 to 10. Shift+click the 15th next and it is 10 to 15, as the anchor is still the 10th.
    if (!m_bExtend) m_Anchor = date;
    const QDate from = std::min(m_Anchor, date), to = std::max(m_Anchor, date);
    m_Start = ToDay(from);
    m_End = ToDay(to);
    ShowSelection();
}

// m_Start and m_End already hold the new range here, so m_ShownFrom and m_ShownTo remember which
// days were painted last and must be cleared. While m_ShownFrom is still a null date, the first
// loop does nothing.
void CAV_Camera1Page::ShowSelection() {
    // The range in the selection colours, the previous one back to plain.
    for (QDate d = m_ShownFrom; d.isValid() && d <= m_ShownTo; d = d.addDays(1))
        m_pCalendar->setDateTextFormat(d, QTextCharFormat());
    m_ShownFrom = ToDate(m_Start);
    m_ShownTo = ToDate(m_End);
    QTextCharFormat marked;
    marked.setBackground(palette().highlight());
    marked.setForeground(palette().highlightedText());
    for (QDate d = m_ShownFrom; d.isValid() && d <= m_ShownTo; d = d.addDays(1))
        m_pCalendar->setDateTextFormat(d, marked);
}

void CAV_Camera1Page::OnAdd() {
    switch (m_List.Add(m_Start, m_End)) {
        // At the limit the grid is left as it is; an existing entry is reported but the grid is
        // still redrawn.
        case HolidayList::AddResult::kLimit:
            oku::qt::showMessageBox(this, kLimited, QMessageBox::Ok);
            return;
        case HolidayList::AddResult::kExisting:
            oku::qt::showMessageBoxText(this, QStringLiteral(" Existing Data !! "), QMessageBox::Ok);
            break;
        case HolidayList::AddResult::kAdded:
            break;
    }
    ShowList();
}

void CAV_Camera1Page::ShowList() {
    const auto rows = m_List.Rows(m_nDateOrder);
    // Going to zero rows first drops the old cells, so none of them outlives a shorter list.
    m_pList->setRowCount(0);
    m_pList->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const QString cells[3] = {QString::fromStdString(rows[size_t(r)][0]),
                                  QString::fromStdString(rows[size_t(r)][1]),
                                  QString::fromStdString(rows[size_t(r)][2])};
        SetGridLine(m_pList, r, cells);
    }
    m_pCount->setText(QString::number(rows.size()));
}

// ---- pre/post-event frames page --------------------------------------------------------------------

CAV_CameraPage::CAV_CameraPage(const oku::skin::Skin* skin, const AdvancedSheetData& data, QWidget* parent)
    : CSetupPage(3588, skin, parent), m_Frames(data) {
    AddGroup(3151, QStringLiteral("Select Camera"), {15, 10, 250, 215});
    // A button group is exclusive by default, so at most one checkable camera button is down at a
    // time.
    auto* cameras = new QButtonGroup(this);
    for (int i = 0; i < 16; ++i) {
        // Four buttons to a row: i = 6, labelled 7, is column 2 of row 1, at x = 28 + 112 = 140
        // and y = 35 + 46 = 81.
        auto* b = AddButton(kIdcCameraFirst + i, QString::number(i + 1),
                            {28 + 56 * (i % 4), 35 + 46 * (i / 4), 52, 42});
        SetToggleLook(b);
        b->setAccessibleName(QStringLiteral("Camera %1").arg(i + 1));
        cameras->addButton(b, i);
        connect(b, &QPushButton::clicked, this, [this, i] {
            // Choose must come before ShowCamera, which shows the camera the model has chosen.
            m_Frames.Choose(i);
            ShowCamera();
        });
    }
    AddGroup(3611, QStringLiteral("Pre / Post Event Frames"), {280, 10, 288, 140});
    auto* use = AddCheck(kIdcUse, QStringLiteral("Use"), {300, 35, 120, 22});
    // `clicked` fires for the user only, not for setChecked, so showing a camera does not write
    // back to the model.
    connect(use, &QCheckBox::clicked, this, [this](bool on) {
        m_Frames.SetUse(on);
        EnableFrames(on);
    });
    AddLabel(3612, QStringLiteral("Pre Frames  :"), {300, 72, 100, 22});
    AddLabel(3613, QStringLiteral("Post Frames :"), {300, 107, 100, 22});
    QStringList frames;
    // The first item reads 1, so index i stands for i + 1 frames; the model is given the index.
    // Numbers are padded to two places to line up.
    for (int n = 1; n <= PrePostFrames::kFrames; ++n) frames << QStringLiteral("     %1").arg(n, 2);
    auto* pre = AddCombo(kIdcPre, {405, 70, 90, 200}, QStringLiteral("Pre Frames"));
    auto* post = AddCombo(kIdcPost, {405, 105, 90, 200}, QStringLiteral("Post Frames"));
    pre->addItems(frames);
    post->addItems(frames);
    // `activated` likewise ignores setCurrentIndex. The user's pick gives a value from the list,
    // so the mark is taken off this box; the other box keeps its own.
    connect(pre, &QComboBox::activated, this, [this](int i) {
        m_Frames.SetPre(i);
        MarkOutOfList(Control(kIdcPre), false);
    });
    connect(post, &QComboBox::activated, this, [this](int i) {
        m_Frames.SetPost(i);
        MarkOutOfList(Control(kIdcPost), false);
    });
    AddLabel(3618, QStringLiteral("Frames"), {505, 72, 60, 22});
    AddLabel(3619, QStringLiteral("Frames"), {505, 107, 60, 22});
}

void CAV_CameraPage::OnInitDialog() {
    for (int i = 0; i < 16; ++i) {
        QWidget* b = Control(kIdcCameraFirst + i);
        b->setVisible(m_Frames.CameraShown(i));
        b->setEnabled(m_Frames.CameraEnabled(i));
    }
    // No camera is chosen yet. Use and the frame boxes stay disabled until a camera button is
    // clicked, so no setting can be changed without a camera to apply it to.
    Control(kIdcUse)->setEnabled(false);
    EnableFrames(false);
}

void CAV_CameraPage::ShowCamera() {
    const PrePostFrames::Shown s = m_Frames.Show();
    Control(kIdcUse)->setEnabled(true);
    static_cast<QCheckBox*>(Control(kIdcUse))->setChecked(s.use);
    static_cast<QComboBox*>(Control(kIdcPre))->setCurrentIndex(s.pre);
    static_cast<QComboBox*>(Control(kIdcPost))->setCurrentIndex(s.post);
    // One flag covers both boxes, so they are marked or cleared together when a camera is shown.
    MarkOutOfList(Control(kIdcPre), s.flagged);
    MarkOutOfList(Control(kIdcPost), s.flagged);
    EnableFrames(s.use);
}

void CAV_CameraPage::EnableFrames(bool on) {
    // The four plain numbers are the labels beside the boxes, as numbered in the constructor; a
    // label left out here would not grey with them.
    for (int id : {int(kIdcPre), int(kIdcPost), 3612, 3613, 3618, 3619}) Control(id)->setEnabled(on);
}

// ---- the sheet -------------------------------------------------------------------------------------

CAdvancedSheet::CAdvancedSheet(const oku::skin::Skin* skin, const AdvancedSheetData& data, QWidget* parent)
    : QDialog(parent), m_Data(data) {
    setObjectName(QStringLiteral("CAdvancedSheet"));
    setWindowTitle(skin->string(kAdvanceCaption));
    setAccessibleName(windowTitle());
    setFixedSize(kSheetWidth, kSheetHeight);
    m_pTabs = new QTabWidget(this);
    m_pTabs->setAccessibleName(QStringLiteral("Advanced pages"));
    m_pTabs->setGeometry(8, 8, kSheetWidth - 16, kSheetHeight - 60);
    m_pHoliday = new CAV_Camera1Page(skin, data, m_pTabs);
    m_pFrames = new CAV_CameraPage(skin, data, m_pTabs);
    m_pTabs->addTab(m_pHoliday, skin->string(kHolidayTab));
    m_pTabs->addTab(m_pFrames, skin->string(kFramesTab));
    m_pHoliday->setAccessibleName(skin->string(kHolidayTab));
    m_pFrames->setAccessibleName(skin->string(kFramesTab));
    // Must follow the pages' construction, as it works on controls made there.
    m_pHoliday->OnInitDialog();
    m_pFrames->OnInitDialog();

    m_pOk = new QPushButton(skin->string(118), this);
    m_pOk->setObjectName(QStringLiteral("1"));
    m_pCancel = new QPushButton(skin->string(119), this);
    m_pCancel->setObjectName(QStringLiteral("2"));
    // OK spans x = 416 to 500 and Cancel 508 to 592, which leaves 8 pixels between them and at the
    // right edge.
    m_pOk->setGeometry(kSheetWidth - 2 * 92, kSheetHeight - 42, 84, 28);
    m_pCancel->setGeometry(kSheetWidth - 92, kSheetHeight - 42, 84, 28);
    // Enter presses no button of the sheet.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    m_pOk->setAccessibleName(QStringLiteral("OK"));
    m_pCancel->setAccessibleName(QStringLiteral("Cancel"));
    connect(m_pOk, &QPushButton::clicked, this, [this] {
        m_bClosing = true;
        accept();
    });
    connect(m_pCancel, &QPushButton::clicked, this, [this] {
        m_bClosing = true;
        // Calls the base class directly and so does not pass through the override below.
        QDialog::reject();
    });
}

// Starts from the settings the sheet was opened with. The holiday bytes are replaced, and flagged,
// only if the list was changed; the frames model writes its own part in Apply.
AdvancedSheetData CAdvancedSheet::Result() const {
    AdvancedSheetData out = m_Data;
    if (m_pHoliday->m_List.m_bChanged) {
        out.holidays = m_pHoliday->m_List.bytes();
        out.holidaysChanged = true;
    }
    m_pFrames->m_Frames.Apply(out);
    return out;
}

// QDialog's close handling calls this too and refuses the close while the dialog is still visible,
// so doing nothing here keeps the sheet open.
void CAdvancedSheet::reject() {
    // Esc and the window's close end nothing; Cancel does.
    if (m_bClosing) QDialog::reject();
}

void CAdvancedSheet::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Accepting the key stops it here: QDialog does not act on it and it does not travel
            // on to the parent widget.
            e->accept();
            return;
        default:
            QDialog::keyPressEvent(e);
    }
}

void OpenAdvancedSheet(QWidget* parent, const oku::skin::Skin* skin, AdvancedSheetData data,
                       std::function<void(bool ok, const AdvancedSheetData& result)> done) {
    // Cleared on entry so that the flags in the result tell of changes made in this sheet alone.
    data.holidaysChanged = data.prePostChanged = false;
    auto* sheet = new CAdvancedSheet(skin, data, parent);
    // The sheet is a window of its own, so its place, 40 pixels in from the parent's corner, is
    // given in screen coordinates.
    if (parent) sheet->move(parent->mapToGlobal(QPoint(40, 40)));
    oku::OpenDialog(*sheet, [sheet, data, done = std::move(done)](int result) {
        // 1 is QDialog::Accepted.
        const bool ok = result == 1;
        // The result is copied out while the sheet still exists, so the callback does not depend
        // on the sheet.
        const AdvancedSheetData out = ok ? sheet->Result() : data;
        // Deletion waits for the event loop, as this handler may be running inside one of the
        // sheet's own signals.
        sheet->deleteLater();
        if (done) done(ok, out);
    });
}
