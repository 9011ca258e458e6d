/*
 * Checks the sector arithmetic of a disc session: where path tables, directories and file data
 * land, and what bytes describe them. A test fills an `IsoSession` with folders and files, calls
 * `IsoBuildImage` for a layout counted from the session's own start, and, where bytes matter, sets
 * `startSector` and calls `IsoWriteMetadata`. The bytes in `s.metadata` are then read back by
 * session-relative sector, while the addresses stored in them include the start. Most checks run
 * twice, once for the ISO tree and once for the Joliet tree, because both describe the same
 * folders and files with different name encodings. No file data is written.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "backup/disc/IsoLayout.h"
#include "backup/disc/IsoNames.h"
#include "backup/disc/IsoSession.h"
#include "backup/disc/tests/IsoTestSupport.h"

using namespace oku::disc;
using namespace oku::disc::testing;

namespace {

// Reports success without touching the buffer or the count. That is enough here, since the tests
// look at sizes and positions and start no write.
bool noData(IsoFileEntry*, uint32_t, uint8_t*, uint32_t*, void*) {
    return true;
}

// Adds a file whose content would come from `noData`, so `size` alone decides how many sectors it
// is given. A non-empty `shortName` supplies the ISO name; without one the ISO name is derived
// from `name`. The entry is returned so that a test can still change it before the build.
IsoFileEntry* addFile(IsoSession& s, std::u16string_view folder, std::u16string name, uint64_t size,
                      std::u16string shortName = {}) {
    FindData f;
    f.name = std::move(name);
    f.shortName = std::move(shortName);
    f.size = size;
    f.lastWriteTime = 1714557600;
    return IsoAddCallbackFile(s, folder, f, noData, nullptr);
}

// The backup tree of one slot as the disc job makes it, and the autorun file.
void backupTree(IsoSession& s) {
    // The golden numbers depend on this exact tree: name lengths set the table and record sizes,
    // and the order of adding sets the file extents. The three leaf files share one short name on
    // purpose of the layout check, and the day folder comes before the autorun file in the root's
    // list.
    IsoSetVolumeId(s, u"dvr-backup");
    IsoAddDirectory(s, u"\\", u"2024-05-01");
    IsoAddDirectory(s, u"\\2024-05-01", u"Cam 1");
    IsoAddDirectory(s, u"\\2024-05-01\\Cam 1", u"10Hour");
    IsoAddDirectory(s, u"\\2024-05-01\\Cam 1\\10Hour", u" 5- 9Minute");
    const std::u16string leaf = u"\\2024-05-01\\Cam 1\\10Hour\\ 5- 9Minute";
    addFile(s, leaf, u"BackUpFile.idx", 5000, u"BACKUPFI.LE");
    addFile(s, leaf, u"BackUpFile.sav", 70000, u"BACKUPFI.LE");
    addFile(s, leaf, u"Minute.inx", 0, u"BACKUPFI.LE");
    addFile(s, u"\\", u"AUTORUN.inf", 36);
}

TEST(IsoLayout, BackupTreeGoldenLayout) {
    IsoSession s;
    backupTree(s);
    ASSERT_EQ(IsoBuildImage(s), 1);
    const Layout& L = s.layout;
    // Path tables: 10 + (8 + 10) + (8 + 5 + 1) + (8 + 6) + (8 + 11 + 1) ISO, 10 + 28 + 18 + 20 + 30 Joliet.
    EXPECT_EQ(L.isoPathTableBytes, 76u);
    // Joliet names take two bytes per character, so a row is 8 + 2n and needs no pad byte except
    // for the root's single zero byte. "Cam 1" gives 8 + 10 = 18.
    EXPECT_EQ(L.jolietPathTableBytes, 106u);
    // Sectors 0-15 are blank and 16-18 hold the three descriptors, so the first path table is at
    // 19. Each table fits in one sector, which makes the four tables take 19 to 22.
    EXPECT_EQ(L.isoPathL, 19u);
    EXPECT_EQ(L.isoPathM, 20u);
    EXPECT_EQ(L.jolietPathL, 21u);
    EXPECT_EQ(L.jolietPathM, 22u);
    EXPECT_EQ(L.isoDirStart, 23u);
    EXPECT_EQ(L.isoDirSectors, 5u);
    EXPECT_EQ(L.jolietDirStart, 28u);
    EXPECT_EQ(L.jolietDirSectors, 5u);
    // The parts so far use 16 + 3 + 4 + 5 + 5 = 33 sectors; 117 more bring the metadata to 150,
    // where the file data begins.
    EXPECT_EQ(L.paddingSectors, 117u);
    EXPECT_EQ(L.metadataSectors, 150u);
    // 5,000 bytes: 3 sectors; 70,000: 35; the empty file none; AUTORUN.inf 1.
    EXPECT_EQ(L.fileSectors, 39u);
    // 150 metadata sectors plus 39 file sectors.
    EXPECT_EQ(L.totalSectors, 189u);
    EXPECT_EQ(IsoGetTotalSectors(s), 189u);

    IsoFolderEntry* leaf = IsoFindDirectory(s, u"\\2024-05-01\\Cam 1\\10Hour\\ 5- 9Minute");
    ASSERT_NE(leaf, nullptr);
    IsoFileEntry* idx = leaf->first;
    EXPECT_EQ(isoRecordSize(*idx), 46u);                 // "BACKUPFI.LE;1": 33 + 13
    EXPECT_EQ(jolietRecordSize(*idx), 66u);              // "BackUpFile.idx;1": 34 + 2 x 16
    EXPECT_EQ(isoRecordSize(*s.folders[1]->self), 44u);  // "2024-05-01": 33 + 10 + 1
    // File extents are counted from the first data sector, not from the session start. The 3
    // sectors of the first file put the second at 3, and its 35 put AUTORUN.inf at 38. An empty
    // file keeps extent 0 and moves nothing.
    EXPECT_EQ(idx->extent, 0u);
    EXPECT_EQ(idx->next->extent, 3u);
    EXPECT_EQ(idx->next->next->extent, 0u);  // empty
    EXPECT_EQ(s.root->first->next->extent, 38u);
}

TEST(IsoLayout, DescriptorsAtSessionStart) {
    IsoSession s;
    backupTree(s);
    ASSERT_EQ(IsoBuildImage(s), 1);
    // Set after the build because the layout is relative; only `IsoWriteMetadata` brings the start
    // into the addresses.
    s.startSector = 1000;
    ASSERT_EQ(IsoWriteMetadata(s), 1);
    ASSERT_EQ(s.metadata.size(), 150u * 2048);
    for (uint32_t i = 0; i < 16 * 2048; ++i) ASSERT_EQ(s.metadata[i], 0) << i;

    for (int joliet = 0; joliet < 2; ++joliet) {
        SCOPED_TRACE(joliet);
        const uint8_t* d = sectorAt(s, 16 + joliet);
        EXPECT_EQ(d[0], joliet ? 2 : 1);
        EXPECT_EQ(std::memcmp(d + 1, "CD001\x01", 6), 0);
        std::string id(reinterpret_cast<const char*>(d + 40), 32);
        // Both identifiers fill the 32-byte field with zero bytes, not spaces: 20 bytes of
        // two-byte characters and 12 zeros, or 10 upper-cased characters and 22 zeros.
        EXPECT_EQ(
            id, joliet ? ucs2(u"dvr-backup") + std::string(12, '\0') : "DVR-BACKUP" + std::string(22, '\0'));
        // The volume size is the session's own length, 150 + 39, and does not include the start of
        // 1000. Numeric fields checked in pairs hold the value low byte first, then again high
        // byte first.
        EXPECT_EQ(loadLe32(d + 80), 189u);
        EXPECT_EQ(loadBe32(d + 84), 189u);
        // This escape sequence is what marks the second descriptor's names as Joliet; the ISO
        // descriptor leaves the field zero.
        EXPECT_EQ(std::memcmp(d + 88, joliet ? "\x25\x2F\x40" : "\0\0\0", 3), 0);
        EXPECT_EQ(loadLe16(d + 120), 1u);
        EXPECT_EQ(loadBe16(d + 122), 1u);
        EXPECT_EQ(loadLe16(d + 124), 1u);
        EXPECT_EQ(loadBe16(d + 126), 1u);
        EXPECT_EQ(loadLe16(d + 128), 2048u);
        EXPECT_EQ(loadBe16(d + 130), 2048u);
        EXPECT_EQ(loadLe32(d + 132), joliet ? 106u : 76u);
        EXPECT_EQ(loadBe32(d + 136), joliet ? 106u : 76u);
        // Unlike the volume size, table addresses are absolute: 1000 + 19 and 1000 + 21 for the
        // low-byte-first tables, one sector further for the high-byte-first ones.
        EXPECT_EQ(loadLe32(d + 140), joliet ? 1021u : 1019u);
        EXPECT_EQ(loadBe32(d + 148), joliet ? 1022u : 1020u);
        // Root record: 34 bytes, its directory, no date, flags 2, sequence 1, name one zero byte.
        const uint8_t* r = d + 156;
        EXPECT_EQ(r[0], 34);
        // 1000 + 23 for the ISO root directory and 1000 + 28 for the Joliet one, after the five
        // ISO directory sectors.
        EXPECT_EQ(loadLe32(r + 2), joliet ? 1028u : 1023u);
        EXPECT_EQ(loadBe32(r + 6), joliet ? 1028u : 1023u);
        EXPECT_EQ(loadLe32(r + 10), 2048u);
        for (int i = 18; i < 25; ++i) EXPECT_EQ(r[i], 0);
        EXPECT_EQ(r[25], 2);
        EXPECT_EQ(loadLe16(r + 28), 1u);
        EXPECT_EQ(r[32], 1);
        EXPECT_EQ(r[33], 0);
        EXPECT_EQ(d[881], 1);
        // Nothing else is filled: no identifiers, no dates.
        for (int i = 190; i < 881; ++i) ASSERT_EQ(d[i], 0) << i;
        for (int i = 7; i < 40; ++i) ASSERT_EQ(d[i], 0) << i;
    }
    const uint8_t* t = sectorAt(s, 18);
    // The literal is split after `\xFF` because C and D are hex digits and would otherwise be read
    // as part of the escape.
    EXPECT_EQ(std::memcmp(t,
                          "\xFF"
                          "CD001\x01",
                          7),
              0);
}

TEST(IsoLayout, PathTablesInBothByteOrders) {
    IsoSession s;
    // Created out of order; the tables list each level by parent, then name by code point.
    IsoAddDirectory(s, u"\\", u"c");
    // Capitals sort before small letters by code point, so "Beta" precedes "alpha".
    IsoAddDirectory(s, u"\\", u"alpha");
    IsoAddDirectory(s, u"\\c", u"zz");
    IsoAddDirectory(s, u"\\", u"Beta");
    IsoAddDirectory(s, u"\\alpha", u"y");
    ASSERT_EQ(IsoBuildImage(s), 1);
    s.startSector = 50;
    ASSERT_EQ(IsoWriteMetadata(s), 1);

    struct Row {
        std::u16string name;
        uint16_t parent;
    };
    // The second value is the parent's 1-based row number, and the root names itself. "y" has
    // parent 3 because "alpha" is the third row, and "zz" has 4 for "c".
    const Row expected[] = {{u"", 1}, {u"Beta", 1}, {u"alpha", 1}, {u"c", 1}, {u"y", 3}, {u"zz", 4}};
    for (int joliet = 0; joliet < 2; ++joliet) {
        const uint32_t bytes = joliet ? s.layout.jolietPathTableBytes : s.layout.isoPathTableBytes;
        const uint8_t* l = sectorAt(s, joliet ? s.layout.jolietPathL : s.layout.isoPathL);
        const uint8_t* m = sectorAt(s, joliet ? s.layout.jolietPathM : s.layout.isoPathM);
        uint32_t pos = 0;
        for (size_t i = 0; i < std::size(expected); ++i) {
            SCOPED_TRACE(::testing::Message() << "joliet " << joliet << " row " << i);
            const IsoFolderEntry* f = s.pathOrder[i];
            EXPECT_EQ(f->jolietName, expected[i].name);
            // A row is the name length, a zero-valued byte's place, four address bytes, two parent
            // bytes, then the name at offset 8. Both byte orders use the same row positions, so
            // one `pos` walks both tables.
            uint8_t len = l[pos];
            std::string name(reinterpret_cast<const char*>(l + pos + 8), len);
            if (i == 0)
                EXPECT_EQ(name, std::string(1, '\0'));
            else
                EXPECT_EQ(name,
                          joliet ? ucs2(expected[i].name) : upperCodePage(utf16ToUtf8(expected[i].name)));
            uint32_t dirStart =
                joliet ? s.layout.jolietDirStart + f->jolietOffset : s.layout.isoDirStart + f->isoOffset;
            EXPECT_EQ(loadLe32(l + pos + 2), 50 + dirStart);
            EXPECT_EQ(loadBe32(m + pos + 2), 50 + dirStart);
            EXPECT_EQ(loadLe16(l + pos + 6), expected[i].parent);
            EXPECT_EQ(loadBe16(m + pos + 6), expected[i].parent);
            EXPECT_EQ(m[pos], len);
            // An odd name length is padded to even: "alpha" advances by 8 + 5 + 1 = 14 in the ISO
            // table and by 8 + 10 = 18 in the Joliet one.
            pos += 8 + len + len % 2;
        }
        // Ending exactly on the stated size shows that no row is left over: 66 bytes for ISO, 76
        // for Joliet.
        EXPECT_EQ(pos, bytes);
    }
}

TEST(IsoLayout, DirectoryRecordsNeverCrossASector) {
    IsoSession s;
    IsoFolderEntry* big = IsoAddDirectory(s, u"\\", u"many");
    // 14-byte ISO names ("BACKUPFILE.0;1") make 48-byte records: 41 fit after "." and "..".
    for (int i = 0; i < 42; ++i) {
        addFile(s, u"\\many", u"BackUpFile." + oku::disc::utf8ToUtf16(std::to_string(i)), 1);
    }
    ASSERT_EQ(IsoBuildImage(s), 1);
    ASSERT_EQ(IsoWriteMetadata(s), 1);
    // "." and ".." take 34 bytes each, leaving 1980. 41 records of 48 bytes use 1968, and the 42nd
    // does not fit in the remaining 12, so it moves to a second sector. The directory size counts
    // whole sectors.
    EXPECT_EQ(big->isoBytes, 2u * 2048);
    // Joliet records of 62 bytes ("BackUpFile.0;1") and 64 bytes ("BackUpFile.10;1"): 31 fit in the first.
    EXPECT_EQ(big->jolietBytes, 2u * 2048);

    for (int joliet = 0; joliet < 2; ++joliet) {
        SCOPED_TRACE(joliet);
        auto recs = directory(s, *big, joliet);
        ASSERT_EQ(recs.size(), 44u);
        EXPECT_EQ(recs[0].name, std::string(1, '\0'));
        EXPECT_EQ(recs[1].name, "\x01");
        uint32_t areaStart = joliet ? s.layout.jolietDirStart : s.layout.isoDirStart;
        EXPECT_EQ(recs[0].extent, areaStart + (joliet ? big->jolietOffset : big->isoOffset));
        EXPECT_EQ(recs[0].length, 2u * 2048);
        EXPECT_EQ(recs[1].extent, areaStart);  // the root
        for (size_t i = 0; i < recs.size(); ++i) {
            const auto& r = recs[i];
            // A record must end in the sector it starts in; the unused tail of the first sector is
            // skipped.
            EXPECT_LE(r.pos % 2048 + r.size, 2048u);
            size_t n = r.name.size();
            // Records have even length. The fixed part is 33 bytes, so an even name needs a pad
            // byte; Joliet names are always even in bytes and always get one.
            EXPECT_EQ(r.size, i < 2 ? 34u : joliet ? 33 + n + 1 : 33 + n + (n % 2 == 0));
        }
        // The first record of the second sector starts it; list order is kept.
        size_t firstInSecond = joliet ? 31 + 2 : 41 + 2;
        EXPECT_EQ(recs[firstInSecond].pos, 2048u);
        EXPECT_EQ(recs[firstInSecond - 1].pos / 2048, 0u);
        EXPECT_EQ(recs[2].name, joliet ? ucs2(u"BackUpFile.0;1") : "BACKUPFILE.0;1");
        // "BackUpFile.4", ".40" and ".41" share their first 12 characters: numbered, same length.
        EXPECT_EQ(recs[43].name, joliet ? ucs2(u"BackUpFile.41;1") : "BACKUPFIL2.4;1");
    }
}

TEST(IsoLayout, ExtentsOfFilesFoldersAndImportedFiles) {
    IsoSession s;
    IsoFolderEntry* day = IsoAddDirectory(s, u"\\", u"2024-04-30");
    addImportedFile(s, *day, u"old.sav", entryTime(1714470000), 9000, 7777);
    addImportedFile(s, *day, u"old-empty.inx", entryTime(1714470000), 0, 0);
    addFile(s, u"\\", u"empty.bin", 0);
    addFile(s, u"\\", u"new.sav", 4097);
    IsoFileEntry* hidden = addFile(s, u"\\", u"hidden.txt", 1);
    // Changed on the entry before the build; it shows up as flag 1 in the directory record.
    hidden->attributes = kIsoAttrHidden;
    ASSERT_EQ(IsoBuildImage(s), 1);
    // 4097 bytes need 3 sectors and the hidden file 1. Imported files add none, because their data
    // is already on the disc.
    EXPECT_EQ(s.layout.fileSectors, 4u);
    s.startSector = 3000;
    ASSERT_EQ(IsoWriteMetadata(s), 1);

    for (int joliet = 0; joliet < 2; ++joliet) {
        SCOPED_TRACE(joliet);
        auto root = directory(s, *s.root, joliet);
        // "." and "..", then the entries in the order they were added, not sorted: "new.sav" stays
        // ahead of "hidden.txt".
        ASSERT_EQ(root.size(), 6u);
        EXPECT_EQ(root[2].flags, 2);
        EXPECT_EQ(root[2].extent, 3000 + (joliet ? s.layout.jolietDirStart + day->jolietOffset
                                                 : s.layout.isoDirStart + day->isoOffset));
        EXPECT_EQ(root[2].length, 2048u);
        EXPECT_EQ(root[3].extent, 0u);  // empty new file
        EXPECT_EQ(root[3].length, 0u);
        EXPECT_EQ(root[4].extent, 3150u);  // S + metadata sectors
        EXPECT_EQ(root[4].length, 4097u);
        EXPECT_EQ(root[4].flags, 0);
        // 3150 plus the 3 sectors of "new.sav".
        EXPECT_EQ(root[5].extent, 3153u);
        EXPECT_EQ(root[5].flags, 1);
        auto old = directory(s, *day, joliet);
        ASSERT_EQ(old.size(), 4u);
        EXPECT_EQ(old[1].extent, root[0].extent);  // ".." is the root
        // An imported file keeps its absolute extent; neither the session start nor the metadata
        // size is added.
        EXPECT_EQ(old[2].extent, 7777u);
        EXPECT_EQ(old[2].length, 9000u);
        EXPECT_EQ(old[3].extent, 0u);
        EXPECT_EQ(old[3].length, 0u);
    }
}

TEST(IsoLayout, EmptyTreeAndUnbuiltImage) {
    IsoSession s;
    // Metadata cannot be written before a build: the call returns 0 and leaves the reason in the
    // job's error state, which the test then resets itself.
    EXPECT_EQ(IsoWriteMetadata(s), 0);
    EXPECT_EQ(s.job.errorState.load(), ISO_ERROR_NOT_BUILT);
    s.job.errorState = ISO_ERROR_NONE;

    ASSERT_EQ(IsoBuildImage(s), 1);
    // With a single folder the parts end at sector 25, yet the metadata is still padded to 150.
    EXPECT_EQ(s.layout.metadataSectors, 150u);
    EXPECT_EQ(s.layout.fileSectors, 0u);
    EXPECT_EQ(s.layout.totalSectors, 150u);
    EXPECT_EQ(s.layout.isoPathTableBytes, 10u);
    EXPECT_EQ(s.layout.isoDirStart, 23u);
    EXPECT_EQ(s.layout.jolietDirStart, 24u);
    ASSERT_EQ(IsoWriteMetadata(s), 1);
    auto recs = directory(s, *s.root, false);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1].extent, 23u);  // the root is its own parent
    // The root's path table row: 1, 0, extent, parent 1, a zero name byte and a pad byte.
    const uint8_t row[10] = {1, 0, 23, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(sectorAt(s, 19), row, 10), 0);

    // The session start is checked against 32-bit sector addresses.
    s.startSector = UINT32_MAX - 100;
    // 150 sectors from a start only 100 below the 32-bit maximum would run past it, so the call is
    // refused.
    EXPECT_EQ(IsoWriteMetadata(s), 0);
}

TEST(IsoLayout, LargeTreeOfTheBackupShape) {
    // One day of every camera, hour and five-minute slot: 4,608 leaves of three files.
    IsoSession s;
    IsoAddDirectory(s, u"\\", u"2024-05-01");
    for (int cam = 1; cam <= 16; ++cam) {
        char name[32];
        // `%2d` pads with a space, which sorts before the digits, so "Cam 1" to "Cam 9" come ahead
        // of "Cam10" and name order matches number order.
        std::snprintf(name, sizeof name, "Cam%2d", cam);
        IsoFolderEntry* c = IsoAddDirectory(s, u"\\2024-05-01", utf8ToUtf16(name));
        ASSERT_NE(c, nullptr);
        for (int h = 0; h < 24; ++h) {
            std::snprintf(name, sizeof name, "%2dHour", h);
            IsoFolderEntry* hour = addFolder(s, *c, utf8ToUtf16(name));
            for (int slot = 0; slot < 12; ++slot) {
                std::snprintf(name, sizeof name, "%2d-%2dMinute", slot * 5, slot * 5 + 4);
                IsoFolderEntry* leaf = addFolder(s, *hour, utf8ToUtf16(name));
                for (const char16_t* n : {u"BackUpFile.idx", u"BackUpFile.sav", u"Minute.inx"}) {
                    FindData f;
                    f.name = n;
                    f.shortName = u"BACKUPFI.LE";
                    f.size = 100;
                    ASSERT_NE(addCallbackFile(s, *leaf, f, noData, nullptr), nullptr);
                }
            }
        }
    }
    ASSERT_EQ(IsoBuildImage(s), 1);
    // Root, day, 16 cameras, 384 hours and 4,608 leaves: 5,010 folders.
    EXPECT_EQ(s.folders.size(), 1u + 1 + 16 + 16 * 24 + 4608);
    // Every folder takes one sector in each tree.
    EXPECT_EQ(s.layout.isoDirSectors, s.folders.size());
    EXPECT_EQ(s.layout.jolietDirSectors, s.folders.size());
    EXPECT_EQ(s.layout.fileSectors, 3u * 4608);
    // The directories alone exceed 150 sectors, so no padding is added and file data follows the
    // Joliet directories directly.
    EXPECT_EQ(s.layout.metadataSectors, s.layout.jolietDirStart + s.layout.jolietDirSectors);
    // Path numbers: the day 2, the cameras 3-18, their hours next, then the leaves.
    EXPECT_EQ(s.pathOrder[1]->jolietName, u"2024-05-01");
    EXPECT_EQ(s.pathOrder[2]->jolietName, u"Cam 1");
    // Index 2 is camera 1, so camera 10 is at 2 + 9 = 11. Path numbers are one higher than the
    // index, which gives the first hour, at index 18, number 19.
    EXPECT_EQ(s.pathOrder[11]->jolietName, u"Cam10");
    EXPECT_EQ(s.pathOrder[18]->jolietName, u" 0Hour");
    EXPECT_EQ(s.pathOrder[18]->parent->pathNumber, 3);
    for (size_t i = 1; i < s.pathOrder.size(); ++i) {
        // Parents never go backwards along the order, so each level is grouped by parent. The
        // first pass reads the root's `parent`, which therefore has to be set.
        ASSERT_LE(s.pathOrder[i - 1]->parent->pathNumber, s.pathOrder[i]->parent->pathNumber);
        ASSERT_EQ(s.pathOrder[i]->pathNumber, i + 1);
    }
}

}  // namespace
