// Starting sibling programs: an argument vector, never a shell. A secret (a recorder password handed
// to a child) travels on a pipe the child reads once, never on the command line or in the environment.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace oku {

// Starts `program` with `args` (argv[1...]). A relative program name is taken from the install folder.
// The child inherits standard input, output and error and the secret's pipe, no other descriptor. The
// secret (at most 4,096 bytes) is written before the child starts, so a child that ends without
// reading it harms nothing. Returns the child's pid, or -1.
pid_t startProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::optional<std::string>& secret = std::nullopt);

// In the child: the secret its parent handed over, read once (later calls return nothing).
std::optional<std::string> takeHandedSecret();

// Waits for a child; its exit status, or -1 when it did not end within `timeoutMs` (-1: forever).
int waitProcess(pid_t pid, int timeoutMs = -1);
bool processAlive(pid_t pid);

}  // namespace oku
