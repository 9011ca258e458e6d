/*
 * Runs the backup window: the user picks recorded days or a time range and a target, and the
 * window measures the size and carries out the backup. A click fills a WorkRequest, which is
 * stored under m_RequestLock and started by arming m_Task. The worker copies it, reads through its
 * own CSearch and reports back through Post or a window message, which leaves the widgets to the
 * window's thread. m_nSerial marks the newest request, and size answers with an older number are
 * dropped. m_Model holds the state from which the controls are enabled, and CloseWindow stops
 * worker, schedule and links before the loop ends.
 */
#include "backup/CBackupDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimeEdit>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <future>

#include "backup/BackupLook.h"
#include "backup/CBackupAboutDlg.h"
#include "backup/CCameraCombo.h"
#include "backup/CScheduleDlg.h"
#include "backup/CSelectTree.h"
#include "backup/CTargetDlg.h"
#include "backup/CWaitDlg.h"
#include "backup/core/BackupMessages.h"
#include "backup/core/BackupStoreInfo.h"
#include "backup/core/BackupValidation.h"
#include "backup/core/DiscRecorders.h"
#include "common/CSkinButton.h"
#include "common/CSkinLabel.h"
#include "common/DialogLook.h"
#include "common/SkinButton.h"
#include "common/core/CRegSettings.h"
#include "common/core/SingleInstance.h"
#include "platform/Endpoint.h"
#include "platform/KeyStore.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "skins/Skin.h"
#include "platform/qt/PostCall.h"

using namespace oku::backup;

namespace {

// Positions in the skin's coordinate table.
constexpr int kWindowWidth = 122;
constexpr int kWindowHeight = 123;
// Each control takes four entries, so 24 rectangles fill positions 0 to 95, and the window's size
// at 122 and 123 lies beyond them.
constexpr int kControlRects = 24;

// A top-level window of this program with that title, if one is open.
QWidget* WindowTitled(const QString& title) {
    // Hidden windows are passed over, so a box that was closed but not yet deleted is not taken
    // for an open one.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title) return w;
    return nullptr;
}

}  // namespace

// The window's side of a run, on the worker thread.
class CBackupDlg::RunHost : public BackupRunOwner {
public:
    // Holds references only. The host is a local variable of BackupOnWorker and so lives for one
    // run, within the life of both the window and the task's run object.
    RunHost(CBackupDlg& dlg, const DelayedRun& run) : m_Dlg(dlg), m_Run(run) {}

    // A run ends for any of three reasons: the task itself was told to stop, the Stop button or
    // closing set m_bStopRun, or a disc run was aborted. The flags are set on the window's thread
    // and read here on the worker's.
    bool StopRequested() const override {
        return m_Run.StopRequested() || m_Dlg.m_bStopRun.load() || m_Dlg.m_bDiscAbort.load();
    }

    void OnBackupProgress(const BackupProgress& progress) override {
        // The call runs later on the window's thread, so the progress is captured as a copy; a
        // reference could point at data that the runner has changed or dropped by then.
        m_Dlg.Post([dlg = &m_Dlg, progress] { dlg->OnRunProgress(progress); });
    }

    bool ConfirmSuffixedFolder(const std::filesystem::path& leaf) override {
        return Ask(leaf, &CBackupDlg::AskSuffixedFolder);
    }
    bool ConfirmReplaceIncomplete(const std::filesystem::path& leaf) override {
        return Ask(leaf, &CBackupDlg::AskReplaceIncomplete);
    }

    void OnBackupFileError(const std::string& text) override {
        m_Dlg.Post([dlg = &m_Dlg, text] { dlg->StatusMessage(Utf8(text)); });
    }

    // Stored without a post: the finished message is sent only after the run has returned, so
    // OnFinished finds the count in place when it handles BACKUP_FRAMES_UNREAD.
    void OnFramesUnread(uint64_t count) override { m_Dlg.m_nUnreadFrames = count; }

    void OnStatusString(int stringId, bool box) override {
        m_Dlg.Post([dlg = &m_Dlg, stringId, box] {
            if (box)
                dlg->StatusMessageBox(stringId);
            else
                dlg->m_pResultLabel->SetText(dlg->m_pSkin->string(stringId));
        });
    }

private:
    using Question = void (CBackupDlg::*)(const std::filesystem::path&, std::function<void(bool)>);
    // Turns a question to the user into a blocking call for the worker. The question is one of the
    // window's Ask methods, given as a member pointer; it runs on the window's thread, and its
    // answer comes back through the promise.
    bool Ask(const std::filesystem::path& leaf, Question question) {
        // The promise is shared because the user may press a button after this function has given
        // up waiting and returned. The callback then still has a valid promise to set, although
        // nobody reads it.
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> future = answer->get_future();
        m_Dlg.Post([dlg = &m_Dlg, leaf, answer, question] {
            (dlg->*question)(leaf, [answer](bool yes) { answer->set_value(yes); });
        });
        // The run waits for the user; a stop (or the window closing) answers no.
        while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            if (StopRequested()) return false;
        return future.get();
    }

    CBackupDlg& m_Dlg;
    const DelayedRun& m_Run;
};

// Sets up only what needs no controls. The controls and the tray icon follow in OnInitDialog, and
// the worker, the schedule and the store in OnBackupInit.
CBackupDlg::CBackupDlg(const oku::skin::Skin* skin, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint),
      m_pSkin(skin),
      m_pRunner(std::make_unique<FolderBackupRunner>()),
      m_DialUp(oku::KeyStore::machine()) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QString::fromLatin1(kBackupWindowTitle));
    setAccessibleName(windowTitle());
    setWindowIcon(m_pSkin->icon(133));
    // Handler and timer signal are connected before OnInitDialog opens the message window, so no
    // message can arrive without a receiver.
    m_Messages.setHandler([this](uint32_t msg, int64_t w, int64_t l) { return OnWindowMessage(msg, w, l); });
    connect(&m_Messages, &oku::qt::MessageWindow::timerFired, this, &CBackupDlg::OnTimer);
    new oku::ClientAreaMover(this);
}

// Repeats the main steps of CloseWindow for a window that is destroyed without having been closed
// that way. After CloseWindow m_pTarget is null, and deleting it again does nothing.
CBackupDlg::~CBackupDlg() {
    // Every thread of the window ends before its members go; the link calls back into the window.
    JoinConnect();
    m_pSession.reset();
    m_Task.Stop();
    StopSchedule();
    delete m_pTarget;
    m_Messages.close();
}

// Call this before DoModal when a program controls the backup, because OnInitDialog shows the
// window and the wait box only when no controller is set.
void CBackupDlg::SetController(uint32_t handle) {
    m_Model.SetController(handle);
    // The handle is held twice, in the model and in this copy. Both change together, here and on
    // WM_CONTROLLER_RELEASE, and have to stay equal.
    m_nControllerCopy = handle;
    if (handle) hide();
}

// A call after the worker has started has no effect, and the runner passed in is destroyed on
// return.
void CBackupDlg::SetRunner(std::unique_ptr<BackupRunner> runner) {
    // Set before the worker starts: the worker reads it without a lock.
    if (m_Task.GetState() == CDelayedTask::kNoThread) m_pRunner = std::move(runner);
}

// The settings are taken only while no session exists; a later call is dropped without a sign.
void CBackupDlg::SetRemoteSettings(RemoteBackupSession::Settings settings) {
    if (!m_pSession) m_RemoteSettings = std::move(settings);
}

// The paths are kept for a target dialog that does not exist yet and handed at once to one that
// does. OnBrowse passes the kept paths on when it makes the dialog.
void CBackupDlg::SetDiscoveryPaths(const oku::disc::DiscoveryPaths& paths) {
    m_DiscoveryPaths = paths;
    if (m_pTarget) m_pTarget->SetDiscoveryPaths(paths);
}

