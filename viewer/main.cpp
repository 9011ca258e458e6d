// OkuViewer: plays the frames of a backup folder tree and shows saved images, without installation.
#include <QApplication>
#include <string>
#include <vector>

#include "viewer/CViewerApp.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OkuViewer"));
    CViewerApp theApp(std::move(args));
    theApp.InitInstance();
    return theApp.ExitInstance();
}
