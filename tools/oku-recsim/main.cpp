// oku-recsim: a test recorder for the client, search and backup programs. See SimUsage() for the
// command line. It prints "control on PORT", "modem on DEVICE" and "site ROW" as those start, then
// "listening on PORT" once everything is ready, and stops cleanly on SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>

#include "tools/oku-recsim/RecorderSim.h"
#include "tools/oku-recsim/SimOptions.h"
#include "tools/oku-recsim/SimUsers.h"
#include "tools/oku-recsim/SitePublisher.h"

using namespace oku::recsim;

int main(int argc, char** argv) {
    SimOptions options;
    std::string error;
    if (!ParseSimOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "oku-recsim: %s\n%s", error.c_str(), SimUsage());
        return 2;
    }
    std::vector<SimUser> users = DefaultUsers();
    if (options.users && !LoadUsers(*options.users, users, error)) {
        std::fprintf(stderr, "oku-recsim: %s\n", error.c_str());
        return 2;
    }

    // The signals are taken by sigwait below; every thread made from here on inherits the mask.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);

    RecorderSim sim(options, std::move(users));
    if (!sim.Open(error)) {
        std::fprintf(stderr, "oku-recsim: %s\n", error.c_str());
        sim.Shutdown();
        return 1;
    }
    if (sim.ControlPortNumber()) std::printf("control on %d\n", sim.ControlPortNumber());
    if (!sim.ModemDevice().empty()) std::printf("modem on %s\n", sim.ModemDevice().c_str());
    if (!options.site.empty()) {
        const int row = PublishSite(options.site, sim.Port(), error);
        if (row < 0) {
            std::fprintf(stderr, "oku-recsim: %s\n", error.c_str());
            sim.Shutdown();
            return 1;
        }
        std::printf("site %d %s\n", row, options.site.c_str());
    }
    std::printf("listening on %d\n", sim.Port());
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stop, &sig);
    sim.Shutdown();
    std::printf("stopped\n");
    return 0;
}
