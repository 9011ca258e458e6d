// oku-lookupd: a test lookup server. It answers address questions by recorder ID from a file of
// `ID ADDRESS` lines and lists that file as the dynamic list. Prints "listening on PORT" once ready and
// stops cleanly on SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "libs/lookup/LookupSettings.h"
#include "platform/KeyStore.h"
#include "tools/oku-lookupd/LookupDaemon.h"

namespace {

// Turns the command line into options, loads the directory, opens the daemon on it and then parks
// the main thread until a stop signal arrives. The order matters: signals are blocked before the
// daemon exists, the real port is known only after Open, and the setting is published before the
// ready line. Exit status 2 means a bad command line, 1 a failed start and 0 a stop by signal.
const char kUsage[] =
    "usage: oku-lookupd --file FILE [--port P] [--bind ADDRESS] [--silent] [--publish]\n"
    "  FILE       lines \"ID ADDRESS\" (ID 4-12 bytes; 0.0.0.0: the recorder has no address)\n"
    "  --port     the port to listen on (default 6611; 0 picks a free one)\n"
    "  --bind     the IPv4 address to listen on (default 127.0.0.1)\n"
    "  --silent   take connections but never answer\n"
    "  --publish  make this server the machine's lookup server (the lookup setting under OKU_ROOT)\n";

// Accepts a whole decimal number within low and high. Empty text and trailing characters are
// refused, so "80x" fails because parsing ends at the x. The value is stored in out even when the
// answer is false.
bool number(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return *text && !*end && out >= low && out <= high;
}

}  // namespace

int main(int argc, char** argv) {
    oku::lookupd::DaemonOptions options;
    std::string file;
    bool publish = false;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        const bool hasValue = i + 1 < argc;
        long value = 0;
        // An option that needs a value but stands last matches no branch here and ends as a bad
        // option.
        if (key == "--file" && hasValue) {
            file = argv[++i];
        } else if (key == "--port" && hasValue && number(argv[i + 1], 0, 65535, value)) {
            options.port = static_cast<int>(value);
            ++i;
        } else if (key == "--bind" && hasValue) {
            options.bind = argv[++i];
        } else if (key == "--silent") {
            options.silent = true;
        } else if (key == "--publish") {
            publish = true;
        } else {
            std::fprintf(stderr, "oku-lookupd: bad option %s\n%s", key.c_str(), kUsage);
            return 2;
        }
    }
    if (file.empty()) {
        std::fprintf(stderr, "oku-lookupd: --file is required\n%s", kUsage);
        return 2;
    }
    oku::lookupd::LookupDirectory directory;
    std::string error;
    if (!directory.Load(file, error)) {
        std::fprintf(stderr, "oku-lookupd: %s: %s\n", file.c_str(), error.c_str());
        return 1;
    }

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // Threads inherit this mask, so blocking before the daemon is built keeps the signals pending
    // for sigwait below instead of killing the process.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // A client that hangs up before its answer must yield a write error, not end the process.
    signal(SIGPIPE, SIG_IGN);

    oku::lookupd::LookupDaemon daemon(std::move(directory), options);
    if (!daemon.Open(error)) {
        std::fprintf(stderr, "oku-lookupd: %s\n", error.c_str());
        return 1;
    }
    if (publish) {
        // The port is asked of the daemon because with --port 0 the options still hold 0.
        const std::string server = options.bind + ":" + std::to_string(daemon.Port());
        if (!oku::lookup::setLookupServer(oku::KeyStore::machine(), server)) {
            std::fprintf(stderr, "oku-lookupd: cannot write the lookup setting\n");
            daemon.Shutdown();
            return 1;
        }
        std::printf("published %s\n", server.c_str());
    }
    std::printf("listening on %d\n", daemon.Port());
    // Into a pipe stdout is fully buffered, and a parent waiting for the ready line would not see
    // it without the flush.
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stop, &sig);
    daemon.Shutdown();
    std::printf("stopped\n");
    return 0;
}
