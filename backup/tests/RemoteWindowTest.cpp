// The backup window against the test recorder (oku-recsim --store), driven through its real widgets:
// Remote and Remote Control through the connect and log-in dialogs, the recorder's days, maps and sizes,
// a remote backup of one day checked frame by frame against the recorder's store, remote control of the
// recorder's own backup with the remote folder chooser, the overwrite question, status and prompts, the
// silence timer, refused log-ins, and a dial-up site holding the modem. Screenshots go to build/backup/.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>
#include <fstream>

#include "backup/BackupLook.h"
#include "backup/CBackupDlg.h"
#include "backup/CRemoteFolderDlg.h"
#include "backup/CScheduleDlg.h"
#include "backup/CSelectTree.h"
#include "backup/CWaitDlg.h"
#include "backup/core/BackupMessages.h"
#include "backup/core/tests/RemoteDayStore.h"
#include "backup/tests/WindowTestUtil.h"
#include "common/CConnectDlg.h"
#include "common/CLoginDlg.h"
#include "common/CSkinButton.h"
#include "common/core/DialUpLock.h"
#include "common/tests/TestSites.h"
#include "libs/link/ModemConfig.h"
#include "libs/link/testing/FakeModem.h"
#include "platform/Bytes.h"
#include "platform/KeyStore.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/qt/testing/TestApp.h"
#include "skins/Skin.h"
#include "tools/oku-recsim/testing/RecsimProcess.h"

namespace fs = std::filesystem;
using namespace oku::backup;
using oku::recsim::testing::RecsimProcess;
using oku::testing::pumpUntil;
using namespace backupwindowtest;
using remotetest::At;

