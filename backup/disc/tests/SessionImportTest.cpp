// Session import: a Joliet tree read back with its names, times and extents, and damaged trees
// refused whole.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "backup/disc/IsoImport.h"
#include "backup/disc/tests/DiscTestSupport.h"

using namespace oku::disc;
using namespace oku::disc::testing;

namespace {

// Sectors in memory; absent ones cannot be read.
struct Medium {
    // Keyed by sector number. The reader copies a full kIsoSectorSize from the buffer it finds, so
    // a shorter buffer put in here would be read past its end; place() keeps to that size.
    std::map<uint32_t, std::vector<uint8_t>> sectors;
    // Fails a sector whose bytes are still present, so a test can import the same medium first
    // whole and then with a hole.
    std::set<uint32_t> unreadable;

    // The lambda holds a pointer to this Medium, which must outlive it. Sectors placed or made
    // unreadable later show up in readers already handed out.
    SectorReader reader() {
        return [this](uint32_t lba, uint8_t* out) {
            auto it = sectors.find(lba);
            if (it == sectors.end() || unreadable.count(lba)) return false;
            std::memcpy(out, it->second.data(), kIsoSectorSize);
            return true;
        };
    }
    // Splits the bytes over consecutive sectors and replaces what was there. The last one is
    // filled up with zeros, and in a directory a zero length byte ends that sector's records, so
    // callers need not pad.
    void place(uint32_t lba, const std::vector<uint8_t>& bytes) {
        for (size_t at = 0; at < bytes.size(); at += kIsoSectorSize, ++lba) {
            auto& s = sectors[lba];
            s.assign(kIsoSectorSize, 0);
            std::memcpy(s.data(), bytes.data() + at, std::min<size_t>(kIsoSectorSize, bytes.size() - at));
        }
    }
};

TEST(SessionImport, TreeComesBackWithNamesTimesAndExtents) {
    // A session built by the image builder, its metadata placed at S.
    IsoSession first;
    IsoSetVolumeId(first, u"dvr-backup");
    IsoFolderEntry* day = addFolder(first, *first.root, u"2024-05-01");
    IsoFolderEntry* leaf = addFolder(first, *addFolder(first, *day, u"Cam 1"), u" 5- 9Minute");
    FindData f;
    f.lastWriteTime = 1714557600;  // 2024-05-01 10:00 UTC
    // The sizes cover an extent of 35 sectors (70,000 / 2,048, rounded up), one of a single
    // sector, and a file without data.
    for (auto [name, size] : {std::pair{u"BackUpFile.sav", 70000}, {u"README", 10}, {u"empty.idx", 0}}) {
        f.name = name;
        f.size = static_cast<uint64_t>(size);
        ASSERT_NE(addCallbackFile(first, *leaf, f, &CallbackFeed::read, nullptr), nullptr);
    }
    // A directory longer than 65,535 bytes.
    IsoFolderEntry* many = addFolder(first, *first.root, u"many");
    // A record takes 33 bytes, two per character and a pad byte where needed. The shortest name
    // here has 36 characters, at least 106 bytes, so 700 records exceed 74,000 bytes.
    for (int i = 0; i < 700; ++i) {
        f.name = utf8ToUtf16("a rather long file name number " + std::to_string(i) + ".txt");
        f.size = 1;
        ASSERT_NE(addCallbackFile(first, *many, f, &CallbackFeed::read, nullptr), nullptr);
    }
    ASSERT_EQ(IsoBuildImage(first), 1);
    EXPECT_GT(many->jolietBytes, 65535u);
    const uint32_t S = 5000;
    // Must be set before the metadata is written, since the extents on the medium count from
    // sector 0 and not from the session's start.
    first.startSector = S;
    ASSERT_EQ(IsoWriteMetadata(first), 1);
    Medium m;
    // Only metadata is placed. The files' own sectors stay absent, so the import has to succeed
    // without reading file data.
    m.place(S, {first.metadata.begin(), first.metadata.end()});

    ImportTree tree;
    std::string error;
    ASSERT_EQ(readJolietTree(m.reader(), S, S + first.layout.totalSectors, tree, &error),
              ImportStatus::Imported)
        << error;
    // Folders count as entries too, the root does not: 4 folders, 3 files and the 700 make 707.
    EXPECT_EQ(tree.entries.size(), first.files.size());

    IsoSession second;
    IsoFolderEntry* target = addFolder(second, *second.root, u"kept");
    addImportedTree(second, *target, tree);
    ASSERT_EQ(second.files.size(), first.files.size() + 1);
    IsoFolderEntry* leaf2 = IsoFindDirectory(second, u"\\kept\\2024-05-01\\Cam 1\\ 5- 9Minute\\");
    ASSERT_NE(leaf2, nullptr);
    std::vector<IsoFileEntry*> before, after;
    // The two lists are compared by position, so the order of the entries has to survive as well
    // as their contents.
    for (IsoFileEntry* e = leaf->first; e; e = e->next) before.push_back(e);
    for (IsoFileEntry* e = leaf2->first; e; e = e->next) after.push_back(e);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i]->jolietName, before[i]->jolietName);  // ";1" and the dot of "README." back
        EXPECT_TRUE(after[i]->imported);
        EXPECT_EQ(after[i]->size, before[i]->size);
        // The builder counts extents from the start of the file data, the import from the start of
        // the medium. With 100 metadata sectors, extent 35 would come back as 5,000 + 100 + 35 =
        // 5,135. Files without data get 0.
        EXPECT_EQ(after[i]->extent,
                  before[i]->size ? S + first.layout.metadataSectors + before[i]->extent : 0);
        EXPECT_EQ(std::memcmp(&after[i]->time.local, &before[i]->time.local, sizeof(SYSTEMTIME)), 0);
        EXPECT_EQ(after[i]->time.gmtOffset, before[i]->time.gmtOffset);
    }
    IsoFolderEntry* many2 = IsoFindDirectory(second, u"\\kept\\many");
    ASSERT_NE(many2, nullptr);
    EXPECT_EQ(many2->byName.size(), 700u);

    // No Joliet descriptor in the 33 sectors: nothing.
    Medium empty;
    // The zeroed sectors are all readable, so the result comes from the absent descriptor and not
    // from a failed read.
    empty.place(0, std::vector<uint8_t>(40 * kIsoSectorSize, 0));
    EXPECT_EQ(readJolietTree(empty.reader(), 0, 100, tree, &error), ImportStatus::Nothing);
}

