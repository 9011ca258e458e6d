// oku-disc burn and drives end to end, the simulated drive's medium read back by xorriso: a first
// session on a blank CD-R, a second one that keeps the first one's files, a DVD-R with its
// reservation, a closed disc refused; names with semicolons, deep trees, a failed write followed by a
// good one, and entries left out of a tree.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <optional>
#include <sstream>

#include "backup/disc/SimulatedDrive.h"
#include "backup/disc/tests/DiscTestSupport.h"
#include "platform/Process.h"
#include "platform/testing/WaitFor.h"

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
    // A medium kind the simulated drive does not know is no part of the file name.
    const fs::path x = root.path() / "x.img";
    EXPECT_EQ(runProgram({tool(), "burn", "--drive", "fake:" + x.string() + ":dvdrw", src}, &out), 1);
    EXPECT_NE(out.find("unknown medium kind"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(x.string() + ":dvdrw"));
    EXPECT_FALSE(fs::exists(x));
    // Usage.
    EXPECT_EQ(runProgram({tool(), "burn", src}, &out), 2);
    EXPECT_EQ(runProgram({tool(), "burn", "--drive", cd}, &out), 2);
    EXPECT_EQ(runProgram({tool(), "drives", "extra"}, &out), 2);
    // The machine's drives: whatever they are, the listing works.
    EXPECT_EQ(runProgram({tool(), "drives"}, &out), 0) << out;
}

// The tool's exit status and what it printed.
int burn(const std::string& drive, const fs::path& src, std::string* out) {
    return runProgram({tool(), "burn", "--drive", drive, src.string()}, out);
}

TEST(BurnTool, NamesWithSemicolonsKeepThemInLaterSessions) {
    REQUIRE_XORRISO();
    oku::testing::TempRoot root;
    const fs::path medium = root.path() / "cd.img";
    const std::string drive = "fake:" + medium.string() + ":cdr";
    const Files first = {{"rec;1.idx", pattern(3000, 11)},
                         {"notes;draft.txt", pattern(500, 12)},
                         {"dir;x/inside;2.txt", pattern(100, 13)},
                         {"plain.txt", "plain"}};
    const Files second = {{"later.txt", pattern(64, 14)}};
    writeTree(root.path() / "src1", first);
    writeTree(root.path() / "src2", second);
    std::string out;
    ASSERT_EQ(burn(drive, root.path() / "src1", &out), 0) << out;
    ASSERT_EQ(burn(drive, root.path() / "src2", &out), 0) << out;
    auto toc = tocSessions(medium, true);
    ASSERT_EQ(toc.size(), 2u);
    EXPECT_TRUE(sameFiles(extract(medium, toc[1].first, root.path() / "out"), merged(first, second)));
}

