// OkuViewer: plays the frames of a backup folder tree and shows saved images, without installation.
#include <QApplication>

#include "viewer/CViewerApp.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OkuViewer"));
    CViewerApp theApp;
    theApp.InitInstance();
    return theApp.ExitInstance();
}
