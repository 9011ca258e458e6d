// Targets of a backup: folders that can or cannot take one, the sizes of a backup store, and the CD/DVD
// recorders the disc engine finds, listed by name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "backup/core/BackupStoreInfo.h"
#include "backup/core/DiscRecorders.h"
#include "backup/disc/SimulatedDrive.h"
#include "platform/testing/TempRoot.h"

namespace fs = std::filesystem;
using namespace oku::backup;

namespace {

// Missing parent folders are made first, so one call can lay out a whole store. The stream is a
// temporary that closes at the end of the statement, so the bytes are on disk before the next
// check reads them.
void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The drive is passed as a zero-based letter index, so 'E' - 'A' is 4. The test goes from an empty
// drive to a store with both files, and the size grows by one part at a time.
TEST(BackupStoreInfo, SetCountAndSizeOfABackupStore) {
    oku::testing::TempRoot root;
    const fs::path e = root.makeDrive('E');
    EXPECT_EQ(GetBackupStoreFileCount('E' - 'A'), 0u);  // no oku.inx
    EXPECT_EQ(GetBackupStoreSizeMB('E' - 'A', "OkuBackup"), 0.0);

    // Only an info.inx of 3 MiB (and a bit): 3 MB.
    fs::create_directories(e / "OkuBackup");
    {
        // The inner block closes the stream, so the full length is on disk before the size is
        // asked for.
        std::ofstream info(e / "OkuBackup" / "info.inx", std::ios::binary);
        // Seeking to 3,145,828 and putting one byte gives a file of 3,145,829 bytes without
        // writing the gap. The expected size is exactly 3.0, so the 101 bytes above 3 MiB must be
        // dropped, not shown as a fraction.
        info.seekp(3 * 1'048'576 + 100);
        info.put('\0');
    }
    EXPECT_EQ(GetBackupStoreSizeMB('E' - 'A', "OkuBackup"), 3.0);

    // oku.inx says 5 sets: 5 x 66 MB more; a file written on Windows in other case is found too.
    std::string header(32, '\0');
    // The set count is read from offset 8 of the header; the other 31 bytes stay zero.
    header[8] = 5;
    // On a file system that tells case apart this makes a second folder beside OkuBackup. The two
    // lines after it move info.inx over and drop the old folder, so only the upper-case spelling
    // is left to be found.
    WriteFile(e / "OKUBACKUP" / "Oku.Inx", header);
    fs::rename(e / "OkuBackup" / "info.inx", e / "OKUBACKUP" / "info.inx");
    // This removes a folder only when it is empty, so the rename has to come first.
    fs::remove(e / "OkuBackup");
    EXPECT_EQ(GetBackupStoreFileCount('E' - 'A'), 5u);
    // 5 x 66 + 3 = 333 MB.
    EXPECT_EQ(GetBackupStoreSizeMB('E' - 'A', "OkuBackup"), 5 * 66 + 3.0);

    // -1 and 26 lie just outside the letter indexes 0 to 25 and count as drives without a store.
    EXPECT_EQ(GetBackupStoreFileCount(-1), 0u);
    EXPECT_EQ(GetBackupStoreFileCount(26), 0u);
}

TEST(BackupStoreInfo, FoldersThatCanTakeABackup) {
    oku::testing::TempRoot root;
    const fs::path folder = root.path() / "target";
    EXPECT_EQ(FolderTargetProblem(folder), FolderProblem::kMissing);
    WriteFile(folder, "not a folder");
    // A plain file at the path gives the same answer as no path at all.
    EXPECT_EQ(FolderTargetProblem(folder), FolderProblem::kMissing);
    // The file has to go first, because a folder cannot be created where a file has the name.
    fs::remove(folder);
    fs::create_directories(folder);
    EXPECT_EQ(FolderTargetProblem(folder), std::nullopt);
    if (::geteuid() != 0) {  // the superuser writes anywhere
        ::chmod(folder.c_str(), 0555);
        // Mode 0555 keeps reading and searching but takes writing away, so the folder exists and
        // still cannot be a target.
        EXPECT_EQ(FolderTargetProblem(folder), FolderProblem::kNotWritable);
        ::chmod(folder.c_str(), 0755);
    }
    EXPECT_GT(GetFreeMegabytes(folder), 0.0);
    // A path that cannot be measured gives 0.0, the same value as a full volume.
    EXPECT_EQ(GetFreeMegabytes(root.path() / "missing"), 0.0);
    // The text ends in exactly one slash, added only when it is missing.
    EXPECT_EQ(TargetText("/mnt/backup"), "/mnt/backup/");
    EXPECT_EQ(TargetText("/mnt/backup/"), "/mnt/backup/");
}

TEST(DiscRecorders, RecordersAreListedByNameAndCheckedForRoom) {
    oku::testing::TempRoot root;
    const fs::path sys = root.path() / "sys", dev = root.path() / "dev";
    for (const char* node : {"sr0", "sr1"}) {
        fs::create_directories(sys / node / "device");
        WriteFile(dev / node, "");
    }
    // sr0 holds a blank CD-R, sr1 a closed one.
    std::string error;
    auto blank =
        oku::disc::SimulatedDrive::load(root.path() / "blank.img", oku::disc::SimProfile::CdR, &error);
    auto closed =
        oku::disc::SimulatedDrive::load(root.path() / "closed.img", oku::disc::SimProfile::CdR, &error);
    ASSERT_TRUE(blank && closed) << error;
    closed->closeDisc();
    oku::disc::DiscoveryPaths paths;
    paths.sysBlock = sys;
    paths.devDir = dev;
    paths.mountTables = {};
    // The node's file name picks the simulated drive. The lambda holds both drives by reference,
    // so they have to outlive each use of these paths.
    paths.makeTransport = [&](const fs::path& node) -> std::shared_ptr<oku::disc::ScsiTransport> {
        if (node.filename() == "sr0") return blank;
        return closed;
    };

    auto recorders = DiscRecorders::Discover(paths);
    const auto& list = recorders->List();
    ASSERT_EQ(list.size(), 2u);
    for (const auto& r : list) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(r.name.rfind("OKU SIMULATED MMC (fake:", 0), 0u) << r.name;
    }
    // Drives without a SCSI address are listed the one found last first.
    auto ready = recorders->Target(list[1].index);
    // Target takes the index stored in a list item, not its position in the list. By the order
    // above, list[1] is sr0 with the blank disc and list[0] is sr1 with the closed one.
    auto full = recorders->Target(list[0].index);
    ASSERT_TRUE(ready && full);
    EXPECT_NE(ready->Name().find("blank.img"), std::string::npos);
    EXPECT_EQ(ready->Select(), DiscTarget::kReady);
    EXPECT_EQ(full->Select(), DiscTarget::kNotWritable);
    EXPECT_EQ(ready->CheckCapacity(100'000'000), DiscTarget::kCapacityOk);
    // Room in bytes is the sector count times 2,048. Data plus the reserve may fill it exactly;
    // one byte more gives kNoRoom.
    const uint64_t room = uint64_t(oku::disc::simCapacity(oku::disc::SimProfile::CdR)) * 2048;
    EXPECT_EQ(ready->CheckCapacity(room - DiscTarget::kDiscReserve), DiscTarget::kCapacityOk);
    EXPECT_EQ(ready->CheckCapacity(room - DiscTarget::kDiscReserve + 1), DiscTarget::kNoRoom);
    // Even one byte is answered with kMediaNotReady, so the state of the disc counts before the
    // size does.
    EXPECT_EQ(full->CheckCapacity(1), DiscTarget::kMediaNotReady);
    EXPECT_EQ(recorders->Target(7), nullptr);

    // A machine without recorders lists none.
    paths.sysBlock = root.path() / "nothing";
    EXPECT_TRUE(DiscRecorders::Discover(paths)->List().empty());
}

TEST(DiscRecorders, NamesKeepVendorAndProduct) {
    // The address, the drive letter and the trailing revision are cut, and each run of spaces
    // shrinks to one. The device path is added in brackets, or stands alone when there is no text.
    EXPECT_EQ(DiscRecorders::NameOf("2:1:0,E: PLEXTOR  DVDR   PX-716A  1.11             ", "/dev/sr0"),
              "PLEXTOR DVDR PX-716A (/dev/sr0)");
    EXPECT_EQ(DiscRecorders::NameOf("", "/dev/sr3"), "/dev/sr3");
}

}  // namespace