// Prepares the window and runs its own event loop until done quits it. The final hide also covers
// a loop that ended without QDialog::done.
int CBackupDlg::DoModal() {
    OnInitDialog();
    setResult(0);
    m_Loop.Exec();
    hide();
    return result();
}

// QDialog::done stores the result and hides the window, and only then is the loop told to quit, so
// DoModal finds the result in place when it goes on.
void CBackupDlg::done(int result) {
    QDialog::done(result);
    m_Loop.Quit();
}

// --- start-up ---------------------------------------------------------------------------------------

bool CBackupDlg::OnInitDialog() {
    // A second call would make the controls and the tray icon again and post the start message
    // twice.
    if (m_bInitDone) return true;
    m_bInitDone = true;
    // Other programs find the window by its title; a title already taken only loses their messages.
    if (!m_Messages.open(windowTitle()))
        OKU_LOG_WARN("backup", "window title already in use; messages from other programs are lost");
    // Layout has to come first: it fills m_Rects and m_Background, which MakeControls uses for
    // every control it places.
    Layout();
    MakeControls();
    m_pWait = new CWaitDlg(m_pSkin, this);
    if (!m_Model.HasController()) {
        show();
        m_pWait->ShowText(7);  // "Loading backup..."
    }
    // On a desktop without a tray m_pTray stays null, which is why CloseWindow tests it before
    // hiding it.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_pTray = new QSystemTrayIcon(m_pSkin->icon(133), this);
        m_pTray->setToolTip(windowTitle());
        auto* menu = new QMenu(this);
        for (const auto& item : m_pSkin->menu(135).items) {
            QAction* a = menu->addAction(item.text);
            // The command number is copied for the lambda, which runs long after the loop and its
            // item are gone.
            const int command = item.command;
            connect(a, &QAction::triggered, this, [this, command] {
                if (command == ID_TRAY_ABOUT) OnAbout();
                if (command == ID_TRAY_EXIT) OnTrayExit();
            });
        }
        m_pTray->setContextMenu(menu);
        m_pTray->show();
    }
    // Posted rather than called, so that OnBackupInit runs from the loop in DoModal. The window
    // and its wait text are already up when the store is opened.
    m_Messages.post(WM_BACKUP_INIT);
    return true;
}

// Takes the window's size and all control rectangles from one table of numbers in the skin.
// Rectangle k starts at position 4k, so rectangle 2 is made from entries 8 to 11, in the order x,
// y, width, height.
void CBackupDlg::Layout() {
    const std::vector<int32_t> table = m_pSkin->coordinates();
    // A position past the end of the table reads as 0, so a short table gives rectangles of zeros
    // instead of an access out of bounds.
    auto at = [&table](int position) {
        return position < int(table.size()) ? int(table[size_t(position)]) : 0;
    };
    setFixedSize(at(kWindowWidth), at(kWindowHeight));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Half of the space left over goes on each side: on a screen 1920 pixels wide a window of
        // 800 starts at 560. The screen's own origin is added because the primary screen need not
        // start at 0.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    m_Rects.clear();
    for (int k = 0; k < kControlRects; ++k)
        m_Rects.emplace_back(at(4 * k), at(4 * k + 1), at(4 * k + 2), at(4 * k + 3));
    m_Background = m_pSkin->bitmap(132);
}

// Gives a control its place and files it under its number, by which Control, Text and
// ApplyControlStates find it. The index is not checked, so it must be below kControlRects and
// Layout must have run. A number used twice would leave only the later control reachable. The
// widget is returned so that a caller can go on with it in the same statement.
QWidget* CBackupDlg::Place(QWidget* w, int id, int rectIndex) {
    w->setObjectName(QString::number(id));
    w->setGeometry(m_Rects[size_t(rectIndex)]);
    m_Controls[id] = w;
    return w;
}

oku::SkinButton* CBackupDlg::MakeButton(int id, int rectIndex, int normal, int pressed, const QString& name) {
    auto* b = new oku::SkinButton(this);
    b->SetControlId(id);
    b->SetBitmaps(m_pSkin->bitmap(normal), m_pSkin->bitmap(pressed));
    b->setAccessibleName(name);
    b->setToolTip(name);
    Place(b, id, rectIndex);
    return b;
}

// Differs from MakeButton in that the second picture stands for a lit state that lasts. The button
// starts unlit; OnModeButton and OnBackupInit set the state of the two mode buttons with SetCheck.
CSkinButton* CBackupDlg::MakeCheckButton(int id, int rectIndex, int normal, int lit, const QString& name) {
    auto* b = new CSkinButton(this);
    b->SetControlId(id);
    b->SetBitmaps(m_pSkin->bitmap(normal), m_pSkin->bitmap(lit));
    b->SetCheck(0);
    b->setAccessibleName(name);
    b->setToolTip(name);
    Place(b, id, rectIndex);
    return b;
}

