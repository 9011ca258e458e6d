/*
 * Starts the main window on a temporary machine root without any recorder and checks what it
 * shows, stores and posts. The helper struct builds the window and runs its initialisation, so
 * controls, timers and the endpoint are already there when a test begins. Tests then click
 * controls or call the timer handler, let the event loop deliver what follows, and compare
 * widgets, model and key store. Where an alarm listener is lent to the model, the pointer has to
 * be taken back before the listener goes out of scope. Watches on the loop check that dialogs and
 * questions are answered without a nested event loop.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "WindowTesting.h"
#include "client/CClientMainDlg.h"
#include "client/core/CAlarmClient.h"
#include "client/core/ClientMessages.h"
#include "common/CClockCtrl.h"
#include "common/CDateFormatDlg.h"
#include "common/CStripButton.h"
#include "platform/Endpoint.h"
#include "platform/KeyStore.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/qt/testing/TestApp.h"
#include "platform/testing/TempRoot.h"
#include "skins/Skin.h"

using oku::client::ClientProgramData;

namespace {

using clienttest::clientSkin;
using clienttest::saveShot;

// Runs the event loop for at least `ms` milliseconds, for checks that depend on time passing and
// not on a condition. Each pass handles events for about 10 ms at most, so the elapsed time is
// looked at often.
void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Reads the four layout numbers as x, y, width and height. The clock's rectangle is stored
// differently, so its test spells the expected one out.
QRect rectOf(int layoutId) {
    auto r = clientSkin().layoutRect(layoutId);
    return QRect(r[0], r[1], r[2], r[3]);
}

// A started main window on a fresh machine root.
struct Window {
    // The member order matters: members are destroyed in reverse, so the window goes first, then
    // the data it was built on, and the temporary root last.
    oku::testing::TempRoot root;
    std::unique_ptr<ClientProgramData> data = std::make_unique<ClientProgramData>();
    std::unique_ptr<CClientMainDlg> dlg;
    Window() {
        dlg = std::make_unique<CClientMainDlg>(&clientSkin(), *data);
        dlg->OnInitDialog();
    }
};

}  // namespace

TEST(ClientMainWindow, PlacesEveryControlAtItsRectangleAndStartsItsTimers) {
    Window w;
    CClientMainDlg& dlg = *w.dlg;
    EXPECT_EQ(dlg.windowTitle(), "OkuClient");
    EXPECT_TRUE(oku::Endpoint::find("OkuClient").has_value());
    EXPECT_EQ(dlg.size(), QSize(1024, 768));
    // Timer 110 moves the status lamps, as the later calls of OnTimer(110) show; 210 must not run
    // at the start.
    EXPECT_EQ(dlg.Messages().timerPeriod(110), 300);
    EXPECT_EQ(dlg.Messages().timerPeriod(120), 20000);
    EXPECT_FALSE(dlg.Messages().hasTimer(210));
    EXPECT_EQ(dlg.Model().Blocks().system.alarmPort, 5824);

    // control id, layout rectangle, shown, enabled
    const struct {
        // Two rectangles are used twice: 310 by 2042 and 2000, 311 by 2001 and 3021. Only one
        // control of each pair may be shown at the start, or they would cover each other.
        int id, rect;
        bool shown, enabled;
    } controls[] = {
        {2002, 305, true, true},   {2003, 306, true, true},   {3000, 304, true, true},
        {2004, 309, true, false},  {2005, 308, true, false},  {2040, 301, true, false},
        {2041, 302, true, false},  {2042, 310, false, false}, {2000, 310, true, true},
        {2001, 311, false, true},  {2006, 307, true, true},   {2007, 313, true, false},
        {2008, 314, true, false},  {2009, 315, true, false},  {2011, 317, true, false},
        {2012, 318, true, false},  {2014, 320, true, false},  {2031, 303, true, true},
        {3020, 312, false, true},  {3021, 311, true, false},  {2043, 1130, true, true},
        {2044, 1182, true, false}, {2010, 316, false, true},  {2013, 319, false, true},
    };
    for (auto c : controls) {
        QWidget* control = dlg.Control(c.id);
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_EQ(control->geometry(), rectOf(c.rect)) << c.id;
        EXPECT_EQ(control->isVisible(), c.shown) << c.id;
        EXPECT_EQ(control->isEnabled(), c.enabled) << c.id;
    }
    for (int n = 0; n < 16; ++n) {
        auto* camera = qobject_cast<CStripButton*>(dlg.Control(2015 + n));
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->geometry(), rectOf(321 + n));
        EXPECT_FALSE(camera->isEnabled());  // no camera is shown before a log-in
        EXPECT_EQ(camera->FrameIndex(), n);
        // The button faces lie in two rows: cameras 0 to 7 draw from y 0, cameras 8 to 15 from y
        // 36.
        EXPECT_EQ(camera->Cell().drawY(n), n > 7 ? 36 : 0);
        QWidget* relay = dlg.Control(3022 + n);
        ASSERT_NE(relay, nullptr);
        EXPECT_EQ(relay->geometry(), rectOf(1111 + n));
        // The relay buttons are created and placed at once but stay hidden, so a missing one is
        // caught here although nothing of it shows.
        EXPECT_FALSE(relay->isVisible());
    }
    for (int s = 0; s < 8; ++s) {
        ASSERT_NE(dlg.Control(2032 + s), nullptr);
        EXPECT_EQ(dlg.Control(2032 + s)->geometry(), rectOf(338 + s));
    }
    ASSERT_NE(dlg.Overlay(), nullptr);
    EXPECT_EQ(dlg.Overlay()->geometry(), rectOf(201));
    EXPECT_TRUE(dlg.Overlay()->LogoShown());
    ASSERT_NE(dlg.Clock(), nullptr);
    EXPECT_EQ(dlg.Clock()->geometry(), QRect(845, 80, 96, 32));  // 208 is left, top, right, bottom
    EXPECT_TRUE(dlg.Clock()->TimerRunning());

    // The lamps show after the first blink: not configured yet, and the fixed one.
    EXPECT_EQ(dlg.StatusShown(0), -1);
    // 450 ms covers the first tick of the 300 ms timer and ends before the second is due at 600
    // ms.
    pump(450);
    EXPECT_EQ(dlg.StatusShown(0), 2);
    EXPECT_EQ(dlg.StatusShown(1), 0);
    {
        // The slot's state is changed under the dispatch lock, which the inner block releases
        // before the timer handler is called.
        oku::RecursiveLock g(dlg.Model().DispatchSection());
        dlg.Model().WholeConfigArrived(0);
    }
    // Calling the handler directly shows the new lamp state without waiting for the next tick:
    // slot 0 goes from 2 to 3 once its whole configuration has arrived.
    dlg.OnTimer(110);
    EXPECT_EQ(dlg.StatusShown(0), 3);
    {
        oku::RecursiveLock g(dlg.Model().DispatchSection());
        dlg.Model().ResetSlot(0);
    }
    dlg.OnTimer(110);

    saveShot(dlg, "OkuClient-main.png");
    EXPECT_EQ(dlg.grab().size(), QSize(1024, 768));

    // Escape does not close the window; the close button does.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    // A plain QDialog would hide on Escape, so this needs the window's own handling.
    EXPECT_TRUE(dlg.isVisible());
    // With no alarm listener set, no question comes up: the result is there as soon as click()
    // returns, without running the loop.
    qobject_cast<QAbstractButton*>(dlg.Control(2006))->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // After this the timers are stopped, their ids are -1, the overlay pointer is null and the
    // endpoint can no longer be found.
    dlg.DestroyWindow();
    EXPECT_EQ(dlg.m_StopState, 2);
    EXPECT_EQ(dlg.Model().BlinkTimer(), -1);
    EXPECT_EQ(dlg.Model().KeepAliveTimer(), -1);
    EXPECT_FALSE(dlg.Messages().hasTimer(110));
    EXPECT_FALSE(dlg.Messages().hasTimer(120));
    EXPECT_EQ(dlg.Overlay(), nullptr);
    EXPECT_FALSE(oku::Endpoint::find("OkuClient").has_value());
}

TEST(ClientMainWindow, TheClockClickChangesTheDisplayFormatOnlyOnOk) {
    Window w;
    CClientMainDlg& dlg = *w.dlg;
    // Reads the first two stored bytes, date order and hour format. A missing value gives (-1,
    // -1), which keeps it apart from a stored default of (0, 0).
    auto stored = [] {
        auto v = oku::KeyStore::machine().read("Software\\ZUR_Iduviv\\Display");
        return v ? std::make_pair(int(v->data[0]), int(v->data[1])) : std::make_pair(-1, -1);
    };
    EXPECT_EQ(stored(), std::make_pair(0, 0));

    // The clock's click opens the dialog and returns; the choice counts only after OK.
    oku::testing::LoopWatch watch;
    // Makes the same choice each time and ends with OK or Cancel. A failed ASSERT in here leaves
    // only the lambda, not the test.
    auto answer = [&](bool ok) {
        QTest::mouseClick(dlg.Clock(), Qt::LeftButton);
        auto* box = dlg.findChild<CDateFormatDlg*>();
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isVisible());
        QTest::mouseClick(dlg.Clock(), Qt::LeftButton);  // the dialog is already open: no second one
        EXPECT_EQ(dlg.findChildren<CDateFormatDlg*>().size(), 1);
        EXPECT_TRUE(watch.keepsTicking());
        if (!ok) saveShot(*box, "OkuClient-date-format.png");
        // The dialog's children are found by their control ids as text. Index 2 becomes date order
        // 2, button "3084" hour format 1; "1" is OK and "2" Cancel.
        box->findChild<QComboBox*>("3082")->setCurrentIndex(2);
        QTest::mouseClick(box->findChild<QRadioButton*>("3084"), Qt::LeftButton);
        QTest::mouseClick(box->findChild<QPushButton*>(ok ? "1" : "2"), Qt::LeftButton);
        // Waits until the dialog object is gone, not merely hidden, so that the next call cannot
        // find the old one.
        EXPECT_TRUE(oku::testing::pumpUntil([&] { return dlg.findChildren<CDateFormatDlg*>().isEmpty(); }));
    };
    // Cancel comes first, while store and model still hold 0: a choice leaking through would show
    // as 2 or 1.
    answer(false);
    EXPECT_EQ(stored(), std::make_pair(0, 0));
    EXPECT_EQ(dlg.Model().Blocks().display.dateOrder, 0);

    answer(true);
    EXPECT_EQ(stored(), std::make_pair(2, 1));
    EXPECT_EQ(dlg.Model().Blocks().display.dateOrder, 2);
    EXPECT_EQ(dlg.Model().Blocks().display.hourFormat, 1);
    EXPECT_EQ(watch.deepestLoop(), 0) << "a nested event loop ran";
}

TEST(ClientMainWindow, TheCloseQuestionIsAnsweredThroughItsButtonsWhileTheWindowRunsOn) {
    for (auto [button, toTray] : {std::pair{QMessageBox::Yes, true}, std::pair{QMessageBox::No, false}}) {
        Window w;
        CClientMainDlg& dlg = *w.dlg;
        // Declared after the window, so it is destroyed before it; the model's pointer is cleared
        // at the end of the pass for that reason.
        CAlarmClient listener(dlg.LinkHost());
        dlg.Model().m_pAlarmClient = &listener;
        dlg.Model().Blocks().system.alarmServerUse = 1;
        // Set by hand, so the outcome does not depend on whether the desktop has a tray.
        dlg.m_bTrayAvailable = true;
        oku::testing::LoopWatch watch;
        auto* close = qobject_cast<QAbstractButton*>(dlg.Control(2006));
        QTest::mouseClick(close, Qt::LeftButton);
        QMessageBox* box = dlg.findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Do you want to continue to use the AlarmServer?");
        QTest::mouseClick(close, Qt::LeftButton);  // window-modal; and asked once even so
        EXPECT_EQ(dlg.findChildren<QMessageBox*>().size(), 1);
        // The window's timers go on while the question is open.
        EXPECT_TRUE(watch.keepsTicking());
        EXPECT_TRUE(dlg.isVisible());
        if (toTray) saveShot(*box, "OkuClient-close-question.png");
        QTest::mouseClick(box->button(button), Qt::LeftButton);
        EXPECT_TRUE(oku::testing::pumpUntil([&] { return !dlg.isVisible(); }));
        // Both answers hide the window. Yes leaves the tray icon at 1 and the result at 0, as the
        // program runs on; No sets no icon and ends with Accepted.
        EXPECT_EQ(dlg.m_bTrayIcon, toTray ? 1 : 0);
        EXPECT_EQ(dlg.result(), toTray ? 0 : int(QDialog::Accepted));
        EXPECT_EQ(watch.deepestLoop(), 0) << "a nested event loop ran";
        dlg.Model().m_pAlarmClient = nullptr;
    }
}

TEST(ClientMainWindow, WithoutATrayYesMinimisesTheWindowAndTheCloseButtonStillEndsIt) {
    Window w;
    CClientMainDlg& dlg = *w.dlg;
    CAlarmClient listener(dlg.LinkHost());
    dlg.Model().m_pAlarmClient = &listener;
    dlg.Model().Blocks().system.alarmServerUse = 1;
    dlg.m_bTrayAvailable = false;
    auto* close = qobject_cast<QAbstractButton*>(dlg.Control(2006));
    QTest::mouseClick(close, Qt::LeftButton);
    QMessageBox* box = dlg.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    // Still on the task bar, to be restored from there.
    EXPECT_TRUE(oku::testing::pumpUntil([&] { return dlg.isMinimized(); }));
    // Qt counts a minimised window as visible, which tells this case from the hidden window of the
    // tray.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.m_bTrayIcon, 0);
    // Only the pointer is cleared; `alarmServerUse` stays 1. Without a listener the next click
    // ends the window unasked.
    dlg.Model().m_pAlarmClient = nullptr;
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
}

TEST(ClientMainWindow, WithTheAlarmServerOnTheCloseButtonAsksAndYesKeepsItInTheTray) {
    Window w;
    CClientMainDlg& dlg = *w.dlg;
    // No button of the box is pressed in this test. The question's text is read from this file
    // once the window has ended.
    const std::string log = (w.root.path() / "boxes.log").string();
    ::setenv("OKU_MESSAGEBOX_LOG", log.c_str(), 1);
    CAlarmClient listener(dlg.LinkHost());
    dlg.Model().m_pAlarmClient = &listener;
    dlg.Model().Blocks().system.alarmServerUse = 1;
    dlg.m_bTrayAvailable = true;
    // Yes hides the window, and its loop goes on until the program is told to end.
    bool hiddenAndRunning = false;
    // DoModal blocks until the window ends, so the click has to be scheduled beforehand and come
    // from inside its loop.
    QTimer::singleShot(50, &dlg, [&] { qobject_cast<QAbstractButton*>(dlg.Control(2006))->click(); });
    // The answer comes through the event loop: poll for the tray, generously for loaded sanitizer runs.
    QTimer poll;
    QElapsedTimer since;
    since.start();
    QObject::connect(&poll, &QTimer::timeout, &dlg, [&] {
        const bool inTray = !dlg.isVisible() && dlg.m_bTrayIcon == 1;
        // After 15 s the handler goes on even without the tray, so the window still closes and the
        // test fails on `hiddenAndRunning` instead of hanging.
        if (!inTray && since.elapsed() < 15000) return;
        poll.stop();
        // Taken before the second click, which sets the result to Accepted itself.
        hiddenAndRunning = inTray && dlg.result() != QDialog::Accepted;
        dlg.Model().m_pAlarmClient = nullptr;
        // Without the listener the close button ends the window.
        dlg.show();
        qobject_cast<QAbstractButton*>(dlg.Control(2006))->click();
    });
    poll.start(20);
    EXPECT_EQ(dlg.DoModal(), QDialog::Accepted);
    ::unsetenv("OKU_MESSAGEBOX_LOG");
    EXPECT_TRUE(hiddenAndRunning);
    EXPECT_EQ(dlg.m_bTrayIcon, 0);
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find("Do you want to continue to use the AlarmServer?"), std::string::npos) << line;
    // DoModal leaves the same stop state that an explicit DestroyWindow does.
    EXPECT_EQ(dlg.m_StopState, 2);
}

TEST(ClientMainWindow, MessagesTheLinksPostFromTheirThreadsArriveOnTheWindowsThread) {
    Window w;
    CClientMainDlg& dlg = *w.dlg;
    std::vector<std::pair<uint32_t, int64_t>> arrived;
    bool onWindowThread = true;
    // With `dlg` as the context object, Qt runs the lambda on the window's thread, so `arrived`
    // needs no lock.
    QObject::connect(&dlg.Messages(), &oku::qt::MessageWindow::windowMessage, &dlg,
                     [&](uint32_t msg, qint64 wParam, qint64) {
                         onWindowThread = onWindowThread && QThread::currentThread() == dlg.thread();
                         arrived.emplace_back(msg, wParam);
                     });
    oku::client::LinkHost& host = dlg.LinkHost();
    std::thread link([&] {
        host.PostToWindow(WM_LINK_LOST, -1, 0);
        host.PostToWindow(WM_ALARM_REPORT, 5823, 0x0100007F);
    });
    // The window's thread waits here without handling events, so posting must not wait for
    // delivery, or the join would never return.
    link.join();
    QElapsedTimer t;
    t.start();
    while (arrived.size() < 2 && t.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Stops the test before the two entries are indexed.
    ASSERT_EQ(arrived.size(), 2u);
    // The -1 must keep its sign through the post, and the two messages must arrive in the order
    // they were posted.
    EXPECT_EQ(arrived[0], std::make_pair(WM_LINK_LOST, int64_t{-1}));
    EXPECT_EQ(arrived[1], std::make_pair(WM_ALARM_REPORT, int64_t{5823}));
    EXPECT_TRUE(onWindowThread);
    EXPECT_EQ(&host.LinkWindow(), &dlg.Model());
}