namespace {

template <class T>
T* Visible(QWidget& parent) {
    for (T* w : parent.findChildren<T*>())
        if (w->isVisible()) return w;
    return nullptr;
}

int DialUpFlag() {
    auto v = oku::KeyStore::machine().read("Software\\ZUR_Iduviv\\Other");
    return v && !v->data.empty() ? int(v->data[0]) : -1;
}

class RemoteWindow : public ::testing::Test {
protected:
    void SetUp() override {
        backupSkin();
        remotetest::RecordRecorderStore(root, rec);
    }
    void TearDown() override {
        dlg.reset();
        sim.Stop();
    }
    void StartSim() {
        std::string error;
        ASSERT_TRUE(sim.Start(
            {"--cameras", "1", "--fps", "1", "--store", (root.path() / "drives/C").string()}, &error))
            << error;
        oku::ClientSystemSettings system{};
        oku::testing::setSite(system.sites[0], oku::kSiteLan, "Recorder", "127.0.0.1", uint16_t(sim.Port()));
        oku::testing::setSite(system.sites[1], oku::kSiteDynamic, "Recorder by ID", "127.0.0.1",
                              uint16_t(sim.Port()));
        oku::testing::setSite(system.sites[2], oku::kSiteDial, "Recorder by phone", "5551234", 0);
        ASSERT_TRUE(
            oku::KeyStore::machine().writeBlock("Software\\ZUR_Iduviv\\System", &system, sizeof system));
    }
    void Open() {
        dlg = std::make_unique<CBackupDlg>(&backupSkin());
        dlg->OnInitDialog();
        ASSERT_TRUE(pumpUntil([&] { return dlg->Initialised(); }));
    }
    void Press(int id) {
        auto* b = qobject_cast<QAbstractButton*>(dlg->Control(id));
        ASSERT_NE(b, nullptr) << id;
        ASSERT_TRUE(b->isEnabled()) << id;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    CSkinButton* Button(int id) { return qobject_cast<CSkinButton*>(dlg->Control(id)); }
    // Remote or Remote Control, the site of list line `line`, the account.
    void Login(int button, int line, const char* user, const char* password) {
        Press(button);
        CConnectDlg* connect = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (connect = Visible<CConnectDlg>(*dlg)) != nullptr; }));
        connect->List()->selectRow(line);
        if (shots) saveShot(*connect, "OkuBackup-connect.png");
        QTest::mouseClick(connect->findChild<QPushButton*>("1"), Qt::LeftButton);
        CLoginDlg* login = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (login = Visible<CLoginDlg>(*dlg)) != nullptr; }));
        QTest::keyClicks(login->IdEdit(), user);
        QTest::keyClicks(login->PasswordEdit(), password);
        if (shots) saveShot(*login, "OkuBackup-login.png");
        QTest::mouseClick(login->findChild<QPushButton*>("1"), Qt::LeftButton);
    }
    // Connected, the recorder's days listed: the three made, and the day it is recording once its
    // first records are written (a few seconds after it starts).
    void Connect(int button, int line) {
        Login(button, line, "admin", "admin");
        ASSERT_TRUE(pumpUntil(
            [&] {
                CSelectTree* tree = dlg->SelectTree();
                const int days = tree->topLevelItemCount();
                bool made = true;
                for (const char* day : {"2003-01-04", "2003-01-05", "2003-01-06"})
                    made = made && !tree->findItems(day, Qt::MatchExactly).isEmpty();
                return dlg->RemoteMode() != 0 && !dlg->Connecting() && made && (days == 3 || days == 4);
            },
            30000));
        ASSERT_TRUE(pumpUntil([&] { return !dlg->WaitDialog()->isVisible(); }, 5000));
    }
    CCheckTree::Item Day(int day) {
        SelectionTree& s = dlg->SelectTree()->Selection();
        for (auto d : s.Days())
            if (s.DayOf(d) == PackDay(At(day, 0, 0))) return d;
        return CheckTreeModel::kNone;
    }
    void ClickDay(int day) {
        CSelectTree* tree = dlg->SelectTree();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->ClickPoint(Day(day)));
    }
    uint64_t DayBytes(int day) {
        uint64_t bytes = 0;
        for (const auto* s : remotetest::DayShots(rec, day)) bytes += s->payload.size() + 56;
        return bytes;
    }
    // Backup pressed; the result text once the run is over.
    QString RunToEnd() {
        Press(IDC_BACKUP);
        EXPECT_EQ(dlg->PendingAction(), kActionBackup);
        EXPECT_TRUE(pumpUntil([&] { return dlg->PendingAction() == kActionNone; }, 240000));
        EXPECT_TRUE(pumpUntil([&] {
            const QString text = dlg->Text(IDC_RESULT_LABEL);
            return !text.isEmpty() && !text[0].isDigit();
        }));
        return dlg->Text(IDC_RESULT_LABEL);
    }
    bool Command(const std::string& line) {
        std::string error;
        const bool ok = sim.Command(line, nullptr, &error);
        EXPECT_TRUE(ok) << line << ": " << error;
        return ok;
    }

    oku::testing::TempRoot root;
    storetest::Recording rec;
    RecsimProcess sim;
    std::unique_ptr<CBackupDlg> dlg;
    bool shots = false;  // pictures of the connect and log-in dialogs
};

}  // namespace