void CBackupDlg::MakeControls() {
    connect(MakeCheckButton(IDC_TREE_MODE, 0, 136, 137, QStringLiteral("Tree type")),
            &QAbstractButton::clicked, this, [this] { OnModeButton(IDC_TREE_MODE); });
    connect(MakeCheckButton(IDC_TIME_MODE, 1, 138, 139, QStringLiteral("Time selection")),
            &QAbstractButton::clicked, this, [this] { OnModeButton(IDC_TIME_MODE); });

    m_pTree = new CSelectTree(this);
    Place(m_pTree, IDC_SELECT_TREE, 2);
    m_pTree->setAccessibleName(QStringLiteral("Recorded days"));
    m_pTree->setFrameShape(QFrame::NoFrame);
    // The row height follows the font, with 4 pixels added: a font height of 14 gives rows of 18.
    m_pTree->SetItemHeight(std::abs(QFontMetrics(font()).height()) + 4);
    m_pTree->Selection().SetWords({m_pSkin->string(47).toStdString(), m_pSkin->string(64).toStdString(),
                                   m_pSkin->string(65).toStdString()});
    connect(m_pTree, &CSelectTree::DayExpanding, this, &CBackupDlg::OnDayExpanding);
    connect(m_pTree, &CCheckTree::CheckClicked, this, [this] { OnTreeCheck(); });
    // Two signals serve the two sources. With a recorder the work is done here, while the check is
    // still changing; with the local store CheckClicked leads to OnTreeCheck, which reads the
    // checks afterwards.
    connect(m_pTree, &CSelectTree::CheckChanging, this, [this](int item) {
        if (IsRemote()) OnRemoteCheckChanging(item);
    });

    m_pStartDay = new QComboBox(this);
    Place(m_pStartDay, IDC_START_DAY, 3)->setAccessibleName(QStringLiteral("Start day"));
    m_pEndDay = new QComboBox(this);
    Place(m_pEndDay, IDC_END_DAY, 5)->setAccessibleName(QStringLiteral("End day"));
    m_pStartTime = new QTimeEdit(this);
    Place(m_pStartTime, IDC_START_TIME, 4)->setAccessibleName(QStringLiteral("Start time"));
    m_pEndTime = new QTimeEdit(this);
    Place(m_pEndTime, IDC_END_TIME, 6)->setAccessibleName(QStringLiteral("End time"));
    for (QTimeEdit* t : {m_pStartTime, m_pEndTime}) {
        t->setDisplayFormat(QStringLiteral("HH : mm"));
        t->setButtonSymbols(QAbstractSpinBox::NoButtons);
        t->setAlignment(Qt::AlignCenter);
    }
    m_pCameras = new CCameraCombo(this);
    Place(m_pCameras, IDC_CAMERA_COMBO, 7)->setAccessibleName(QStringLiteral("Cameras"));
    connect(MakeButton(IDC_RANGE_SIZE, 8, 114, 115, QStringLiteral("View image size")),
            &QAbstractButton::clicked, this, &CBackupDlg::OnRangeSize);

    auto label = [this](int id, int rectIndex, Qt::Alignment align, const QString& name) {
        auto* l = new CSkinLabel(this);
        Place(l, id, rectIndex);
        // The label is given the window's background together with its own position in it; Layout
        // has loaded the picture by now.
        l->SetBackgroundBitmap(&m_Background, m_Rects[size_t(rectIndex)].x(), m_Rects[size_t(rectIndex)].y());
        l->SetAlignment(align);
        l->setAccessibleDescription(name);
        return l;
    };
    m_pSizeLabel = label(IDC_SIZE_LABEL, 9, Qt::AlignLeft, QStringLiteral("Estimated size in MB"));
    QFont bold = font();
    bold.setBold(true);
    m_pSizeLabel->setFont(bold);

    m_pTargetEdit = new QLineEdit(this);
    Place(m_pTargetEdit, IDC_TARGET, 10)->setAccessibleName(QStringLiteral("Target"));
    // The field only displays the target and cannot be typed into. A run takes its target from
    // m_TargetFolder or m_pDisc and not from this text, so the two are set together in
    // SetFolderTarget and SetDiscTarget.
    m_pTargetEdit->setReadOnly(true);
    m_pTargetEdit->setFocusPolicy(Qt::NoFocus);
    connect(MakeButton(IDC_BROWSE, 11, 116, 117, QStringLiteral("Browse...")), &QAbstractButton::clicked,
            this, &CBackupDlg::OnBrowse);
    connect(MakeButton(IDC_BACKUP, 12, 104, 105, QStringLiteral("Backup")), &QAbstractButton::clicked, this,
            &CBackupDlg::OnBackup);
    connect(MakeButton(IDC_STOP, 13, 106, 107, QStringLiteral("Stop")), &QAbstractButton::clicked, this,
            &CBackupDlg::OnStop);
    connect(MakeButton(IDC_UPDATE, 14, 108, 109, QStringLiteral("Update")), &QAbstractButton::clicked, this,
            &CBackupDlg::OnUpdate);
    connect(MakeButton(IDC_VIEWER, 15, 110, 111, QStringLiteral("Viewer")), &QAbstractButton::clicked, this,
            &CBackupDlg::OnViewer);
    connect(MakeCheckButton(IDC_REMOTE, 16, 112, 113, QStringLiteral("Remote")), &QAbstractButton::clicked,
            this, [this] { OnRemoteButton(IDC_REMOTE); });
    // The recorder's schedule settings need the schedule set-up dialog, which is not part of this window.
    connect(MakeButton(IDC_SETUP, 17, 119, 118, QStringLiteral("Setup")), &QAbstractButton::clicked, this,
            &CBackupDlg::OnSetup);
    ShowEnabled(Control(IDC_SETUP), false);
    connect(MakeCheckButton(IDC_REMOTE_CONTROL, 18, 120, 121, QStringLiteral("Remote Control")),
            &QAbstractButton::clicked, this, [this] { OnRemoteButton(IDC_REMOTE_CONTROL); });
    connect(MakeButton(IDC_QUIT, 19, 122, 123, QStringLiteral("Quit")), &QAbstractButton::clicked, this,
            &CBackupDlg::OnOK);

    m_pResultLabel = label(IDC_RESULT_LABEL, 20, Qt::AlignLeft, QStringLiteral("Progress and result"));
    m_pProgress = new QProgressBar(this);
    Place(m_pProgress, IDC_PROGRESS, 21)->setAccessibleName(QStringLiteral("Progress"));
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    m_pProgress->setTextVisible(false);
    m_pStatusLabel = label(IDC_STATUS_LABEL, 22, Qt::AlignHCenter, QStringLiteral("Status"));
    m_pStatusLabel->setFont(bold);
    MakeButton(IDC_HIDE, 23, 145, 146, QStringLiteral("Hide"))->hide();
    // No title bar: a button at the right of the skin's title strip minimises the window.
    oku::MakeMinimiseButton(this, QRect(width() - 30, 5, 22, 16), QColor(200, 204, 210));

    ShowSelectionSize();
}

void CBackupDlg::OnBackupInit() {
    // The start work is done once, when the posted WM_BACKUP_INIT arrives; a repeated message
    // finds the flag set and would otherwise start the worker and the schedule again.
    if (m_bInitialised) return;
    qobject_cast<CSkinButton*>(Control(IDC_TREE_MODE))->SetCheck(1);
    m_Model.SetActivity(BackupWindowModel::Activity::kIdle);
    ApplyControlStates();

    m_pCameras->CreateDropTree(100);
    m_pCameras->FillCameraTree({m_pSkin->string(46).toStdString(), m_pSkin->string(47).toStdString(),
                                m_pSkin->string(48).toStdString(), m_pSkin->string(49).toStdString()});
    m_pStartDay->clear();
    m_pEndDay->clear();

    // The worker can start before the store is open, because it never uses m_Search: WorkerReader
    // makes a separate reader at the first request.
    m_Task.Start(this);
    m_Task.SetDelay(1);
    StartSchedule();

    // The order counts: FillDayList reads the recorded days through m_Search, which OpenStore has
    // to set up first.
    OpenStore();
    ReadSettings();
    FillDayList();
    m_bInitialised = true;
    m_pWait->HideAfterPump();
}

void CBackupDlg::OpenStore() {
    m_Search.SetBaseInfo(0xffffffff, this, "OkuDat", -1, 0, 0);
    const int r = m_Search.LoadOkuInformation(nullptr);
    if (r != SEARCH_OK) OKU_LOG_INFO("backup", "no recordings to back up (store result %d)", r);
    // Counted up even when loading failed. WorkerReader compares this number with the one it last
    // saw, so the worker opens the store anew at its next request.
    ++m_nStoreGeneration;
}

void CBackupDlg::ReadSettings() {
    CRegSettings& settings = CRegSettings::Program();
    for (int block = 0; block < 4; ++block) settings.ReadBlock(block);
    settings.ReadOwnerInfo();
    // Comes after the blocks and the owner data, since the trailer is built from the values just
    // read.
    TakeTrailerFields();
}

void CBackupDlg::TakeTrailerFields() {
    const CRegSettings& settings = CRegSettings::Program();
    // The length is limited by the field's size, so a text that fills its whole array without a
    // closing zero is still read within bounds.
    auto text = [](const char* field, size_t size) { return std::string_view(field, strnlen(field, size)); };
    m_Trailer = MakeTrailerTemplate(settings.RecorderName(),
                                    text(settings.m_Organization, sizeof settings.m_Organization),
                                    text(settings.m_Owner, sizeof settings.m_Owner));
}

void CBackupDlg::FillDayList() {
    std::vector<uint32_t> days;
    m_Search.ReadRecordedDayAll(days);
    m_pTree->Selection().FillDays(days);
    m_pTree->ShowDays();
    m_pStartDay->clear();
    m_pEndDay->clear();
    // Both boxes are filled in one pass, in the reverse of the order in which the store gave the
    // days, so the same index means the same day in each.
    for (auto it = days.rbegin(); it != days.rend(); ++it) {
        const QString text = Utf8(FormatDate(*it));
        m_pStartDay->addItem(text);
        m_pEndDay->addItem(text);
    }
    // The last entry is the first day the store gave. With no recorded days the count is 0 and the
    // index becomes -1, which Qt takes as no selection.
    m_pStartDay->setCurrentIndex(m_pStartDay->count() - 1);
    m_pEndDay->setCurrentIndex(m_pEndDay->count() - 1);
}

