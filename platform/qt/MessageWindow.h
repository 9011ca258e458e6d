// A program's window for WM_USER+n messages: messages from other programs (by title, through the
// platform endpoint) and messages posted from the program's own threads both arrive in the Qt event
// loop, in order, through one signal. This is our PostMessage/SendMessage.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <map>

#include "platform/Endpoint.h"

class QTimer;
class QWidget;

namespace oku::qt {

class MessageWindow : public QObject {
    Q_OBJECT
public:
    // The handler returns the result a sending program waits for; it runs on the GUI thread.
    using Handler = std::function<int64_t(uint32_t msg, int64_t wParam, int64_t lParam)>;

    explicit MessageWindow(QObject* parent = nullptr);
    ~MessageWindow() override;

    // Opens the endpoint; with a title, other programs find this window by it. False on failure.
    bool open(const QString& title);
    void close();
    uint32_t handle() const { return endpoint_.id(); }
    void setHandler(Handler h) { handler_ = std::move(h); }

    // Thread-safe: queues a message to this window (PostMessage to our own window).
    void post(uint32_t msg, int64_t wParam = 0, int64_t lParam = 0);

    // SetTimer/KillTimer: a repeating timer by id; each expiry arrives through timerFired(id).
    void setTimer(int id, int periodMs);
    void killTimer(int id);
    bool hasTimer(int id) const { return timers_.count(id) != 0; }
    int timerPeriod(int id) const;

signals:
    void windowMessage(uint32_t msg, qint64 wParam, qint64 lParam);
    void timerFired(int id);

private:
    int64_t dispatch(uint32_t msg, int64_t wParam, int64_t lParam);

    oku::Endpoint endpoint_;
    Handler handler_;
    std::map<int, QTimer*> timers_;
    std::atomic<bool> closing_{false};
};

// Texts of message boxes come from the program's skin by number.
using StringSource = std::function<QString(int id)>;
void setStringSource(StringSource source);
QString skinString(int id);

// Gets the QMessageBox button the operator answered a box with.
using BoxDone = std::function<void(int button)>;

// AfxMessageBox without waiting, called on the GUI thread: the box is modal to `parent`'s window (never a
// nested event loop) and the call returns at once; `done`, when given, runs later from the GUI thread's event
// loop with the QMessageBox button pressed (the box's escape button when it was closed otherwise). The
// caption defaults to the application's name; `icon` is a QMessageBox::Icon. A box goes with its parent: when
// the parent is destroyed first, `done` is not called.
//
// Unattended runs (tests, scripted starts) set OKU_MESSAGEBOX_LOG to a file: boxes are then not shown
// but appended to it at once as one line "caption<TAB>text" (line breaks as \n), and answered from the
// event loop with Ok, Yes or else the first of the offered buttons.
void showMessageBox(QWidget* parent, int stringId, int buttons = 0x00000400 /* Ok */, BoxDone done = {});
void showMessageBoxText(QWidget* parent, const QString& text, int buttons = 0x00000400,
                        const QString& caption = {}, int icon = 0 /* NoIcon */, BoxDone done = {});

// Only for failures before the program's event loop has started (start-up refusals): shows the box and
// waits for the answer, which it returns. Called while an event loop runs it does not wait: the box is
// shown as showMessageBoxText shows it and the unattended answer is returned at once.
int messageBoxBeforeLoop(QWidget* parent, const QString& text, int buttons = 0x00000400,
                         const QString& caption = {}, int icon = 0 /* NoIcon */);

}  // namespace oku::qt
