// OkuSearch: playback and search of recordings from the local store, a backup store or a recorder.
#include <QApplication>
#include <string>
#include <vector>

#include "search/CSearchApp.h"

int main(int argc, char** argv) {
    // The arguments as the starting program wrote them, before Qt takes its own options out.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OkuSearch"));
    CSearchApp theApp(std::move(args));
    theApp.InitInstance();
    return theApp.ExitInstance();
}