// --- selection and estimates ------------------------------------------------------------------------

void CBackupDlg::OnDayExpanding(int day) {
    SelectionTree& s = m_pTree->Selection();
    if (IsRemote()) {
        // The recorder sends the day's map; its children follow then.
        if (m_pSession) m_pSession->ExpandDay(UnpackDay(s.DayOf(day)));
        return;
    }
    LoadDayChildren(day);
}

void CBackupDlg::LoadDayChildren(int day) {
    SelectionTree& s = m_pTree->Selection();
    // Other levels of the tree and days already loaded are left alone, so the call may be repeated
    // freely. OnBackup uses this for checked days that were never expanded.
    if (s.LevelOf(day) != SelectionTree::kDay || s.IsLoaded(day)) return;
    const uint32_t packed = s.DayOf(day);
    // The day's map has to be read before the children are made: the callback below names a
    // camera, an hour and a minute but no day, so it depends on the day read last through
    // m_Search.
    const bool mapped =
        m_Search.Read_MinuteInfo(uint16_t(PackedDay::Year(packed)), uint16_t(PackedDay::Month(packed)),
                                 uint16_t(PackedDay::Day(packed))) == SEARCH_OK;
    // A day whose minute map cannot be read gets no children.
    s.LoadDayChildren(day, [this, mapped](int camera, int hour, int minute) -> uint8_t {
        return mapped ? m_Search.GetRecordedReason(camera, hour, minute) : 0;
    });
    m_pTree->ShowDayChildren(day);
}

void CBackupDlg::OnTreeCheck() {
    if (IsRemote()) return;  // the recorder was asked before the click
    // Each click sends the whole set of checked days and not just the change, so the newest
    // request stands by itself and can replace one that has not been worked off.
    WorkRequest r;
    r.mode = SelectionMode::kTree;
    for (const auto& d : m_pTree->Selection().CheckedDays()) r.days.push_back({UnpackDay(d.day), d.map});
    ArmEstimate(std::move(r));
}

// Hands an estimate to the worker. The request must be in place before m_Task is armed, because
// the worker copies m_Request when it begins and could otherwise measure the older selection.
void CBackupDlg::ArmEstimate(WorkRequest request) {
    request.serial = ++m_nSerial;
    {
        oku::MutexLock lock(m_RequestLock);
        m_Request = std::move(request);
    }
    m_nPendingAction = kActionEstimate;
    m_Model.SetActivity(BackupWindowModel::Activity::kEstimating);
    ApplyControlStates();
    m_Task.Arm(kActionEstimate);
}

void CBackupDlg::OnEstimateDone(uint64_t serial, std::optional<uint64_t> bytes) {
    // When clicks give serials 7 and 8 in quick succession, the answer for 7 finds m_nSerial at 8
    // and changes nothing. The window then stays in the estimating state until the answer for 8
    // arrives.
    if (serial != m_nSerial) return;  // a later click asked again
    if (bytes) m_Model.SetEstimate(*bytes);
    ShowSelectionSize();
    m_nPendingAction = kActionNone;
    m_Model.SetActivity(BackupWindowModel::Activity::kIdle);
    ApplyControlStates();
    if (m_Model.Mode() == SelectionMode::kTree && isVisible()) m_pTree->setFocus();
}

void CBackupDlg::ShowSelectionSize() {
    m_pSizeLabel->SetText(Utf8(BackupWindowModel::SizeText(m_Model.Estimate())));
}

bool CBackupDlg::TimeSelectionFromControls(TimeSelection& out) {
    const std::array<uint8_t, 16> selection = m_pCameras->GetSelection();
    // Only the number of chosen cameras is needed to check the selection; callers fetch the
    // selection itself again when they fill a request.
    const int cameras = int(std::count(selection.begin(), selection.end(), 1));
    const QTime from = m_pStartTime->time(), to = m_pEndTime->time();
    out = ReadTimeSelection(m_pStartDay->currentText().toStdString(), from.hour(), from.minute(),
                            m_pEndDay->currentText().toStdString(), to.hour(), to.minute(), cameras);
    // A string number of 0 means that the selection can be used. Any other value names the skin
    // text that tells the user what is wrong with it, and OnRangeSize shows that text.
    return out.stringId == 0;
}

void CBackupDlg::OnModeButton(int id) {
    const SelectionMode mode = id == IDC_TREE_MODE ? SelectionMode::kTree : SelectionMode::kTime;
    const bool changed = m_Model.SwitchMode(mode);
    // Both buttons are set from the model even when the mode stayed the same, so a click on the
    // button of the current mode cannot leave the pair at odds with the model.
    qobject_cast<CSkinButton*>(Control(IDC_TREE_MODE))->SetCheck(m_Model.Mode() == SelectionMode::kTree);
    qobject_cast<CSkinButton*>(Control(IDC_TIME_MODE))->SetCheck(m_Model.Mode() == SelectionMode::kTime);
    if (!changed) return;
    ApplyControlStates();
    ShowSelectionSize();
}

void CBackupDlg::OnRangeSize() {
    TimeSelection t;
    if (!TimeSelectionFromControls(t)) {
        StatusMessageBox(t.stringId);
        return;
    }
    WorkRequest r;
    r.mode = SelectionMode::kTime;
    r.start = t.start;
    r.end = t.end;
    r.cameras = m_pCameras->GetSelection();
    // The old size is cleared before the question is asked, so it does not stand beside a changed
    // range while the new size is being worked out, or when the link cannot ask for it.
    m_Model.SetEstimate(0);
    ShowSelectionSize();
    if (IsRemote()) {
        uint8_t cameras[kBackupCameras];
        // The session takes a plain array. The copy writes 16 entries, the size of the camera
        // selection, so kBackupCameras may not be smaller than that.
        std::copy(r.cameras.begin(), r.cameras.end(), cameras);
        if (!m_pSession || !m_pSession->RequestRangeSize(t.start, t.end, cameras)) return;
        m_nPendingAction = kActionEstimate;
        m_Model.SetActivity(BackupWindowModel::Activity::kEstimating);
        ApplyControlStates();
        return;
    }
    ArmEstimate(std::move(r));
}

// --- runs -------------------------------------------------------------------------------------------

void CBackupDlg::OnBackup() {
    // Both tests are needed. After Stop m_nPendingAction is none at once, but the activity stays
    // kRunning until the finished message arrives, and no second run may be armed in between.
    if (m_nPendingAction == kActionBackup || m_Model.GetActivity() != BackupWindowModel::Activity::kIdle)
        return;
    const bool hasTarget = !m_TargetFolder.empty() || m_pDisc || !m_RecorderTarget.empty();
    const SelectionMode mode = m_Model.Mode();
    TimeSelection t;
    WorkRequest r;
    r.mode = mode;
    SelectionTree& s = m_pTree->Selection();
    if (mode == SelectionMode::kTime) {
        // The return value is not needed here: t carries its string number along, and
        // PrecheckBackup receives it below.
        TimeSelectionFromControls(t);
    } else if (IsRemote()) {
        for (const auto& d : s.CheckedDays()) r.days.push_back({UnpackDay(d.day), d.map});
    } else {
        // Checked days never expanded are loaded first, so that the run takes what the tree would show.
        for (const auto& d : s.CheckedDays())
            if (!d.loaded) LoadDayChildren(d.item);
        // The checked days are asked for again, because loading the children above may have
        // changed their maps since the first pass.
        for (const auto& d : s.CheckedDays()) r.days.push_back({UnpackDay(d.day), d.map});
    }
    // The checks that need no size come first, on the window's thread. Zero lets the backup go on,
    // and any other value is the text of the refusal. Limits on the size are left to
    // BackupOnWorker, which measures it.
    if (const int refusal = PrecheckBackup(hasTarget, mode, t, r.days.size())) {
        StatusMessageBox(refusal);
        return;
    }
    if (IsRemote()) {
        RemoteBackup(mode, t);
        return;
    }
    BackupRequest& job = r.job.request;
    job.mode = mode;
    job.target = m_TargetFolder;
    job.days = r.days;
    // The range and the cameras are stored twice: in r for the worker's own measuring, and in the
    // job for the runner that writes the backup. Both must describe the same selection.
    if (mode == SelectionMode::kTime) {
        job.start = r.start = t.start;
        job.end = r.end = t.end;
        r.cameras = m_pCameras->GetSelection();
        std::copy(r.cameras.begin(), r.cameras.end(), job.cameras);
    }
    job.trailer = m_Trailer;
    // The job shares ownership of the disc target, so it stays alive for the run even if another
    // target is chosen meanwhile.
    r.job.disc = m_pDisc;

    StartRun();
    if (m_pDisc) m_Messages.setTimer(kDiscProgressTimer, kDiscProgressPeriodMs);
    r.serial = ++m_nSerial;
    {
        oku::MutexLock lock(m_RequestLock);
        m_Request = std::move(r);
    }
    m_Task.Arm(kActionBackup);
}

