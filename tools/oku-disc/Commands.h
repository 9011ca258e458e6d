// Commands of the oku-disc tool; each takes the arguments after its name and returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace oku::tools {

// image SRC_DIR OUT.iso [--start S]
int runImage(const std::vector<std::string>& args);

}  // namespace oku::tools
