// Images read back by outside programs: xorriso, isoinfo and 7z. Each test skips, saying so, when a
// program it needs is missing.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "backup/disc/IsoImageFile.h"
#include "backup/disc/IsoLayout.h"
#include "backup/disc/IsoNames.h"
#include "backup/disc/IsoSession.h"
#include "backup/disc/tests/IsoTestSupport.h"
#include "platform/testing/TempRoot.h"

using namespace oku::disc;
using namespace oku::disc::testing;
namespace fs = std::filesystem;

namespace {

// GTEST_SKIP returns from the function it stands in, so this has to be used directly in a test
// body. It comes first there, so that nothing is built or written when a program is absent.
#define REQUIRE_PROGRAMS(...)                                                      \
    for (const char* program : {__VA_ARGS__}) {                                    \
        if (!haveProgram(program)) GTEST_SKIP() << program << " is not installed"; \
    }

using Tree = std::map<std::string, std::string>;  // file path below the root (UTF-8, "/") -> bytes

using Feed = CallbackFeed;

// The disc backup's tree: slots of record files given by callback (one 8.3 name for all three), the
// viewer's files and the autorun file from disk, and names that need care.
void buildBackupSession(IsoSession& s, Feed& feed, const fs::path& diskDir, Tree& expected) {
    // Given in lower case on purpose: the image is expected to carry it as "DVR-BACKUP", which is
    // what isoinfo must print.
    IsoSetVolumeId(s, u"dvr-backup");
    // `frames` sets the size of the two index files, 24 bytes a frame in the .idx and 32 in the
    // .inx. `savBytes` is the size of the .sav less the 351 bytes that are added further down.
    struct Slot {
        const char* cam;
        const char* hour;
        const char* leaf;
        size_t frames;
        size_t savBytes;
    };
    // With the 351 bytes added, the .sav files come to 70351, 65536, 4096 and 0 bytes. 65536 is 32
    // whole sectors of 2048 and 4096 is two, so a writer that pads or counts one sector too many
    // at an exact border shifts what follows. The leading blanks in " 5- 9Minute" and " 0Hour"
    // belong to the names and must survive.
    const Slot slots[] = {
        {"Cam 1", "10Hour", " 5- 9Minute", 3, 70000},
        {"Cam 1", "10Hour", "10-14Minute", 1, 65536 - 351},  // ends exactly at a chunk
        {"Cam12", "23Hour", "55-59Minute", 2, 4096 - 351},   // ends exactly at a sector
        {"Cam12", " 0Hour", " 0- 4Minute", 0, 0},            // empty files
    };
    IsoAddDirectory(s, u"\\", u"2024-05-01");
    uint32_t seed = 10;
    for (const Slot& sl : slots) {
        // These paths use "/" and have no leading separator, the form of the keys in `expected`.
        // `image` turns them into the session's form when a folder or file is added.
        std::string cam = std::string("2024-05-01/") + sl.cam, hour = cam + "/" + sl.hour,
                    leaf = hour + "/" + sl.leaf;
        // Turns "2024-05-01/Cam 1" into "\2024-05-01\Cam 1" and then into UTF-16.
        auto image = [](const std::string& p) {
            std::string w = "\\" + p;
            for (auto& ch : w) ch = ch == '/' ? '\\' : ch;
            return utf8ToUtf16(w);
        };
        // Rows share folders, so "Cam 1", its "10Hour" and "Cam12" are asked for more than once.
        // Only the leaf folder, new in each row, has its result checked.
        IsoAddDirectory(s, image("2024-05-01"), utf8ToUtf16(sl.cam));
        IsoAddDirectory(s, image(cam), utf8ToUtf16(sl.hour));
        // A failed ASSERT leaves only this helper. The caller goes on with whatever has been added
        // so far, so later failures may merely follow from the first one.
        ASSERT_NE(IsoAddDirectory(s, image(hour), utf8ToUtf16(sl.leaf)), nullptr);
        // For the first slot the sizes are 3 * 24 = 72, 70000 + 351 = 70351 and 3 * 32 = 96. The
        // condition keeps the .sav of the empty slot at 0 bytes instead of 351.
        const std::pair<const char*, size_t> files[] = {
            {"BackUpFile.idx", sl.frames * 24},
            {"BackUpFile.sav", sl.savBytes ? sl.savBytes + 351 : 0},
            {"Minute.inx", sl.frames * 32}};
        for (auto& [name, size] : files) {
            FindData f;
            f.name = utf8ToUtf16(name);
            f.shortName = u"BACKUPFI.LE";
            f.size = size;
            f.lastWriteTime = std::time(nullptr);
            // The entry gets the address of `feed`, not a copy, so the feed has to stay in place
            // until the image has been written.
            IsoFileEntry* e = IsoAddCallbackFile(s, image(leaf), f, &Feed::read, &feed);
            ASSERT_NE(e, nullptr);
            // The feed finds a file's bytes by its entry pointer, so they can be stored only once
            // the entry exists. A new seed for each file gives each its own pattern, which makes
            // data placed at the wrong extent show up in the comparison.
            feed.data[e] = expected[leaf + "/" + name] = pattern(size, seed++);
        }
    }
    IsoAddDirectory(s, u"\\", u"Viewer");
    for (const char* name :
         {"OkuViewer.exe", "KvKeyBoard.dll", "videodec.dll", "ViewerSkin.dll", "Mjpg32_g.dll"}) {
        // `seed` is raised on a line of its own because it is used twice here, and the order in
        // which arguments are evaluated is not fixed. It stands at 22 after the twelve slot files,
        // so the five files have 12200 to 12600 bytes.
        std::string bytes = pattern(10000 + seed * 100, seed);
        ++seed;
        writeFile(diskDir / name, bytes);
        ASSERT_NE(IsoAddDiskFile(s, u"\\Viewer", diskDir / name), nullptr);
        expected[std::string("Viewer/") + name] = bytes;
    }
    const std::string autorun = "[Autorun]\r\nOPEN=Viewer\\OkuViewer.exe";
    writeFile(diskDir / "AUTORUN.inf", autorun);
    ASSERT_NE(IsoAddDiskFile(s, u"\\", diskDir / "AUTORUN.inf"), nullptr);
    expected["AUTORUN.inf"] = autorun;

    IsoAddDirectory(s, u"\\", utf8ToUtf16("백업 자료"));
    // The emoji lies outside the Basic Multilingual Plane and takes two UTF-16 units, README has
    // no extension, and the folder and two of the names hold spaces.
    for (const char* name : {"영상 1.txt", "README", "😀 smile.txt"}) {
        std::string bytes = pattern(777, seed++);
        writeFile(diskDir / name, bytes);
        ASSERT_NE(IsoAddDiskFile(s, utf8ToUtf16("\\백업 자료"), diskDir / name), nullptr);
        expected[std::string("백업 자료/") + name] = bytes;
    }
}

// Cuts each path at every "/" in turn: "Viewer/OkuViewer.exe" gives "Viewer", and a record file
// gives its day, camera, hour and minute folders. A file in the root gives none, and a folder
// holding no file at any depth would not be found.
std::set<std::string> foldersOf(const Tree& t) {
    std::set<std::string> out;
    for (auto& [path, bytes] : t) {
        for (size_t i = path.find('/'); i != std::string::npos; i = path.find('/', i + 1))
            out.insert(path.substr(0, i));
    }
    return out;
}

// xorriso's listing: path -> 'd' or '-'.
std::map<std::string, char> xorrisoListing(const std::vector<std::string>& load) {
    // xorriso works through its arguments in turn, so the ones that load the image have to stand
    // before -find.
    std::vector<std::string> argv = {"xorriso"};
    argv.insert(argv.end(), load.begin(), load.end());
    argv.insert(argv.end(), {"-find", "/", "-exec", "lsdl"});
    std::string out;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. After a failure the caller compares whatever could be parsed.
    EXPECT_EQ(runProgram(argv, &out), 0) << out;
    std::map<std::string, char> listing;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Only listing lines: a mode string, then the quoted path.
        if (line.size() < 12 || (line[0] != 'd' && line[0] != '-') || line[1] != 'r') continue;
        // The quoted path begins with "/", and q is the blank before the quote. Skipping three
        // characters drops blank, quote and slash, and the length leaves out the closing quote as
        // well. The root's own line ends in " '/'", so its size is q + 4 and its path comes out
        // empty, which keeps it out of the listing.
        auto q = line.find(" '/");
        if (q == std::string::npos || line.back() != '\'' || line.size() < q + 4) continue;
        std::string path = line.substr(q + 3, line.size() - q - 4);
        if (!path.empty()) listing[path] = line[0];
    }
    return listing;
}

