// OkuSearch: playback and search of recordings from the local store, a backup store or a recorder.
#include <QApplication>
#include <string>
#include <vector>

#include "common/core/CommandLineHelp.h"
#include "platform/SessionBus.h"
#include "search/CSearchApp.h"

namespace {
constexpr char kUsage[] =
    "Usage: OkuSearch [CLIENT-WINDOW MODE PORT [ADDRESS]]\n"
    "Plays and searches the recordings of the local store, a backup store or a recorder.\n"
    "Without arguments it opens the local store. OkuClient starts it with its window id, the launch\n"
    "mode (0 local store, 1 network, 2 modem, 3 multi-connection), the recorder's port and, for a\n"
    "network launch, its address; the login then comes on a pipe, never on the command line.\n"
    "One copy runs at a time: a second start brings the running window forward.\n"
    "  -h, --help  print this text and exit\n";
}  // namespace

int main(int argc, char** argv) {
    if (oku::AsksForHelp(argc, argv)) return oku::PrintUsage(kUsage);
    // The arguments as the starting program wrote them, before Qt takes its own options out.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    oku::disableUnreachableSessionBus();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OkuSearch"));
    CSearchApp theApp(std::move(args));
    theApp.InitInstance();
    return theApp.ExitInstance();
}
