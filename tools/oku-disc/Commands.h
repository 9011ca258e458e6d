// Commands of the oku-disc tool; each takes the arguments after its name and returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace oku::tools {

// image SRC_DIR OUT.iso [--start S]
int runImage(const std::vector<std::string>& args);
// burn --drive fake:FILE[:cdr|cdrw|dvdr|dvdplusr]|/dev/srN SRC_DIR
int runBurn(const std::vector<std::string>& args);
// drives
int runDrives(const std::vector<std::string>& args);

}  // namespace oku::tools
