/*
 * Brings messages from other programs and from the program's own threads onto the GUI thread,
 * where dispatch emits the signal and then asks the handler for a result. The endpoint's callback
 * queues a message and returns, or, when the sender wants a reply, waits for the queued call to
 * deliver one. Repeating timers are kept by id next to this. The message boxes further down are
 * separate: they show a box and report the button later, or, in an unattended run, log the text
 * and choose a button themselves.
 */
#include "platform/qt/MessageWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>

#include "platform/Log.h"
#include "platform/qt/PostCall.h"

namespace oku::qt {

MessageWindow::MessageWindow(QObject* parent) : QObject(parent) {}

MessageWindow::~MessageWindow() {
    // Closed here, while the members still exist, because the endpoint's callback uses this
    // object.
    close();
}

bool MessageWindow::open(const QString& title) {
    return endpoint_.open(title.toStdString(), [this](const oku::WindowMessage& m) -> int64_t {
        if (!m.wantsReply) {
            post(m.msg, m.wParam, m.lParam);
            return 0;
        }
        // A sender waits: run the handler on the GUI thread and hand its result back. The wait gives up
        // when the window closes, so closing from the GUI thread never deadlocks with this thread.
        auto promise = std::make_shared<std::promise<int64_t>>();
        auto future = promise->get_future();
        // The promise is shared because the wait below can give up first; the queued call then
        // still has a valid promise to set, though nobody reads it.
        postCall(this, [this, m, promise] { promise->set_value(dispatch(m.msg, m.wParam, m.lParam)); });
        while (!closing_) {
            // The wait is cut into 20 ms slices so that closing_ is noticed soon.
            if (future.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready)
                return future.get();
        }
        return 0;
    });
}

void MessageWindow::close() {
    // Set before the endpoint closes, so that a callback waiting for the GUI thread leaves its
    // loop. It is cleared afterwards, so that a window opened again waits for replies as before.
    closing_ = true;
    endpoint_.close();
    closing_ = false;
}

void MessageWindow::post(uint32_t msg, int64_t wParam, int64_t lParam) {
    postCall(this, [this, msg, wParam, lParam] { dispatch(msg, wParam, lParam); });
}

int64_t MessageWindow::dispatch(uint32_t msg, int64_t wParam, int64_t lParam) {
    // The signal goes out first and its receivers cannot answer; a waiting sender gets only the
    // handler's result, or 0 when no handler is set.
    emit windowMessage(msg, wParam, lParam);
    return handler_ ? handler_(msg, wParam, lParam) : 0;
}

void MessageWindow::setTimer(int id, int periodMs) {
    // A reference into the map: a new id gets a null entry, which the assignment below fills. A
    // known id keeps its timer and restarts with the new period.
    QTimer*& t = timers_[id];
    if (!t) {
        t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this, id] { emit timerFired(id); });
    }
    t->start(periodMs);
}

void MessageWindow::killTimer(int id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    // Deleted later, because killTimer may be called from this timer's own timeout. The entry goes
    // at once, so hasTimer is false right away and the id can be reused.
    it->second->deleteLater();
    timers_.erase(it);
}

int MessageWindow::timerPeriod(int id) const {
    auto it = timers_.find(id);
    return it == timers_.end() ? 0 : it->second->interval();
}

namespace {
// Built on first use, so a source can be set during static initialization, whatever order that
// runs in.
StringSource& source() {
    static StringSource s;
    return s;
}
}  // namespace

void setStringSource(StringSource s) {
    source() = std::move(s);
}

QString skinString(int id) {
    return source() ? source()(id) : QString();
}