TEST(BurnTool, TreesDeeperThanAnImportReadsAreRefusedAtWriting) {
    REQUIRE_XORRISO();
    oku::testing::TempRoot root;
    const fs::path medium = root.path() / "cd.img";
    const std::string drive = "fake:" + medium.string() + ":cdr";
    std::string folders64;
    for (int i = 0; i < 64; ++i) folders64 += "d/";
    const Files at64 = {{folders64 + "deep.txt", pattern(50, 21)}};
    const Files at65 = {{folders64 + "d/deeper.txt", pattern(50, 22)}};
    writeTree(root.path() / "src65", at65);
    std::string out;
    EXPECT_EQ(burn(drive, root.path() / "src65", &out), 1);
    EXPECT_NE(out.find("deeper than 64"), std::string::npos) << out;
    EXPECT_EQ(
        runProgram({tool(), "image", (root.path() / "src65").string(), (root.path() / "deep.iso").string()},
                   &out),
        1);
    EXPECT_NE(out.find("deeper than 64"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(root.path() / "deep.iso"));
    {
        std::string error;
        auto sim = SimulatedDrive::load(medium, std::nullopt, &error);
        ASSERT_NE(sim, nullptr) << error;
        EXPECT_TRUE(sim->medium().tracks.empty());
    }

    // 64 levels are written, and the disc takes a further session that keeps them.
    const Files later = {{"later.txt", pattern(64, 23)}};
    writeTree(root.path() / "src64", at64);
    writeTree(root.path() / "later", later);
    ASSERT_EQ(burn(drive, root.path() / "src64", &out), 0) << out;
    ASSERT_EQ(burn(drive, root.path() / "later", &out), 0) << out;
    auto toc = tocSessions(medium, true);
    ASSERT_EQ(toc.size(), 2u);
    EXPECT_TRUE(sameFiles(extract(medium, toc[1].first, root.path() / "out"), merged(at64, later)));
}

TEST(BurnTool, ADamagedLastSessionIsNamed) {
    oku::testing::TempRoot root;
    const fs::path medium = root.path() / "cd.img";
    const std::string drive = "fake:" + medium.string() + ":cdr";
    writeTree(root.path() / "src", {{"x/a.txt", "a"}});
    std::string out;
    ASSERT_EQ(burn(drive, root.path() / "src", &out), 0) << out;
    // The first record after "." and ".." in the root's Joliet directory gets a name too long.
    std::string bytes = readFile(medium);
    uint32_t rootDir = loadLe32(bytes.data() + 17 * kIsoSectorSize + 158);
    bytes[size_t{rootDir} * kIsoSectorSize + 68 + 32] = static_cast<char>(200);
    writeFile(medium, bytes);
    EXPECT_EQ(burn(drive, root.path() / "src", &out), 1);
    EXPECT_NE(out.find("session 1 "), std::string::npos) << out;
    EXPECT_NE(out.find("damaged"), std::string::npos) << out;
    EXPECT_EQ(out.find("session 0"), std::string::npos) << out;
}

TEST(BurnTool, AGoodSessionAfterAFailedOneIsTheLastSession) {
    REQUIRE_XORRISO();
    const Files first = {{"2024-05-01/Minute.inx", pattern(96, 31)}, {"AUTORUN.inf", "[Autorun]"}};
    const Files broken = {{"broken/BackUpFile.sav", pattern(400000, 32)}};
    const Files second = {{"2024-05-02/Minute.inx", pattern(96, 33)}};
    for (SimProfile p : {SimProfile::CdR, SimProfile::DvdPlusR}) {
        SCOPED_TRACE(simProfileName(p));
        Rig rig(p);
        ASSERT_EQ(rig.burn(first), 0);
        rig.prepare(broken);
        ASSERT_EQ(ScsiReadTrackInfo(*rig.dev, 255), 1);
        rig.drive->failMediumErrorAt(rig.dev->track.trackStart + 200);
        ASSERT_EQ(rig.write(), 1);
        ASSERT_EQ(rig.prepare(second), ImportStatus::Imported);
        ASSERT_EQ(rig.write(), 0);
        const uint32_t good = rig.s.startSector;

        // The drive's table of contents: the last session begins with the good image.
        uint8_t toc[12]{};
        ASSERT_EQ(ScsiReadToc(*rig.dev, false, 1, 0, toc, sizeof toc), 1);
        EXPECT_EQ(loadBe32(toc + 8), good);
        // xorriso's scan of the medium finds it last, with the whole tree; the first session stays
        // readable.
        auto sessions = tocSessions(rig.medium, true);
        ASSERT_FALSE(sessions.empty());
        EXPECT_EQ(sessions.back().first, good);
        EXPECT_TRUE(sameFiles(extract(rig.medium, sessions.back().first, rig.root.path() / "last"),
                              merged(first, second)));
        EXPECT_TRUE(sameFiles(extract(rig.medium, 0, rig.root.path() / "first"), first));
    }
}

// The child side of a killed write: a large image written slowly onto the medium the parent names.
TEST(BurnChild, WritesSlowly) {
    const char* medium = std::getenv("OKU_DISC_CHILD_MEDIUM");
    const char* kind = std::getenv("OKU_DISC_CHILD_KIND");
    if (!medium || !kind) GTEST_SKIP() << "run as a child only";
    Rig rig(simProfileByName(kind).value(), medium);
    rig.drive->setWriteDelay(std::chrono::milliseconds(20));
    rig.burn({{"killed/BackUpFile.sav", pattern(24u << 20, 35)}});
}

// A writer killed in the middle of its track leaves the track open on the disc, recorded as far as it
// got. The next write closes that track first, then its session, and writes its own session after it.
TEST(BurnTool, AWriteKilledMidTrackIsClosedFirstByTheNextWrite) {
    REQUIRE_XORRISO();
    const Files first = {{"2024-05-01/Minute.inx", pattern(96, 31)}, {"AUTORUN.inf", "[Autorun]"}};
    const Files second = {{"2024-05-02/Minute.inx", pattern(96, 33)}};
    for (SimProfile p : {SimProfile::CdR, SimProfile::DvdPlusR, SimProfile::DvdR}) {
        SCOPED_TRACE(simProfileName(p));
        Rig rig(p);
        // A DVD-R takes one session, so its killed write is its first.
        const bool withFirst = p != SimProfile::DvdR;
        if (withFirst) {
            ASSERT_EQ(rig.burn(first), 0);
        }
        const size_t before = rig.drive->medium().tracks.size();

        ::setenv("OKU_DISC_CHILD_MEDIUM", rig.medium.c_str(), 1);
        ::setenv("OKU_DISC_CHILD_KIND", simProfileName(p), 1);
        const pid_t child = oku::startProcess("/proc/self/exe", {"--gtest_filter=BurnChild.WritesSlowly"});
        ::unsetenv("OKU_DISC_CHILD_MEDIUM");
        ::unsetenv("OKU_DISC_CHILD_KIND");
        ASSERT_GT(child, 0);
        // Killed once its track holds 256 sectors: the medium as another program sees it then.
        auto openTrack = [&]() -> std::optional<SimTrack> {
            std::string error;
            auto look = SimulatedDrive::load(rig.medium, std::nullopt, &error);
            if (!look || look->medium().tracks.size() <= before || look->medium().tracks.back().closed)
                return std::nullopt;
            return look->medium().tracks.back();
        };
        const bool midTrack = oku::testing::waitFor(
            [&] {
                auto t = openTrack();
                return t && t->written >= 256;
            },
            60000);
        ::kill(child, SIGKILL);
        oku::waitProcess(child, 30000);
        ASSERT_TRUE(midTrack) << "the child's write never got under way";
        const auto killed = openTrack();
        ASSERT_TRUE(killed);
        EXPECT_LT(killed->written, (24u << 20) / 2048);  // not the whole image
        // The room left counts what the open track holds.
        if (p != SimProfile::DvdR) {
            EXPECT_EQ(ScsiGetFreeBlocks(*rig.dev), simCapacity(p) - killed->start - killed->written);
        }

        rig.drive->clearCommands();
        const ImportStatus imported = rig.prepare(second);
        if (withFirst) {
            EXPECT_EQ(imported, ImportStatus::Imported);
        }
        ASSERT_EQ(rig.write(), 0);
        // CLOSE TRACK, then CLOSE SESSION, before the first sector of the new session.
        std::vector<int> closes;
        for (auto& c : rig.drive->commands()) {
            if (c[0] == 0x2A) break;
            if (c[0] == 0x5B) closes.push_back(c[2] & 0x07);
        }
        EXPECT_EQ(closes, (std::vector<int>{1, 2}));
        const SimMedium m = rig.drive->medium();
        ASSERT_EQ(m.tracks.size(), before + 2);
        const SimTrack& left = m.tracks[before];
        EXPECT_EQ(left.start, killed->start);
        EXPECT_GE(left.written, killed->written);
        EXPECT_TRUE(left.closed);
        EXPECT_EQ(left.session, before + 1);
        EXPECT_EQ(m.tracks.back().session, before + 2);
        EXPECT_EQ(m.closedSessions, before + 2);
        // The new session holds the earlier files and the new ones; the first is still readable.
        EXPECT_TRUE(sameFiles(extract(rig.medium, m.tracks.back().start, rig.root.path() / "last"),
                              withFirst ? merged(first, second) : second));
        if (withFirst) {
            EXPECT_TRUE(sameFiles(extract(rig.medium, 0, rig.root.path() / "first"), first));
        }
    }
}

TEST(BurnTool, EntriesLeftOutOfATreeMakeTheToolExitNonZero) {
    REQUIRE_XORRISO();
    oku::testing::TempRoot root;
    // Names equal but for case, and two long names equal once cut to the Joliet limit.
    const std::string stem(62, 'n');
    const Files tree = {{"A.TXT", "upper"},
                        {"a.txt", "lower"},
                        {stem + "_first.txt", pattern(70, 41)},
                        {stem + "_second.txt", pattern(80, 42)},
                        {"keep.txt", "keep"}};
    const Files kept = {
        {"A.TXT", "upper"}, {std::string(58, 'n') + ".txt", pattern(70, 41)}, {"keep.txt", "keep"}};
    writeTree(root.path() / "src", tree);
    std::string out;
    const fs::path image = root.path() / "tree.iso";
    EXPECT_EQ(runProgram({tool(), "image", (root.path() / "src").string(), image.string()}, &out), 3);
    EXPECT_NE(out.find("a.txt: left out"), std::string::npos) << out;
    EXPECT_NE(out.find("_second.txt: left out"), std::string::npos) << out;
    EXPECT_TRUE(sameFiles(extract(image, 0, root.path() / "image"), kept));

    const fs::path medium = root.path() / "cd.img";
    EXPECT_EQ(burn("fake:" + medium.string(), root.path() / "src", &out), 3);
    EXPECT_NE(out.find("2 entries left out"), std::string::npos) << out;
    EXPECT_TRUE(sameFiles(extract(medium, 0, root.path() / "disc"), kept));
}

// The tree is read through its folders: a link to a file carries the file's bytes under the link's
// name; a link to a folder, a dangling link and a FIFO are left out and named; nested folders keep
// their files.
TEST(BurnTool, LinksAndSpecialFilesOfATree) {
    REQUIRE_XORRISO();
    oku::testing::TempRoot root;
    const fs::path src = root.path() / "src";
    writeTree(src, {{"a.txt", "alpha"}, {"sub/deeper/b.bin", pattern(5000, 3)}});
    fs::create_symlink("a.txt", src / "to-file");
    fs::create_symlink("sub", src / "to-folder");
    fs::create_symlink("nowhere", src / "dangling");
    ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0644), 0);
    std::string out;
    const fs::path image = root.path() / "tree.iso";
    EXPECT_EQ(runProgram({tool(), "image", src.string(), image.string()}, &out), 3);
    for (const char* name : {"to-folder: left out", "dangling: left out", "pipe: left out", "3 entries left out"})
        EXPECT_NE(out.find(name), std::string::npos) << name << "\n" << out;
    const Files want = {{"a.txt", "alpha"}, {"sub/deeper/b.bin", pattern(5000, 3)}, {"to-file", "alpha"}};
    EXPECT_TRUE(sameFiles(extract(image, 0, root.path() / "image"), want));
}

}  // namespace
