// OkuClient: live view and configuration of networked video recorders.
#include <QApplication>

#include "client/CClientApp.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OkuClient"));
    CClientApp theApp;
    theApp.InitInstance();
    return theApp.ExitInstance();
}
