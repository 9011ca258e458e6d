// The backup window on the offscreen platform over a store made by oku-store: the days, the selection
// and its estimate, validation and a run, time selection with the camera combo, a controlling
// program, the small dialogs and the target chooser. Screenshots go to build/backup/.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTest>
#include <QTimeEdit>
#include <QTreeView>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "backup/BackupLook.h"
#include "backup/CBackupAboutDlg.h"
#include "backup/CBackupDlg.h"
#include "backup/CCameraCombo.h"
#include "backup/CSelectTree.h"
#include "backup/CTargetDlg.h"
#include "backup/CWaitDlg.h"
#include "backup/core/BackupMessages.h"
#include "backup/core/tests/BackupTestUtil.h"
#include "backup/core/tests/MadeStore.h"
#include "backup/disc/SimulatedDrive.h"
#include "backup/disc/tests/IsoTestSupport.h"
#include "backup/tests/WindowTestUtil.h"
#include "common/SkinButton.h"
#include "platform/Endpoint.h"
#include "platform/InstanceLock.h"
#include "platform/LocalTime.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/qt/testing/TestApp.h"
#include "platform/testing/TempRoot.h"
#include "skins/Skin.h"

namespace fs = std::filesystem;
using namespace oku::backup;
using namespace oku::backup::testing;
using oku::testing::pumpUntil;
using namespace backupwindowtest;

namespace {

// A writer that keeps the job it was given, reports progress and ends as told.
class FakeRunner : public BackupRunner {
public:
    // The dialog takes ownership of the runner, so what a test wants to set or read lives in this
    // block, held by both through a shared_ptr. Run works while the test goes on pumping events,
    // which is why the flags are atomic and the job list has a lock.
    struct Shared {
        // Guards jobs only; the flags below are read and written without it.
        std::mutex m;
        std::vector<BackupJob> jobs;
        // Set before the run starts: Run then stays in its loop until a stop is requested, so a
        // test can act on a window that is really busy.
        std::atomic<bool> holdUntilStopped{false};
        std::atomic<bool> running{false};
        // Holds the answer to the folder question, not the fact that it was put: it stays false
        // when the answer is no.
        std::atomic<bool> asked{false};
        // Set once the question has returned. A test that clears its box log waits for this first,
        // or the question's box could still land in the cleared log.
        std::atomic<bool> answered{false};
    };
    explicit FakeRunner(std::shared_ptr<Shared> s) : m_S(std::move(s)) {}
    // Records the job, reports one progress step, asks one folder question and then ends. The
    // result depends only on whether a stop was requested, so the same runner serves both the
    // completed and the stopped run.
    int Run(const BackupJob& job, CSearch&, BackupRunOwner& host) override {
        {
            std::lock_guard<std::mutex> l(m_S->m);
            m_S->jobs.push_back(job);
        }
        m_S->running = true;
        // The third field is the day of the week, left at 0, so this is the 18th at 00:01. The
        // window must show this time even when another day is selected.
        SYSTEMTIME t{2024, 5, 0, 18, 0, 1, 0, 0};
        // Half the estimate, rounded up. An estimate of 101 reports 51 of 101, still 50 as a whole
        // percentage, whereas rounding down would report 50 of 101, just under half.
        host.OnBackupProgress(MakeProgress(t, (job.request.estimate + 1) / 2, job.request.estimate));
        m_S->asked = host.ConfirmSuffixedFolder("/backups/2024-05-18/Cam  1/ 0Hour/From  1Minute (1)");
        m_S->answered = true;
        // Polls every two milliseconds, so a stop is noticed almost at once. Without the hold flag
        // the loop is skipped and the run ends straight away.
        while (m_S->holdUntilStopped && !host.StopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        m_S->running = false;
        return host.StopRequested() ? BACKUP_STOPPED : BACKUP_COMPLETED;
    }

private:
    std::shared_ptr<Shared> m_S;
};

// A recorder that answers as told.
class FakeDisc : public DiscTarget {
public:
    // The value given here is what CheckCapacity answers whatever size it is asked about. Select
    // reports ready each time, so the capacity check alone decides how the backup attempt ends.
    explicit FakeDisc(int room) : m_nRoom(room) {}
    std::string Name() const override { return "TEST WRITER (/dev/sr9)"; }
    int Select() override { return kReady; }
    int CheckCapacity(uint64_t) override { return m_nRoom; }

private:
    int m_nRoom;
};

// One store and one list of its frames serve the whole suite. The tests only read them, and what
// they write goes into folders of their own beside the store. Expected sizes are summed from the
// frame list, not taken from the window.
class BackupWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        backupSkin();
        root = new oku::testing::TempRoot;
        // Each entry is a start, a length in seconds and a number of cameras, at one frame a
        // second per camera. The second recording runs from 23:58 for 180 seconds, so 120 seconds
        // fall on the 17th and 60 on the 18th: three recordings give four stretches on three days.
        ASSERT_TRUE(MakeStore(root->makeDrive('D'), {{"2024-05-17 10:02:30", 420, 3},
                                                     {"2024-05-17 23:58:00", 180, 2},
                                                     {"2024-05-20 08:03:00", 120, 4}}));
        // Read once by walking the files, so it also serves as the check on what the window
        // counts.
        frames = new std::vector<tagFrameInfo>(WalkStore(root->path() / "drives" / "D" / "OkuDat"));
    }
    static void TearDownTestSuite() {
        delete frames;
        delete root;
    }

