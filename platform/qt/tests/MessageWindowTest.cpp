/*
 * Runs MessageWindow and the message box functions against a real Qt event loop and checks who
 * waits for whom. Messages come from other threads by window title and must be handled on the GUI
 * thread, which gets to them only while pumpUntil runs the loop. Boxes return to the caller at
 * once and answer later through a callback, except for the form meant for use before the loop,
 * which may block. The QApplication, the string source and OKU_MESSAGEBOX_LOG belong to the whole
 * process, so a test that sets one of the last two clears it at its end.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Win32Types.h"
#include "platform/qt/MessageWindow.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/qt/testing/TestApp.h"
#include "platform/testing/TempRoot.h"

namespace {
// Tests call this first even where they ignore the result, because the QApplication has to exist
// before a widget or timer is made.
QApplication& app() {
    return oku::testing::testApp();
}

using oku::testing::pumpUntil;
}  // namespace

TEST(MessageWindow, MessagesFromOtherProgramsAndOwnThreadsArriveInTheEventLoopInOrder) {
    oku::testing::TempRoot root;
    app();
    oku::qt::MessageWindow w;
    std::vector<std::pair<uint32_t, int64_t>> got;
    w.setHandler([&](uint32_t msg, int64_t wp, int64_t lp) -> int64_t {
        EXPECT_EQ(QThread::currentThread(), app().thread());
        got.emplace_back(msg, wp);
        // The return value travels back to a waiting sender: the send below passes 20 and 1, so
        // its answer is 20 * 2 + 1 = 41.
        return wp * 2 + lp;
    });
    ASSERT_TRUE(w.open("OkuClient"));

    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) w.post(WM_USER + 10, i);
    });
    // Joined before the loop has run at all, so posting must not wait for the GUI thread and all
    // 50 messages have to be kept until it pumps.
    worker.join();
    ASSERT_TRUE(pumpUntil([&] { return got.size() == 50; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i].second, i);

    // A sending program waits for the GUI thread's answer.
    std::optional<int64_t> answer;
    std::thread sender([&] { answer = oku::Endpoint::sendTo("OkuClient", WM_USER + 1113, 20, 1); });
    // Pump first, join second: the sender's thread ends only after its answer, which this thread
    // can give only while it runs events.
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    sender.join();
    EXPECT_EQ(answer, 41);
    EXPECT_EQ(got.back().first, WM_USER + 1113);
}

TEST(MessageWindow, ClosingWhileASenderWaitsDoesNotHang) {
    oku::testing::TempRoot root;
    app();
    oku::qt::MessageWindow w;
    ASSERT_TRUE(w.open("OkuSearch"));
    std::optional<int64_t> answer;
    std::chrono::steady_clock::duration waited{};
    std::thread sender([&] {
        const auto start = std::chrono::steady_clock::now();
        // The time-out of 10000 ms is well above the 5 s limit checked below, so a sender freed
        // merely by its own time-out fails the test.
        answer = oku::Endpoint::sendTo("OkuSearch", WM_USER + 1, 0, 0, 10000);
        waited = std::chrono::steady_clock::now() - start;
    });
    // Gives the sender time to be waiting when the window closes. Sleeping, unlike pumping, leaves
    // its message unanswered.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    w.close();  // the GUI thread never pumped: the listener must still let go
    sender.join();
    EXPECT_EQ(answer.value_or(0), 0);            // as a message sent to a window that went away
    EXPECT_LT(waited, std::chrono::seconds(5));  // let go by the close, not by the sender's time-out
    EXPECT_FALSE(oku::Endpoint::sendTo("OkuSearch", WM_USER + 1, 0, 0, 500).has_value());  // gone
}

TEST(MessageWindow, TimersFireByIdUntilKilled) {
    oku::testing::TempRoot root;
    app();
    oku::qt::MessageWindow w;
    int fired1 = 0, fired2 = 0;
    QObject::connect(&w, &oku::qt::MessageWindow::timerFired, [&](int id) { (id == 1 ? fired1 : fired2)++; });
    w.setTimer(1, 10);
    w.setTimer(2, 20);
    EXPECT_EQ(w.timerPeriod(1), 10);
    // Timers repeat: one setTimer call has to give timer 1 at least three firings.
    ASSERT_TRUE(pumpUntil([&] { return fired1 >= 3 && fired2 >= 1; }));
    w.killTimer(1);
    EXPECT_FALSE(w.hasTimer(1));
    int before = fired1;
    // The condition never holds, so the loop runs until the limit, long enough for a timer of
    // period 10 to show itself if it were still alive.
    pumpUntil([] { return false; }, 60);
    EXPECT_EQ(fired1, before);
}

namespace {

// Pumps until a visible box exists among the parent's descendants and returns it, or null if none
// shows up in time. With several visible boxes the last one found wins, so it suits a parent with
// a single open box.
QMessageBox* openBox(QWidget* parent) {
    QMessageBox* found = nullptr;
    pumpUntil([&] {
        for (QMessageBox* b : parent->findChildren<QMessageBox*>())
            if (b->isVisible()) found = b;
        return found != nullptr;
    });
    return found;
}

}  // namespace

TEST(MessageBoxes, OpenWithoutWaitingAndAnswerThroughTheirButtonsFromTheEventLoop) {
    app();
    // Only id 148 has a text, so a box that reads "Keep?" must have looked its text up through
    // this source.
    oku::qt::setStringSource([](int id) { return id == 148 ? QStringLiteral("Keep?") : QString(); });
    QWidget owner;
    owner.resize(300, 200);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    const int yesNo = QMessageBox::Yes | QMessageBox::No;
    // Esc picks the declining button of the set: No for Yes and No, Cancel for Retry and Cancel.
    const struct {
        int buttons;
        int press;  // a button to click, or 0 for the Esc key
        int answer;
    } cases[] = {
        {yesNo, QMessageBox::Yes, QMessageBox::Yes},
        {yesNo, QMessageBox::No, QMessageBox::No},
        {yesNo, 0, QMessageBox::No},
        {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok},
        {QMessageBox::Retry | QMessageBox::Cancel, 0, QMessageBox::Cancel},
    };
    for (const auto& c : cases) {
        // Made before the box opens, so that its record of loop depth covers the box from opening
        // to answer.
        oku::testing::LoopWatch watch;
        std::optional<int> answer;
        oku::qt::showMessageBox(&owner, 148, c.buttons, [&](int button) { answer = button; });
        EXPECT_FALSE(answer.has_value());  // the call returned with the box still open
        QMessageBox* box = openBox(&owner);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Keep?");
        EXPECT_EQ(box->windowTitle(), "oku_tests");
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(watch.keepsTicking());
        EXPECT_FALSE(answer.has_value());
        // Turns null when the box is deleted, so the wait below covers both the answer and the end
        // of the box.
        QPointer<QMessageBox> guard(box);
        if (c.press)
            QTest::mouseClick(box->button(QMessageBox::StandardButton(c.press)), Qt::LeftButton);
        else
            QTest::keyClick(box, Qt::Key_Escape);
        ASSERT_TRUE(pumpUntil([&] { return answer.has_value() && !guard; }));
        EXPECT_EQ(*answer, c.answer);
        EXPECT_EQ(watch.deepestLoop(), 0) << "a nested event loop ran";
    }

    // Caption and icon as given; a box that goes with its parent never answers.
    auto parent = std::make_unique<QWidget>();
    parent->show();
    bool called = false;
    oku::qt::showMessageBoxText(parent.get(), "two\nlines", QMessageBox::Ok, "Warning", QMessageBox::Warning,
                                [&](int) { called = true; });
    QMessageBox* box = openBox(parent.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Warning");
    EXPECT_EQ(box->icon(), QMessageBox::Warning);

    // A short text keeps the box wide enough for its whole caption.
    const QString caption = QStringLiteral("Alarm connection refused by the recorder");
    // The first box is still open under the same parent, so this one is looked up by its caption
    // instead of through openBox.
    oku::qt::showMessageBoxText(parent.get(), "x", QMessageBox::Ok, caption, QMessageBox::Warning);
    QMessageBox* narrow = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (QMessageBox* b : parent->findChildren<QMessageBox*>())
            if (b->isVisible() && b->windowTitle() == caption) narrow = b;
        return narrow != nullptr;
    }));
    QFont bold = narrow->font();
    bold.setBold(true);
    EXPECT_GE(narrow->width(), QFontMetrics(bold).horizontalAdvance(caption) + 100);
    // Deletes both boxes along with their parent. The pumping that follows gives a wrongly queued
    // answer the chance to arrive before the flag is checked.
    parent.reset();
    pumpUntil([] { return false; }, 50);
    EXPECT_FALSE(called);
    oku::qt::setStringSource({});
}

// With OKU_MESSAGEBOX_LOG set, each call adds a line to that file and the answer comes without an
// operator.
TEST(MessageBoxes, UnattendedBoxesAreLoggedAtOnceAndAnsweredFromTheEventLoop) {
    oku::testing::TempRoot root;
    app();
    const std::string log = (root.path() / "boxes.log").string();
    ::setenv("OKU_MESSAGEBOX_LOG", log.c_str(), 1);
    oku::qt::setStringSource([](int id) { return id == 148 ? QStringLiteral("Keep?") : QString(); });
    // Reads the file afresh on each call. A file that can't be opened counts as no lines, and the
    // empty piece after the last line break is dropped.
    auto lines = [&] {
        QFile f(QString::fromStdString(log));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    };
    std::vector<int> answers;
    auto record = [&](int button) { answers.push_back(button); };
    oku::qt::showMessageBoxText(nullptr, "two\nlines", QMessageBox::Ok, "Warning", QMessageBox::Warning,
                                record);
    oku::qt::showMessageBox(nullptr, 148, QMessageBox::Yes | QMessageBox::No, record);
    oku::qt::showMessageBoxText(nullptr, "x", QMessageBox::Retry | QMessageBox::Cancel, "T", 0, record);
    auto gone = std::make_unique<QWidget>();
    oku::qt::showMessageBoxText(gone.get(), "for a window that goes", QMessageBox::Ok, {}, 0, record);
    // The owner goes before the loop has run, so this box keeps its log line but loses its answer:
    // four lines, three answers.
    gone.reset();
    // Logged before the calls returned, answered only once the event loop runs.
    EXPECT_EQ(lines().size(), 4);
    EXPECT_TRUE(answers.empty());
    // Answers through its return value with no loop running, and adds the fifth line to the log.
    EXPECT_EQ(oku::qt::messageBoxBeforeLoop(nullptr, "refused", QMessageBox::Yes | QMessageBox::No),
              QMessageBox::Yes);
    ASSERT_TRUE(pumpUntil([&] { return answers.size() >= 3; }));
    // Keeps pumping after the third answer, so that a fourth, for the deleted owner, would be
    // caught by the exact comparison.
    pumpUntil([] { return false; }, 50);
    // In the order of the calls. Unattended, Yes and No gives Yes and Retry and Cancel gives
    // Retry, where Esc would pick the other button.
    EXPECT_EQ(answers, (std::vector<int>{QMessageBox::Ok, QMessageBox::Yes, QMessageBox::Retry}));
    ::unsetenv("OKU_MESSAGEBOX_LOG");
    oku::qt::setStringSource({});
    const QStringList logged = lines();
    ASSERT_EQ(logged.size(), 5);
    // Caption, tab, text. A line break in the text is written as a backslash and n, so each box
    // stays on one line.
    EXPECT_EQ(logged[0], "Warning\ttwo\\nlines");
    // Without a caption the application's name stands in, here the one testApp passes as argv[0].
    EXPECT_EQ(logged[1], "oku_tests\tKeep?");
    EXPECT_EQ(logged[4], "oku_tests\trefused");
}

TEST(MessageBoxes, TheBlockingBoxWaitsOnlyBeforeTheEventLoopRuns) {
    app();
    // Before the loop (start-up refusals): it waits for the operator's answer.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                QTest::mouseClick(b->button(QMessageBox::Cancel), Qt::LeftButton);
    });
    // Blocks until answered, so the click had to be queued beforehand; it is delivered by the loop
    // that runs while the box waits.
    EXPECT_EQ(oku::qt::messageBoxBeforeLoop(nullptr, "refused", QMessageBox::Retry | QMessageBox::Cancel),
              QMessageBox::Cancel);

    // Inside a running loop it does not wait: the box stays open and the default answer comes back.
    QEventLoop loop;
    int answer = 0;
    int depth = -1;
    QTimer::singleShot(0, [&] {
        answer = oku::qt::messageBoxBeforeLoop(nullptr, "late", QMessageBox::Yes | QMessageBox::No);
        // Queued after the call has returned, so the level it reads is 1 if only the outer loop is
        // running. A depth left at -1 would mean it never ran.
        QTimer::singleShot(0, [&] {
            depth = QThread::currentThread()->loopLevel();
            loop.quit();
        });
    });
    loop.exec();
    EXPECT_EQ(answer, QMessageBox::Yes);
    EXPECT_EQ(depth, 1);
    QMessageBox* late = nullptr;
    // The box was given no parent, so it is searched for among the top-level windows and told
    // apart by its text.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && b->text() == "late") late = b;
    ASSERT_NE(late, nullptr);
    QPointer<QMessageBox> guard(late);
    // The caller already has its Yes, so clicking No changes no result; it only has to close the
    // box and get it deleted.
    QTest::mouseClick(late->button(QMessageBox::No), Qt::LeftButton);
    EXPECT_TRUE(pumpUntil([&] { return !guard; }));
}
