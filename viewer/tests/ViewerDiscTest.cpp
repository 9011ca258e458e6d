// OkuViewer as a backup disc carries it: a day of a store that oku-store makes goes onto a simulated
// CD-R through oku-disc backup, xorriso extracts the session into a folder outside the build, and the
// extracted Viewer folder's start script runs the program with no library path and another machine
// root on the offscreen platform. A test plugin (ViewerDrivePlugin) opens the disc's leaf through the
// window and saves the window with its first decoded frame.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <set>
#include <sstream>

#include "backup/core/tests/DiscBackupTestUtil.h"

namespace {

using namespace oku::backup::disctest;

// Sets environment variables for the children of the test, back as they were afterwards.
class Environment {
public:
    void Set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        m_Saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
    ~Environment() {
        for (auto it = m_Saved.rbegin(); it != m_Saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_Saved;
};

TEST(OkuViewerOnDisc, StartsFromTheExtractedDiscAndShowsTheBackupsFrame) {
    if (!oku::disc::testing::haveProgram("xorriso")) GTEST_SKIP() << "xorriso is not installed";
    TwoDayStore s;
    ASSERT_TRUE(s.Make(kMay17));
    const fs::path medium = s.root.path() / "disc.img";
    std::string out;
    ASSERT_EQ(runProgram({(BuildDir() / "bin" / "oku-disc").string(), "backup", s.store.string(), "--drive",
                          "fake:" + medium.string() + ":cdr", "--day", "2024-05-17"},
                         &out),
              0)
        << out;
    const fs::path disc = s.root.path() / "disc";
    ASSERT_TRUE(ExtractLast(medium, disc));
    const fs::path viewer = disc / "Viewer";
    ASSERT_TRUE(fs::exists(viewer / "OkuViewer.sh"));
    EXPECT_EQ(readFile(disc / "AUTORUN.inf"), "[Autorun]\r\nOPEN=Viewer\\OkuViewer.exe");

    // With no library path, the program's own libraries and Qt come from the folder, nothing from the
    // build.
    {
        Environment env;
        env.Set("LD_LIBRARY_PATH", "");
        ASSERT_EQ(runProgram({"ldd", (viewer / "OkuViewer").string()}, &out), 0) << out;
    }
    std::istringstream lines(out);
    std::set<std::string> fromFolder;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("not found"), std::string::npos) << line;
        EXPECT_EQ(line.find(fs::canonical(BuildDir()).string()), std::string::npos) << line;
        const size_t arrow = line.find(" => " + viewer.string() + "/");
        if (arrow != std::string::npos) {
            std::string name = line.substr(0, arrow);
            name.erase(0, name.find_first_not_of(" \t"));
            fromFolder.insert(name);
        }
    }
    for (const char* lib :
         {"libOkuViewerUi.so", "libQt6Widgets.so.6", "libQt6Core.so.6", "libturbojpeg.so.0"})
        EXPECT_EQ(fromFolder.count(lib), 1u) << lib;

    // The driver goes into the folder's own plugins (the start script clears the plugin path).
    fs::permissions(viewer / "plugins", fs::perms::owner_write, fs::perm_options::add);
    fs::create_directories(viewer / "plugins" / "generic");
    fs::copy_file(OKU_VIEWER_DRIVE_PLUGIN,
                  viewer / "plugins" / "generic" / fs::path(OKU_VIEWER_DRIVE_PLUGIN).filename());

    const fs::path shot = BuildDir() / "backup" / "OkuViewer-from-disc.png";
    fs::create_directories(shot.parent_path());
    fs::remove(shot);
    const fs::path leaf = disc / "2024-05-17" / "Cam 1" / "10Hour" / " 0- 4Minute";
    {
        Environment env;
        env.Set("LD_LIBRARY_PATH", "");
        env.Set("OKU_ROOT", (s.root.path() / "another").string());
        env.Set("QT_QPA_PLATFORM", "offscreen");
        env.Set("QT_QPA_GENERIC_PLUGINS", "okuviewerdrive");
        env.Set("OKU_DRIVE_LEAF", leaf.string());
        env.Set("OKU_DRIVE_SHOT", shot.string());
        ASSERT_EQ(runProgram({(viewer / "OkuViewer.sh").string()}, &out), 0) << out;
    }
    EXPECT_NE(out.find("okuviewerdrive: frame May 17, 2024  10 : 00 : 00"), std::string::npos) << out;

    // The window shows a decoded picture: far more colours than the window's own few.
    QImage picture(QString::fromStdString(shot.string()));
    ASSERT_FALSE(picture.isNull());
    std::set<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2) colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 500u);
}

}  // namespace
