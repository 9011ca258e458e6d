// Commands of the oku-disc tool; each takes the arguments after its name and returns the exit status.
#pragma once

struct ScsiDevice;

#include <string>
#include <vector>

namespace oku::tools {

// image SRC_DIR OUT.iso [--start S]
int runImage(const std::vector<std::string>& args);
// burn --drive fake:FILE[:cdr|cdrw|dvdr|dvdplusr]|/dev/srN SRC_DIR
int runBurn(const std::vector<std::string>& args);
// drives
int runDrives(const std::vector<std::string>& args);
// backup ROOT --drive fake:FILE[:kind]|/dev/srN --day YYYY-MM-DD
int runBackup(const std::vector<std::string>& args);

// The recorder named on the command line (fake:FILE[:kind] or a device node), added to the device
// list: its index, or -1 (said).
int addNamedDrive(ScsiDevice& dev, const std::string& name);

}  // namespace oku::tools
