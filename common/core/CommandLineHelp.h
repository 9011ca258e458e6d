// "--help" for the suite's programs: asked for before anything starts, so that the usage is printed
// without opening a window, taking the one-copy lock or bringing a running copy forward.
#pragma once

namespace oku {

// Whether the arguments after the program name hold "--help" or "-h".
bool AsksForHelp(int argc, const char* const* argv);

// Prints `usage` to standard output; the exit status for the program (0).
int PrintUsage(const char* usage);

}  // namespace oku
