// Starting a program when the user logs on: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<name>.desktop ($HOME/.config when XDG_CONFIG_HOME is not an absolute
// path), which desktop sessions run at log-on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oku {

// The autostart folder; nothing when neither XDG_CONFIG_HOME nor HOME gives one.
std::optional<std::filesystem::path> autostartDir();

// The Exec value for `program` (an absolute path) and its arguments, each quoted and escaped as the
// freedesktop Desktop Entry format asks; nothing for a relative program or a text with a control character,
// which an Exec line cannot carry.
std::optional<std::string> desktopExecLine(const std::filesystem::path& program,
                                           const std::vector<std::string>& args);

// Writes <name>.desktop atomically (the folder is created when missing). False when the entry cannot
// be made or written.
bool writeAutostartEntry(std::string_view name, const std::filesystem::path& program,
                         const std::vector<std::string>& args);
// Removes <name>.desktop; true when it is gone (also when it was never there).
bool removeAutostartEntry(std::string_view name);

}  // namespace oku
