// OkuBackup: backs up recordings of the local store to a folder tree or a CD/DVD.
#include <QApplication>
#include <string>
#include <vector>

#include "backup/CBackupApp.h"
#include "common/core/CommandLineHelp.h"
#include "platform/SessionBus.h"

namespace {
constexpr char kUsage[] =
    "Usage: OkuBackup [CONTROLLER-WINDOW]\n"
    "Backs up recordings of the local store or a recorder to a folder tree or a CD/DVD, and runs the\n"
    "scheduled backups. With a controlling program's window id it starts hidden under its control.\n"
    "One copy runs at a time: a second start brings the running window forward.\n"
    "  -h, --help  print this text and exit\n";
}  // namespace

int main(int argc, char** argv) {
    if (oku::AsksForHelp(argc, argv)) return oku::PrintUsage(kUsage);
    // The arguments as the starting program wrote them, before Qt takes its own options out.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    oku::disableUnreachableSessionBus();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OkuBackup"));
    CBackupApp theApp(std::move(args));
    theApp.InitInstance();
    return theApp.ExitInstance();
}