// Compares in both directions: each expected file and folder must be listed with the right kind,
// and nothing may be listed beyond them. The ASSERTs guard the iterators before they are
// dereferenced.
void expectListed(const std::map<std::string, char>& listing, const Tree& expected) {
    for (auto& [path, bytes] : expected) {
        auto it = listing.find(path);
        ASSERT_NE(it, listing.end()) << path;
        EXPECT_EQ(it->second, '-') << path;
    }
    for (auto& folder : foldersOf(expected)) {
        auto it = listing.find(folder);
        ASSERT_NE(it, listing.end()) << folder;
        EXPECT_EQ(it->second, 'd') << folder;
    }
    auto folders = foldersOf(expected);
    for (auto& [path, kind] : listing) {
        EXPECT_TRUE(expected.count(path) || folders.count(path)) << "not expected: " << path;
    }
}

// `into` must be a folder of its own for each call, since all regular files below it are counted
// and leftovers of another extraction would spoil the count.
void expectExtracted(const fs::path& image, const std::vector<std::string>& load, const fs::path& into,
                     const Tree& expected) {
    // xorriso refuses to copy files out of an image to disk unless -osirrox is turned on.
    std::vector<std::string> argv = {"xorriso", "-osirrox", "on", "-indev", image.string()};
    argv.insert(argv.end(), load.begin(), load.end());
    argv.insert(argv.end(), {"-extract", "/", into.string()});
    std::string out;
    ASSERT_EQ(runProgram(argv, &out), 0) << out;
    size_t files = 0;
    // Folders add nothing to the sum. Together with the byte comparison below, the equal count
    // rules out extra files.
    for (auto& entry : fs::recursive_directory_iterator(into)) files += entry.is_regular_file();
    EXPECT_EQ(files, expected.size());
    for (auto& [path, bytes] : expected) {
        // Compared inside EXPECT_TRUE so that a mismatch prints the path and not tens of kilobytes
        // of binary data. The keys are UTF-8, hence u8path.
        EXPECT_TRUE(readFile(into / fs::u8path(path)) == bytes) << path;
    }
}