// Clears what the last run left behind and puts the window into the running state. This has to
// happen before the worker is armed: an m_bStopRun still set from an earlier stop would make
// RunHost::StopRequested true and end the new run at once.
void CBackupDlg::StartRun() {
    m_nBytesDone = 0;
    m_pProgress->setValue(0);
    m_pResultLabel->SetText(QString());
    m_nRunResult = 0;
    m_bStopRun = false;
    m_bDiscAbort = false;
    m_nPendingAction = kActionBackup;
    m_Model.SetActivity(BackupWindowModel::Activity::kRunning);
    ApplyControlStates();
}

// Runs on the window's thread while the worker waits in RunHost::Ask. Where a controller is set or
// the window is closing, the answer is no without a box. The answer may be given once only, since
// it sets a promise and a second set_value throws.
void CBackupDlg::AskSuffixedFolder(const std::filesystem::path& leaf, std::function<void(bool)> answer) {
    if (m_Model.HasController() || m_bClosing) {
        answer(false);
        return;
    }
    // The call to arg applies to the short literal alone, so a percent sign in the skin's own text
    // is left as it is.
    const QString text = m_pSkin->string(15) + QStringLiteral("\n '%1'").arg(Utf8(leaf.string()));
    oku::qt::showMessageBoxText(this, text, QMessageBox::Yes | QMessageBox::No, QStringLiteral("OkuBackup"),
                                QMessageBox::Question,
                                [answer](int button) { answer(button == QMessageBox::Yes); });
}

void CBackupDlg::AskReplaceIncomplete(const std::filesystem::path& leaf, std::function<void(bool)> answer) {
    if (m_Model.HasController() || m_bClosing) {
        answer(false);
        return;
    }
    // This skin text holds a %s where the folder belongs. It is filled by plain replacement, and
    // the text is not used as a format.
    const QString text = m_pSkin->string(kStringReplaceUnfinished).replace("%s", Utf8(leaf.string()));
    oku::qt::showMessageBoxText(this, text, QMessageBox::Yes | QMessageBox::No, QStringLiteral("OkuBackup"),
                                QMessageBox::Question,
                                [answer](int button) { answer(button == QMessageBox::Yes); });
}

// Stands in for OnFinished when the size check fails. The worker sends no finished message in that
// case, so the disc timer, the pending action and the activity are reset here. The measured size
// is shown before the refusal, so the user sees which size was turned down.
void CBackupDlg::OnRunRefused(uint64_t serial, int stringId, uint64_t estimate) {
    if (serial != m_nSerial) return;
    m_Model.SetEstimate(estimate);
    ShowSelectionSize();
    m_Messages.killTimer(kDiscProgressTimer);
    m_nPendingAction = kActionNone;
    m_Model.SetActivity(BackupWindowModel::Activity::kIdle);
    ApplyControlStates();
    ShowRefusal(stringId);
}

void CBackupDlg::ShowRefusal(int stringId) {
    if (stringId == kTimeLimitString)  // shown also while a controlling program hides the window
        oku::qt::showMessageBoxText(this, m_pSkin->string(stringId), QMessageBox::Ok,
                                    QString::fromLatin1(kStatusBoxTitle), QMessageBox::Warning);
    else
        StatusMessageBox(stringId);
}

// Shows the size the worker measured, which can differ from an older estimate or from none at all.
// The activity is left alone, because the run itself follows.
void CBackupDlg::OnRunValidated(uint64_t serial, uint64_t estimate) {
    if (serial != m_nSerial) return;
    m_Model.SetEstimate(estimate);
    ShowSelectionSize();
}

void CBackupDlg::OnRunProgress(const BackupProgress& progress) {
    // Stop sets the pending action to none, so progress that was still queued at that moment no
    // longer changes the label or the bar.
    if (m_nPendingAction != kActionBackup) return;
    m_nBytesDone = progress.bytesDone;
    m_pResultLabel->SetText(Utf8(progress.text));
    m_pProgress->setValue(progress.percent);
}

// Asks the current action to end and returns without waiting. A stopped backup keeps the activity
// kRunning until WM_BACKUP_FINISHED arrives, whereas a stopped estimate reports nothing and
// therefore goes idle right here.
void CBackupDlg::OnStop() {
    if (IsRemote()) {
        // The recorder ends the run with its end of part.
        if (m_nPendingAction == kActionBackup && m_pSession) {
            m_nRemoteRunEnd = kRemoteRunNone;
            m_pSession->StopBackup();
        }
        return;
    }
    if (m_nPendingAction == kActionBackup) {
        if (m_pDisc) {
            // The abort flag changes the text that OnTimer shows and also tells BackupOnWorker to
            // keep the result set on the next line.
            m_bDiscAbort = true;
            m_nRunResult = BACKUP_STOPPED;
        }
        // The run notices between two frames and ends with its finished message.
        m_bStopRun = true;
    } else if (m_nPendingAction == kActionEstimate) {
        m_Task.Cancel();
        ++m_nSerial;  // a late answer is not taken
        m_Model.SetActivity(BackupWindowModel::Activity::kIdle);
        ApplyControlStates();
    }
    m_nPendingAction = kActionNone;
}

// Returns the window to idle and shows how the run ended. The worker stores m_nRunResult before it
// posts the message that leads here, so the value is final when it is read.
void CBackupDlg::OnFinished() {
    m_Messages.killTimer(kDiscProgressTimer);
    m_nPendingAction = kActionNone;
    m_Model.SetActivity(BackupWindowModel::Activity::kIdle);
    ApplyControlStates();
    const auto f = BackupWindowModel::OnFinished(m_nRunResult.load());
    m_nBytesDone = 0;
    if (f.spaceBox) {
        StatusMessageBox(20);
        m_pResultLabel->SetText(QString());
        m_pProgress->setValue(0);
    } else if (m_nRunResult.load() == BACKUP_FRAMES_UNREAD) {
        const QString count = QString::number(m_nUnreadFrames.load());
        m_pResultLabel->SetText(m_pSkin->string(kStringFramesUnread).replace("%u", count));
        m_pProgress->setValue(0);
        StatusMessage(m_pSkin->string(kStringFramesUnreadBox).replace("%u", count));
    } else if (f.fullBar) {
        // The full bar stays a moment before the result replaces it.
        m_pProgress->setValue(100);
        // The string number is copied because f is gone when the timer fires. The timer is tied to
        // this window, so the call is dropped if the window is destroyed within the 100 ms.
        QTimer::singleShot(100, this, [this, id = f.stringId] {
            m_pResultLabel->SetText(m_pSkin->string(id));
            m_pProgress->setValue(0);
        });
    } else {
        m_pResultLabel->SetText(m_pSkin->string(f.stringId));
        m_pProgress->setValue(0);
    }
}

