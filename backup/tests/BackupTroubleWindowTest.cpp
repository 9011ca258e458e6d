// The backup window when things go wrong, through its real widgets over stores made by oku-store: a
// damaged store (a cut data file, a cut index), a target disk that fills up, and a day backed up again
// into the same folder. Pictures of the messages go to build/backup/.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "backup/CBackupDlg.h"
#include "backup/CSelectTree.h"
#include "backup/core/BackupMessages.h"
#include "backup/core/BackupStoreInfo.h"
#include "backup/core/tests/BackupTestUtil.h"
#include "backup/core/tests/MadeStore.h"
#include "backup/tests/WindowTestUtil.h"
#include "libs/backuptree/BackupTreeNames.h"
#include "libs/store/StoreRecords.h"
#include "platform/LocalTime.h"
#include "platform/Process.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/testing/TempRoot.h"

namespace fs = std::filesystem;
using namespace oku::backup;
using namespace oku::backup::testing;
using oku::testing::pumpUntil;
using namespace backupwindowtest;

namespace {

SYSTEMTIME At(const char* text) {
    SYSTEMTIME t{};
    oku::parseDateTime(text, t);
    return t;
}


// The status box of a run that could not read `lost` frames, as the box log has it.
std::string UnreadBox(uint64_t lost) {
    return "OkuBackup - Status\tFrames of the selection that could not be read from the recordings: " +
           std::to_string(lost) +
           ".\\nThey are not in the backup. The recordings may be damaged: please check them (oku-store "
           "check repairs the store).";
}

std::string SlotOf(const tagFrameInfo& f) {
    return DayFolderName(f.time) + "/" + CameraFolderName(f.nCamera) + "/" + HourFolderName(f.time.wHour) +
           "/" + SlotLeafName(f.time.wMinute / 5 * 5);
}

// Ten minutes of three cameras on one day, in one set of the store on D:.
class BackupTrouble : public ::testing::Test {
protected:
    void SetUp() override {
        backupSkin();
        disk = root.makeDrive('D');
        ASSERT_TRUE(MakeStore(disk, {{"2024-05-17 10:00:00", 600, 3}}));
        for (const auto& e : fs::directory_iterator(disk / "OkuDat"))
            if (e.path().extension() == ".idx" && !SetEntries(e.path()).empty()) sets.push_back(e.path());
        ASSERT_EQ(sets.size(), 1u);
        day = backuptest::StoreFrames(-1, At("2024-05-17 00:00:00"), At("2024-05-17 23:59:59"));
        ASSERT_EQ(day.size(), 1800u);
    }
    void Open() {
        dlg = std::make_unique<CBackupDlg>(&backupSkin());
        dlg->OnInitDialog();
        ASSERT_TRUE(pumpUntil([&] { return dlg->Initialised(); }));
        dlg->show();
    }
    void Press(int id) {
        auto* b = qobject_cast<QAbstractButton*>(dlg->Control(id));
        ASSERT_NE(b, nullptr) << id;
        ASSERT_TRUE(b->isEnabled()) << id;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The day checked in the tree, its size known.
    void CheckDay() {
        SelectionTree& s = dlg->SelectTree()->Selection();
        CCheckTree::Item item = CheckTreeModel::kNone;
        for (auto d : s.Days())
            if (s.DayOf(d) == PackedDay::Pack(2024, 5, 17)) item = d;
        ASSERT_NE(item, CheckTreeModel::kNone);
        QTest::mouseClick(dlg->SelectTree()->viewport(), Qt::LeftButton, {},
                          dlg->SelectTree()->ClickPoint(item));
        ASSERT_TRUE(pumpUntil([&] { return !dlg->EstimatePending(); }, 60000));
    }
    // Backup pressed; the result text once the run is over.
    QString RunToEnd() {
        Press(IDC_BACKUP);
        EXPECT_TRUE(pumpUntil([&] { return dlg->PendingAction() == kActionNone; }, 120000));
        EXPECT_TRUE(pumpUntil([&] {
            const QString text = dlg->Text(IDC_RESULT_LABEL);
            return text.isEmpty() || !text[0].isDigit();
        }));
        QApplication::processEvents();
        return dlg->Text(IDC_RESULT_LABEL);
    }
    // Every leaf below `target` holds exactly the store's frames of its slot that `kept` accepts, and
    // its trailer; slots without such frames have no leaf.
    template <class Kept>
    void ExpectLeaves(const fs::path& target, Kept kept) {
        std::map<std::string, std::vector<const backuptest::StoreFrame*>> bySlot;
        for (const auto& f : day)
            if (kept(f)) bySlot[SlotOf(f.info)].push_back(&f);
        backuptest::ExpectLeavesHold(target, bySlot);
    }
    // A picture of the message box the window shows for `text`, through the real box.
    void ShotOfBox(const char* name) {
        ::unsetenv("OKU_MESSAGEBOX_LOG");
        QMessageBox* box = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
            return box != nullptr;
        }));
        saveShot(*box, name);
        box->accept();
    }

    oku::testing::TempRoot root;
    fs::path disk;
    std::vector<fs::path> sets;
    std::vector<backuptest::StoreFrame> day;
    std::unique_ptr<CBackupDlg> dlg;
};