// The backup session written as the first session of an image file.
struct BackupImage {
    // The callback files in `s` were given the address of `feed`, and the feed's data is keyed by
    // entries of `s`. An object of this type must therefore not be copied or moved; the tests keep
    // it as a local variable.
    oku::testing::TempRoot root;
    IsoSession s;
    Feed feed;
    Tree expected;
    fs::path image;

    BackupImage() {
        buildBackupSession(s, feed, root.path() / "disk", expected);
        // The layout has to be made after the last entry is added and before the image is written.
        // The checks are EXPECTs because gtest's fatal assertions cannot be used in a constructor.
        EXPECT_EQ(IsoBuildImage(s), 1);
        image = root.path() / "backup.iso";
        std::string error;
        EXPECT_TRUE(writeImageFile(s, 0, image, &error)) << error;
    }
};

TEST(OutsideTools, BackupImageReadsBackWithXorrisoIsoinfoAnd7z) {
    REQUIRE_PROGRAMS("xorriso", "isoinfo", "7z");
    BackupImage b;
    const IsoSession& s = b.s;
    const Tree& expected = b.expected;
    const fs::path& image = b.image;

    std::string out;
    ASSERT_EQ(runProgram({"isoinfo", "-d", "-i", image.string()}, &out), 0) << out;
    EXPECT_NE(out.find("Volume id: DVR-BACKUP\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Joliet with UCS level 1 found"), std::string::npos) << out;
    // The size in the volume descriptor must equal the sectors laid out. The newline in the
    // searched text keeps a total of 412 from matching a printed 4120.
    EXPECT_NE(out.find("Volume size is: " + std::to_string(s.layout.totalSectors) + "\n"), std::string::npos);

    expectListed(xorrisoListing({"-indev", image.string()}), expected);
    expectExtracted(image, {}, b.root.path() / "out", expected);

    ASSERT_EQ(runProgram({"7z", "l", image.string()}, &out), 0) << out;
    // The blank before and the newline after pin the path to a whole last column, so that a longer
    // path merely containing it does not count.
    for (auto& [path, bytes] : expected) EXPECT_NE(out.find(" " + path + "\n"), std::string::npos) << path;
    for (auto& folder : foldersOf(expected))
        EXPECT_NE(out.find(" " + folder + "\n"), std::string::npos) << folder;
    // For this tree that is 21 files (12 records, 5 for the viewer, the autorun file and 3 odd
    // names) in 12 folders.
    EXPECT_NE(out.find(std::to_string(expected.size()) + " files, " +
                       std::to_string(foldersOf(expected).size()) + " folders"),
              std::string::npos)
        << out;
}