TEST_F(RemoteWindow, ADayBackedUpFromTheRecorderHoldsEveryFrameOnceByteForByte) {
    StartSim();
    ASSERT_TRUE(Command("backup ack-delay 20"));
    Open();
    oku::testing::LoopWatch watch;
    shots = true;
    Connect(IDC_REMOTE, 0);
    shots = false;
    EXPECT_EQ(dlg->RemoteMode(), kModeRemoteBackup);
    EXPECT_TRUE(Button(IDC_REMOTE)->GetCheck());
    EXPECT_TRUE(Button(IDC_REMOTE)->isEnabled());
    EXPECT_FALSE(Button(IDC_REMOTE_CONTROL)->isEnabled());
    EXPECT_TRUE(dlg->Control(IDC_QUIT)->isEnabled());
    EXPECT_EQ(dlg->Messages().timerPeriod(kSilenceTimer), kSilencePeriodMs);
    EXPECT_TRUE(sim.WaitForLog("rx 21 2009"));
    // The recorder's days in the order it sent them (newest first; the day it is recording may come
    // before them); both day lists end on the last.
    EXPECT_FALSE(dlg->SelectTree()->findItems("2003-01-06", Qt::MatchExactly).isEmpty());
    EXPECT_EQ(qobject_cast<QComboBox*>(dlg->Control(IDC_START_DAY))->currentText(), "2003-01-04");

    // Opening day 5 asks for its map; its cameras, hours and slots come from it.
    CSelectTree* tree = dlg->SelectTree();
    QTreeWidgetItem* w5 = tree->WidgetItem(Day(5));
    const QRect r = tree->visualItemRect(w5);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      QPoint(r.left() - tree->indentation() / 2, r.center().y()));
    ASSERT_TRUE(pumpUntil([&] { return tree->Selection().IsLoaded(Day(5)); }, 30000));
    EXPECT_TRUE(sim.WaitForLog("rx 21 2013"));
    ASSERT_EQ(w5->childCount(), 3);
    EXPECT_EQ(w5->child(1)->text(0), "Cam  2");
    ASSERT_EQ(w5->child(1)->childCount(), 2);
    EXPECT_EQ(w5->child(1)->child(1)->text(0), "10Hour");

    // Checking the day: the recorder computes the size.
    ClickDay(5);
    ASSERT_TRUE(pumpUntil([&] { return !dlg->EstimatePending(); }, 30000));
    EXPECT_EQ(dlg->Model().Estimate(), DayBytes(5));
    EXPECT_TRUE(sim.WaitForLog("rx 21 2017"));

    // Stop asks the recorder to end the run; what came is closed and readable.
    const fs::path stopped = root.path() / "stopped";
    fs::create_directories(stopped);
    dlg->SetFolderTarget(stopped);
    Press(IDC_BACKUP);
    ASSERT_TRUE(pumpUntil([&] { return !dlg->Text(IDC_RESULT_LABEL).isEmpty(); }, 60000));
    Press(IDC_STOP);
    ASSERT_TRUE(pumpUntil([&] { return dlg->PendingAction() == kActionNone; }, 60000));
    ASSERT_TRUE(pumpUntil([&] { return dlg->Text(IDC_RESULT_LABEL) == "Backup stopped."; }));
    EXPECT_TRUE(sim.WaitForLog("rx 21 2049"));
    for (const auto& [rel, folder] : backuptest::Leaves(stopped))
        EXPECT_TRUE(backuptest::ReadLeaf(folder).trailer.present) << rel;

    // The whole day with a shorter delay: the run's time still holds one delay per frame.
    constexpr int kAckDelayMs = 3;
    ASSERT_TRUE(Command("backup ack-delay " + std::to_string(kAckDelayMs)));
    const fs::path target = root.path() / "from-recorder";
    fs::create_directories(target);
    dlg->SetFolderTarget(target);
    EXPECT_EQ(RunToEnd(), "Backup completed.");
    remotetest::ExpectDayBackedUp(rec, target, 5);
    EXPECT_EQ(dlg->LastRemoteRun().result, BACKUP_COMPLETED);
    EXPECT_EQ(dlg->LastRemoteRun().framesCounted, remotetest::DayShots(rec, 5).size());
    EXPECT_GT(dlg->LastRemoteRun().bytesPerSecond, 0);
    EXPECT_GT(dlg->LastRemoteRun().seconds, kAckDelayMs / 1000.0 * double(dlg->LastRemoteRun().framesWritten));
    saveShot(*dlg, "OkuBackup-remote.png");

    // Four silent ticks drop the link; the window is local again.
    ASSERT_TRUE(Command("silent on"));
    for (int tick = 0; tick < 3; ++tick) emit dlg->Messages().timerFired(kSilenceTimer);
    QApplication::processEvents();
    EXPECT_EQ(dlg->RemoteMode(), kModeRemoteBackup);
    emit dlg->Messages().timerFired(kSilenceTimer);
    ASSERT_TRUE(pumpUntil([&] { return dlg->RemoteMode() == kModeLocal; }, 30000));
    EXPECT_FALSE(Button(IDC_REMOTE)->GetCheck());
    EXPECT_TRUE(Button(IDC_REMOTE_CONTROL)->isEnabled());
    EXPECT_EQ(dlg->Messages().timerPeriod(kSilenceTimer), 0);
    EXPECT_TRUE(dlg->Text(IDC_TARGET).isEmpty());
    EXPECT_EQ(dlg->WaitDialog()->Text(), "Disconnected...");
    // The local store again (the recorder's drive is this machine's here).
    ASSERT_TRUE(pumpUntil([&] { return dlg->Control(IDC_BACKUP)->isEnabled(); }));
    // The recorder goes on recording into that store, so today's day may be listed beside it.
    EXPECT_FALSE(tree->findItems("2003-01-06", Qt::MatchExactly).isEmpty());
    EXPECT_EQ(watch.deepestLoop(), 0);
}