// A data file cut in the middle, then an index cut short: the frames the store cannot give are
// counted and left out, never written as zeros, and the window says how many and suggests a check.
TEST_F(BackupTrouble, ADamagedStoreIsReportedWithTheFramesItCouldNotGive) {
    const auto entries = SetEntries(sets[0]);
    const fs::path dat = fs::path(sets[0]).replace_extension(".dat");
    const tagFrameInfo& middle = entries[entries.size() / 2];
    const int64_t cut = middle.nOffset + 100;
    const struct {
        const char* what;
        std::function<void()> damage;
        std::function<bool(const backuptest::StoreFrame&)> kept;
        const char* shot;
    } cases[] = {
        {"data file cut",
         [&] { fs::resize_file(dat, uint64_t(cut)); },
         [&](const backuptest::StoreFrame& f) { return f.info.nOffset + 32 + f.info.nLength <= cut; },
         "trouble-unread-frames.png"},
        {"index cut short",
         [&] { fs::resize_file(sets[0], uint64_t(oku::store::EntryOffset(500))); },
         [&](const backuptest::StoreFrame& f) {
             return f.info.nOffset + 32 + f.info.nLength <= cut && f.info.nOffset < entries[500].nOffset;
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        const uint64_t lost = uint64_t(std::count_if(day.begin(), day.end(), std::not_fn(c.kept)));
        ASSERT_GT(lost, 0u);
        BoxLog boxes(root.path() / "boxes.log");
        boxes.Clear();
        Open();
        CheckDay();
        const fs::path target = root.path() / c.what;
        fs::create_directories(target);
        dlg->SetFolderTarget(target);
        EXPECT_EQ(RunToEnd().toStdString(), "Backup incomplete (frames not readable: " + std::to_string(lost) + ").");
        ExpectLeaves(target, c.kept);
        EXPECT_EQ(boxes.Last(), UnreadBox(lost));
        if (c.shot) {
            saveShot(*dlg, "trouble-unread-window.png");
            dlg->Messages().post(WM_BACKUP_ERROR, kErrorFramesUnread, int64_t(lost));
            ShotOfBox(c.shot);
        }
        dlg->EndProgram();
        dlg.reset();
    }
}

// A day backed up again into the same folder after an interrupted run: the operator is asked once
// whether the unfinished leaves are replaced and once whether the rest go beside the finished ones.
TEST_F(BackupTrouble, ADayBackedUpAgainAsksBeforeWritingBesideOrReplacing) {
    BoxLog boxes(root.path() / "boxes.log");
    Open();
    CheckDay();
    const fs::path target = root.path() / "again";
    fs::create_directories(target);
    dlg->SetFolderTarget(target);
    ASSERT_EQ(RunToEnd(), "Backup completed.");
    EXPECT_TRUE(boxes.Lines().empty());
    // Camera 2's two leaves cut off as by a kill: their trailers gone.
    auto cutTrailers = [&] {
        std::vector<fs::path> cut;
        for (const auto& [name, path] : backuptest::Leaves(target)) {
            if (name.find(CameraFolderName(1)) == std::string::npos) continue;
            const backuptest::Leaf leaf = backuptest::ReadLeaf(path);
            uint64_t frames = 0;
            for (const auto& f : leaf.frames) frames += 32 + f.payload.size();
            fs::resize_file(path / kDataFileName, frames);
            EXPECT_FALSE(backuptest::ReadLeaf(path).trailer.present);
            cut.push_back(path);
        }
        return cut;
    };
    ASSERT_EQ(backuptest::Leaves(target).size(), 6u);
    const std::vector<fs::path> cutOff = cutTrailers();
    ASSERT_EQ(cutOff.size(), 2u);

    // Both answered yes: the unfinished leaves are written again in place, the others beside.
    EXPECT_EQ(RunToEnd(), "Backup completed.");
    const auto lines = boxes.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("OkuBackup\tA directory with the name you specified already exists.", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1], "OkuBackup\tAn earlier backup in this directory was interrupted and left unfinished "
                        "folders, such as\\n '" +
                            cutOff[0].string() +
                            "'\\nDo you want to replace the unfinished folders?\\n(Finished folders are kept.)");
    const auto second = backuptest::Leaves(target);
    EXPECT_EQ(second.size(), 10u);
    int suffixed = 0;
    for (const auto& [name, path] : second) {
        SCOPED_TRACE(name);
        const backuptest::Leaf leaf = backuptest::ReadLeaf(path);
        EXPECT_TRUE(leaf.trailer.present);
        EXPECT_EQ(leaf.frames.size(), 300u);
        if (name.find(" (1)") != std::string::npos) {
            ++suffixed;
            EXPECT_EQ(name.find(CameraFolderName(1)), std::string::npos);
        }
    }
    EXPECT_EQ(suffixed, 4);

    // The two questions as the operator sees them; no to both: nothing new, nothing replaced.
    ::unsetenv("OKU_MESSAGEBOX_LOG");
    cutTrailers();
    Press(IDC_BACKUP);
    for (const char* name : {"trouble-existing-folder.png", "trouble-replace-unfinished.png"}) {
        QMessageBox* box = nullptr;
        ASSERT_TRUE(pumpUntil(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
                return box != nullptr;
            },
            60000));
        saveShot(*box, name);
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return !box->isVisible(); }));
    }
    ASSERT_TRUE(pumpUntil([&] { return dlg->PendingAction() == kActionNone; }, 60000));
    EXPECT_EQ(backuptest::Leaves(target).size(), 10u);
    for (const fs::path& p : cutOff) EXPECT_FALSE(backuptest::ReadLeaf(p).trailer.present);
}