    // A window opened over the store, its days listed.
    static void Open(CBackupDlg& dlg) {
        // The days are listed after OnInitDialog has returned, so the helper pumps events until
        // the dialog says it is initialised. Settings that shape the opening, such as the runner
        // or a controller, are made before this call.
        dlg.OnInitDialog();
        ASSERT_TRUE(pumpUntil([&] { return dlg.Initialised(); }));
    }
    static void WaitEstimate(CBackupDlg& dlg) {
        // An estimate is worked out in the background. Reading Model().Estimate() right after a
        // click could give the old value, so tests come through here first.
        ASSERT_TRUE(pumpUntil([&] { return !dlg.EstimatePending(); }, 60000));
    }
    static void Click(CSelectTree* tree, CCheckTree::Item item) {
        // The click goes to the viewport, where the rows are drawn, at the point the tree gives
        // for the item. The row has to be on view, so its parents must be expanded beforehand.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->ClickPoint(item));
    }
    // A disabled button swallows a click without a sign, and the test would then fail much later
    // in some timeout. Checking the button first puts the failure here, with the control's id.
    static void Press(CBackupDlg& dlg, int id) {
        auto* b = qobject_cast<QAbstractButton*>(dlg.Control(id));
        ASSERT_NE(b, nullptr) << id;
        ASSERT_TRUE(b->isEnabled()) << id;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The day item of a date.
    static CCheckTree::Item Day(CBackupDlg& dlg, int year, int month, int day) {
        // Searches by packed date rather than by row, so the newest-first order doesn't matter. A
        // date that isn't listed gives kNone. Items are looked up again after an update, since the
        // tree is filled anew.
        SelectionTree& s = dlg.SelectTree()->Selection();
        for (auto d : s.Days())
            if (s.DayOf(d) == PackedDay::Pack(year, month, day)) return d;
        return CheckTreeModel::kNone;
    }

    static oku::testing::TempRoot* root;
    static std::vector<tagFrameInfo>* frames;
};
oku::testing::TempRoot* BackupWindow::root = nullptr;
std::vector<tagFrameInfo>* BackupWindow::frames = nullptr;

TEST_F(BackupWindow, ADaySelectedOverAMadeStore) {
    // Made before the dialog, so that opening, estimating and setting the target all fall under
    // the final check that no nested event loop was entered.
    oku::testing::LoopWatch watch;
    CBackupDlg dlg(&backupSkin());
    Open(dlg);
    EXPECT_EQ(dlg.windowTitle(), "OkuBackup");
    EXPECT_EQ(dlg.size(), QSize(542, 510));
    EXPECT_EQ(dlg.Control(IDC_SELECT_TREE)->geometry(), QRect(27, 55, 237, 242));
    EXPECT_EQ(dlg.Control(IDC_QUIT)->geometry(), QRect(444, 471, 81, 24));
    EXPECT_FALSE(dlg.Control(IDC_HIDE)->isVisible());
    for (auto& [id, name] : std::vector<std::pair<int, const char*>>{
             {IDC_BACKUP, "Backup"}, {IDC_BROWSE, "Browse..."}, {IDC_RANGE_SIZE, "View image size"}})
        EXPECT_EQ(dlg.Control(id)->accessibleName(), name);

    // Days newest first, each closed with its placeholder; both day lists on the oldest.
    CSelectTree* tree = dlg.SelectTree();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "2024-05-20");
    EXPECT_EQ(tree->topLevelItem(2)->text(0), "2024-05-17");
    auto* startDay = qobject_cast<QComboBox*>(dlg.Control(IDC_START_DAY));
    EXPECT_EQ(startDay->count(), 3);
    EXPECT_EQ(startDay->currentText(), "2024-05-17");
    EXPECT_FALSE(dlg.Control(IDC_START_DAY)->isEnabled());  // tree selection

    // A press on the expand mark loads the day's cameras, hours and slots.
    const auto d17 = Day(dlg, 2024, 5, 17);
    QTreeWidgetItem* w17 = tree->WidgetItem(d17);
    // The expand mark lies in the indentation to the left of the row's own rectangle, so the click
    // goes half an indentation left of its edge. A click inside the rectangle would check the day
    // instead.
    const QRect r = tree->visualItemRect(w17);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      QPoint(r.left() - tree->indentation() / 2, r.center().y()));
    // Cameras, hours and slots are loaded only when a day is first needed. The child rows can be
    // counted once the day is loaded, not straight after the click.
    ASSERT_TRUE(pumpUntil([&] { return tree->Selection().IsLoaded(d17); }));
    EXPECT_TRUE(w17->isExpanded());
    // The 10:02:30 recording has three cameras and the 23:58 one has two, so the day shows three
    // cameras in all.
    ASSERT_EQ(w17->childCount(), 3);
    EXPECT_EQ(w17->child(0)->text(0), "Cam  1");
    EXPECT_EQ(w17->child(0)->child(0)->text(0), "10Hour");
    EXPECT_EQ(w17->child(0)->child(0)->child(0)->text(0), " 0- 4Minute");
    EXPECT_FALSE(tree->Model()->GetCheck(d17));  // expanding checks nothing

    // A press on the day's label checks the whole day; the estimate is the day's frames.
    Click(tree, d17);
    WaitEstimate(dlg);
    const uint64_t day17 = SumOf(*frames, [](const tagFrameInfo& f) { return OnDay(f, 2024, 5, 17); });
    EXPECT_EQ(dlg.Model().Estimate(), day17);
    EXPECT_EQ(dlg.Text(IDC_SIZE_LABEL).toStdString(), BackupWindowModel::SizeText(day17));
    // The second camera's first hour was never touched: its check comes down from the day.
    EXPECT_EQ(w17->child(1)->child(0)->checkState(0), Qt::Checked);

    // Unchecking camera 2's first slot takes its frames off.
    QTreeWidgetItem* slot = w17->child(1)->child(0)->child(0);
    // Both parents are opened first because the slot has no place in the viewport while either is
    // closed.
    tree->expandItem(w17->child(1));
    tree->expandItem(w17->child(1)->child(0));
    Click(tree, tree->ModelItem(slot));
    WaitEstimate(dlg);
    // Cameras count from 0 in the frames and from 1 on screen, so camera 2 is nCamera 1. Its first
    // slot covers minutes 0 to 4, of which the store holds 10:02:30 to 10:04:59.
    const uint64_t slotBytes = SumOf(*frames, [](const tagFrameInfo& f) {
        return OnDay(f, 2024, 5, 17) && f.nCamera == 1 && f.time.wHour == 10 && f.time.wMinute < 5;
    });
    EXPECT_EQ(dlg.Model().Estimate(), day17 - slotBytes);
    EXPECT_EQ(slot->checkState(0), Qt::Unchecked);
    // A checked day means that something below it is checked, not that everything is. It keeps its
    // check with one slot taken off.
    EXPECT_EQ(w17->checkState(0), Qt::Checked);

    fs::create_directories(root->path() / "backups");
    dlg.SetFolderTarget(root->path() / "backups");
    // The target is shown with a slash at the end, although the path was given without one.
    EXPECT_EQ(dlg.Text(IDC_TARGET).toStdString(), (root->path() / "backups").string() + "/");
    ASSERT_TRUE(pumpUntil([&] { return !dlg.WaitDialog()->isVisible(); }, 5000));
    saveShot(dlg, "OkuBackup-main.png");
    EXPECT_EQ(watch.deepestLoop(), 0);
}

