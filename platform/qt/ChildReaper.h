// Reaps the programs a window started: each ended child is waited for within a second of its end, so
// none lingers as a zombie. The check runs on the owner's event loop and stops when none is left.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <vector>

class QTimer;

namespace oku::qt {

class ChildReaper : public QObject {
    Q_OBJECT
public:
    explicit ChildReaper(QObject* parent = nullptr);
    void add(pid_t pid);
    size_t running() const { return children_.size(); }

private:
    void reap();
    std::vector<pid_t> children_;
    QTimer* timer_;
};

}  // namespace oku::qt