namespace {

// The button an operator would most likely have pressed.
int defaultButton(int buttons) {
    // Ok wins over Yes, and Yes over the rest, so Yes|No is answered with Yes.
    for (int b : {int(QMessageBox::Ok), int(QMessageBox::Yes)})
        if (buttons & b) return b;
    // Takes the lowest bit set: Retry (0x00080000) comes before Cancel (0x00400000). The loop ends
    // when the bit is shifted out and b becomes 0.
    for (int b = 1; b; b <<= 1)
        if (buttons & b) return b;
    return QMessageBox::Ok;
}

const char* unattendedLog() {
    const char* path = std::getenv("OKU_MESSAGEBOX_LOG");
    return path && *path ? path : nullptr;
}

// The box as a log line.
void logBox(const char* path, const QString& caption, const QString& text) {
    QFile log(QString::fromLocal8Bit(path));
    if (log.open(QIODevice::Append | QIODevice::Text)) {
        QString line = caption + QLatin1Char('\t') + text;
        // Keeps one box on one line of the log, however many lines its text has.
        line.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        log.write((line + QLatin1Char('\n')).toUtf8());
    }
}

QString captionOr(const QString& caption) {
    // Only a null caption is replaced; one passed as an empty string stays empty.
    return caption.isNull() ? QCoreApplication::applicationName() : caption;
}

QMessageBox* makeBox(QWidget* parent, const QString& text, int buttons, const QString& caption, int icon) {
    auto* box = new QMessageBox(static_cast<QMessageBox::Icon>(icon), captionOr(caption), text,
                                static_cast<QMessageBox::StandardButtons>(buttons), parent);
    // A short text makes a narrow box whose title bar cuts the caption: the box is kept wide enough
    // for the caption and the title bar's buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        QFont title = box->font();
        title.setBold(true);
        const int wanted = QFontMetrics(title).horizontalAdvance(box->windowTitle()) + 140;
        // The spacer has no height and spans all columns in a row of its own, so it sets a minimum
        // width without moving the contents.
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                      1, grid->columnCount());
    }
    return box;
}

}  // namespace

void showMessageBoxText(QWidget* parent, const QString& text, int buttons, const QString& caption, int icon,
                        BoxDone done) {
    if (const char* path = unattendedLog()) {
        logBox(path, captionOr(caption), text);
        // The answer is queued on the parent, so it is dropped if the parent is destroyed first,
        // as with a shown box. Without a parent the application object stands in.
        QObject* context = parent ? static_cast<QObject*>(parent) : QCoreApplication::instance();
        if (done && context)
            QMetaObject::invokeMethod(
                context, [done = std::move(done), answer = defaultButton(buttons)] { done(answer); },
                Qt::QueuedConnection);
        return;
    }
    QMessageBox* box = makeBox(parent, text, buttons, caption, icon);
    // Nobody keeps the pointer after open() returns, so the box deletes itself once closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(
        box, &QDialog::finished, box,
        [box, done = std::move(done)](int) {
            // No button was clicked when the box was closed by Escape or its title bar; the escape
            // button then counts. If the box has none, the answer is NoButton.
            QAbstractButton* pressed = box->clickedButton() ? box->clickedButton() : box->escapeButton();
            if (done) done(pressed ? int(box->standardButton(pressed)) : int(QMessageBox::NoButton));
        },
        Qt::SingleShotConnection);
    box->open();
}

void showMessageBox(QWidget* parent, int stringId, int buttons, BoxDone done) {
    // The null caption becomes the application's name in captionOr.
    showMessageBoxText(parent, skinString(stringId), buttons, {}, 0, std::move(done));
}

int messageBoxBeforeLoop(QWidget* parent, const QString& text, int buttons, const QString& caption,
                         int icon) {
    if (const char* path = unattendedLog()) {
        logBox(path, captionOr(caption), text);
        return defaultButton(buttons);
    }
    // A level above 0 means exec() would nest a second loop. The box is shown without a callback,
    // so the button the operator presses later goes nowhere and the caller acts on the default
    // answer.
    if (QThread::currentThread()->loopLevel() > 0) {
        OKU_LOG_WARN("platform", "a blocking message box was asked for while the event loop runs");
        showMessageBoxText(parent, text, buttons, caption, icon);
        return defaultButton(buttons);
    }
    // Owned here because exec() returns with the box still alive; nothing else would delete it
    // when there is no parent.
    std::unique_ptr<QMessageBox> box(makeBox(parent, text, buttons, caption, icon));
    return box->exec();
}

}  // namespace oku::qt
