/*
 * Adds and removes a desktop file that starts a program at log-on. writeAutostartEntry gets the
 * folder from autostartDir and the command from desktopExecLine, and touches the disk only when
 * both succeed. Removal builds the same path from the same name, so the two must be given equal
 * names.
 */
#include "platform/Autostart.h"

#include <cstdlib>
#include <system_error>

#include "platform/File.h"

namespace oku {

namespace fs = std::filesystem;

namespace {

fs::path entryPath(const fs::path& dir, std::string_view name) {
    return dir / (std::string(name) + ".desktop");
}

// One argument inside double quotes: ", `, $ and \ take a backslash; then the value's own escaping
// doubles every backslash, and % (a field code) is written %%.
std::optional<std::string> quoteArgument(std::string_view arg) {
    // The first pass quotes and the second escapes the result. An argument a$b becomes "a\$b" and
    // then "a\\$b"; a single backslash ends up as four, and 50% as 50%%.
    std::string quoted = "\"";
    for (char c : arg) {
        // The cast keeps UTF-8 bytes from 0x80 up, which are negative where char is signed, from
        // being taken for control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

}  // namespace

std::optional<fs::path> autostartDir() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An empty or relative value counts as unset, and the search goes on to HOME.
    if (config && config[0] == '/') return fs::path(config) / "autostart";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return fs::path(home) / ".config" / "autostart";
    return std::nullopt;
}

std::optional<std::string> desktopExecLine(const fs::path& program, const std::vector<std::string>& args) {
    if (!program.is_absolute()) return std::nullopt;
    auto line = quoteArgument(program.string());
    if (!line) return std::nullopt;
    for (const std::string& a : args) {
        auto q = quoteArgument(a);
        if (!q) return std::nullopt;
        *line += ' ' + *q;
    }
    return line;
}

bool writeAutostartEntry(std::string_view name, const fs::path& program,
                         const std::vector<std::string>& args) {
    const auto dir = autostartDir();
    const auto exec = desktopExecLine(program, args);
    // A slash in the name would place the entry in another folder.
    if (!dir || !exec || name.empty() || name.find('/') != std::string_view::npos) return false;
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) return false;
    const std::string text = "[Desktop Entry]\nType=Application\nName=" + std::string(name) +
                             "\nExec=" + *exec +
                             "\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
    return writeFileAtomic(entryPath(*dir, name),
                           {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

bool removeAutostartEntry(std::string_view name) {
    const auto dir = autostartDir();
    if (!dir || name.empty() || name.find('/') != std::string_view::npos) return false;
    std::error_code ec;
    fs::remove(entryPath(*dir, name), ec);
    // Removing a missing file sets no error, so only the error code decides the result, not what
    // remove returns.
    return !ec;
}

}  // namespace oku