TEST_F(BackupWindow, BackupValidatesThenHandsTheSelectionToTheRunner) {
    BoxLog boxes(root->path() / "boxes.log");
    auto shared = std::make_shared<FakeRunner::Shared>();
    CBackupDlg dlg(&backupSkin());
    dlg.SetRunner(std::make_unique<FakeRunner>(shared));
    Open(dlg);

    // Nothing is set yet, neither target nor selection. The missing target is reported first, and
    // only once it is there does the missing selection come up, so the order of the two checks is
    // tested as well.
    Press(dlg, IDC_BACKUP);
    ASSERT_TRUE(pumpUntil([&] { return !boxes.Lines().empty(); }));
    EXPECT_EQ(boxes.Last(), "OkuBackup - Status\tSelect backup directory...");

    fs::create_directories(root->path() / "out");
    dlg.SetFolderTarget(root->path() / "out");
    Press(dlg, IDC_BACKUP);
    ASSERT_TRUE(pumpUntil([&] { return boxes.Lines().size() == 2; }));
    EXPECT_EQ(boxes.Last(), "OkuBackup - Status\tSelect time...");

    // Day 18 checked without expanding it: the run takes its slots, its size computed anew.
    const auto d18 = Day(dlg, 2024, 5, 18);
    Click(dlg.SelectTree(), d18);
    WaitEstimate(dlg);
    const uint64_t day18 = SumOf(*frames, [](const tagFrameInfo& f) { return OnDay(f, 2024, 5, 18); });
    EXPECT_EQ(dlg.Model().Estimate(), day18);
    Press(dlg, IDC_BACKUP);
    // The action is pending as soon as the click returns, before the runner has been heard from.
    // The controls follow at once: Stop is usable and the tree is locked.
    EXPECT_EQ(dlg.PendingAction(), kActionBackup);
    EXPECT_TRUE(dlg.Control(IDC_STOP)->isEnabled());
    EXPECT_FALSE(dlg.Control(IDC_SELECT_TREE)->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return dlg.PendingAction() == kActionNone; }, 60000));
    // The result text is waited for separately, since the pending action may be cleared before the
    // label is written.
    ASSERT_TRUE(pumpUntil([&] { return dlg.Text(IDC_RESULT_LABEL) == "Backup completed."; }));
    {
        std::lock_guard<std::mutex> l(shared->m);
        ASSERT_EQ(shared->jobs.size(), 1u);
        const BackupJob& job = shared->jobs[0];
        EXPECT_EQ(job.request.mode, SelectionMode::kTree);
        EXPECT_EQ(job.request.target, root->path() / "out/");
        EXPECT_EQ(job.request.estimate, day18);
        ASSERT_EQ(job.request.days.size(), 1u);
        EXPECT_EQ(PackDay(job.request.days[0].day), PackedDay::Pack(2024, 5, 18));
        // The map has one entry for each camera, hour and five-minute slot. The 18th holds only
        // 00:00 to 00:00:59 from two cameras, so exactly two entries are set, at hour 0 and slot
        // 0.
        DaySelectionMap want{};
        for (int camera : {0, 1}) want[SelectionIndex(camera, 0, 0)] = 1;
        EXPECT_EQ(job.request.days[0].map, want);  // the day was loaded before the run: 00:00, two cameras
        EXPECT_EQ(job.disc, nullptr);
    }
    EXPECT_TRUE(shared->asked);  // the unattended box answered yes
    // Third in the log, after the two validation boxes. The log puts the title, a tab and the text
    // on one line, with line breaks written as a backslash and an n.
    EXPECT_EQ(boxes.Lines().at(2),
              "OkuBackup\tA directory with the name you specified already exists.\\n Do you want to create "
              "directory\\n '/backups/2024-05-18/Cam  1/ 0Hour/From  1Minute (1)'");
    EXPECT_TRUE(dlg.SelectTree()->Selection().IsLoaded(d18));
    EXPECT_EQ(qobject_cast<QProgressBar*>(dlg.Control(IDC_PROGRESS))->value(), 0);
    EXPECT_TRUE(dlg.Control(IDC_BACKUP)->isEnabled());

    // A disc without room, and one not ready.
    dlg.SetDiscTarget(std::make_shared<FakeDisc>(DiscTarget::kNoRoom));
    EXPECT_EQ(dlg.Text(IDC_TARGET), "TEST WRITER (/dev/sr9)");
    boxes.Clear();
    Press(dlg, IDC_BACKUP);
    ASSERT_TRUE(pumpUntil([&] { return !boxes.Lines().empty(); }, 60000));
    EXPECT_EQ(boxes.Last(), "OkuBackup - Status\tThere is not enough space on the disk.");
    // The box can appear before the controls are enabled again, and Press insists on an enabled
    // button, so the second attempt waits for it.
    ASSERT_TRUE(pumpUntil([&] { return dlg.Control(IDC_BACKUP)->isEnabled(); }));
    dlg.SetDiscTarget(std::make_shared<FakeDisc>(DiscTarget::kMediaNotReady));
    Press(dlg, IDC_BACKUP);
    ASSERT_TRUE(pumpUntil([&] { return boxes.Lines().size() == 2; }, 60000));
    EXPECT_EQ(boxes.Last(), "OkuBackup - Status\tBackup media is not ready");
    std::lock_guard<std::mutex> l(shared->m);
    EXPECT_EQ(shared->jobs.size(), 1u);  // neither reached the runner
}