// A directory record with a UCS-2 name; `length` and `nameLength` override the computed ones.
std::vector<uint8_t> record(uint32_t extent, uint32_t size, uint8_t flags, std::u16string name,
                            int length = -1, int nameLength = -1) {
    // "abc" gives 33 + 6 + 1 = 40 bytes. The length is stored in one byte, so a name may have at
    // most 110 characters.
    size_t bytes = length >= 0 ? static_cast<size_t>(length) : 33 + 2 * name.size() + 1;
    std::vector<uint8_t> r(std::max<size_t>(bytes, 34), 0);  // room for the fixed part in any case
    r[0] = static_cast<uint8_t>(bytes);
    // ISO 9660 keeps each number in both byte orders. Only the little-endian half is filled; the
    // other stays 0.
    oku::bytes::storeLe32(r.data() + 2, extent);
    oku::bytes::storeLe32(r.data() + 10, size);
    // Years count from 1900, so this is 1 May 2024; the time of day and the zone stay 0.
    r[18] = 124;
    r[19] = 5;
    r[20] = 1;
    r[25] = flags;
    r[32] = static_cast<uint8_t>(nameLength >= 0 ? nameLength : 2 * name.size());
    // Stops where the record ends, so a record made too short for its name holds just the
    // characters that fit: three of "abcdefghij" in 40 bytes.
    for (size_t i = 0; i < name.size() && 34 + 2 * i < r.size(); ++i) {
        // Joliet names are big-endian, unlike the extent and size above.
        r[33 + 2 * i] = static_cast<uint8_t>(name[i] >> 8);
        r[34 + 2 * i] = static_cast<uint8_t>(name[i]);
    }
    return r;
}

