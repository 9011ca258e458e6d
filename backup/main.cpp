// OkuBackup: backs up recordings of the local store to a folder tree or a CD/DVD.
#include <QApplication>
#include <string>
#include <vector>

#include "backup/CBackupApp.h"

int main(int argc, char** argv) {
    // The arguments as the starting program wrote them, before Qt takes its own options out.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OkuBackup"));
    CBackupApp theApp(std::move(args));
    theApp.InitInstance();
    return theApp.ExitInstance();
}