// The folder backup writer behind the window: a day of the made store, written into a folder, reads
// back through the leaf reader frame for frame; a time range backed up twice asks before its second
// leaves take new names; a day folder that cannot be made ends in "File open error.", never in
// "Backup completed.".
TEST_F(BackupWindow, TheFolderWriterBacksUpADayThatReadsBackByteForByte) {
    BoxLog boxes(root->path() / "writer.log");
    CBackupDlg dlg(&backupSkin());
    Open(dlg);
    const fs::path out = root->path() / "written";
    fs::create_directories(out);
    dlg.SetFolderTarget(out);
    Click(dlg.SelectTree(), Day(dlg, 2024, 5, 17));
    WaitEstimate(dlg);
    // Starts a run and returns the final label text. It uses EXPECT rather than ASSERT because the
    // ASSERT macros leave with a plain return, which a lambda that returns a string can't have.
    auto runToEnd = [&] {
        Press(dlg, IDC_BACKUP);
        // Seen right after the click, this makes sure that the wait below ends with this run and
        // not with an idle state from before it.
        EXPECT_EQ(dlg.PendingAction(), kActionBackup);
        EXPECT_TRUE(pumpUntil([&] { return dlg.PendingAction() == kActionNone; }, 120000));
        // The result replaces the last progress text ("2024-05-17 10 : 06").
        EXPECT_TRUE(pumpUntil([&] {
            const QString text = dlg.Text(IDC_RESULT_LABEL);
            return !text.isEmpty() && !text[0].isDigit();
        }));
        return dlg.Text(IDC_RESULT_LABEL);
    };
    ASSERT_EQ(runToEnd(), "Backup completed.");
    // No box at all: into an empty folder no name is taken, so the writer has nothing to ask.
    EXPECT_TRUE(boxes.Lines().empty());

    SYSTEMTIME from{}, to{};
    oku::parseDateTime("2024-05-17 00:00:00", from);
    oku::parseDateTime("2024-05-17 23:59:59", to);
    const auto stored = backuptest::StoreFrames(-1, from, to);
    // Three cameras for 420 seconds and two for the 120 seconds before midnight: 1260 + 240 = 1500
    // frames. The minute past midnight belongs to the 18th and is left out.
    ASSERT_EQ(stored.size(), 420u * 3 + 120u * 2);
    std::map<std::string, std::vector<const backuptest::StoreFrame*>> bySlot;
    // The expected leaf is built from the day, camera, hour and slot start. Integer division
    // rounds the minute down to its slot: 7 / 5 * 5 gives 5, and 58 gives 55.
    for (const auto& f : stored)
        bySlot["2024-05-17/" + CameraFolderName(f.info.nCamera) + "/" + HourFolderName(f.info.time.wHour) +
               "/" + SlotLeafName(f.info.time.wMinute / 5 * 5)]
            .push_back(&f);
    // A fatal failure inside a helper only leaves the helper. The wrapper ends this test too, so
    // that the range backup isn't run after a failed comparison.
    ASSERT_NO_FATAL_FAILURE(backuptest::ExpectLeavesHold(out, bySlot));

    // 10:05 to 10:06 of camera 1, twice: the second run asks, then writes beside the first.
    Press(dlg, IDC_TIME_MODE);
    qobject_cast<QComboBox*>(dlg.Control(IDC_START_DAY))->setCurrentText("2024-05-17");
    qobject_cast<QComboBox*>(dlg.Control(IDC_END_DAY))->setCurrentText("2024-05-17");
    qobject_cast<QTimeEdit*>(dlg.Control(IDC_START_TIME))->setTime(QTime(10, 5));
    qobject_cast<QTimeEdit*>(dlg.Control(IDC_END_TIME))->setTime(QTime(10, 6));
    CCameraCombo* combo = dlg.CameraCombo();
    QTest::mouseClick(combo, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return combo->IsDropped(); }));
    QTest::mouseClick(combo->DropTree()->viewport(), Qt::LeftButton, {},
                      combo->DropTree()->ClickPoint(combo->Cameras().CameraItem(0)));
    // Escape closes the drop tree and keeps what was checked in it.
    QTest::keyClick(combo->DropTree(), Qt::Key_Escape);
    ASSERT_EQ(combo->GetSelection()[0], 1);
    const fs::path range = root->path() / "range";
    fs::create_directories(range);
    dlg.SetFolderTarget(range);
    ASSERT_EQ(runToEnd(), "Backup completed.");
    ASSERT_EQ(runToEnd(), "Backup completed.");
    const auto ranged = backuptest::Leaves(range);
    const std::string leaf = "2024-05-17/" + CameraFolderName(0) + "/10Hour/" + RangeLeafName(5);
    ASSERT_EQ(ranged.size(), 2u);
    ASSERT_EQ(ranged.count(leaf), 1u);
    ASSERT_EQ(ranged.count(leaf + " (1)"), 1u);
    // The end minute is included: 10:05:00 to 10:06:59 at one frame a second makes 120 frames for
    // one camera. The second leaf is complete in itself, not a remainder of the first.
    EXPECT_EQ(backuptest::ReadLeaf(ranged.at(leaf + " (1)")).frames.size(), 120u);
    EXPECT_EQ(boxes.Last(),
              "OkuBackup\tA directory with the name you specified already exists.\\n Do you want to create "
              "directory\\n '" +
                  (range / leaf).string() + " (1)'");

    // The day folder is a file: the first leaf cannot be made.
    const fs::path blocked = root->path() / "blocked";
    fs::create_directories(blocked);
    // A plain file takes the name the day's folder needs. The time range chosen above is still in
    // force, so the run goes for exactly this day and fails at its first leaf.
    std::ofstream(blocked / "2024-05-17") << "in the way";
    dlg.SetFolderTarget(blocked);
    boxes.Clear();
    EXPECT_EQ(runToEnd(), "File open error.");
    ASSERT_FALSE(boxes.Lines().empty());
    EXPECT_EQ(boxes.Lines()[0].rfind("OkuBackup - Status\t", 0), 0u) << boxes.Lines()[0];
}

