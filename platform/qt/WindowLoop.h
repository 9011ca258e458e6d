// A main window's own event loop, as its DoModal runs it: Exec returns once the window's done()
// calls Quit. Unlike QDialog::exec, hiding the window (into the tray) does not end it. It is the
// program's top loop, started from main; nothing runs it nested inside another.
#pragma once

class QEventLoop;

namespace oku::qt {

class WindowLoop {
public:
    WindowLoop() = default;
    WindowLoop(const WindowLoop&) = delete;
    WindowLoop& operator=(const WindowLoop&) = delete;

    // Runs the loop until Quit.
    void Exec();
    // Ends a running Exec; outside one it does nothing.
    void Quit();
    bool Running() const { return m_pLoop != nullptr; }

private:
    QEventLoop* m_pLoop = nullptr;
};

}  // namespace oku::qt
