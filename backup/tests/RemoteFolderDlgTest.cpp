// The remote folder chooser over the test recorder: the recorder's drives and folders, opened through
// the real tree, the path OK gives, and a picture of it in build/backup/.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <mutex>

#include "backup/BackupLook.h"
#include "backup/CRemoteFolderDlg.h"
#include "backup/core/RemoteBackupSession.h"
#include "common/DialogLook.h"
#include "platform/Cp949.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/qt/testing/TestApp.h"
#include "platform/testing/TempRoot.h"
#include "skins/Skin.h"
#include "tools/oku-recsim/testing/RecsimProcess.h"

using namespace oku::backup;
using oku::testing::pumpUntil;

namespace {

namespace fs = std::filesystem;

// The window's part: the session's answers go to the dialog on the GUI thread.
class Window : public RemoteBackupEvents {
public:
    // Only the arrival matters here: the test polls this count to learn that the session is
    // answering before it opens the chooser.
    void OnDayList(const std::vector<uint32_t>&, bool) override { ++dayLists; }
    void OnDrives(const RemoteDrives& d) override {
        // The drives are captured by value because the queued call runs after this callback has
        // returned, when the reference may no longer hold.
        QMetaObject::invokeMethod(
            dialog,
            [dlg = dialog, d] {
                // The captured QPointer turns null if the dialog is deleted before the queued call
                // runs, so a late answer is dropped.
                if (dlg) dlg->FillDrives(d);
            },
            Qt::QueuedConnection);
    }
    void OnFolders(const RemoteFolders& f) override {
        QMetaObject::invokeMethod(
            dialog,
            [dlg = dialog, f] {
                if (dlg) dlg->FillFolders(f);
            },
            Qt::QueuedConnection);
    }
    // Set once the dialog exists and before it is opened, so that the answers to its requests have
    // somewhere to go.
    QPointer<CRemoteFolderDlg> dialog;
    // Atomic so that the count can be raised on a thread other than the one polling it.
    std::atomic<int> dayLists{0};
};

// The texts of the direct children of `parent` in display order, or of the top-level items when
// `parent` is null; deeper levels are not visited.
QStringList Texts(QTreeWidgetItem* parent, QTreeWidget* tree) {
    QStringList out;
    const int n = parent ? parent->childCount() : tree->topLevelItemCount();
    for (int i = 0; i < n; ++i) out << (parent ? parent->child(i) : tree->topLevelItem(i))->text(0);
    return out;
}

}  // namespace