// --- the worker's side ------------------------------------------------------------------------------

void CBackupDlg::Post(std::function<void()> call) {
    // Queued to this window; dropped when the window is gone first.
    oku::qt::postCall(this, std::move(call));
}

// Gives the worker its own reader, so the window can use m_Search at the same time without a lock.
// It is made at the first request and again after the store was reopened: if Update raises the
// generation from 1 to 2, the next request finds its 1 out of date and loads anew.
CSearch* CBackupDlg::WorkerReader() {
    // Read once at the start. If the window reopens the store while this reader is loading, the
    // older number is kept below, and the next call loads once more.
    const uint64_t generation = m_nStoreGeneration.load();
    if (!m_pWorkerReader || m_nWorkerGeneration != generation) {
        m_pWorkerReader = std::make_unique<CSearch>();
        m_pWorkerReader->SetBaseInfo(0xffffffff, nullptr, "OkuDat", -1, 0, 0);
        m_pWorkerReader->LoadOkuInformation(nullptr);
        // What the estimator remembers came from the replaced reader and may not be mixed with
        // sizes from the new one.
        m_Estimator.Forget();
        m_nWorkerGeneration = generation;
    }
    return m_pWorkerReader.get();
}

void CBackupDlg::RunDelayedAction(const DelayedRun& run) {
    if (run.Action() == kActionEstimate) EstimateOnWorker(run);
    if (run.Action() == kActionBackup) BackupOnWorker(run);
}

void CBackupDlg::EstimateOnWorker(const DelayedRun& run) {
    WorkRequest r;
    {
        oku::MutexLock lock(m_RequestLock);
        // The request is copied and the lock released before the measuring starts, so the window
        // never waits for a long estimate when it places the next request.
        r = m_Request;
    }
    CSearch& reader = *WorkerReader();
    const StopCheck stop = [&run] { return run.StopRequested(); };
    const std::optional<uint64_t> bytes = r.mode == SelectionMode::kTree
                                              ? m_Estimator.Size(reader, r.days, stop)
                                              : SizeOfTimeRange(reader, r.start, r.end, r.cameras, stop);
    // A stopped estimate reports nothing: what stopped it (a newer arm, which may already have put its
    // request in place, or a cancel) decides what the window shows next.
    if (!bytes) return;
    Post([this, serial = r.serial, bytes] { OnEstimateDone(serial, bytes); });
}

void CBackupDlg::BackupOnWorker(const DelayedRun& run) {
    WorkRequest r;
    {
        oku::MutexLock lock(m_RequestLock);
        r = m_Request;
    }
    RunHost host(*this, run);
    CSearch& reader = *WorkerReader();
    // This value remains when the measuring itself was stopped, so such a run still ends through
    // the finished message, as a stopped one.
    int result = BACKUP_STOPPED;
    // The size is computed here, whatever was shown: the limits are checked against the real size.
    const StopCheck stop = [&host] { return host.StopRequested(); };
    const std::optional<uint64_t> estimate = r.mode == SelectionMode::kTree
                                                 ? m_Estimator.Size(reader, r.days, stop)
                                                 : SizeOfTimeRange(reader, r.start, r.end, r.cameras, stop);
    if (estimate) {
        const TargetKind kind = r.job.disc ? TargetKind::kDisc : TargetKind::kFolder;
        std::function<int(uint64_t)> discRoom;
        if (r.job.disc) discRoom = [disc = r.job.disc](uint64_t bytes) { return disc->CheckCapacity(bytes); };
        // For a disc no free space is given here; its room is asked through discRoom instead. Only
        // a folder goes through the margin step below.
        std::optional<uint64_t> free = r.job.disc ? std::nullopt : GetFreeBytes(r.job.request.target);
        // The leaves' trailers, minute records and block rounding need room beyond the frames.
        if (free) {
            int cameras = 0;
            for (uint8_t c : r.cameras) cameras += c != 0;
            const uint64_t margin = FolderSpaceMargin(r.mode, r.days, r.start, r.end, cameras, *estimate);
            // With 1000 bytes free and a margin of 300 the check sees 700. With a margin of 1200
            // it sees 0, because the unsigned difference would wrap round to a huge number and let
            // the backup pass.
            free = *free > margin ? *free - margin : 0;
        }
        // Zero lets the run start. A refusal leaves the function here, before the finished
        // message, and OnRunRefused puts the window back to idle.
        if (const int refusal = CheckBackupSize(r.mode, *estimate, kind, free, discRoom)) {
            Post([this, serial = r.serial, refusal, bytes = *estimate] {
                OnRunRefused(serial, refusal, bytes);
            });
            return;
        }
        r.job.request.estimate = *estimate;
        // Queued before the runner starts, so the window shows the measured size while the run is
        // under way and not only after it.
        Post([this, serial = r.serial, bytes = *estimate] { OnRunValidated(serial, bytes); });
        result = m_pRunner->Run(r.job, reader, host);
    }
    // After an abort OnStop has already stored BACKUP_STOPPED, and whatever the interrupted disc
    // run returns must not replace it.
    if (!(m_bDiscAbort.load() && r.job.disc)) m_nRunResult = result;
    m_Messages.post(WM_BACKUP_FINISHED, 0, 0);
}

// --- update, target, viewer -------------------------------------------------------------------------

void CBackupDlg::OnUpdate() {
    if (m_Model.GetActivity() != BackupWindowModel::Activity::kIdle) return;
    if (IsRemote()) {
        RemoteUpdate();
        return;
    }
    // Override cursors stack up, so each set needs one restore. That restore sits in the
    // continuation, which runs at once without a client program, or else on its answer or the
    // timeout.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // This also sets the activity to kRunning, so a second click on Update is turned away by the
    // test at the top until ReloadStore has set it back to idle.
    EnableButtons(false);
    QueryClientProgram([this] {
        ReloadStore();
        QApplication::restoreOverrideCursor();
    });
}

void CBackupDlg::ReloadStore() {
    OpenStore();
    ReadSettings();
    FillDayList();
    // Sizes measured before belong to the store as it was, so they are dropped before the label is
    // drawn again.
    m_Model.ClearEstimates();
    ShowSelectionSize();
    m_Model.SetActivity(BackupWindowModel::Activity::kIdle);
    ApplyControlStates();
}

// `then` may be empty (the schedule engine does not wait for the answer). Without a client program
// nothing is asked; a query already waiting keeps its continuation.
void CBackupDlg::QueryClientProgram(std::function<void()> then) {
    const auto client = oku::Endpoint::find(kClientTitle);
    if (!client) {
        if (then) then();
        return;
    }
    if (!then && !m_bReplied) return;
    // Stays false until WM_PROGRAM_QUERY_ACK is handled. Meanwhile further queries without a
    // continuation are held back by the test above.
    m_bReplied = false;
    if (then) m_AfterQuery = std::move(then);
    oku::Endpoint::post(*client, WM_PROGRAM_QUERY, m_Messages.handle(), 0, m_Messages.handle());
    if (!m_pQueryTimer) {
        m_pQueryTimer = new QTimer(this);
        m_pQueryTimer->setSingleShot(true);
        // A timeout is treated as an answer: the same message branch marks the query as replied
        // and runs the continuation, so Update goes on after 5 seconds even if the client stays
        // silent.
        connect(m_pQueryTimer, &QTimer::timeout, this,
                [this] { OnWindowMessage(WM_PROGRAM_QUERY_ACK, 0, 0); });
    }
    m_pQueryTimer->start(5000);  // an answer that never comes
}