// The recorder drops the link during a remote backup: once the window is local again it says that the
// backup stopped and how many frames were copied; what came stays readable.
TEST_F(RemoteWindow, ARecorderDroppingDuringABackupLeavesTheCopiedCountOnScreen) {
    BoxLog boxes(root.path() / "boxes.log");
    StartSim();
    ASSERT_TRUE(Command("backup ack-delay 20"));
    Open();
    dlg->show();
    Connect(IDC_REMOTE, 0);
    ClickDay(5);
    ASSERT_TRUE(pumpUntil([&] { return !dlg->EstimatePending(); }, 30000));
    const fs::path target = root.path() / "dropped";
    fs::create_directories(target);
    dlg->SetFolderTarget(target);
    Press(IDC_BACKUP);
    // Some frames in (the progress text), then the data connection goes.
    ASSERT_TRUE(pumpUntil([&] { return !dlg->Text(IDC_RESULT_LABEL).isEmpty(); }, 60000));
    ASSERT_TRUE(Command("close 20"));
    ASSERT_TRUE(pumpUntil([&] { return dlg->RemoteMode() == kModeLocal; }, 30000));
    ASSERT_TRUE(pumpUntil([&] { return !boxes.Lines().empty(); }, 30000));
    const uint64_t frames = dlg->LastRemoteRun().framesCounted;
    EXPECT_EQ(dlg->LastRemoteRun().result, BACKUP_STOPPED);
    EXPECT_GT(frames, 0u);
    EXPECT_LT(frames, remotetest::DayShots(rec, 5).size());
    EXPECT_EQ(boxes.Lines(), std::vector<std::string>{"OkuBackup - Status\tThe connection to the recorder was "
                                                      "lost.\\nThe backup stopped. Frames copied: " +
                                                      std::to_string(frames) + "."});
    ASSERT_TRUE(pumpUntil([&] { return dlg->Control(IDC_BACKUP)->isEnabled(); }));
    EXPECT_EQ(dlg->Text(IDC_RESULT_LABEL), "Backup stopped.");
    uint64_t counted = 0;
    for (const auto& [rel, folder] : backuptest::Leaves(target)) {
        const auto leaf = backuptest::ReadLeaf(folder);
        EXPECT_TRUE(leaf.trailer.present) << rel;
        counted += leaf.frames.size();
    }
    EXPECT_GE(counted, frames);
    saveShot(*dlg, "remote-dropped-window.png");
    // The box as the operator sees it.
    ::unsetenv("OKU_MESSAGEBOX_LOG");
    dlg->StatusMessage(backupSkin().string(kStringRemoteRunCutOff).replace("%u", QString::number(frames)));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (box = Visible<QMessageBox>(*dlg)) != nullptr; }));
    saveShot(*box, "remote-dropped-box.png");
    box->accept();
}