// Only the second session is loaded for the checks, so the old files can be found and read only
// through the records it repeats.
TEST(OutsideTools, LaterSessionListsEarlierFilesAtTheirExtents) {
    REQUIRE_PROGRAMS("xorriso");
    BackupImage b;
    const IsoSession& first = b.s;
    Tree& expected = b.expected;
    const fs::path root = b.root.path();
    const fs::path& image = b.image;
    std::string error;

    // The second session lists the first one's folders and files again, pointing at their old
    // extents, and adds a day of its own.
    IsoSession second;
    IsoSetVolumeId(second, u"dvr-backup");
    std::map<const IsoFolderEntry*, IsoFolderEntry*> twin = {{first.root, second.root}};
    // The roots are paired already, so the loop starts after folders[0]. It relies on a parent
    // standing before its children in `folders`; otherwise twin.at would throw.
    for (size_t i = 1; i < first.folders.size(); ++i) {
        const IsoFolderEntry* f = first.folders[i].get();
        twin[f] = addFolder(second, *twin.at(f->parent), f->jolietName);
    }
    for (auto& e : first.files) {
        if (e->isFolder()) continue;
        IsoFolderEntry* into = nullptr;
        // Finds the file's folder by walking the entry list of each folder of the first session
        // until the very same entry turns up, then takes that folder's twin. Once `into` is set,
        // the inner loop no longer runs.
        for (auto& [from, to] : twin) {
            for (IsoFileEntry* x = from->first; x && !into; x = x->next) into = x == e.get() ? to : nullptr;
        }
        ASSERT_NE(into, nullptr);
        // An entry's extent counts from the end of the metadata, while an imported file needs its
        // sector on the disc. With 200 metadata sectors, extent 5 becomes sector 205; this is
        // enough because the first session starts at sector 0. Empty files own no sectors and get
        // 0.
        uint32_t extent = e->size ? first.layout.metadataSectors + e->extent : 0;
        ASSERT_NE(addImportedFile(second, *into, withoutVersion(e->jolietName), e->time,
                                  static_cast<uint32_t>(e->size), extent),
                  nullptr);
    }
    writeFile(root / "disk2" / "Minute.inx", pattern(96, 99));
    IsoAddDirectory(second, u"\\", u"2024-05-02");
    ASSERT_NE(IsoAddDiskFile(second, u"\\2024-05-02", root / "disk2" / "Minute.inx"), nullptr);
    expected["2024-05-02/Minute.inx"] = pattern(96, 99);
    ASSERT_EQ(IsoBuildImage(second), 1);
    // The gap of 300 sectors puts the session at an address that does not follow from the end of
    // the first one. Extents must count from the start of the disc, not of the session, or both
    // the old files and the new one would be read from wrong places.
    const uint32_t start = first.layout.totalSectors + 300;
    ASSERT_TRUE(writeImageFile(second, start, image, &error)) << error;

    std::vector<std::string> load = {"-indev", image.string(), "-load", "sbsector", std::to_string(start)};
    expectListed(xorrisoListing(load), expected);
    expectExtracted(image, {"-load", "sbsector", std::to_string(start)}, root / "out", expected);
}