TEST_F(BackupWindow, TheViewerStartsFromTheInstallFolder) {
    // An absolute path keeps the start independent of the current folder and of any search path.
    EXPECT_TRUE(CBackupDlg::ViewerProgram().is_absolute());
    EXPECT_EQ(CBackupDlg::ViewerProgram(), oku::installDir() / "OkuViewer");
}

TEST_F(BackupWindow, QuitAndKeysDuringARunAndStop) {
    BoxLog boxes(root->path() / "quit.log");
    auto shared = std::make_shared<FakeRunner::Shared>();
    shared->holdUntilStopped = true;
    CBackupDlg dlg(&backupSkin());
    dlg.SetRunner(std::make_unique<FakeRunner>(shared));
    Open(dlg);
    fs::create_directories(root->path() / "out");
    dlg.SetFolderTarget(root->path() / "out");
    Click(dlg.SelectTree(), Day(dlg, 2024, 5, 20));
    WaitEstimate(dlg);
    Press(dlg, IDC_BACKUP);
    ASSERT_TRUE(pumpUntil([&] { return shared->running.load(); }, 60000));
    ASSERT_TRUE(pumpUntil([&] { return !dlg.Text(IDC_RESULT_LABEL).isEmpty(); }));
    EXPECT_EQ(dlg.Text(IDC_RESULT_LABEL), "2024-05-18 00 : 01");  // the runner's progress
    EXPECT_EQ(qobject_cast<QProgressBar*>(dlg.Control(IDC_PROGRESS))->value(), 50);

    // Run puts its folder question right after its progress report. Waiting for the answer keeps
    // that box out of the log cleared next, so the first line there comes from OnOK.
    ASSERT_TRUE(pumpUntil([&] { return shared->answered.load(); }));
    boxes.Clear();
    dlg.OnOK();
    ASSERT_TRUE(pumpUntil([&] { return !boxes.Lines().empty(); }));
    EXPECT_EQ(boxes.Last(), "OkuBackup - Status\tBackup process is running!");
    // None of the usual ways to dismiss a dialog may end it during a run: Escape, both Enter keys,
    // Alt+F4 and a direct close are all tried.
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(&dlg, Qt::Key(key));
    QTest::keyClick(&dlg, Qt::Key_F4, Qt::AltModifier);
    dlg.close();
    // Lets anything these attempts have queued take effect before the window is checked.
    QApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible());

    Press(dlg, IDC_STOP);
    ASSERT_TRUE(pumpUntil([&] { return dlg.Text(IDC_RESULT_LABEL) == "Backup stopped."; }, 60000));
    EXPECT_FALSE(shared->running);
    // The same call that was refused during the run now closes the window, as the run has ended.
    dlg.OnOK();
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(BackupWindow, TimeSelectionWithTheCameraCombo) {
    BoxLog boxes(root->path() / "time.log");
    CBackupDlg dlg(&backupSkin());
    Open(dlg);
    Click(dlg.SelectTree(), Day(dlg, 2024, 5, 20));
    WaitEstimate(dlg);
    // Kept for the end of the test, where going back to the tree must show it again.
    const uint64_t day20 = dlg.Model().Estimate();
    ASSERT_GT(day20, 0u);

    Press(dlg, IDC_TIME_MODE);
    EXPECT_EQ(dlg.Model().Mode(), SelectionMode::kTime);
    // Each mode has an estimate of its own. The time range has not been measured yet, so it shows
    // zero although a day is checked in the tree.
    EXPECT_EQ(dlg.Text(IDC_SIZE_LABEL), "0.00");
    EXPECT_FALSE(dlg.Control(IDC_SELECT_TREE)->isEnabled());
    EXPECT_TRUE(dlg.Control(IDC_CAMERA_COMBO)->isEnabled());
    Press(dlg, IDC_TIME_MODE);  // the current mode: nothing changes
    EXPECT_EQ(dlg.Model().Mode(), SelectionMode::kTime);

    CCameraCombo* combo = dlg.CameraCombo();
    EXPECT_EQ(combo->Text(), "None");
    Press(dlg, IDC_RANGE_SIZE);
    ASSERT_TRUE(pumpUntil([&] { return !boxes.Lines().empty(); }));
    EXPECT_EQ(boxes.Last(), "OkuBackup - Status\tSelect camera.");

    // The drop tree: "All", then camera 3 off.
    QTest::mouseClick(combo, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return combo->IsDropped(); }));
    CCameraDropTree* drop = combo->DropTree();
    EXPECT_EQ(drop->width(), 100);
    // QRect::right() is the last pixel inside, one less than left plus width. A combo ending at x
    // 300 has the drop tree's right() at 299, so the two line up on the right.
    EXPECT_EQ(drop->geometry().right(), combo->mapToGlobal(QPoint(combo->width(), 0)).x() - 1);
    QTest::mouseClick(drop->viewport(), Qt::LeftButton, {}, drop->ClickPoint(combo->Cameras().AllItem()));
    EXPECT_EQ(combo->Text(), "All");
    QTest::mouseClick(drop->viewport(), Qt::LeftButton, {}, drop->ClickPoint(combo->Cameras().CameraItem(2)));
    EXPECT_EQ(combo->Text(), "Multi");
    // A double click: its first press toggles, the double click itself changes nothing.
    QTest::mouseClick(drop->viewport(), Qt::LeftButton, {}, drop->ClickPoint(combo->Cameras().CameraItem(0)));
    QTest::mouseDClick(drop->viewport(), Qt::LeftButton, {},
                       drop->ClickPoint(combo->Cameras().CameraItem(0)));
    // Camera 1 was checked through "All": the click takes it to 0 and the double click leaves it
    // there. The next click brings it back to 1, so the range below includes it.
    EXPECT_EQ(combo->GetSelection()[0], 0);
    QTest::mouseClick(drop->viewport(), Qt::LeftButton, {}, drop->ClickPoint(combo->Cameras().CameraItem(0)));
    EXPECT_EQ(combo->GetSelection()[0], 1);
    saveShot(*drop, "OkuBackup-cameras.png");
    QTest::keyClick(drop, Qt::Key_Escape);
    EXPECT_FALSE(combo->IsDropped());

    // 2024-05-17 23:59 to 2024-05-18 00:00, every camera but 3.
    qobject_cast<QComboBox*>(dlg.Control(IDC_START_DAY))->setCurrentText("2024-05-17");
    qobject_cast<QComboBox*>(dlg.Control(IDC_END_DAY))->setCurrentText("2024-05-18");
    qobject_cast<QTimeEdit*>(dlg.Control(IDC_START_TIME))->setTime(QTime(23, 59));
    qobject_cast<QTimeEdit*>(dlg.Control(IDC_END_TIME))->setTime(QTime(0, 0));
    Press(dlg, IDC_RANGE_SIZE);
    WaitEstimate(dlg);
    // The range crosses midnight and both ends count as whole minutes, so it holds 23:59 of the
    // 17th and 00:00 of the 18th. Leaving out nCamera 2 matches camera 3 being off.
    const uint64_t range = SumOf(*frames, [](const tagFrameInfo& f) {
        const bool minute = (OnDay(f, 2024, 5, 17) && f.time.wHour == 23 && f.time.wMinute == 59) ||
                            (OnDay(f, 2024, 5, 18) && f.time.wHour == 0 && f.time.wMinute == 0);
        return minute && f.nCamera != 2;
    });
    ASSERT_GT(range, 0u);
    EXPECT_EQ(dlg.Model().Estimate(), range);
    saveShot(dlg, "OkuBackup-time.png");

    // An end before the start.
    qobject_cast<QComboBox*>(dlg.Control(IDC_END_DAY))->setCurrentText("2024-05-17");
    Press(dlg, IDC_RANGE_SIZE);
    ASSERT_TRUE(pumpUntil([&] { return boxes.Lines().size() == 2; }));
    EXPECT_EQ(boxes.Last(), "OkuBackup - Status\tTime selection error.");

    Press(dlg, IDC_TREE_MODE);
    EXPECT_EQ(dlg.Model().Estimate(), day20);  // the tree's estimate comes back
}

