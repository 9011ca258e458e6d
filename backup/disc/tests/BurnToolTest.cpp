// oku-disc burn and drives end to end, the simulated drive's medium read back by xorriso: a first
// session on a blank CD-R, a second one that keeps the first one's files, a DVD-R with its
// reservation, and a closed disc refused.
#include <gtest/gtest.h>

#include <sstream>

#include "backup/disc/SimulatedDrive.h"
#include "backup/disc/tests/DiscTestSupport.h"

using namespace oku::disc;
using namespace oku::disc::testing;
namespace fs = std::filesystem;

namespace {

#define REQUIRE_XORRISO() \
    if (!haveProgram("xorriso")) GTEST_SKIP() << "xorriso is not installed"

std::string tool() {
    const char* buildDir = std::getenv("OKU_BUILD_DIR");
    return (fs::path(buildDir ? buildDir : ".") / "bin" / "oku-disc").string();
}

void writeTree(const fs::path& dir, const Files& files) {
    for (auto& [path, bytes] : files) writeFile(dir / fs::u8path(path), bytes);
}

// The "ISO session" lines of xorriso's table of contents: (start, sectors).
std::vector<std::pair<uint32_t, uint32_t>> tocSessions(const fs::path& medium, bool scan) {
    std::vector<std::string> argv = {"xorriso"};
    if (scan) argv.insert(argv.end(), {"-rom_toc_scan", "emul_wide"});
    argv.insert(argv.end(), {"-indev", medium.string(), "-toc"});
    std::string out;
    EXPECT_EQ(runProgram(argv, &out), 0) << out;
    std::vector<std::pair<uint32_t, uint32_t>> sessions;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        unsigned index, start, size;
        if (std::sscanf(line.c_str(), "ISO session : %u , %u , %us", &index, &start, &size) == 3)
            sessions.emplace_back(start, size);
    }
    return sessions;
}

Files extract(const fs::path& medium, uint32_t session, const fs::path& into) {
    std::string out;
    EXPECT_EQ(runProgram({"xorriso", "-osirrox", "on", "-indev", medium.string(), "-load", "sbsector",
                          std::to_string(session), "-extract", "/", into.string()},
                         &out),
              0)
        << out;
    Files files;
    for (auto& e : fs::recursive_directory_iterator(into)) {
        if (e.is_regular_file()) files[fs::relative(e.path(), into).string()] = readFile(e.path());
    }
    return files;
}

// The start sectors xorriso reports for the files of the session at `session`.
std::map<std::string, uint32_t> fileSectors(const fs::path& medium, uint32_t session) {
    std::string out;
    EXPECT_EQ(runProgram({"xorriso", "-indev", medium.string(), "-load", "sbsector", std::to_string(session),
                          "-find", "/", "-type", "f", "-exec", "report_lba"},
                         &out),
              0);
    std::map<std::string, uint32_t> lba;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        unsigned extentIndex, start;
        char path[512];
        if (std::sscanf(line.c_str(), "File data lba: %u , %u , %*u , %*u , '/%511[^']'", &extentIndex,
                        &start, path) == 3)
            lba[path] = start;
    }
    return lba;
}

Files merged(Files a, const Files& b) {
    a.insert(b.begin(), b.end());
    return a;
}