TEST(OutsideTools, ToolImagesAFolderTreeAsASession) {
    REQUIRE_PROGRAMS("xorriso", "isoinfo");
    // An unset variable fails the test, whereas an absent outside program only skips it.
    const char* buildDir = std::getenv("OKU_BUILD_DIR");
    ASSERT_NE(buildDir, nullptr);
    const std::string tool = (fs::path(buildDir) / "bin" / "oku-disc").string();
    oku::testing::TempRoot root;
    Tree expected;
    uint32_t seed = 1;
    for (const char* leaf : {"2024-05-01/Cam 1/10Hour/ 5- 9Minute", "2024-05-01/Cam 1/10Hour/10-14Minute"}) {
        for (const char* name : {"BackUpFile.idx", "BackUpFile.sav", "Minute.inx"}) {
            std::string path = std::string(leaf) + "/" + name;
            // Six files of 3000 to 18000 bytes, each with its own seed.
            expected[path] = pattern(seed * 3000, seed);
            ++seed;
        }
    }
    expected["Viewer/OkuViewer.exe"] = pattern(70000, 50);
    expected["AUTORUN.inf"] = "[Autorun]\r\nOPEN=Viewer\\OkuViewer.exe";
    for (auto& [path, bytes] : expected) writeFile(root.path() / "src" / path, bytes);

    auto image = root.path() / "tool.iso";
    std::string out;
    ASSERT_EQ(runProgram({tool, "image", (root.path() / "src").string(), image.string()}, &out), 0) << out;
    ASSERT_EQ(runProgram({"isoinfo", "-d", "-i", image.string()}, &out), 0) << out;
    // No volume name was passed to the tool, so this is the one it gives by itself.
    EXPECT_NE(out.find("Volume id: DVR-BACKUP\n"), std::string::npos) << out;
    expectExtracted(image, {}, root.path() / "out1", expected);

    // A second folder tree as a later session of the same file.
    Tree later = {{"2024-05-02/Cam 3/ 8Hour/30-34Minute/Minute.inx", pattern(64, 7)}};
    writeFile(root.path() / "src2" / later.begin()->first, later.begin()->second);
    ASSERT_EQ(
        runProgram({tool, "image", (root.path() / "src2").string(), image.string(), "--start", "4000"}, &out),
        0)
        << out;
    // The session starts at sector 4000 and takes 151, so the file ends at 4151 * 2048 = 8501248
    // bytes. The figure is exact, so a change to the layout's size has to be carried over to here.
    EXPECT_EQ(fs::file_size(image), (4000u + 151) * 2048);
    // Only the new tree is expected: the tool does not list the first session's files again in the
    // later one.
    expectListed(xorrisoListing({"-indev", image.string(), "-load", "sbsector", "4000"}), later);
    expectExtracted(image, {"-load", "sbsector", "4000"}, root.path() / "out2", later);

    // Exit code 2 stands for a wrong command line and 1 for an image that could not be made. "a"
    // does not exist either, yet the negative start gives 2.
    EXPECT_EQ(runProgram({tool, "image", (root.path() / "src").string()}, &out), 2);
    EXPECT_EQ(runProgram({tool, "image", "a", "b", "--start", "-1"}, &out), 2);
    EXPECT_EQ(runProgram({tool, "image", (root.path() / "nothing").string(), image.string()}, &out), 1);
    EXPECT_EQ(runProgram({tool, "nonsense"}, &out), 2);
}

TEST(OutsideTools, IsoinfoReadsEachTreeByItsOwnNames) {
    REQUIRE_PROGRAMS("isoinfo");
    BackupImage b;
    const std::string image = b.image.string();
    std::string out;
    // The Joliet tree, taken by its escape sequence.
    ASSERT_EQ(runProgram({"isoinfo", "-l", "-J", "-i", image}, &out), 0) << out;
    EXPECT_NE(out.find(" AUTORUN.inf;1 \n"), std::string::npos) << out;
    EXPECT_NE(out.find(" OkuViewer.exe;1 \n"), std::string::npos) << out;
    // None of the names given holds four underscores in a row, so such a run would point to
    // characters that were replaced.
    EXPECT_EQ(out.find("____"), std::string::npos) << out;
    const std::string sav = "2024-05-01/Cam 1/10Hour/ 5- 9Minute/BackUpFile.sav";
    for (const std::string& path : {sav, std::string("Viewer/OkuViewer.exe"), std::string("AUTORUN.inf")}) {
        ASSERT_EQ(runProgram({"isoinfo", "-J", "-i", image, "-x", "/" + path + ";1"}, &out), 0);
        EXPECT_TRUE(out == b.expected.at(path)) << path << ": " << out.size() << " bytes";
    }
    // The ISO 9660 tree.
    ASSERT_EQ(runProgram({"isoinfo", "-l", "-i", image}, &out), 0) << out;
    EXPECT_NE(out.find(" AUTORUN.INF;1 \n"), std::string::npos) << out;
    // The ISO 9660 name is in upper case and cut to 12 characters, the dot included:
    // "OkuViewer.exe" has 13, so its last "e" is lost.
    ASSERT_EQ(runProgram({"isoinfo", "-i", image, "-x", "/VIEWER/OKUVIEWER.EX;1"}, &out), 0);
    EXPECT_TRUE(out == b.expected.at("Viewer/OkuViewer.exe"));
}

