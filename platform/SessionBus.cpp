/*
 * Decides from the environment and the file system alone whether a session bus can be reached or
 * launched, and if not, puts a "disabled:" address into this process's environment.
 */
#include "platform/SessionBus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace oku {

namespace fs = std::filesystem;

bool sessionBusUnreachable(const char* address, const char* runtimeDir,
                           const std::vector<fs::path>& helperFolders) {
    if (address && *address) return false;
    if (runtimeDir && *runtimeDir) {
        struct stat st {};
        // The type is checked too: a plain file named bus does not count as a bus, while a link to
        // a socket does, because stat follows links.
        if (::stat((fs::path(runtimeDir) / "bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return false;
    }
    // An empty folder is skipped, since joining it would give the bare name dbus-launch, looked up
    // in the current directory.
    for (const fs::path& folder : helperFolders)
        if (!folder.empty() && ::access((folder / "dbus-launch").c_str(), X_OK) == 0) return false;
    return true;
}

void disableUnreachableSessionBus() {
    // libdbus runs its own build's dbus-launch, then one found on PATH (the default search path
    // when PATH is not set).
    std::vector<fs::path> folders = {"/usr/bin"};
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/bin:/usr/bin";
    // An empty PATH adds nothing, leaving only /usr/bin. "/a::/b" yields "/a", an empty folder and
    // "/b"; the last entry has no colon and is taken whole.
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        folders.emplace_back(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    if (sessionBusUnreachable(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"),
                              folders))
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace oku