TEST_F(BackupWindow, UpdateAsksTheClientProgramFirstThenReadsTheStoreAgain) {
    std::atomic<int64_t> asker{0};
    oku::Endpoint client;
    // Stands in for the client program and is opened before the window, so that it can be found
    // under its title when Update looks for it. It notes who asked and sends the acknowledgement
    // to that same id.
    ASSERT_TRUE(client.open(kClientTitle, [&](const oku::WindowMessage& msg) -> int64_t {
        if (msg.msg == WM_PROGRAM_QUERY) {
            asker = msg.wParam;
            oku::Endpoint::post(uint32_t(msg.wParam), WM_PROGRAM_QUERY_ACK, 0, 0);
        }
        return 0;
    }));
    CBackupDlg dlg(&backupSkin());
    Open(dlg);
    // Two clicks in quick succession: the first estimate is cut short, the second counts both days.
    Click(dlg.SelectTree(), Day(dlg, 2024, 5, 20));
    Click(dlg.SelectTree(), Day(dlg, 2024, 5, 18));
    WaitEstimate(dlg);
    EXPECT_EQ(dlg.Model().Estimate(), SumOf(*frames, [](const tagFrameInfo& f) {
                  return OnDay(f, 2024, 5, 20) || OnDay(f, 2024, 5, 18);
              }));

    Press(dlg, IDC_UPDATE);
    // The window is locked as soon as Update is pressed. Backup being enabled again is the sign
    // that the client has answered and the store has been read.
    EXPECT_FALSE(dlg.Control(IDC_BACKUP)->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return dlg.Control(IDC_BACKUP)->isEnabled(); }));
    EXPECT_EQ(asker.load(), int64_t(dlg.Messages().handle()));
    // Reading the store again drops the selection: the estimate goes to zero and the day is listed
    // anew without its check.
    EXPECT_EQ(dlg.Model().Estimate(), 0u);
    EXPECT_EQ(dlg.Text(IDC_SIZE_LABEL), "0.00");
    EXPECT_EQ(dlg.SelectTree()->topLevelItemCount(), 3);
    EXPECT_FALSE(dlg.SelectTree()->Model()->GetCheck(Day(dlg, 2024, 5, 20)));
    // An override cursor left behind would stay over the whole application, so none may remain
    // after the update.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(BackupWindow, AControllingProgramHidesTheWindowAndHearsTheState) {
    BoxLog boxes(root->path() / "controller.log");
    std::mutex m;
    std::vector<std::pair<int64_t, int64_t>> heard;
    oku::Endpoint controller;
    ASSERT_TRUE(controller.open("", [&](const oku::WindowMessage& msg) -> int64_t {
        if (msg.msg == WM_BACKUP_STATUS) {
            std::lock_guard<std::mutex> l(m);
            heard.emplace_back(msg.wParam, msg.lParam);
        }
        return 0;
    }));
    // Takes the lock for the size alone. It is called again and again while pumping, and must let
    // go each time so the handler can add reports.
    auto count = [&] {
        std::lock_guard<std::mutex> l(m);
        return heard.size();
    };
    CBackupDlg dlg(&backupSkin());
    // Set before the window is opened, so that neither it nor its wait dialog is ever expected on
    // screen.
    dlg.SetController(controller.id());
    Open(dlg);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.WaitDialog()->isVisible());

    // The endpoint is found by title although the window is hidden; a controller needs no visible
    // window to reach it.
    const auto window = oku::Endpoint::find(kBackupWindowTitle);
    ASSERT_TRUE(window.has_value());
    oku::Endpoint::post(*window, WM_BACKUP_STATUS, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return count() == 1; }));
    dlg.SetStatus(kStatusRecording);
    dlg.SetPrompt(2);
    EXPECT_EQ(dlg.Text(IDC_STATUS_LABEL), "Insufficient space in the backup device!");
    oku::Endpoint::post(*window, WM_BACKUP_STATUS, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return count() == 3; }));
    {
        std::lock_guard<std::mutex> l(m);
        // Reports are pairs of a code and a value. The first was requested before any status was
        // set and carries -1; the later ones carry the recording status and then prompt 2.
        EXPECT_EQ(heard[0], (std::pair<int64_t, int64_t>{kStatusReportCode, -1}));
        EXPECT_EQ(heard[1], (std::pair<int64_t, int64_t>{kStatusReportCode, kStatusRecording}));
        EXPECT_EQ(heard[2], (std::pair<int64_t, int64_t>{kPromptReportCode, 2}));
    }
    // With the prompt taken back, the label falls back to the text of the status, which was kept
    // underneath.
    dlg.SetPrompt(0);
    EXPECT_EQ(dlg.Text(IDC_STATUS_LABEL), "Recording for backup...");

    // No status boxes while controlled; errors still change the status.
    dlg.Messages().post(WM_BACKUP_ERROR, 4, 0);
    ASSERT_TRUE(pumpUntil([&] { return dlg.Model().Status() == kStatusDiskFull; }));
    dlg.StatusMessageBox(68);
    QApplication::processEvents();
    EXPECT_TRUE(boxes.Lines().empty());
    // Showing the window doesn't last while a controller is set: it hides itself again once events
    // are handled.
    dlg.show();
    EXPECT_TRUE(pumpUntil([&] { return !dlg.isVisible(); }));

    // After the release the window speaks for itself again, so the next error brings up a box
    // where the earlier one only changed the status.
    oku::Endpoint::post(*window, WM_CONTROLLER_RELEASE, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return !dlg.Model().HasController(); }));
    dlg.Messages().post(WM_BACKUP_ERROR, 7, 0);
    ASSERT_TRUE(pumpUntil([&] { return !boxes.Lines().empty(); }));
    EXPECT_EQ(boxes.Last(), "OkuBackup - Status\tInvalid backup data!");
}

