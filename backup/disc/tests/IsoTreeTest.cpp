/*
 * Checks the tree of folders and files that a session holds before it is laid out as a disc image.
 * Entries go in through the path-based calls or directly through a folder pointer, and the tests
 * then look at the returned pointers, the stored names and the sizes of the session's two tables.
 * Getting the same pointer back is how they recognise that an add found an existing entry. The
 * tests on time and on imported files go on to build the image, because directory records and the
 * built flag depend on it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "backup/disc/IsoLayout.h"
#include "backup/disc/IsoNames.h"
#include "backup/disc/IsoSession.h"
#include "backup/disc/tests/IsoTestSupport.h"
#include "platform/LocalTime.h"
#include "platform/testing/TempRoot.h"

using namespace oku::disc;
using namespace oku::disc::testing;
namespace fs = std::filesystem;

namespace {

bool noData(IsoFileEntry*, uint32_t, uint8_t*, uint32_t*, void*) {
    return true;
}
// Does the same as noData but has its own address, so a test can tell which of two adds supplied
// an entry's callback.
bool otherData(IsoFileEntry*, uint32_t, uint8_t*, uint32_t*, void*) {
    return true;
}

FindData findData(std::u16string name, uint64_t size, std::u16string shortName = {}) {
    FindData f;
    f.name = std::move(name);
    f.shortName = std::move(shortName);
    f.size = size;
    f.lastWriteTime = 1714557600;  // 2024-05-01 10:00:00 UTC
    return f;
}

TEST(IsoTree, FoldersArePathsLookedUpWithoutRegardToCase) {
    IsoSession s;
    IsoFolderEntry* day = IsoAddDirectory(s, u"\\", u"2024-05-01");
    ASSERT_NE(day, nullptr);
    IsoFolderEntry* cam = IsoAddDirectory(s, u"\\2024-05-01", u"Cam 1");
    ASSERT_NE(cam, nullptr);
    IsoFolderEntry* leaf = IsoAddDirectory(s, u"\\2024-05-01\\Cam 1\\", u" 5- 9Minute");
    ASSERT_NE(leaf, nullptr);

    // An empty parent path means the root, just as a single backslash does.
    EXPECT_EQ(IsoAddDirectory(s, u"", u"2024-05-01"), day);
    EXPECT_EQ(IsoAddDirectory(s, u"\\2024-05-01", u"CAM 1"), cam);
    // The root counts as a folder but has no entry in `files`: three folders added make 4 and 3.
    EXPECT_EQ(s.folders.size(), 4u);
    EXPECT_EQ(s.files.size(), 3u);

    EXPECT_EQ(IsoFindDirectory(s, u"\\"), s.root);
    EXPECT_EQ(IsoFindDirectory(s, u""), s.root);
    EXPECT_EQ(IsoFindDirectory(s, u"\\2024-05-01\\cam 1\\"), cam);
    EXPECT_EQ(IsoFindDirectory(s, u"2024-05-01\\CAM 1\\ 5- 9minute"), leaf);
    EXPECT_EQ(IsoFindDirectory(s, u"\\2024-05-01\\Cam 2"), nullptr);
    EXPECT_EQ(folderPath(*leaf), u"\\2024-05-01\\Cam 1\\ 5- 9Minute\\");
    EXPECT_EQ(folderPath(*s.root), u"\\");

    // No parent, no name, a name that would be a path: nothing is added.
    EXPECT_EQ(IsoAddDirectory(s, u"\\missing", u"x"), nullptr);
    EXPECT_EQ(IsoAddDirectory(s, u"\\", u""), nullptr);
    EXPECT_EQ(IsoAddDirectory(s, u"\\", u"a\\b"), nullptr);
    // A file is no folder: neither found as one nor replaced by one.
    ASSERT_NE(IsoAddCallbackFile(s, u"\\2024-05-01", findData(u"notes", 10), noData, nullptr), nullptr);
    // The file "notes" is stored as "notes.;1", so this name does match an entry, and only its
    // being a file keeps it from being found.
    EXPECT_EQ(IsoFindDirectory(s, u"\\2024-05-01\\notes.;1"), nullptr);
    EXPECT_EQ(IsoAddDirectory(s, u"\\2024-05-01", u"notes.;1"), nullptr);
    EXPECT_EQ(IsoAddCallbackFile(s, u"\\nowhere", findData(u"f", 1), noData, nullptr), nullptr);
    EXPECT_EQ(s.folders.size(), 4u);
    // One more than before, for "notes" alone; the refused adds left nothing behind.
    EXPECT_EQ(s.files.size(), 4u);
}

TEST(IsoTree, AnExistingNameReturnsTheExistingEntryUnchanged) {
    oku::testing::TempRoot root;
    auto disk = root.path() / "BACKUPFILE.IDX";
    writeFile(disk, "disk bytes");
    IsoSession s;
    IsoFileEntry* first = IsoAddCallbackFile(s, u"\\", findData(u"BackUpFile.idx", 24), noData, nullptr);
    ASSERT_NE(first, nullptr);
    // Differs in case, size and callback, so the checks below would show if any of the later
    // values had replaced the first ones.
    EXPECT_EQ(IsoAddCallbackFile(s, u"\\", findData(u"backupfile.IDX", 99), otherData, nullptr), first);
    EXPECT_EQ(IsoAddDiskFile(s, u"\\", disk), first);
    EXPECT_EQ(first->size, 24u);
    EXPECT_EQ(first->callback, &noData);
    EXPECT_TRUE(first->diskPath.empty());

    // A name without a dot is stored as "README.;1" and found again under its plain name.
    IsoFileEntry* readme = IsoAddCallbackFile(s, u"\\", findData(u"README", 5), noData, nullptr);
    ASSERT_NE(readme, nullptr);
    EXPECT_EQ(readme->jolietName, u"README.;1");
    EXPECT_EQ(IsoAddCallbackFile(s, u"\\", findData(u"readme", 7), noData, nullptr), readme);
    EXPECT_EQ(s.files.size(), 2u);

    // The job gives the three record files one 8.3 name: three entries, each ISO name once in the folder.
    IsoFolderEntry* leaf = IsoAddDirectory(s, u"\\", u"leaf");
    // The long names differ, so none of these is taken for an existing entry; only their ISO names
    // collide.
    for (const char16_t* name : {u"BackUpFile.idx", u"BackUpFile.sav", u"Minute.inx"}) {
        ASSERT_NE(IsoAddCallbackFile(s, u"\\leaf", findData(name, 1, u"BACKUPFI.LE"), noData, nullptr),
                  nullptr);
    }
    std::vector<std::string> iso;
    for (IsoFileEntry* e = leaf->first; e; e = e->next) iso.push_back(e->isoName);
    // The first keeps the name and the others get a number before the extension. BACKUPFI1.LE is
    // exactly 12 bytes, so no letter of the stem has to give way.
    EXPECT_EQ(iso, (std::vector<std::string>{"BACKUPFI.LE;1", "BACKUPFI1.LE;1", "BACKUPFI2.LE;1"}));
}

TEST(IsoTree, UnrepresentableNamesAreReplacedNotDropped) {
    IsoSession s;
    IsoFolderEntry* f = IsoAddDirectory(s, u"\\", u"Ordner \U0001F600");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->isoName, "________.___");
    // A folder's name is held twice, in the folder and in its entry in the parent's list, and the
    // two must agree.
    EXPECT_EQ(f->self->isoName, "________.___");
    EXPECT_EQ(f->jolietName, u"Ordner \U0001F600");
    // The lookup goes by the long name, so a folder whose ISO name was replaced can still be
    // reached.
    EXPECT_EQ(IsoFindDirectory(s, u"\\ORDNER \U0001F600"), f);
    IsoFileEntry* e = IsoAddCallbackFile(s, u"\\", findData(u"\U0001F600.txt", 3), noData, nullptr);
    ASSERT_NE(e, nullptr);
    // Readers would show it as the folder's name: it gets a number.
    EXPECT_EQ(e->isoName, "_______1.___;1");
    EXPECT_EQ(e->jolietName, u"\U0001F600.txt;1");
}

TEST(IsoTree, FoldersNestDownTo64Levels) {
    IsoSession s;
    IsoFolderEntry* f = s.root;
    for (uint32_t depth = 1; depth <= kIsoMaxDepth; ++depth) {
        // folderPath ends in a backslash, which the add accepts after a parent path, so each round
        // goes one level below the last.
        f = IsoAddDirectory(s, folderPath(*f), u"d");
        ASSERT_NE(f, nullptr) << depth;
        EXPECT_EQ(f->depth, depth);
    }
    EXPECT_EQ(IsoAddDirectory(s, folderPath(*f), u"d"), nullptr);
    // The limit also holds when the parent is given as a pointer, without a path lookup.
    EXPECT_EQ(addFolder(s, *f, u"other"), nullptr);
    // One folder for each level, plus the root.
    EXPECT_EQ(s.folders.size(), kIsoMaxDepth + 1);
}

TEST(IsoTree, DiskFilesTakeSizeAndTimeFromTheDisk) {
    oku::testing::TempRoot root;
    auto file = root.path() / "OkuViewer.exe";
    writeFile(file, std::string(5000, 'v'));
    fs::last_write_time(file, fs::file_time_type::clock::now());
    IsoSession s;
    IsoFileEntry* e = IsoAddDiskFile(s, u"\\", file);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->size, 5000u);
    EXPECT_EQ(e->diskPath, file);
    EXPECT_EQ(e->jolietName, u"OkuViewer.exe;1");
    EXPECT_EQ(e->attributes, 0u);
    // The file was stamped just before, so its local time may equal the present but not lie after
    // it.
    EXPECT_EQ(oku::compareTime(e->time.local, oku::localTime()) <= 0, true);

    EXPECT_EQ(IsoAddDiskFile(s, u"\\", root.path() / "missing.exe"), nullptr);
    EXPECT_EQ(IsoAddDiskFile(s, u"\\", root.path()), nullptr);  // a folder is no file
    EXPECT_EQ(IsoAddDiskFile(s, u"\\none", file), nullptr);
    // A file of 4 GiB cannot be described by one extent; it is refused, not cut short.
    auto big = root.path() / "big.dat";
    writeFile(big, "");
    // Extends the file to exactly 2^32 bytes without writing them, one more than a 32-bit length
    // can express.
    ASSERT_EQ(::truncate(big.c_str(), off_t{1} << 32), 0);
    EXPECT_EQ(IsoAddDiskFile(s, u"\\", big), nullptr);
    EXPECT_EQ(s.files.size(), 1u);
}

TEST(IsoTree, TablesHoldAtMost65000FoldersAnd100000Entries) {
    IsoSession s;
    // Starts at 1 because the root already takes one place in the table.
    for (size_t i = 1; i < kIsoMaxFolders; ++i) {
        ASSERT_NE(oku::disc::addFolder(s, *s.root, utf8ToUtf16(std::to_string(i))), nullptr) << i;
    }
    EXPECT_EQ(IsoAddDirectory(s, u"\\", u"one more"), nullptr);
    // The root is at index 0, so the folder named "1" is at index 1. A full table refuses new
    // names only.
    EXPECT_EQ(IsoAddDirectory(s, u"\\", u"1"), s.folders[1].get());  // existing ones are still found
    IsoFolderEntry* last = s.folders.back().get();
    // Each folder except the root already has an entry here, so with the limits in the test's name
    // 64999 places are taken and 35001 files fill the rest. Using the current count as the name
    // keeps every name new.
    while (s.files.size() < kIsoMaxFiles) {
        ASSERT_NE(addCallbackFile(s, *last, findData(utf8ToUtf16(std::to_string(s.files.size())), 1), noData,
                                  nullptr),
                  nullptr);
    }
    EXPECT_EQ(addCallbackFile(s, *last, findData(u"overflow", 1), noData, nullptr), nullptr);
    EXPECT_EQ(s.files.size(), kIsoMaxFiles);
    EXPECT_EQ(s.folders.size(), kIsoMaxFolders);

    // Afterwards only an empty root remains, and the session takes new entries again. Pointers
    // such as `last` must not be used from here on.
    IsoResetSession(s);
    EXPECT_EQ(s.files.size(), 0u);
    EXPECT_EQ(s.folders.size(), 1u);
    EXPECT_EQ(s.root->first, nullptr);
    EXPECT_EQ(s.root->isoName, "ROOT_DIR");
    EXPECT_NE(IsoAddDirectory(s, u"\\", u"again"), nullptr);
}

TEST(IsoTree, EachTimeCarriesTheOffsetInForceAtThatTime) {
    // Central European time without the zone database: +1 h in winter, +2 h in summer.
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    IsoSession s;
    FindData winter = findData(u"winter.bin", 1), summer = findData(u"summer.bin", 1);
    winter.lastWriteTime = 1705320000;  // 2024-01-15 12:00:00 UTC
    summer.lastWriteTime = 1721044800;  // 2024-07-15 12:00:00 UTC
    IsoFileEntry* w = IsoAddCallbackFile(s, u"\\", winter, noData, nullptr);
    IsoFileEntry* m = IsoAddCallbackFile(s, u"\\", summer, noData, nullptr);
    // The zone is put back before the first ASSERT, which would leave the function on failure and
    // let the changed zone reach later tests.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    ASSERT_TRUE(w && m);
    EXPECT_EQ(w->time.local.wHour, 13);
    // Offsets count quarter hours: one hour is 4, and two hours in summer are 8.
    EXPECT_EQ(w->time.gmtOffset, 4);
    EXPECT_EQ(m->time.local.wHour, 14);
    EXPECT_EQ(m->time.gmtOffset, 8);

    // Both offsets reach the directory records (byte 24), each beside its own local time.
    ASSERT_EQ(IsoBuildImage(s), 1);
    ASSERT_EQ(IsoWriteMetadata(s), 1);
    auto recs = directory(s, *s.root, false);
    // The folder's own record and its parent's come first, then the two files; winter is expected
    // ahead of summer, the order in which they were added.
    ASSERT_EQ(recs.size(), 4u);
    // The year counts from 1900, so 124 is 2024; the last byte is the offset in quarter hours.
    const uint8_t winterDate[7] = {124, 1, 15, 13, 0, 0, 4};
    const uint8_t summerDate[7] = {124, 7, 15, 14, 0, 0, 8};
    EXPECT_EQ(std::memcmp(recs[2].date, winterDate, 7), 0);
    EXPECT_EQ(std::memcmp(recs[3].date, summerDate, 7), 0);
}

TEST(IsoTree, ImportedFilesKeepTheirExtentAndWinOverNewOnes) {
    IsoSession s;
    IsoFolderEntry* day = IsoAddDirectory(s, u"\\", u"2024-04-30");
    EntryTime t = entryTime(1714470000);
    IsoFileEntry* old = addImportedFile(s, *day, u"BackUpFile.idx", t, 4800, 12345);
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(old->imported);
    EXPECT_EQ(old->extent, 12345u);
    // The same name added later by the job keeps the earlier session's entry.
    EXPECT_EQ(IsoAddCallbackFile(s, u"\\2024-04-30", findData(u"BackUpFile.idx", 24), noData, nullptr), old);
    // The entry did not take over noData from the later add, so its contents still come from the
    // earlier extent.
    EXPECT_FALSE(old->callback);
    // Adding after a build asks for a new build.
    ASSERT_EQ(IsoBuildImage(s), 1);
    EXPECT_TRUE(s.imageBuilt);
    // The new folder changes the tree, so the layout just built no longer describes it and the
    // flag must drop.
    IsoAddDirectory(s, u"\\", u"2024-05-01");
    EXPECT_FALSE(s.imageBuilt);
}

}  // namespace