TEST(OutsideTools, IsoNamesAreUniqueWithinTheirFolder) {
    REQUIRE_PROGRAMS("xorriso", "isoinfo");
    oku::testing::TempRoot root;
    IsoSession s;
    IsoSetVolumeId(s, u"dvr-backup");
    Feed feed;
    Tree expected;
    std::map<std::string, std::string> byIsoPath;  // "/LONGNAME_FI1.;1" -> bytes
    uint32_t seed = 1;
    // Adds one file and records it under both of its names: the Joliet path in `expected` and the
    // ISO path in `byIsoPath`. `folderIso` is the folder's path in the ISO tree, empty for the
    // root.
    auto add = [&](const std::u16string& folder, const std::string& folderIso, const char* name,
                   std::u16string shortName = {}) {
        FindData f;
        f.name = utf8ToUtf16(name);
        f.shortName = std::move(shortName);
        // The size grows with the seed, so files differ in length as well as in content and a
        // mix-up cannot pass unseen.
        f.size = 100 + seed;
        IsoFileEntry* e = IsoAddCallbackFile(s, folder, f, &Feed::read, &feed);
        ASSERT_NE(e, nullptr) << name;
        std::string bytes = pattern(f.size, seed++);
        feed.data[e] = bytes;
        // Drops the leading backslash. For the root nothing is left, and the key is then the bare
        // name without a slash in front.
        std::string joliet = utf16ToUtf8(folder.substr(1));
        for (auto& c : joliet) c = c == '\\' ? '/' : c;
        expected[(joliet.empty() ? "" : joliet + "/") + name] = bytes;
        // The ISO name is taken right after adding, before IsoBuildImage, so the checks below also
        // require that it does not change afterwards.
        byIsoPath[folderIso + "/" + e->isoName] = bytes;
    };
    // Long names alike in their first 12 characters, names the code page cannot carry (a folder among
    // them), and the record files' one 8.3 name.
    for (const char* name : {"LongName_File_a.txt", "LongName_File_b.txt", "LongName_File_c.txt"})
        add(u"\\", "", name);
    // The four bytes are U+1F600 in UTF-8. The blank after them also ends the last hex escape,
    // which would otherwise swallow the "a" or "b".
    for (const char* name : {"\xF0\x9F\x98\x80 a.txt", "\xF0\x9F\x98\x80 b.txt"}) add(u"\\", "", name);
    IsoFolderEntry* odd = IsoAddDirectory(s, u"\\", u"\U0001F600 dir");
    ASSERT_NE(odd, nullptr);
    add(u"\\\U0001F600 dir", "/" + odd->isoName, "inside.txt");
    IsoFolderEntry* leaf = IsoAddDirectory(s, u"\\", u"leaf");
    for (const char* name : {"BackUpFile.idx", "BackUpFile.sav", "Minute.inx"})
        add(u"\\leaf", "/" + leaf->isoName, name, u"BACKUPFI.LE");
    ASSERT_EQ(IsoBuildImage(s), 1);
    const fs::path image = root.path() / "names.iso";
    std::string error;
    ASSERT_TRUE(writeImageFile(s, 0, image, &error)) << error;

    // Directly: no two records of a folder carry one name, as readers see it (no ";1", no final ".").
    auto seen = [](std::string name) {
        if (name.size() > 2 && name.compare(name.size() - 2, 2, ";1") == 0) name.resize(name.size() - 2);
        if (!name.empty() && name.back() == '.') name.pop_back();
        return name;
    };
    for (const auto& f : s.folders) {
        std::set<std::string> names;
        for (const IsoFileEntry* e = f->first; e; e = e->next)
            EXPECT_TRUE(names.insert(seen(e->isoName)).second) << e->isoName;
    }
    // isoinfo lists every ISO path once and extracts each file's own bytes under it.
    std::string out;
    ASSERT_EQ(runProgram({"isoinfo", "-f", "-i", image.string()}, &out), 0) << out;
    std::istringstream lines(out);
    std::set<std::string> listed;
    for (std::string line; std::getline(lines, line);) EXPECT_TRUE(listed.insert(line).second) << line;
    for (auto& [path, bytes] : byIsoPath) {
        EXPECT_TRUE(listed.count(path)) << path;
        ASSERT_EQ(runProgram({"isoinfo", "-i", image.string(), "-x", path}, &out), 0);
        EXPECT_TRUE(out == bytes) << path;
    }
    // xorriso reads the ISO tree with the names as written (it renames names that repeat).
    std::map<std::string, char> iso = xorrisoListing({"-read_fs", "ecma119", "-indev", image.string()});
    for (auto& [path, bytes] : byIsoPath) {
        std::string name = path.substr(1);
        size_t slash = name.find('/');
        // The version and final dot are cut from the file name only, since folder names carry no
        // version. One split is enough, as the folders here lie directly below the root.
        std::string want = slash == std::string::npos
                               ? seen(name)
                               : name.substr(0, slash) + "/" + seen(name.substr(slash + 1));
        EXPECT_EQ(iso.count(want), 1u) << want;
    }
    // Nine files and two folders make eleven. A record under an unexpected name would raise the
    // count.
    EXPECT_EQ(iso.size(), byIsoPath.size() + 2);  // and the two folders
    // The Joliet tree keeps the names as given.
    expectListed(xorrisoListing({"-indev", image.string()}), expected);
    expectExtracted(image, {}, root.path() / "out", expected);
}