TEST_F(BackupWindow, WaitDialogAboutBoxTargetChooserAndADiscBackup) {
    CBackupDlg dlg(&backupSkin());
    Open(dlg);
    ASSERT_TRUE(pumpUntil([&] { return !dlg.WaitDialog()->isVisible(); }, 5000));

    // Hidden half a second after it was asked to go, never sooner.
    CWaitDlg* wait = dlg.WaitDialog();
    wait->ShowText(8);
    EXPECT_EQ(wait->Text(), "Updating...");
    saveShot(*wait, "OkuBackup-wait.png");
    // Tells the two possible starting points apart. A half second counted from showing the dialog
    // would end about 400 ms after the request and fail the check below.
    QTest::qWait(100);
    wait->HideAfterPump();
    QElapsedTimer asked;
    asked.start();
    EXPECT_TRUE(wait->isVisible());
    ASSERT_TRUE(pumpUntil([&] { return !wait->isVisible(); }, 5000));
    // The clock is started just after the request and timers aren't exact to the millisecond, so
    // the limit sits 10 ms under the half second.
    EXPECT_GE(asked.elapsed(), 490);

    dlg.OnAbout();
    CBackupAboutDlg* about = nullptr;
    // OnAbout returns while the box is still to come, so the box is looked up among the dialog's
    // children until it is visible.
    ASSERT_TRUE(pumpUntil([&] { return (about = dlg.findChild<CBackupAboutDlg*>()) && about->isVisible(); }));
    EXPECT_EQ(about->windowTitle(), "OkuBackup - Version info");
    EXPECT_TRUE(about->Text().startsWith("OkuBackup Version"));
    saveShot(*about, "OkuBackup-about.png");
    about->accept();

    // Recorders as the disc engine finds them: a simulated one with a blank CD-R.
    const fs::path sys = root->path() / "sys", dev = root->path() / "dev";
    fs::create_directories(sys / "sr0" / "device");
    fs::create_directories(dev);
    std::ofstream(dev / "sr0").put('\0');
    std::string error;
    auto drive =
        oku::disc::SimulatedDrive::load(root->path() / "blank.img", oku::disc::SimProfile::CdR, &error);
    ASSERT_TRUE(drive) << error;
    oku::disc::DiscoveryPaths paths;
    paths.sysBlock = sys;
    paths.devDir = dev;
    paths.mountTables = {};
    // Hands out the same drive whatever path is asked for. The test keeps hold of it as well and
    // can look at its medium after the backup.
    paths.makeTransport = [drive](const fs::path&) { return drive; };
    dlg.SetDiscoveryPaths(paths);

    const fs::path folder = root->path() / "chosen";
    fs::create_directories(folder);
    dlg.SetFolderTarget(folder);
    Press(dlg, IDC_BROWSE);
    CTargetDlg* chooser = dlg.TargetChooser();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return chooser->isVisible() && chooser->DiscoveryDone(); }, 30000));
    EXPECT_EQ(chooser->windowTitle(), "Choose a backup directory...");
    ASSERT_EQ(chooser->Recorders()->count(), 1);
    const QString name = chooser->Recorders()->item(0)->text();
    EXPECT_TRUE(name.startsWith("OKU SIMULATED MMC (fake:")) << name.toStdString();
    // The folder of the target, in view once its parents are read.
    QTreeView* folders = chooser->Folders();
    // The folder view reads its levels one by one. A valid current index may still lie outside the
    // view, so both conditions are waited for before the screenshot.
    ASSERT_TRUE(pumpUntil([&] {
        return folders->currentIndex().isValid() &&
               folders->viewport()->rect().contains(folders->visualRect(folders->currentIndex()));
    }));
    EXPECT_EQ(folders->currentIndex().data().toString().toStdString(), "chosen");
    EXPECT_TRUE(chooser->OkButton()->isEnabled());
    saveShot(*chooser, "OkuBackup-target.png");

    // Choosing a recorder takes precedence over the folder that is still current in the other
    // list.
    chooser->Recorders()->setCurrentRow(0);
    QTest::mouseClick(chooser->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !chooser->isVisible(); }, 30000));
    EXPECT_EQ(dlg.Text(IDC_TARGET), name);

    // The checked day onto the recorder's blank CD-R: written while the window shows the sectors, and
    // the day's folder on the disc.
    BoxLog boxes(root->path() / "disc.log");
    Click(dlg.SelectTree(), Day(dlg, 2024, 5, 17));
    WaitEstimate(dlg);
    Press(dlg, IDC_BACKUP);
    ASSERT_TRUE(pumpUntil([&] { return dlg.PendingAction() == kActionNone; }, 120000));
    ASSERT_TRUE(pumpUntil([&] { return dlg.Text(IDC_RESULT_LABEL) == "Backup completed."; }));
    const auto lines = boxes.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "OkuBackup - Status\tCD/DVD Backup is done!"),
              lines.end());
    // One closed session shows that the disc was finished, not merely written to.
    EXPECT_EQ(drive->medium().closedSessions, 1);
    std::string listing;
    // A separate program reads the image, so the disc is judged by something other than the code
    // that wrote it. It must be installed where the test runs.
    ASSERT_EQ(oku::disc::testing::runProgram(
                  {"xorriso", "-indev", (root->path() / "blank.img").string(), "-ls", "/"}, &listing),
              0);
    EXPECT_NE(listing.find("'2024-05-17'"), std::string::npos) << listing;
    saveShot(dlg, "OkuBackup-disc-done.png");

    // Back to a folder: a missing one cannot be confirmed.
    Press(dlg, IDC_BROWSE);
    // The chooser from the first Browse is shown again, so the pointer taken then is still good.
    ASSERT_TRUE(pumpUntil([&] { return chooser->isVisible(); }));
    chooser->SelectFolder(folder);
    ASSERT_TRUE(pumpUntil([&] { return chooser->OkButton()->isEnabled(); }));
    QTest::mouseClick(chooser->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !chooser->isVisible(); }));
    EXPECT_EQ(dlg.Text(IDC_TARGET).toStdString(), folder.string() + "/");
}