TEST_F(RemoteWindow, RemoteControlRunsTheRecordersBackupIntoAFolderChosenOnTheRecorder) {
    BoxLog boxes(root.path() / "boxes.log");
    const fs::path d = root.makeDrive('D');
    fs::create_directories(d / "Backup");
    fs::create_directories(d / "Archive");
    StartSim();
    Open();
    Connect(IDC_REMOTE_CONTROL, 1);  // a Dynamic row connects as a Lan row
    EXPECT_EQ(dlg->RemoteMode(), kModeRemoteControl);
    EXPECT_TRUE(Button(IDC_REMOTE_CONTROL)->GetCheck());
    EXPECT_FALSE(Button(IDC_REMOTE)->isVisible());
    EXPECT_EQ(dlg->Messages().timerPeriod(kSilenceTimer), 0);

    // Browse lists the recorder's drives and folders.
    Press(IDC_BROWSE);
    CRemoteFolderDlg* chooser = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (chooser = dlg->RemoteChooser()) && chooser->isVisible(); }));
    QTreeWidget* folders = chooser->Tree();
    ASSERT_TRUE(pumpUntil([&] { return folders->topLevelItemCount() == 2; }, 30000));
    QTreeWidgetItem* drive = folders->topLevelItem(1);
    EXPECT_EQ(drive->text(0), "D:");
    folders->setFocus();
    folders->setCurrentItem(drive);
    QTest::keyClick(folders, Qt::Key_Right);
    ASSERT_TRUE(
        pumpUntil([&] { return drive->childCount() == 2 && !drive->child(0)->text(0).isEmpty(); }, 30000));
    EXPECT_EQ(drive->child(0)->text(0), "Archive");
    folders->setCurrentItem(drive->child(1));
    saveShot(*chooser, "OkuBackup-remote-chooser.png");
    QTest::mouseClick(chooser->findChild<QAbstractButton*>(QString::number(CRemoteFolderDlg::kIdOk)),
                      Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !chooser->isVisible(); }));
    EXPECT_EQ(dlg->Text(IDC_TARGET), "D:\\Backup\\");

    // Day 5 checked unopened; the recorder writes it on its own drive and reports its progress.
    ClickDay(5);
    ASSERT_TRUE(pumpUntil([&] { return !dlg->EstimatePending(); }, 30000));
    EXPECT_EQ(dlg->Model().Estimate(), DayBytes(5));
    EXPECT_EQ(RunToEnd(), "Backup completed.");
    EXPECT_TRUE(sim.WaitForLog("backup target D:\\Backup\\"));
    const auto written = backuptest::Leaves(d / "Backup");
    EXPECT_FALSE(written.empty());
    saveShot(*dlg, "OkuBackup-remote-control.png");

    // The recorder's status and prompt.
    ASSERT_TRUE(Command("backup status 3"));
    ASSERT_TRUE(pumpUntil([&] { return dlg->Text(IDC_STATUS_LABEL) == "Recording for backup..."; }));
    ASSERT_TRUE(Command("backup prompt 2"));
    ASSERT_TRUE(
        pumpUntil([&] { return dlg->Text(IDC_STATUS_LABEL) == "Insufficient space in the backup device!"; }));

    // "Overwrite" goes to the recorder only after the operator's yes.
    std::array<uint8_t, kScheduleRecordBytes> record{};
    record[kScheduleUseAt] = 1;
    record[kScheduleOverwriteAt] = 1;
    ASSERT_TRUE(dlg->Session()->SendSchedule(record));
    // The question is the window's: the event loop runs meanwhile.
    ASSERT_TRUE(pumpUntil([&] { return !sim.LogLines("backup schedule use=1 overwrite=1").empty(); }, 30000));
    EXPECT_TRUE(
        boxes.Has("OkuBackup - Remote\tWith Overwrite on, the recorder deletes its earlier backups when its "
                  "backup drive is "
                  "full.\\nDo you want to send this setting?"));
    ::unsetenv("OKU_MESSAGEBOX_LOG");
    ASSERT_TRUE(dlg->Session()->SendSchedule(record));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (box = Visible<QMessageBox>(*dlg)) != nullptr; }));
    QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return Visible<QMessageBox>(*dlg) == nullptr; }));
    ASSERT_TRUE(Command("backup status 1"));  // a round trip after the answer
    ASSERT_TRUE(pumpUntil([&] { return dlg->Text(IDC_STATUS_LABEL) == "Ready (time)"; }));
    EXPECT_EQ(sim.LogLines("backup schedule").size(), 1u);

    // Remote Control again drops the link.
    Press(IDC_REMOTE_CONTROL);
    ASSERT_TRUE(pumpUntil([&] { return dlg->RemoteMode() == kModeLocal; }, 30000));
    EXPECT_TRUE(Button(IDC_REMOTE)->isVisible());
    EXPECT_FALSE(Button(IDC_REMOTE_CONTROL)->GetCheck());
    EXPECT_TRUE(dlg->Text(IDC_STATUS_LABEL).isEmpty());
}

