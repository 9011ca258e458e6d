// A queued call from any thread: `work` runs later on the thread of `target` (not at all when the
// target is destroyed first). Qt's event queue orders the poster's earlier writes before the work, but
// Qt is not built for ThreadSanitizer, so a sanitized build is told so here: the hand-over is a release
// and an acquire on the receiving thread, and the queued object's own construction is no write the
// receiver could race with.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define OKU_POST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OKU_POST_TSAN 1
#endif
#endif

#ifdef OKU_POST_TSAN
extern "C" {
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
void AnnotateIgnoreWritesBegin(const char* file, int line);
void AnnotateIgnoreWritesEnd(const char* file, int line);
}
#endif

namespace oku::qt {

template <class F>
void postCall(QObject* target, F&& work) {
#ifdef OKU_POST_TSAN
    void* queue = target->thread();
    __tsan_release(queue);
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    QMetaObject::invokeMethod(
        target,
        [queue, work = std::forward<F>(work)]() mutable {
            __tsan_acquire(queue);
            work();
        },
        Qt::QueuedConnection);
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
#else
    QMetaObject::invokeMethod(target, std::forward<F>(work), Qt::QueuedConnection);
#endif
}

}  // namespace oku::qt