TEST_F(BackupWindow, ASecondStartBringsTheRunningWindowForwardAndEnds) {
    oku::InstanceLock running;  // this process is the running copy
    ASSERT_TRUE(running.acquire(kBackupInstanceName));
    CBackupDlg dlg(&backupSkin());
    Open(dlg);
    // Noted before the second start, to be compared with the id found afterwards.
    const auto id = oku::Endpoint::find(kBackupWindowTitle);
    ASSERT_TRUE(id.has_value());
    dlg.showMinimized();
    ASSERT_TRUE(pumpUntil([&] { return bool(dlg.windowState() & Qt::WindowMinimized); }));

    // The program comes from the build folder named by OKU_BUILD_DIR, so that variable must be set
    // and OkuBackup built before this test runs.
    const fs::path program = fs::path(std::getenv("OKU_BUILD_DIR")) / "bin" / "OkuBackup";
    const pid_t second = oku::startProcess(program, {});
    ASSERT_GT(second, 0);
    // A second start counts as a success: it ends by itself with code 0 rather than with an error.
    EXPECT_EQ(oku::waitProcess(second, 30000), 0);
    // Restored and active are both needed, as a window can leave the minimised state and still
    // stay behind others.
    EXPECT_TRUE(
        pumpUntil([&] { return !(dlg.windowState() & Qt::WindowMinimized) && dlg.isActiveWindow(); }));
    EXPECT_EQ(oku::Endpoint::find(kBackupWindowTitle), id);  // the second start made no window of its own
}

}  // namespace
