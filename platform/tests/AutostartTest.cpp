/*
 * Checks how a program and its arguments become the Exec line of a desktop entry, and how such
 * entries are written to and removed from the user's autostart folder. That folder follows
 * XDG_CONFIG_HOME and falls back to HOME, so the second test changes both variables. TempRoot puts
 * XDG_CONFIG_HOME back, while HOME is restored by the test itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/Autostart.h"
#include "platform/File.h"
#include "platform/testing/TempRoot.h"

namespace fs = std::filesystem;

// Exec quoting: each argument in double quotes, ", `, $ and \ escaped inside them, then the value's own
// backslash escape and %% for a literal percent sign.
TEST(Autostart, ExecLinesQuoteAsTheDesktopEntryRulesAsk) {
    // The two escapes add up: a quote becomes \" and then \\", and a single backslash becomes two
    // and then four. No line at all is made for a tab or line break, or for a program without an
    // absolute path.
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::optional<std::string> line;
    } cases[] = {
        {"/opt/oku/OkuBackup", {"0", "1"}, R"("/opt/oku/OkuBackup" "0" "1")"},
        {"/home/a b/Oku Backup", {}, R"("/home/a b/Oku Backup")"},
        {"/x/say \"hi\"", {}, R"("/x/say \\"hi\\"")"},
        {"/x/a\\b", {}, R"("/x/a\\\\b")"},
        {"/x/$HOME`id`", {}, R"("/x/\\$HOME\\`id\\`")"},
        {"/x/100%", {"%f"}, R"("/x/100%%" "%%f")"},
        {"/x/tab\there", {}, std::nullopt},
        {"/x/a", {"line\nbreak"}, std::nullopt},
        {"OkuBackup", {"0", "1"}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(oku::desktopExecLine(c.program, c.args), c.line) << c.program;
}

TEST(Autostart, EntriesGoToTheConfigFolderAndAreRemoved) {
    oku::testing::TempRoot root;
    // Not created here, so writing the entry has to make both this folder and the autostart folder
    // in it.
    const fs::path config = root.path() / "xdg";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ASSERT_EQ(oku::autostartDir(), config / "autostart");
    const fs::path entry = config / "autostart" / "OkuBackup.desktop";
    EXPECT_TRUE(oku::removeAutostartEntry("OkuBackup"));  // nothing there: nothing to do

    ASSERT_TRUE(oku::writeAutostartEntry("OkuBackup", "/opt/oku/OkuBackup", {"0", "1"}));
    const auto bytes = oku::readWholeFile(entry);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()),
              "[Desktop Entry]\nType=Application\nName=OkuBackup\nExec=\"/opt/oku/OkuBackup\" \"0\" \"1\"\n"
              "Terminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_FALSE(oku::writeAutostartEntry("OkuBackup", "relative/OkuBackup", {}));
    EXPECT_TRUE(fs::exists(entry));  // a refused entry leaves the old one
    EXPECT_TRUE(oku::removeAutostartEntry("OkuBackup"));
    EXPECT_FALSE(fs::exists(entry));

    // Without XDG_CONFIG_HOME (or with a relative one) the entry goes below $HOME/.config.
    const char* home = std::getenv("HOME");
    // Copied now, because the pointer from getenv may not survive the setenv below; later it is
    // only tested for null.
    const std::string savedHome = home ? home : "";
    ::setenv("HOME", root.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(oku::autostartDir(), root.path() / ".config" / "autostart");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(oku::autostartDir(), root.path() / ".config" / "autostart");
    if (home)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");
}