// A directory sector: "." and ".." and the records given, in order.
std::vector<uint8_t> directory(const std::vector<std::vector<uint8_t>>& records) {
    std::vector<uint8_t> d;
    for (int dot = 0; dot < 2; ++dot) {
        // These two have a one-byte name, 0 or 1, and take 34 bytes each, so the first real record
        // starts at byte 68. Their extent 0 is not a usable directory in these tests.
        auto r = record(0, 2048, 2, u"", 34, 1);
        r[33] = static_cast<uint8_t>(dot);
        d.insert(d.end(), r.begin(), r.end());
    }
    for (auto& r : records) d.insert(d.end(), r.begin(), r.end());
    return d;
}

constexpr uint32_t kEnd = 1000;  // the medium's end

TEST(SessionImport, DamagedTreesAreRefusedWhole) {
    auto file = [](std::u16string name) { return record(100, 10, 0, std::move(name)); };
    auto folder = [](uint32_t extent, std::u16string name) {
        return record(extent, 2048, 2, std::move(name));
    };
    std::vector<uint8_t> filler;  // 1,785 bytes of long records: the next one starts at byte 1,853
    for (int i = 0; i < 7; ++i) {
        auto r = record(100, 10, 0, u"pad" + std::u16string(1, static_cast<char16_t>(u'a' + i)), 255);
        filler.insert(filler.end(), r.begin(), r.end());
    }
    struct Row {
        const char* name;
        std::vector<uint8_t> root;  // at sector 20
        std::vector<uint8_t> sub;   // at sector 21; a folder with one file when empty
        ImportStatus status = ImportStatus::Damaged;
    };
    // Damaged means the records contradict themselves or each other; CutShort means they point
    // past kEnd. The big file needs sectors 999 and 1,000, and the last valid one is 999.
    std::vector<Row> rows = {
        {"a record crossing its sector's end",
         [&] {
             auto d = directory({});
             d.insert(d.end(), filler.begin(), filler.end());
             // From byte 1,853 these 200 bytes would end at 2,053, five past the sector. The
             // resize then cuts them off to keep the directory at one sector.
             auto r = record(100, 10, 0, u"x", 200);
             d.insert(d.end(), r.begin(), r.end());
             d.resize(2048);
             return d;
         }()},
        {"a record shorter than its fixed part", directory({record(100, 10, 0, u"x", 30, 0)})},
        {"a name longer than its record", directory({record(100, 10, 0, u"abcdefghij", 40, 20)})},
        {"a name of an odd length", directory({record(100, 10, 0, u"abc", -1, 5)})},
        {"a name that is only a version", directory({file(u";1")})},
        {"a file outside the medium",
         directory({record(kEnd - 1, 4096, 0, u"big")}),
         {},
         ImportStatus::CutShort},
        {"a directory outside the medium", directory({folder(kEnd, u"far")}), {}, ImportStatus::CutShort},
        {"a directory of length 0", directory({record(21, 0, 2, u"sub")})},
        {"a folder that is the root again", directory({folder(20, u"loop")})},
        {"two folders on one extent", directory({folder(21, u"one"), folder(21, u"two")})},
        {"a folder whose child is its parent", directory({folder(21, u"sub")}),
         directory({folder(20, u"up")})},
        {"a file in several extents", directory({record(100, 10, 0x80, u"part")})},
    };
    for (const Row& r : rows) {
        Medium m;
        m.place(20, r.root);
        // Sector 21 is readable in every row, so the rows with repeated folders fail for the
        // repetition and not for a missing sector.
        m.place(21, r.sub.empty() ? directory({file(u"b.txt;1")}) : r.sub);
        ImportTree tree;
        std::string error;
        EXPECT_EQ(readDirectoryTree(m.reader(), 20, 2048, kEnd, tree, &error), r.status) << r.name;
        // Holds even where good records came first, such as the seven long ones before the
        // crossing record.
        EXPECT_TRUE(tree.entries.empty()) << r.name;
        EXPECT_FALSE(error.empty()) << r.name;
    }

    // Folders nested 64 deep are fine, 65 are not.
    for (uint32_t depth : {64u, 65u}) {
        Medium m;
        // Each sector's folder points to the next sector. At depth 64 the folders' records fill
        // sectors 20 to 83 and the file's record is in 84.
        for (uint32_t i = 0; i < depth; ++i) m.place(20 + i, directory({folder(21 + i, u"d")}));
        m.place(20 + depth, directory({file(u"deep.txt;1")}));
        ImportTree tree;
        EXPECT_EQ(readDirectoryTree(m.reader(), 20, 2048, kEnd, tree, nullptr),
                  depth == 64 ? ImportStatus::Imported : ImportStatus::Damaged)
            << depth;
    }

    // The device's import of a damaged disc adds nothing and reports 0.
    Rig rig(SimProfile::CdR);
    ASSERT_EQ(rig.burn({{"x/a.txt", "a"}}), 0);
    {
        // The first record after "." and ".." in the root's Joliet directory gets a name too long.
        std::string bytes = readFile(rig.medium);
        // Sector 17 holds the Joliet descriptor. Its root directory record starts at byte 156,
        // with the extent two bytes in.
        const uint8_t* svd = reinterpret_cast<const uint8_t*>(bytes.data()) + 17 * kIsoSectorSize;
        uint32_t root = loadLe32(svd + 158);
        // 68 skips "." and "..", and 32 is the name length's place in a record.
        bytes[size_t{root} * kIsoSectorSize + 68 + 32] = static_cast<char>(200);
        writeFile(rig.medium, bytes);
    }
    // Drops the entries left from the burn, so that an empty list afterwards speaks for the import
    // alone.
    IsoResetSession(rig.s);
    EXPECT_EQ(IsoImportSession(rig.s, 0, u"\\"), 0u);
    EXPECT_TRUE(rig.s.files.empty());
    EXPECT_EQ(rig.s.engineState, ISO_STATE_IDLE);
}

