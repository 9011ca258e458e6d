/*
 * Scans the arguments after the program name, skipping null entries, for an exact help switch, and
 * prints the usage flushed.
 */
#include "common/core/CommandLineHelp.h"

#include <cstdio>
#include <cstring>

namespace oku {

bool AsksForHelp(int argc, const char* const* argv) {
    for (int i = 1; i < argc && argv; ++i)
        if (argv[i] && (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)) return true;
    return false;
}

int PrintUsage(const char* usage) {
    std::fputs(usage, stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace oku
