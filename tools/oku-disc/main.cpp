// oku-disc: builds disc images and writes discs with the backup program's disc engine.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/oku-disc/Commands.h"

namespace {

// The usage text repeats the name at its start, because usage() prints it straight after the
// program's name.
struct Command {
    const char* name;
    const char* usage;
    int (*run)(const std::vector<std::string>& args);
};

// Both the dispatch in main and the help text walk this table, so a new command needs only a row
// here.
const Command kCommands[] = {
    {"image", "image SRC_DIR OUT.iso [--start S]   image of a folder tree, its session at sector S",
     oku::tools::runImage},
    {"burn",
     "burn --drive fake:FILE[:cdr|cdrw|dvdr|dvdplusr]|/dev/srN SRC_DIR   a folder tree as a new session",
     oku::tools::runBurn},
    {"drives", "drives   the CD/DVD recorders of this machine", oku::tools::runDrives},
    {"backup",
     "backup ROOT --drive fake:FILE[:kind]|/dev/srN --day YYYY-MM-DD   a store's day as a backup session",
     oku::tools::runBackup},
};

// Returns the usage status itself, so that main can end with its result.
int usage() {
    std::fprintf(stderr, "usage: oku-disc COMMAND ...\n");
    for (const Command& c : kCommands) std::fprintf(stderr, "  oku-disc %s\n", c.usage);
    std::fprintf(stderr,
                 "exit status: 0 done, 1 failed (nothing written), 2 usage, 3 written but entries of the "
                 "tree were left out\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    for (const Command& c : kCommands) {
        // The command gets only what follows its name; for a bare "oku-disc drives" argc is 2,
        // both pointers are equal and the list is empty.
        if (std::strcmp(argv[1], c.name) == 0) return c.run(std::vector<std::string>(argv + 2, argv + argc));
    }
    return usage();
}
