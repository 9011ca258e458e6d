// Test helpers for code that must never wait on the GUI thread: pumping events from a test body, and
// a timer that shows the event loop kept running and that no nested loop (exec()) was entered.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace oku::testing {

// Processes events, deferred deletions included, until `done` holds or `ms` have passed.
template <class Pred>
bool pumpUntil(Pred done, int ms = 15000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() >= ms) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// The shown window of type T (a dialog, a program's main window), waited for; null when none shows.
template <class T>
T* findShownWindow(int ms = 15000) {
    T* found = nullptr;
    pumpUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) found = t;
            return found != nullptr;
        },
        ms);
    return found;
}

// A repeating timer on the GUI thread for a test body that pumps events itself (event-loop level 0).
// Each tick records the loop level it fired at: anything above 0 means some call entered a nested
// loop. Such a loop would hold the test, so the tick then ends it by finishing the modal dialog.
class LoopWatch {
public:
    LoopWatch() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start(5);
    }

    int ticks() const { return ticks_; }
    int deepestLoop() const { return deepest_; }
    // Pumps until the timer has fired `n` more times: the loop runs on.
    bool keepsTicking(int n = 3) {
        const int until = ticks_ + n;
        return pumpUntil([&] { return ticks_ >= until; });
    }

private:
    void tick() {
        ++ticks_;
        const int level = QThread::currentThread()->loopLevel();
        deepest_ = std::max(deepest_, level);
        if (level > 0)
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->done(0);
    }

    QTimer timer_;
    int ticks_ = 0;
    int deepest_ = 0;
};

}  // namespace oku::testing