TEST(SessionImport, SectorWalkingAndUnreadableSectors) {
    auto file = [](const char16_t* name, int length = -1) { return record(100, 10, 0, name, length); };
    // Two sectors. The first is full up to byte 2,015, where no record fits any more: the bytes after
    // it are not a record. A zero length byte ends the second.
    std::vector<std::vector<uint8_t>> records;
    std::vector<std::u16string> expected;
    for (char16_t c = u'a'; c < u'g'; ++c) {
        records.push_back(file((u"pad" + std::u16string(1, c)).c_str(), 255));
        expected.push_back(u"pad" + std::u16string(1, c));
    }
    // 68 + 6 * 255 = 1,598; this record brings it to 1,760 and the next one to 2,015.
    records.push_back(file(u"one;1", 162));
    records.push_back(record(30, 2048, 2, u"sub", 255));
    auto first = directory(records);
    ASSERT_EQ(first.size(), 2015u);
    // The 33 bytes left are filled with a nonzero value. Taken for a length, 0x7F would give a
    // record running past the sector, and the good tree would be refused.
    first.resize(2048, 0x7F);
    auto second = file(u"two;1");
    second.resize(2048, 0);
    first.insert(first.end(), second.begin(), second.end());
    Medium m;
    m.place(20, first);
    m.place(30, directory({file(u"three;1")}));
    ImportTree tree;
    std::string error;
    ASSERT_EQ(readDirectoryTree(m.reader(), 20, 4096, kEnd, tree, &error), ImportStatus::Imported) << error;
    std::vector<std::u16string> names;
    for (auto& e : tree.entries) names.push_back(e.name);
    // A folder's contents follow it directly, before its later siblings: "three" comes between
    // "sub" and "two". Versions are stripped.
    expected.insert(expected.end(), {u"one", u"sub", u"three", u"two"});
    EXPECT_EQ(names, expected);
    // The six pads are entries 0 to 5, "one" is 6 and "sub" 7, so "three" at 8 names "sub" as its
    // parent.
    EXPECT_EQ(tree.entries[8].parent, 7);

    // The subfolder's sector cannot be read: the rest comes in, the result says partial.
    m.unreadable.insert(30);
    ASSERT_EQ(readDirectoryTree(m.reader(), 20, 4096, kEnd, tree, &error), ImportStatus::Partial);
    // Only "three" is lost; "sub" itself stays, without contents. The tree still held ten entries
    // from the first import, so 9 also shows that they were replaced and not added to.
    EXPECT_EQ(tree.entries.size(), 9u);
    // The message has to name the sector that failed.
    EXPECT_NE(error.find("30"), std::string::npos);
}

}  // namespace