TEST(OutsideTools, AFailedImageLeavesTheFormerFileWhole) {
    REQUIRE_PROGRAMS("xorriso");
    BackupImage b;
    const fs::path& image = b.image;
    const std::string before = readFile(image);

    // A session whose second file is gone when the image is made: 3 MiB are written before it.
    IsoSession s;
    IsoSetVolumeId(s, u"dvr-backup");
    const fs::path disk = b.root.path() / "second";
    // 3 << 20 is 3145728 bytes, or 1536 sectors, so the failure strikes well into the write.
    writeFile(disk / "big.bin", pattern(3 << 20, 1));
    writeFile(disk / "gone.bin", "gone");
    ASSERT_NE(IsoAddDiskFile(s, u"\\", disk / "big.bin"), nullptr);
    ASSERT_NE(IsoAddDiskFile(s, u"\\", disk / "gone.bin"), nullptr);
    ASSERT_EQ(IsoBuildImage(s), 1);
    // Removed only after the layout was made, so that adding and building succeed and the write
    // itself meets the loss.
    fs::remove(disk / "gone.bin");
    // Lists the names directly beside the image, subfolders included but not their contents. A
    // temporary file left there would show.
    auto folderFiles = [&] {
        std::set<std::string> names;
        for (auto& e : fs::directory_iterator(image.parent_path()))
            names.insert(e.path().filename().string());
        return names;
    };
    const auto filesBefore = folderFiles();
    std::string error;
    EXPECT_FALSE(writeImageFile(s, 0, image, &error));
    EXPECT_NE(error.find("gone.bin"), std::string::npos) << error;
    EXPECT_TRUE(readFile(image) == before);
    // Nothing is left behind, neither beside the old file nor in place of a new one.
    EXPECT_FALSE(writeImageFile(s, 0, image.parent_path() / "fresh.iso", &error));
    EXPECT_EQ(folderFiles(), filesBefore);
    // Extracted last, because "out" lies in the very folder whose names were just compared.
    expectExtracted(image, {}, b.root.path() / "out", b.expected);
}

}  // namespace
