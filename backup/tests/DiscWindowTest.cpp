// The window's disc backup on simulated recorders that the volume table names, found as the machine's
// recorders are: a disc without room for the day, then a blank CD-R written with progress shown and
// stopped, then written whole over what the stopped write left; and a program killed while it writes,
// whose open track the next backup closes first. Screenshots go to build/backup/.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAbstractButton>
#include <QListWidget>
#include <QProgressBar>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <optional>

#include "backup/CBackupDlg.h"
#include "backup/CSelectTree.h"
#include "backup/CTargetDlg.h"
#include "backup/CWaitDlg.h"
#include "backup/core/tests/MadeStore.h"
#include "backup/disc/SimulatedDrive.h"
#include "backup/disc/tests/IsoTestSupport.h"
#include "backup/tests/WindowTestUtil.h"
#include "common/SkinButton.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/testing/TempRoot.h"

namespace fs = std::filesystem;
using namespace oku::backup;
using namespace oku::backup::testing;
using oku::testing::pumpUntil;
using namespace backupwindowtest;

namespace {

// The steps of a disc backup through the window, in whatever machine root is set.
class DiscWindowSteps : public ::testing::Test {
protected:
    void Open(CBackupDlg& dlg) {
        dlg.OnInitDialog();
        ASSERT_TRUE(pumpUntil([&] { return dlg.Initialised(); }));
        ASSERT_TRUE(pumpUntil([&] { return !dlg.WaitDialog()->isVisible(); }, 5000));
    }
    static void Press(CBackupDlg& dlg, int id) {
        auto* b = qobject_cast<QAbstractButton*>(dlg.Control(id));
        ASSERT_NE(b, nullptr) << id;
        ASSERT_TRUE(b->isEnabled()) << id;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Browse, the recorder whose name holds `medium`, OK: the chosen target.
    std::shared_ptr<DiscTarget> Choose(CBackupDlg& dlg, const fs::path& medium) {
        Press(dlg, IDC_BROWSE);
        CTargetDlg* chooser = dlg.TargetChooser();
        EXPECT_TRUE(pumpUntil([&] { return chooser->isVisible() && chooser->DiscoveryDone(); }, 30000));
        const QString name = QString::fromStdString("OKU SIMULATED MMC (fake:" + medium.string() + ")");
        int row = -1;
        for (int i = 0; i < chooser->Recorders()->count(); ++i)
            if (chooser->Recorders()->item(i)->text() == name) row = i;
        EXPECT_GE(row, 0) << name.toStdString();
        if (row < 0) return nullptr;
        if (chooser->Recorders()->count() >= 2) saveShot(*chooser, "OkuBackup-target-simulated.png");
        chooser->Recorders()->setCurrentRow(row);
        EXPECT_TRUE(pumpUntil([&] { return chooser->OkButton()->isEnabled(); }, 30000));
        QTest::mouseClick(chooser->OkButton(), Qt::LeftButton);
        EXPECT_TRUE(pumpUntil([&] { return !chooser->isVisible(); }, 30000));
        EXPECT_EQ(dlg.Text(IDC_TARGET), name);
        return chooser->Disc();
    }
    static std::shared_ptr<oku::disc::SimulatedDrive> DriveOf(const DiscTarget& target) {
        auto device = target.Device();
        if (!device || target.Index() < 0 || size_t(target.Index()) >= device->list.size()) return nullptr;
        return std::dynamic_pointer_cast<oku::disc::SimulatedDrive>(
            device->list[size_t(target.Index())].transport);
    }
    // The made day checked in the tree, its size estimated.
    static void CheckDay(CBackupDlg& dlg) {
        SelectionTree& s = dlg.SelectTree()->Selection();
        CCheckTree::Item day = CheckTreeModel::kNone;
        for (auto d : s.Days())
            if (s.DayOf(d) == PackedDay::Pack(2024, 5, 17)) day = d;
        ASSERT_NE(day, CheckTreeModel::kNone);
        CSelectTree* tree = dlg.SelectTree();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->ClickPoint(day));
        ASSERT_TRUE(pumpUntil([&] { return !dlg.EstimatePending(); }, 60000));
    }
    static fs::path Medium() { return oku::root() / "discs" / "x.img"; }
};

// A machine root with the store and the volume table's two recorders.
class DiscWindow : public DiscWindowSteps {
protected:
    void SetUp() override {
        backupSkin();
        ASSERT_TRUE(MakeStore(root.makeDrive('D'), {{"2024-05-17 10:02:30", 420, 3}}));
        // X: a blank CD-R; Y: a CD-R with 2,000 sectors left, too few for any backup.
        fs::create_directories(root.path() / "discs");
        std::ofstream(root.path() / "discs" / "small.img").put('\0');
        std::ofstream(root.path() / "discs" / "small.img.state")
            << "oku simulated medium 1\nprofile 9\ncapacity 2000\nsessions 0\nclosed 0\n";
        std::ofstream(root.path() / "volumes")
            << "X.type=cdrom\nX.medium=discs/x.img:cdr\nY.type=cdrom\nY.medium=discs/small.img\n";
    }