// ---- a target disk that fills up ------------------------------------------------------------------------

// Hands the run to the folder writer after another program took all but `leave` bytes of the
// target's disk.
class FillingRunner : public BackupRunner {
public:
    FillingRunner(fs::path ballast, uint64_t leave) : m_Ballast(std::move(ballast)), m_nLeave(leave) {}
    int Run(const BackupJob& job, CSearch& reader, BackupRunOwner& owner) override {
        const uint64_t free = GetFreeBytes(m_Ballast.parent_path()).value_or(0);
        if (free > m_nLeave) {
            std::ofstream out(m_Ballast, std::ios::binary);
            const std::vector<char> block(1 << 16, 'x');
            for (uint64_t n = free - m_nLeave; n > 0;) {
                const uint64_t piece = std::min<uint64_t>(n, block.size());
                out.write(block.data(), std::streamsize(piece));
                n -= piece;
            }
        }
        return FolderBackupRunner().Run(job, reader, owner);
    }

private:
    fs::path m_Ballast;
    uint64_t m_nLeave;
};

// Run in a mount namespace of its own with a small file system mounted at OKU_TEST_SMALL_DISK.
TEST_F(BackupTrouble, FullDiskChild) {
    const char* small = std::getenv("OKU_TEST_SMALL_DISK");
    if (!small) GTEST_SKIP() << "run by AFullTargetDiskIsNotEnoughSpace only";
    const fs::path target = small;
    BoxLog boxes(root.path() / "boxes.log");
    // Once the second run has started, another program leaves room for the first slot's leaves only:
    // the disk fills up in the second slot.
    uint64_t firstSlot = 0;
    for (const auto& f : day)
        if (f.info.time.wMinute < 5) firstSlot += 56 + f.info.nLength;
    dlg = std::make_unique<CBackupDlg>(&backupSkin());
    dlg->SetRunner(std::make_unique<FillingRunner>(target / "ballast-1", firstSlot + 3 * 16 * 1024));
    dlg->OnInitDialog();
    ASSERT_TRUE(pumpUntil([&] { return dlg->Initialised(); }));
    dlg->show();
    CheckDay();
    const uint64_t estimate = dlg->Model().Estimate();
    const uint64_t free = GetFreeBytes(target).value_or(0);
    ASSERT_GE(free, estimate) << "the small disk must hold the frames";

    // The frames alone would fit; with their leaves' trailers, minute records and blocks they do not.
    const fs::path tight = target / "tight";
    fs::create_directories(tight);
    std::ofstream(target / "ballast-0", std::ios::binary)
        << std::string(size_t(free - estimate - 64 * 1024), 'x');
    dlg->SetFolderTarget(tight);
    Press(IDC_BACKUP);
    ASSERT_TRUE(pumpUntil([&] { return dlg->PendingAction() == kActionNone; }, 60000));
    EXPECT_EQ(boxes.Last(), "OkuBackup - Status\tThere is not enough space on the disk.");
    EXPECT_TRUE(fs::is_empty(tight));
    fs::remove(target / "ballast-0");

    const fs::path full = target / "full";
    fs::create_directories(full);
    dlg->SetFolderTarget(full);
    boxes.Clear();
    EXPECT_EQ(RunToEnd(), "");
    EXPECT_EQ(boxes.Lines(), std::vector<std::string>{"OkuBackup - Status\tThere is not enough space on the disk."});
    // The first slot's leaves are whole; the second slot's hold the frames that fitted, read whole, or
    // are gone: no leaf is left without a frame.
    std::map<std::string, std::vector<const backuptest::StoreFrame*>> bySlot;
    for (const auto& f : day) bySlot[SlotOf(f.info)].push_back(&f);
    int whole = 0;
    for (const auto& [name, path] : backuptest::Leaves(full)) {
        SCOPED_TRACE(name);
        const backuptest::Leaf leaf = backuptest::ReadLeaf(path);
        const auto& want = bySlot[name];
        ASSERT_GE(leaf.frames.size(), 1u);
        ASSERT_LE(leaf.frames.size(), want.size());
        for (size_t i = 0; i < leaf.frames.size(); ++i) backuptest::ExpectSame(leaf.frames[i], *want[i]);
        if (name.find(" 0- 4Minute") != std::string::npos) {
            EXPECT_EQ(leaf.frames.size(), want.size());
            EXPECT_TRUE(leaf.trailer.present);
            ++whole;
        }
    }
    EXPECT_EQ(whole, 3);
    std::error_code ec;
    for (fs::recursive_directory_iterator it(full, ec), end; !ec && it != end; it.increment(ec))
        EXPECT_FALSE(it->is_directory() && it->path().filename().string().find("Minute") != std::string::npos &&
                     !fs::exists(it->path() / kIndexFileName))
            << it->path();
    saveShot(*dlg, "trouble-full-disk-window.png");
    ::unsetenv("OKU_MESSAGEBOX_LOG");
    dlg->StatusMessageBox(20);
    ShotOfBox("trouble-not-enough-space.png");
}

TEST_F(BackupTrouble, AFullTargetDiskIsNotEnoughSpace) {
    if (std::getenv("OKU_TEST_SMALL_DISK")) GTEST_SKIP();
    if (::system("unshare -Urm true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mount namespaces here";
    const fs::path mount = root.path() / "small";
    fs::create_directories(mount);
    // A disk of twice the day's frames for the child, which runs the window against it.
    uint64_t bytes = 0;
    for (const auto& f : day) bytes += 56 + f.info.nLength;
    const std::string size = std::to_string((2 * bytes + (1 << 20)) / 1024) + "k";
    ::setenv("OKU_TEST_SMALL_DISK", mount.c_str(), 1);
    const std::string script = "mount -t tmpfs -o size=" + size +
                               " oku-small \"$1\" && exec \"$0\" --gtest_filter=BackupTrouble.FullDiskChild";
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const pid_t child =
        oku::startProcess("/usr/bin/unshare", {"-Urm", "sh", "-c", script, self.string(), mount.string()});
    ::unsetenv("OKU_TEST_SMALL_DISK");
    ASSERT_GT(child, 0);
    EXPECT_EQ(oku::waitProcess(child, 240000), 0);
}

}  // namespace
