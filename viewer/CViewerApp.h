// OkuViewer's application object: its resource library ViewerSkin, loaded by file name from beside the
// program (without it the program ends at once, with nothing to show a message with), the program's
// colours, then the main window until it closes. The viewer keeps no settings and needs no machine
// folder: it runs from a backup disc on any machine.
#pragma once

#include <memory>

class QSocketNotifier;

namespace oku::skin {
class Skin;
}

class CViewerApp {
public:
    static constexpr char kProgramName[] = "OkuViewer";

    CViewerApp();
    ~CViewerApp();
    CViewerApp(const CViewerApp&) = delete;
    CViewerApp& operator=(const CViewerApp&) = delete;

    // Runs the program within the QApplication the caller made. Always false: the program ends when
    // it returns.
    bool InitInstance();
    int ExitInstance();

    const oku::skin::Skin* SkinHandle() const { return m_hSkin; }

private:
    const oku::skin::Skin* m_hSkin = nullptr;
    std::unique_ptr<QSocketNotifier> m_pTermination;
};
