/*
 * Polls the started children from a one-second timer that runs only while the list has entries.
 */
#include "platform/qt/ChildReaper.h"

#include <QTimer>

#include "platform/Process.h"

namespace oku::qt {

ChildReaper::ChildReaper(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
    connect(timer_, &QTimer::timeout, this, &ChildReaper::reap);
}

void ChildReaper::add(pid_t pid) {
    // A failed start returns -1 and is ignored here, so callers can pass startProcess's result
    // straight in.
    if (pid <= 0) return;
    children_.push_back(pid);
    timer_->start(1000);
}

void ChildReaper::reap() {
    // Timeout 0 keeps the GUI thread from blocking. The wait also gives -1 for a child still
    // running, so processAlive decides whether that pid stays listed.
    std::erase_if(children_, [](pid_t pid) { return waitProcess(pid, 0) != -1 || !processAlive(pid); });
    if (children_.empty()) timer_->stop();
}

}  // namespace oku::qt
