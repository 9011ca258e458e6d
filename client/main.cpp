// OkuClient: live view and configuration of networked video recorders.
#include <QApplication>

#include "client/CClientApp.h"
#include "common/core/CommandLineHelp.h"
#include "platform/SessionBus.h"

namespace {
constexpr char kUsage[] =
    "Usage: OkuClient\n"
    "Live view, search and configuration of networked video recorders. It takes no arguments.\n"
    "One copy runs at a time.\n"
    "  -h, --help  print this text and exit\n";
}  // namespace

int main(int argc, char** argv) {
    // Answered before QApplication is built, so the help text also prints where no display is
    // available.
    if (oku::AsksForHelp(argc, argv)) return oku::PrintUsage(kUsage);
    oku::disableUnreachableSessionBus();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OkuClient"));
    // Declared after the QApplication so that it is destroyed first, while Qt is still up. The
    // exit code comes from ExitInstance.
    CClientApp theApp;
    theApp.InitInstance();
    return theApp.ExitInstance();
}
