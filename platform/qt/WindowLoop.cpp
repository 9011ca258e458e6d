/*
 * Runs a local QEventLoop and keeps its address only while it runs, which is how Quit finds it.
 */
#include "platform/qt/WindowLoop.h"

#include <QEventLoop>

namespace oku::qt {

void WindowLoop::Exec() {
    QEventLoop loop;
    m_pLoop = &loop;
    loop.exec();
    // The loop dies with this scope, so a later Quit must find null.
    m_pLoop = nullptr;
}

void WindowLoop::Quit() {
    if (m_pLoop) m_pLoop->quit();
}

}  // namespace oku::qt