TEST(RemoteFolderDlg, ListsTheRecordersDrivesAndFoldersAndGivesThePath) {
    oku::testing::testApp();
    ApplyBackupLook();  // the program's look, as in its window
    oku::testing::TempRoot root;
    // C and D get no line in the volume table below and still count as drives to list; G is made
    // as well, so its absence from the list comes from its type alone.
    for (char d : {'C', 'D', 'E', 'F', 'G'}) root.makeDrive(d);
    fs::create_directories(root.path() / "drives/D/Backup/2003-01-05");
    fs::create_directories(root.path() / "drives/D/Backup/2003-01-06");
    fs::create_directories(root.path() / "drives/D/Archive");
    fs::create_directories(root.path() / "drives/D/recordings");
    std::ofstream(root.path() / "volumes") << "E.type=cdrom\nF.type=removable\nG.type=remote\n";

    oku::recsim::testing::RecsimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.Start({"--cameras", "1"}, &error)) << error;
    Window window;
    // The session keeps reporting to `window`, which is declared first and so outlives it.
    RemoteBackupSession session(window);
    ASSERT_TRUE(session.ConnectTcp("127.0.0.1", sim.Port(), "admin", "admin", kSessionRemoteControl));
    ASSERT_TRUE(pumpUntil([&] { return window.dayLists > 0; }));

    const oku::skin::Skin* skin = oku::skin::Skin::load("BackupSkin", &error);
    ASSERT_NE(skin, nullptr) << error;
    QWidget parent;
    parent.resize(400, 400);
    parent.show();
    // Owned by `parent`: a failed ASSERT that returns early still gets the dialog destroyed, and
    // before the session its callbacks refer to.
    auto* dlg = new CRemoteFolderDlg(skin, &parent);
    window.dialog = dlg;
    dlg->SetOwner(
        {[&] { session.RequestDrives(); }, [&](const std::string& path) { session.ExpandFolder(path); }});
    // Zero stands for "not closed yet", which the wait after the click on OK relies on.
    int result = 0;
    oku::testing::LoopWatch watch;
    // Open returns without waiting for the operator; the button's id comes later through the
    // callback.
    dlg->Open([&](int r) { result = r; });
    QTreeWidget* tree = dlg->Tree();
    // The recorder's removable, fixed and CD-ROM drives; its network drive is left out.
    ASSERT_TRUE(pumpUntil([&] { return tree->topLevelItemCount() > 0; }));
    EXPECT_EQ(Texts(nullptr, tree), (QStringList{"C:", "D:", "E:", "F:"}));
    // Roots follow the order of the list above, so index 2 is E: and index 3 is F:.
    EXPECT_EQ(dlg->Model().At(dlg->Model().Roots()[2]).image, RemoteFolderModel::kCdRom);
    EXPECT_EQ(dlg->Model().At(dlg->Model().Roots()[3]).image, RemoteFolderModel::kRemovable);

    // Open D: with the keyboard; its folders come sorted.
    QTreeWidgetItem* d = tree->topLevelItem(1);
    tree->setFocus();
    tree->setCurrentItem(d);
    QTest::keyClick(tree, Qt::Key_Right);
    // The folders arrive through the event queue after the key press, so the wait asks for the
    // full count and for a first child that already has its text.
    ASSERT_TRUE(pumpUntil([&] { return d->childCount() == 3 && !d->child(0)->text(0).isEmpty(); }));
    EXPECT_EQ(Texts(d, tree), (QStringList{"Archive", "Backup", "recordings"}));
    QTreeWidgetItem* backup = d->child(1);
    tree->setCurrentItem(backup);
    QTest::keyClick(tree, Qt::Key_Right);
    ASSERT_TRUE(pumpUntil([&] { return backup->childCount() == 2 && !backup->child(0)->text(0).isEmpty(); }));
    EXPECT_EQ(Texts(backup, tree), (QStringList{"2003-01-05", "2003-01-06"}));
    // A folder without folders shows none once opened.
    QTreeWidgetItem* archive = d->child(0);
    tree->setCurrentItem(archive);
    QTest::keyClick(tree, Qt::Key_Right);
    ASSERT_TRUE(pumpUntil([&] { return archive->childCount() == 0; }));
    // Back to Backup, since the path OK gives is that of the current item, not of the last one
    // opened.
    tree->setCurrentItem(backup);

    // Each direct child except labels needs an accessible name, or a caption if it is a button;
    // widgets nested deeper, such as a scroll area's viewport, are skipped.
    for (QWidget* w : dlg->findChildren<QWidget*>()) {
        if (qobject_cast<QLabel*>(w) || w->parentWidget() != dlg) continue;
        const auto* b = qobject_cast<QAbstractButton*>(w);
        EXPECT_TRUE(!w->accessibleName().isEmpty() || (b && !b->text().isEmpty()))
            << w->objectName().toStdString();
    }
    const char* build = std::getenv("OKU_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    QDir().mkpath(QString::fromLocal8Bit(build) + "/backup");
    EXPECT_TRUE(dlg->grab().save(QString::fromLocal8Bit(build) + "/backup/CRemoteFolderDlg.png"));

    // The dialog's buttons carry their decimal id as object name.
    QTest::mouseClick(dlg->findChild<QAbstractButton*>(QString::number(CRemoteFolderDlg::kIdOk)),
                      Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return result != 0; }));
    EXPECT_EQ(result, CRemoteFolderDlg::kIdOk);
    // The path is built from the drive down and ends in a backslash: "D:", then "Backup".
    EXPECT_EQ(dlg->GetPath(), "D:\\Backup\\");
    EXPECT_EQ(watch.deepestLoop(), 0);  // no nested loop ran
    EXPECT_TRUE(sim.WaitForLog("rx 21 2031"));
    // Deleting the child also removes it from `parent`, so it is not destroyed a second time at
    // the end of the scope.
    delete dlg;
}
