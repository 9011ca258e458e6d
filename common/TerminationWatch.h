// SIGTERM and SIGINT end a program the way its own close does: the signal only writes to a pipe, and
// the event loop calls the program back. A program that has not ended `graceSeconds` after the
// signal (its event loop stuck) ends at once with status 143.
#pragma once

#include <functional>
#include <memory>

class QObject;
class QSocketNotifier;

namespace oku {

// `onTerminate` runs in the event loop of `context`'s thread for each signal, while the returned
// notifier lives.
std::unique_ptr<QSocketNotifier> WatchTermination(QObject* context, std::function<void()> onTerminate,
                                                  unsigned graceSeconds = 20);

}  // namespace oku