// Setup in remote control: the recorder's schedule fills the dialog, the operator edits it through its
// controls, and OK sends the edited record, which the recorder logs field by field.
TEST_F(RemoteWindow, SetupEditsTheRecordersSchedule) {
    BoxLog boxes(root.path() / "boxes.log");
    const fs::path d = root.makeDrive('D');
    fs::create_directories(d / "OkuBackup");
    std::ofstream(d / "OkuBackup" / "oku.inx") << "x";
    StartSim();
    Open();
    EXPECT_FALSE(dlg->Control(IDC_SETUP)->isEnabled());
    // This machine's own schedule: the engine reads it on WM_SCHEDULE_RELOAD and finds no backup store.
    BackupSetRecord own;
    own.SetHeader();
    own.bytes[kScheduleUseAt] = 1;
    own.Table(0, 0, 0) = 1;
    own.bytes[kScheduleDriveAt] = 3;
    ASSERT_TRUE(ScheduleFiles().WriteSettings(own));
    dlg->OnWindowMessage(WM_SCHEDULE_RELOAD, 0, 0);
    ASSERT_TRUE(
        pumpUntil([&] { return dlg->Text(IDC_STATUS_LABEL) == "Please make OkuBackup file."; }, 30000));
    EXPECT_TRUE(dlg->Schedule()->Armed());
    Connect(IDC_REMOTE_CONTROL, 0);
    Press(IDC_SETUP);
    CScheduleDlg* setup = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (setup = dlg->ScheduleDialog()) && setup->isVisible(); }));
    auto* drives = qobject_cast<QComboBox*>(setup->Control(CScheduleDlg::kIdDrive));
    ASSERT_TRUE(pumpUntil([&] { return drives->count() == 2; }, 30000));
    EXPECT_EQ(drives->itemText(0), "C:\\");
    EXPECT_TRUE(sim.WaitForLog("backup file count drive=2"));

    // Scheduling on, once a day at 02:30, camera 1 on Mondays at 08:00 for every camera.
    auto* use = qobject_cast<QCheckBox*>(setup->Control(CScheduleDlg::kIdUse));
    EXPECT_FALSE(setup->Control(CScheduleDlg::kIdOnce)->isEnabled());
    QTest::mouseClick(use, Qt::LeftButton, {}, QPoint(6, use->height() / 2));
    ASSERT_TRUE(use->isChecked());
    EXPECT_TRUE(setup->Control(CScheduleDlg::kIdTime)->isEnabled());
    EXPECT_FALSE(setup->Grid()->isEnabled());
    qobject_cast<QTimeEdit*>(setup->Control(CScheduleDlg::kIdTime))->setTime(QTime(2, 30));
    QTest::mouseClick(qobject_cast<QAbstractButton*>(setup->Control(CScheduleDlg::kIdFirstCamera)),
                      Qt::LeftButton);
    EXPECT_TRUE(setup->Grid()->isEnabled());
    EXPECT_EQ(setup->Grid()->item(2, 9)->text(), "C");  // the recorder records camera 1 continuously
    auto* same = qobject_cast<QCheckBox*>(setup->Control(CScheduleDlg::kIdSameForAll));
    QTest::mouseClick(same, Qt::LeftButton, {}, QPoint(6, same->height() / 2));
    setup->Grid()->setRangeSelected(QTableWidgetSelectionRange(2, 9, 2, 9), true);
    QTest::mouseClick(qobject_cast<QAbstractButton*>(setup->Control(CScheduleDlg::kIdOn)), Qt::LeftButton);
    EXPECT_EQ(setup->Grid()->item(2, 9)->background().color(), QColor(0xD9, 0xA3, 0x45));
    setup->Grid()->clearSelection();
    saveShot(*setup, "OkuBackup-schedule.png");

    // No backup store on C:: OK stays with "Please make OkuBackup file.".
    QTest::mouseClick(qobject_cast<QAbstractButton*>(setup->Control(CScheduleDlg::kIdOk)), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return boxes.Has("OkuBackup - Status\tPlease make OkuBackup file."); }));
    EXPECT_TRUE(setup->isVisible());

    // D: holds one: its count comes from the recorder, and OK sends the record.
    drives->setCurrentIndex(1);
    ASSERT_TRUE(sim.WaitForLog("backup file count drive=3"));
    auto* count = qobject_cast<QLabel*>(setup->Control(CScheduleDlg::kIdFileCount));
    ASSERT_TRUE(pumpUntil([&] { return count->text() == "     1 "; }, 30000));
    QTest::mouseClick(qobject_cast<QAbstractButton*>(setup->Control(CScheduleDlg::kIdOk)), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return dlg->ScheduleDialog() == nullptr; }));
    ASSERT_TRUE(
        sim.WaitForLog("backup schedule use=1 overwrite=0 mode=0 hour=2 minute=30 drive=3 same=1 keep=0 "
                       "cells=16 0.1.8,1.1.8,"));
    EXPECT_TRUE(dlg->Schedule()->Record().Use());
    EXPECT_EQ(dlg->Schedule()->Record().Table(15, 1, 8), 1);

    // Opened again: the recorder's record comes back; Drive full needs no store and no table.
    Press(IDC_SETUP);
    ASSERT_TRUE(pumpUntil([&] { return (setup = dlg->ScheduleDialog()) && setup->isVisible(); }));
    ASSERT_TRUE(pumpUntil(
        [&] {
            return drives != setup->Control(CScheduleDlg::kIdDrive) &&
                   qobject_cast<QComboBox*>(setup->Control(CScheduleDlg::kIdDrive))->count() == 2;
        },
        30000));
    EXPECT_TRUE(qobject_cast<QCheckBox*>(setup->Control(CScheduleDlg::kIdUse))->isChecked());
    EXPECT_EQ(qobject_cast<QTimeEdit*>(setup->Control(CScheduleDlg::kIdTime))->time(), QTime(2, 30));
    QTest::mouseClick(qobject_cast<QAbstractButton*>(setup->Control(CScheduleDlg::kIdDriveFull)),
                      Qt::LeftButton);
    for (int id : {int(CScheduleDlg::kIdFirstCamera), int(CScheduleDlg::kIdOn), int(CScheduleDlg::kIdOff),
                   int(CScheduleDlg::kIdSameForAll), int(CScheduleDlg::kIdGrid), int(CScheduleDlg::kIdTime)})
        EXPECT_FALSE(setup->Control(id)->isEnabled()) << id;
    QTest::mouseClick(qobject_cast<QAbstractButton*>(setup->Control(CScheduleDlg::kIdCancel)),
                      Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return dlg->ScheduleDialog() == nullptr; }));
    EXPECT_EQ(sim.LogLines("backup schedule").size(), 1u);

    // The link's end takes Setup away.
    Press(IDC_REMOTE_CONTROL);
    ASSERT_TRUE(pumpUntil([&] { return dlg->RemoteMode() == kModeLocal; }, 30000));
    EXPECT_FALSE(dlg->Control(IDC_SETUP)->isEnabled());
}

