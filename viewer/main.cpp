// OkuViewer: plays the frames of a backup folder tree and shows saved images, without installation.
#include <QApplication>

#include "common/core/CommandLineHelp.h"
#include "platform/SessionBus.h"
#include "viewer/CViewerApp.h"

namespace {
constexpr char kUsage[] =
    "Usage: OkuViewer\n"
    "Plays the folder backups of a backup disc and shows saved images, without installation. It takes\n"
    "no arguments: the backup folder or image is chosen with its Open button.\n"
    "  -h, --help  print this text and exit\n";
}  // namespace

int main(int argc, char** argv) {
    if (oku::AsksForHelp(argc, argv)) return oku::PrintUsage(kUsage);
    oku::disableUnreachableSessionBus();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OkuViewer"));
    CViewerApp theApp;
    theApp.InitInstance();
    return theApp.ExitInstance();
}