void CBackupDlg::OnBrowse() {
    if (m_Model.RemoteMode() == kModeRemoteControl) {
        RemoteBrowse();
        return;
    }
    // The dialog is made at the first use and then kept for later ones, until CloseWindow or the
    // destructor deletes it.
    if (!m_pTarget) {
        m_pTarget = new CTargetDlg(m_pSkin, this);
        if (m_DiscoveryPaths) m_pTarget->SetDiscoveryPaths(*m_DiscoveryPaths);
    }
    // The dialog opens at the current folder target. Without one, as after choosing a disc, it
    // opens at HOME, or at the root when HOME is not set.
    std::filesystem::path start = m_TargetFolder;
    if (start.empty()) {
        const char* home = std::getenv("HOME");
        start = home ? home : "/";
    }
    // A backup from a recorder goes into a folder of this machine, never onto a disc.
    m_pTarget->AllowRecorders(!IsRemote());
    // The dialog's answer comes through a callback, and the window may be gone by then. The
    // guarded pointer turns null in that case, where a captured this would dangle.
    QPointer<CBackupDlg> self(this);
    m_pTarget->Open(start, [self](int result) {
        if (!self || result != CTargetDlg::kIdOk) return;
        if (self->m_pTarget->IsDisc())
            self->SetDiscTarget(self->m_pTarget->Disc());
        else
            self->SetFolderTarget(self->m_pTarget->Folder());
    });
}

// The kinds of target exclude each other: setting a folder drops the disc and the recorder target,
// just as SetDiscTarget drops the other two. OnBackup counts any one of the three as a target, so
// a leftover would be mistaken for a choice.
void CBackupDlg::SetFolderTarget(const std::filesystem::path& folder) {
    m_pDisc.reset();
    m_RecorderTarget.clear();
    // An empty folder is stored as it is, without going through TargetText, so that it keeps
    // meaning no folder target.
    m_TargetFolder = folder.empty() ? folder : std::filesystem::path(TargetText(folder));
    m_pTargetEdit->setText(QString::fromStdString(m_TargetFolder.string()));
    // A long path then shows its beginning in the field and not its end.
    m_pTargetEdit->setCursorPosition(0);
}

// A null disc is allowed and leaves the window without any target and with an empty field.
void CBackupDlg::SetDiscTarget(std::shared_ptr<DiscTarget> disc) {
    m_pDisc = std::move(disc);
    m_TargetFolder.clear();
    m_RecorderTarget.clear();
    m_pTargetEdit->setText(m_pDisc ? Utf8(m_pDisc->Name()) : QString());
    m_pTargetEdit->setCursorPosition(0);
}

std::filesystem::path CBackupDlg::ViewerProgram() {
    return oku::installDir() / "OkuViewer";
}

void CBackupDlg::OnViewer() {
    const std::filesystem::path viewer = ViewerProgram();
    const pid_t pid = oku::startProcess(viewer, {});
    // A failed start is only logged, and no process number is added to m_Children.
    if (pid <= 0) {
        OKU_LOG_WARN("backup", "cannot start %s", viewer.c_str());
        return;
    }
    m_Children.add(pid);
}

// --- messages, status, timers -----------------------------------------------------------------------

int64_t CBackupDlg::OnWindowMessage(uint32_t msg, int64_t wParam, int64_t lParam) {
    switch (msg) {
        case oku::WM_SHOW_RUNNING:
            ShowRunning();
            break;
        case WM_BACKUP_INIT:
            OnBackupInit();
            break;
        case WM_BACKUP_FINISHED:
            OnFinished();
            break;
        case WM_BACKUP_ERROR:
            OnError(int(wParam), lParam);
            break;
        case WM_PROGRAM_QUERY_ACK:
            m_bReplied = true;
            if (m_pQueryTimer) m_pQueryTimer->stop();
            // The continuation is taken out of the member before it runs. It therefore runs once,
            // a late answer after the timeout finds nothing to do, and a new query started from
            // inside it is not wiped out.
            if (m_AfterQuery) std::exchange(m_AfterQuery, {})();
            break;
        case WM_BACKUP_STATUS:
            ReportState();
            break;
        case WM_CONTROLLER_RELEASE:
            m_Model.SetController(0);
            m_nControllerCopy = 0;
            break;
        case WM_SCHEDULE_RELOAD:
            if (m_pSchedule) m_pSchedule->PostReload();
            break;
        case WM_REALTIME_STARTED:
            if (m_pSchedule) m_pSchedule->PostRealtimeStarted(wParam, lParam);
            break;
        case WM_REALTIME_STOPPED:
            if (m_pSchedule) m_pSchedule->PostRealtimeStopped(wParam, lParam);
            break;
        default:
            // The ignored ones; the engine's store check reports to the engine itself.
            break;
    }
    return 0;
}

// Answers a WM_BACKUP_STATUS question from the controlling program. The status is sent in any case
// and the prompt in a second message only when one is set, told apart by their report codes.
// Without a controller nothing is sent.
void CBackupDlg::ReportState() {
    const uint32_t controller = m_Model.Controller();
    if (!controller) return;
    oku::Endpoint::post(controller, WM_BACKUP_STATUS, kStatusReportCode, m_Model.Status(),
                        m_Messages.handle());
    if (m_Model.Prompt())
        oku::Endpoint::post(controller, WM_BACKUP_STATUS, kPromptReportCode, m_Model.Prompt(),
                            m_Messages.handle());
}

void CBackupDlg::SetStatus(int status) {
    m_Model.SetStatus(status);
    // A status without a text has the number 0 and empties the label.
    const int id = BackupWindowModel::StatusStringId(status);
    m_pStatusLabel->SetText(id ? m_pSkin->string(id) : QString());
    if (m_pScheduleDlg) m_pScheduleDlg->EnableOk(status);
}

// Lays a prompt over the status in the same label. Prompt 0 takes it away by setting the stored
// status again, which brings its text back, and does so without a beep.
void CBackupDlg::SetPrompt(int prompt) {
    m_Model.SetPrompt(prompt);
    const int id = BackupWindowModel::PromptStringId(prompt);
    if (prompt == 0) {
        SetStatus(m_Model.Status());
        return;
    }
    m_pStatusLabel->SetText(id ? Utf8(BackupWindowModel::FirstLine(m_pSkin->string(id).toStdString()))
                               : QString());
    QApplication::beep();
}

void CBackupDlg::StatusMessage(const QString& text, int buttons, std::function<void(int)> done) {
    // One status box at a time.
    if (QWidget* open = WindowTitled(QString::fromLatin1(kStatusBoxTitle))) open->close();
    if (m_Model.HasController()) {
        // No box is shown under a controlling program, so done is told OK in its place. It is
        // called from the event loop and not from here, which keeps the order a caller knows from
        // a real box: StatusMessage returns first and the answer follows.
        if (done) QTimer::singleShot(0, this, [done] { done(QMessageBox::Ok); });
        return;
    }
    oku::qt::showMessageBoxText(this, text, buttons, QString::fromLatin1(kStatusBoxTitle),
                                QMessageBox::Information, std::move(done));
}

void CBackupDlg::StatusMessageBox(int stringId, int buttons, std::function<void(int)> done) {
    StatusMessage(m_pSkin->string(stringId), buttons, std::move(done));
}

