#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QThread>
#include <thread>
#include <vector>

#include "platform/Win32Types.h"
#include "platform/qt/MessageWindow.h"
#include "platform/testing/TempRoot.h"

namespace {
QApplication& app() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QApplication a(argc, argv);
    return a;
}

template <class Pred>
bool pumpUntil(Pred p, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!p() && t.elapsed() < ms) app().processEvents(QEventLoop::AllEvents, 10);
    return p();
}
}  // namespace

TEST(MessageWindow, MessagesFromOtherProgramsAndOwnThreadsArriveInTheEventLoopInOrder) {
    oku::testing::TempRoot root;
    app();
    oku::qt::MessageWindow w;
    std::vector<std::pair<uint32_t, int64_t>> got;
    w.setHandler([&](uint32_t msg, int64_t wp, int64_t lp) -> int64_t {
        EXPECT_EQ(QThread::currentThread(), app().thread());
        got.emplace_back(msg, wp);
        return wp * 2 + lp;
    });
    ASSERT_TRUE(w.open("OkuClient"));

    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) w.post(WM_USER + 10, i);
    });
    worker.join();
    ASSERT_TRUE(pumpUntil([&] { return got.size() == 50; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i].second, i);

    // A sending program waits for the GUI thread's answer.
    std::optional<int64_t> answer;
    std::thread sender([&] { answer = oku::Endpoint::sendTo("OkuClient", WM_USER + 1113, 20, 1); });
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
        answer = oku::Endpoint::sendTo("OkuSearch", WM_USER + 1, 0, 0, 10000);
        waited = std::chrono::steady_clock::now() - start;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    w.close();  // the GUI thread never pumped: the listener must still let go
    sender.join();
    EXPECT_EQ(answer.value_or(0), 0);  // as a message sent to a window that went away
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
    ASSERT_TRUE(pumpUntil([&] { return fired1 >= 3 && fired2 >= 1; }));
    w.killTimer(1);
    EXPECT_FALSE(w.hasTimer(1));
    int before = fired1;
    pumpUntil([] { return false; }, 60);
    EXPECT_EQ(fired1, before);
}

TEST(MessageWindow, UnattendedBoxesAreLoggedAndAnswered) {
    oku::testing::TempRoot root;
    app();
    const std::string log = (root.path() / "boxes.log").string();
    ::setenv("OKU_MESSAGEBOX_LOG", log.c_str(), 1);
    oku::qt::setStringSource([](int id) { return id == 148 ? QStringLiteral("Keep?") : QString(); });
    const int yesNo = QMessageBox::Yes | QMessageBox::No;
    EXPECT_EQ(
        oku::qt::messageBoxText(nullptr, "two\nlines", QMessageBox::Ok, "Warning", QMessageBox::Warning),
        QMessageBox::Ok);
    EXPECT_EQ(oku::qt::messageBox(nullptr, 148, yesNo), QMessageBox::Yes);
    EXPECT_EQ(oku::qt::messageBoxText(nullptr, "x", QMessageBox::Retry | QMessageBox::Cancel, "T"),
              QMessageBox::Retry);
    ::unsetenv("OKU_MESSAGEBOX_LOG");
    oku::qt::setStringSource({});
    QFile f(QString::fromStdString(log));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "Warning\ttwo\\nlines");
    EXPECT_TRUE(lines[1].endsWith("\tKeep?")) << lines[1].toStdString();
}