TEST(BurnTool, CdrSessionsKeepTheEarlierFiles) {
    REQUIRE_XORRISO();
    oku::testing::TempRoot root;
    const fs::path medium = root.path() / "cd.img";
    const std::string drive = "fake:" + medium.string() + ":cdr";
    const Files first = {{"2024-05-01/Cam 1/10Hour/ 5- 9Minute/BackUpFile.sav", pattern(100000, 1)},
                         {"2024-05-01/Cam 1/10Hour/ 5- 9Minute/Minute.inx", pattern(96, 2)},
                         {"Viewer/OkuViewer.exe", pattern(70000, 3)},
                         {"AUTORUN.inf", "[Autorun]\r\nOPEN=Viewer\\OkuViewer.exe"}};
    const Files second = {{"2024-05-02/Cam 3/ 8Hour/30-34Minute/BackUpFile.sav", pattern(5000, 4)}};
    writeTree(root.path() / "src1", first);
    writeTree(root.path() / "src2", second);

    std::string out;
    ASSERT_EQ(runProgram({tool(), "burn", "--drive", drive, (root.path() / "src1").string()}, &out), 0)
        << out;
    auto toc = tocSessions(medium, false);
    ASSERT_EQ(toc.size(), 1u);
    EXPECT_EQ(toc[0].first, 0u);
    EXPECT_EQ(extract(medium, 0, root.path() / "out1"), first);

    ASSERT_EQ(runProgram({tool(), "burn", "--drive", drive, (root.path() / "src2").string()}, &out), 0)
        << out;
    toc = tocSessions(medium, true);
    ASSERT_EQ(toc.size(), 2u);
    EXPECT_EQ(toc[0], (std::pair<uint32_t, uint32_t>{0, toc[0].second}));
    const uint32_t s2 = toc[1].first;
    EXPECT_GT(s2, toc[0].second);
    EXPECT_EQ(extract(medium, s2, root.path() / "out2"), merged(first, second));
    // The first session's files are read from where the first session wrote them.
    auto before = fileSectors(medium, 0), after = fileSectors(medium, s2);
    for (auto& [path, bytes] : first) {
        ASSERT_TRUE(after.count(path)) << path;
        EXPECT_EQ(after[path], before[path]) << path;
        EXPECT_LT(after[path], s2) << path;
    }
    for (auto& [path, bytes] : second) EXPECT_GE(after[path], s2) << path;
}

TEST(BurnTool, DvdDashRWithItsReservationThenClosed) {
    REQUIRE_XORRISO();
    oku::testing::TempRoot root;
    const fs::path medium = root.path() / "dvd.img";
    const std::string drive = "fake:" + medium.string() + ":dvdr";
    const Files files = {{"Viewer/OkuViewer.exe", pattern(300000, 5)}, {"AUTORUN.inf", "[Autorun]"}};
    writeTree(root.path() / "src", files);
    std::string out;
    ASSERT_EQ(runProgram({tool(), "burn", "--drive", drive, (root.path() / "src").string()}, &out), 0) << out;
    auto toc = tocSessions(medium, false);
    ASSERT_EQ(toc.size(), 1u);
    EXPECT_EQ(extract(medium, 0, root.path() / "out"), files);
    std::string error;
    auto sim = SimulatedDrive::load(medium, std::nullopt, &error);
    ASSERT_NE(sim, nullptr) << error;
    SimMedium m = sim->medium();
    ASSERT_EQ(m.tracks.size(), 1u);
    EXPECT_EQ(m.tracks[0].reserved, toc[0].second);
    EXPECT_TRUE(m.discClosed);
    sim.reset();

    // A closed disc takes no further session.
    EXPECT_EQ(runProgram({tool(), "burn", "--drive", drive, (root.path() / "src").string()}, &out), 1);
    EXPECT_NE(out.find("cannot take a new session"), std::string::npos) << out;
}

TEST(BurnTool, RefusalsAndUsage) {
    oku::testing::TempRoot root;
    writeTree(root.path() / "src", {{"a.txt", "a"}});
    const std::string src = (root.path() / "src").string();
    std::string out;
    // A file that is no simulated medium stays untouched.
    writeFile(root.path() / "photo.jpg", "not a disc");
    EXPECT_EQ(
        runProgram({tool(), "burn", "--drive", "fake:" + (root.path() / "photo.jpg").string(), src}, &out),
        1);
    EXPECT_NE(out.find("no simulated medium"), std::string::npos) << out;
    EXPECT_EQ(readFile(root.path() / "photo.jpg"), "not a disc");
    // A medium of another kind than asked for.
    const std::string cd = "fake:" + (root.path() / "cd.img").string();
    ASSERT_EQ(runProgram({tool(), "burn", "--drive", cd, src}, &out), 0) << out;
    EXPECT_EQ(runProgram({tool(), "burn", "--drive", cd + ":dvdplusr", src}, &out), 1);
    EXPECT_NE(out.find("holds a cdr medium"), std::string::npos) << out;
    // A drive that does not exist.
    EXPECT_EQ(runProgram({tool(), "burn", "--drive", (root.path() / "sr9").string(), src}, &out), 1);
    // Usage.
    EXPECT_EQ(runProgram({tool(), "burn", src}, &out), 2);
    EXPECT_EQ(runProgram({tool(), "burn", "--drive", cd}, &out), 2);
    EXPECT_EQ(runProgram({tool(), "drives", "extra"}, &out), 2);
    // The machine's drives: whatever they are, the listing works.
    EXPECT_EQ(runProgram({tool(), "drives"}, &out), 0) << out;
}

}  // namespace