void CBackupDlg::OnError(int kind, int64_t detail) {
    // The meaning of detail depends on the kind: here it is the number of unread frames, while for
    // a file error below it goes to FileErrorText as the error's number.
    if (kind == kErrorFramesUnread) {
        StatusMessage(m_pSkin->string(kStringFramesUnreadBox).replace("%u", QString::number(detail)));
        return;
    }
    const auto e = BackupWindowModel::OnError(kind);
    if (e.status) SetStatus(e.status);
    if (e.beep) QApplication::beep();
    if (e.fileError)
        StatusMessage(Utf8(BackupWindowModel::FileErrorText(int(detail), "OkuBackup file")));
    else if (e.stringId) {
        QString text = m_pSkin->string(e.stringId);
        // The stored range can only be named while the schedule engine exists; without it the text
        // is shown alone.
        if (e.withRange && m_pSchedule) {
            SYSTEMTIME first{}, last{};
            m_pSchedule->StoreTimes(first, last);
            text += Utf8(StoreRangeText(first, last));
        }
        StatusMessage(text);
    }
}

void CBackupDlg::OnTimer(int id) {
    if (id == kDiscProgressTimer && m_pDisc) {
        uint32_t written = 0, total = 0;
        // Once an abort was asked for, the timer shows text 43 and leaves the bar where it is,
        // even though the run may still take a while to end.
        if (m_bDiscAbort) {
            m_pResultLabel->SetText(m_pSkin->string(43));
        } else if (m_pRunner->DiscSectors(written, total)) {
            m_pProgress->setValue(BackupWindowModel::DiscProgressPercent(written, total));
            m_pResultLabel->SetText(
                Utf8(BackupWindowModel::DiscProgressText(m_pSkin->string(44).toStdString(), written, total)));
        }
    }
    if (id == kScheduleBeepTimer) QApplication::beep();
    // The fourth tick without a word from the recorder drops the link.
    if (id == kSilenceTimer && (!m_pSession || m_pSession->SilenceTick()))
        m_Messages.killTimer(kSilenceTimer);
}

void CBackupDlg::ShowRunning() {
    // Only the minimised bit is cleared. Calling show alone would leave a minimised window
    // minimised.
    if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void CBackupDlg::OnAbout() {
    // A second request brings the open box to the front, so there is one about box at a time.
    if (QWidget* open = WindowTitled(QString::fromLatin1(kAboutTitle))) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* about = new CBackupAboutDlg(m_pSkin, this);
    // The box is opened without blocking and deleted later from the event loop, since it is still
    // in use while its own callback runs.
    oku::OpenDialog(*about, [about](int) { about->deleteLater(); });
}

void CBackupDlg::OnTrayExit() {
    if (!m_Model.HasController()) {
        OnOK();
        return;
    }
    // A controlling program owns the run of this one.
    if (oku::Endpoint::find(kControllingClientTitle)) {
        // A notice that is already open is raised, so repeated clicks do not pile up boxes.
        if (QWidget* open = WindowTitled(QString::fromLatin1(kRemoteBoxTitle))) {
            open->raise();
            return;
        }
        oku::qt::showMessageBoxText(this, m_pSkin->string(41), QMessageBox::Ok,
                                    QString::fromLatin1(kRemoteBoxTitle), QMessageBox::Information);
    }
}

// --- controls ---------------------------------------------------------------------------------------

QWidget* CBackupDlg::Control(int id) const {
    // An unknown number gives null, so callers that are not sure of a control have to test the
    // result.
    auto it = m_Controls.find(id);
    return it == m_Controls.end() ? nullptr : it->second;
}

QString CBackupDlg::Text(int labelId) const {
    // Tries the number as a label first and then as an edit field. A missing control or one of
    // another type gives an empty text, because qobject_cast also accepts null.
    if (auto* l = qobject_cast<CSkinLabel*>(Control(labelId))) return l->Text();
    if (auto* e = qobject_cast<QLineEdit*>(Control(labelId))) return e->text();
    return {};
}

void CBackupDlg::ApplyControlStates() {
    for (auto [id, on] : m_Model.ControlStates()) {
        QWidget* w = Control(id);
        if (!w) continue;
        // Buttons go through ShowEnabled, which fades them as well; the other controls take their
        // disabled look from the palette.
        if (qobject_cast<QAbstractButton*>(w))
            ShowEnabled(w, on);
        else
            w->setEnabled(on);
    }
}

// Uses the model's running state to block the controls without a run. m_nPendingAction is not
// touched, so OnOK does not take this for a running backup.
void CBackupDlg::EnableButtons(bool on) {
    m_Model.SetActivity(on ? BackupWindowModel::Activity::kIdle : BackupWindowModel::Activity::kRunning);
    ApplyControlStates();
}

// --- window behaviour -------------------------------------------------------------------------------

void CBackupDlg::OnOK() {
    // This refuses a backup that is still wanted. After Stop the pending action is none, so Quit
    // gets past this test while the run is ending, and CloseWindow then stops the worker.
    if (m_nPendingAction == kActionBackup) {
        StatusMessageBox(68);  // "Backup process is running!"
        return;
    }
    ShowEnabled(Control(IDC_QUIT), false);
    CloseWindow();
}

// Ends the program without the question that OnOK asks, even during a run. CBackupApp calls it on
// SIGTERM and SIGINT.
void CBackupDlg::EndProgram() {
    CloseWindow();
}

void CBackupDlg::CloseWindow() {
    // The steps below may run only once. The same flag lets closeEvent pass and makes new
    // questions from the worker answer no.
    if (m_bClosing) return;
    m_bClosing = true;
    // Both flags are set before m_Task.Stop, so a run that is waiting in RunHost::Ask sees them at
    // its next look, about 50 ms later at most, and gives up a question the window will no longer
    // answer.
    m_bDiscAbort = true;
    m_bStopRun = true;
    m_Messages.killTimer(kDiscProgressTimer);
    m_Messages.killTimer(kSilenceTimer);
    m_Task.Stop();
    StopSchedule();
    // The links go before the window: what they report now is dropped.
    JoinConnect();
    m_pSession.reset();
    if (m_DialUp.held()) m_DialUp.release();
    delete m_pTarget;
    // Set to null so that the destructor does not delete the dialog a second time.
    m_pTarget = nullptr;
    if (m_pTray) m_pTray->hide();
    m_Messages.close();
    // Comes last, because it quits the loop and lets DoModal return to the caller.
    done(Accepted);
}

void CBackupDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_Background.isNull())
        p.fillRect(rect(), kPanelColour);
    else
        p.drawPixmap(0, 0, m_Background);
}

void CBackupDlg::keyPressEvent(QKeyEvent* e) {
    // Neither Enter nor Escape nor any Alt combination closes the window.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape ||
        (e->modifiers() & Qt::AltModifier)) {
        // The key is accepted and goes no further. QDialog would otherwise press a default button
        // on Enter and call reject on Escape.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Swallows the release of the same keys, and of F4, so that the second half of a blocked key press
// reaches nothing else.
void CBackupDlg::keyReleaseEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape ||
        e->key() == Qt::Key_F4) {
        e->accept();
        return;
    }
    QDialog::keyReleaseEvent(e);
}

void CBackupDlg::closeEvent(QCloseEvent* e) {
    // Only Quit (and the end of the program) closes the window; Alt+F4 does not.
    if (m_bClosing)
        QDialog::closeEvent(e);
    else
        e->ignore();
}

// Hiding waits for the next turn of the event loop, because the window is still being shown while
// this event is handled.
void CBackupDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A controlling program keeps the window out of sight.
    if (m_Model.HasController()) QTimer::singleShot(0, this, [this] { hide(); });
}

// Does nothing, so whatever calls reject, such as QDialog's own handling of Escape, cannot end the
// window. CloseWindow calls done directly instead.
void CBackupDlg::reject() {}