    oku::testing::TempRoot root;
};

// The listing of the session at `start` of the medium.
std::string Listing(const fs::path& medium, uint32_t start) {
    std::string listing;
    EXPECT_EQ(oku::disc::testing::runProgram({"xorriso", "-indev", medium.string(), "-load", "sbsector",
                                              std::to_string(start), "-ls", "/"},
                                             &listing),
              0)
        << listing;
    return listing;
}

TEST_F(DiscWindow, BackupOntoVolumeTableRecordersWithRoomProgressAndStop) {
    BoxLog boxes(root.path() / "boxes.log");
    CBackupDlg dlg(&backupSkin());
    Open(dlg);
    CheckDay(dlg);

    // Y has no room: the run is refused before anything is written.
    auto small = Choose(dlg, root.path() / "discs" / "small.img");
    ASSERT_TRUE(small);
    Press(dlg, IDC_BACKUP);
    ASSERT_TRUE(pumpUntil(
        [&] { return boxes.Has("OkuBackup - Status\tThere is not enough space on the disk."); }, 60000));
    ASSERT_TRUE(pumpUntil([&] { return dlg.Control(IDC_BACKUP)->isEnabled(); }, 60000));
    EXPECT_TRUE(DriveOf(*small)->medium().tracks.empty());
    saveShot(dlg, "OkuBackup-disc-noroom.png");

    // X: the write shows its progress in sectors and stops on Stop.
    const fs::path image = root.path() / "discs" / "x.img";
    auto blank = Choose(dlg, image);
    ASSERT_TRUE(blank);
    auto drive = DriveOf(*blank);
    ASSERT_TRUE(drive);
    drive->setWriteDelay(std::chrono::milliseconds(40));
    boxes.Clear();
    Press(dlg, IDC_BACKUP);
    auto* bar = dlg.findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(pumpUntil(
        [&] { return dlg.Text(IDC_RESULT_LABEL).startsWith("CD/DVD writing... ") && bar->value() > 0; },
        120000))
        << dlg.Text(IDC_RESULT_LABEL).toStdString();
    EXPECT_TRUE(dlg.Text(IDC_RESULT_LABEL).endsWith(" MB"));
    saveShot(dlg, "OkuBackup-disc-writing.png");
    Press(dlg, IDC_STOP);
    ASSERT_TRUE(pumpUntil([&] { return boxes.Has("OkuBackup - Status\tCD/DVD Backup is aborted!"); }, 60000));
    ASSERT_TRUE(pumpUntil([&] { return dlg.Control(IDC_BACKUP)->isEnabled(); }, 60000));
    EXPECT_TRUE(pumpUntil([&] { return dlg.Text(IDC_RESULT_LABEL) == "Backup stopped."; }));
    EXPECT_FALSE(boxes.Has("OkuBackup - Status\tCD/DVD Backup is done!"));
    // The stopped write's track stays on the disc, closed, in a session that is not.
    auto stopped = drive->medium();
    ASSERT_EQ(stopped.tracks.size(), 1u);
    EXPECT_TRUE(stopped.tracks[0].closed);
    EXPECT_EQ(stopped.closedSessions, 0);
    saveShot(dlg, "OkuBackup-disc-stopped.png");

    // Once more at full speed: the day goes onto the disc after the stopped write's remains.
    drive->setWriteDelay(std::chrono::milliseconds(0));
    boxes.Clear();
    Press(dlg, IDC_BACKUP);
    ASSERT_TRUE(pumpUntil([&] { return boxes.Has("OkuBackup - Status\tCD/DVD Backup is done!"); }, 120000));
    ASSERT_TRUE(pumpUntil([&] { return dlg.Control(IDC_BACKUP)->isEnabled(); }, 60000));
    EXPECT_TRUE(pumpUntil([&] { return dlg.Text(IDC_RESULT_LABEL) == "Backup completed."; }));
    const auto written = drive->medium();
    ASSERT_EQ(written.tracks.size(), 2u);
    EXPECT_EQ(written.closedSessions, 2);
    const std::string listing = Listing(image, written.tracks[1].start);
    EXPECT_NE(listing.find("'2024-05-17'"), std::string::npos) << listing;
    saveShot(dlg, "OkuBackup-disc-done-after-stop.png");
}

// The child side of a killed disc backup: the window writes the day slowly onto drive X of the
// parent's machine root until it is killed.
TEST_F(DiscWindowSteps, ChildWritesTheDaySlowly) {
    if (!std::getenv("OKU_DISC_WINDOW_CHILD")) GTEST_SKIP() << "run as a child only";
    backupSkin();
    BoxLog boxes(oku::root() / "child-boxes.log");
    CBackupDlg dlg(&backupSkin());
    Open(dlg);
    CheckDay(dlg);
    auto target = Choose(dlg, Medium());
    ASSERT_TRUE(target);
    DriveOf(*target)->setWriteDelay(std::chrono::milliseconds(40));
    Press(dlg, IDC_BACKUP);
    pumpUntil([] { return false; }, 120000);
    ADD_FAILURE() << "not killed";
}

// OkuBackup killed in the middle of a disc backup leaves its track open on the disc; the next backup
// closes that track first, then its session, and writes the day in a session of its own.
TEST_F(DiscWindow, AKilledDiscBackupLeavesAnOpenTrackThatTheNextBackupClosesFirst) {
    ::setenv("OKU_DISC_WINDOW_CHILD", "1", 1);
    const pid_t child =
        oku::startProcess("/proc/self/exe", {"--gtest_filter=DiscWindowSteps.ChildWritesTheDaySlowly"});
    ::unsetenv("OKU_DISC_WINDOW_CHILD");
    ASSERT_GT(child, 0);
    auto openTrack = [&]() -> std::optional<oku::disc::SimTrack> {
        std::string error;
        auto look = oku::disc::SimulatedDrive::load(Medium(), std::nullopt, &error);
        if (!look || look->medium().tracks.empty() || look->medium().tracks.back().closed)
            return std::nullopt;
        return look->medium().tracks.back();
    };
    // Killed once its track holds 512 sectors, well before the 5,480 of the day's image.
    const bool midTrack = pumpUntil(
        [&] {
            auto t = openTrack();
            return t && t->written >= 512;
        },
        120000);
    ::kill(child, SIGKILL);
    oku::waitProcess(child, 30000);
    ASSERT_TRUE(midTrack) << "the child's write never got under way";
    const auto killed = openTrack();
    ASSERT_TRUE(killed);
    EXPECT_LT(killed->written, 5000u);

    BoxLog boxes(root.path() / "boxes.log");
    CBackupDlg dlg(&backupSkin());
    Open(dlg);
    CheckDay(dlg);
    auto target = Choose(dlg, Medium());
    ASSERT_TRUE(target);
    auto drive = DriveOf(*target);
    drive->clearCommands();
    Press(dlg, IDC_BACKUP);
    ASSERT_TRUE(pumpUntil([&] { return boxes.Has("OkuBackup - Status\tCD/DVD Backup is done!"); }, 120000));
    ASSERT_TRUE(pumpUntil([&] { return dlg.Text(IDC_RESULT_LABEL) == "Backup completed."; }, 60000));
    std::vector<int> closes;
    for (auto& c : drive->commands()) {
        if (c[0] == 0x2A) break;
        if (c[0] == 0x5B) closes.push_back(c[2] & 0x07);
    }
    EXPECT_EQ(closes, (std::vector<int>{1, 2}));  // the track, then its session
    const auto m = drive->medium();
    ASSERT_EQ(m.tracks.size(), 2u);
    EXPECT_EQ(m.tracks[0].start, killed->start);
    EXPECT_TRUE(m.tracks[0].closed);
    EXPECT_EQ(m.closedSessions, 2);
    const std::string listing = Listing(Medium(), m.tracks[1].start);
    EXPECT_NE(listing.find("'2024-05-17'"), std::string::npos) << listing;
    saveShot(dlg, "OkuBackup-disc-done-after-kill.png");
}

}  // namespace
