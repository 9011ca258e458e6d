// The session bus for processes that cannot reach one.
#pragma once

#include <filesystem>
#include <vector>

namespace oku {

// Whether a connection to the session bus could only end in a failed autolaunch: no bus address is
// set, the runtime folder holds no bus socket and no dbus-launch is installed in `helperFolders`.
bool sessionBusUnreachable(const char* address, const char* runtimeDir,
                           const std::vector<std::filesystem::path>& helperFolders);

// Before the GUI starts, while the process has one thread: where the session bus is unreachable,
// marks it disabled for this process and its children. Qt's accessibility bridge then gives up at
// once instead of forking the whole program to run a dbus-launch that is not there.
void disableUnreachableSessionBus();

}  // namespace oku