TEST_F(RemoteWindow, RefusedLogInsAndADialUpSiteThatHoldsTheModem) {
    BoxLog boxes(root.path() / "boxes.log");
    StartSim();
    Open();
    Login(IDC_REMOTE, 0, "admin", "wrong");
    ASSERT_TRUE(pumpUntil([&] { return boxes.Has("OkuBackup - Status\tAccess denied."); }, 30000));
    ASSERT_TRUE(pumpUntil([&] { return !dlg->Connecting(); }));
    EXPECT_EQ(dlg->RemoteMode(), kModeLocal);
    EXPECT_FALSE(Button(IDC_REMOTE)->GetCheck());
    for (int id : {IDC_REMOTE, IDC_REMOTE_CONTROL, IDC_QUIT})
        EXPECT_TRUE(dlg->Control(id)->isEnabled()) << id;
    ASSERT_TRUE(sim.WaitForLog("rx 21 2001"));
    EXPECT_TRUE(sim.LogLines("wrong").empty());  // the password is not in what the recorder logs

    // A dial-up site over a scripted modem: the modem is held from the choice of the site to the end
    // of the call; a refused log-in ends the call.
    oku::link::testing::FakeModem modem;
    oku::link::testing::FakeModem::Script script;
    script.lines = oku::link::testing::FakeModem::Lines::Full;
    modem.SetScript(script);
    ASSERT_TRUE(modem.Start());
    ASSERT_TRUE(oku::link::SaveModemConfig({modem.Device(), "ATE0V1"}));
    dlg.reset();
    Open();
    RemoteBackupSession::Settings settings;
    auto quick = std::make_shared<oku::link::ModemSettings>(oku::link::testing::QuickModemSettings());
    quick->controlLines = modem.Signals();
    settings.modem = quick;
    dlg->SetRemoteSettings(settings);
    Login(IDC_REMOTE, 2, "admin", "admin");
    ASSERT_TRUE(pumpUntil([&] { return !modem.Messages().empty(); }, 30000));
    EXPECT_EQ(oku::bytes::loadLe16(modem.Messages()[0].data() + 1), kRemoteLogin);
    EXPECT_TRUE(oku::DialUpLock::inUse());
    EXPECT_EQ(DialUpFlag(), 1);
    EXPECT_EQ(dlg->WaitDialog()->Text(), "Connecting...");
    EXPECT_FALSE(dlg->Control(IDC_QUIT)->isEnabled());
    const auto refusal = RemoteLoginReply(2);
    ASSERT_TRUE(modem.SendMessage({refusal.begin() + 4, refusal.end()}));
    ASSERT_TRUE(pumpUntil([&] { return boxes.Lines().size() == 2; }, 30000));
    EXPECT_EQ(boxes.Lines()[1], "OkuBackup - Status\tAccess denied.");
    ASSERT_TRUE(pumpUntil([&] { return !oku::DialUpLock::inUse(); }, 30000));
    EXPECT_EQ(DialUpFlag(), 0);
    EXPECT_EQ(dlg->RemoteMode(), kModeLocal);
    EXPECT_TRUE(dlg->Control(IDC_QUIT)->isEnabled());
    dlg.reset();
    modem.Stop();
}
