// oku-store backup and backup-dump end to end: a store that oku-store fill recorded, backed up by the
// tool, read back through the leaf reader and compared frame by frame with the store.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "backup/core/tests/BackupTestUtil.h"
#include "tools/oku-store/StoreRoot.h"
#include "tools/oku-store/tests/ToolRun.h"

using namespace backuptest;
using oku::storetool::testing::ToolResult;

namespace {

ToolResult Tool(const oku::testing::TempRoot& root, std::vector<std::string> args) {
    return oku::storetool::testing::RunTool(root, std::move(args));
}

TEST(BackupTool, AFilledStoreRoundTripsThroughTheBackupTree) {
    oku::testing::TempRoot root;
    const fs::path store = root.path() / "store", dest = root.path() / "dest";
    ASSERT_EQ(Tool(root, {"make", store.string(), "--sets", "3", "--sparse"}).status, 0);
    // 400 seconds at 2 frames a second for 4 cameras make 3200 frames, 800 for each camera. They
    // run from 10:03:20 up to 10:10:00, so each camera fills part of the slot from minute 0 and
    // all of the slot from minute 5.
    ToolResult fill = Tool(root, {"fill", store.string(), "--start", "2003-01-05 10:03:20", "--seconds",
                                  "400", "--cameras", "4", "--fps", "2"});
    ASSERT_EQ(fill.status, 0) << fill.err;

    // A day: every slot of every camera, each leaf the store's frames of its camera and slot.
    ToolResult day = Tool(root, {"backup", store.string(), dest.string(), "--day", "2003-01-05"});
    ASSERT_EQ(day.status, 0) << day.err;
    EXPECT_NE(day.out.find("backup completed: 3200 frames"), std::string::npos) << day.out;
    std::string error;
    const auto drive = oku::storetool::DriveForRoot(store, error);
    ASSERT_TRUE(drive) << error;
    // The expected frames come through the store's search reader rather than from the tool's
    // output, so the two sides of the comparison are read by different paths.
    const auto frames = StoreFrames(int(*drive), storetest::Time(2003, 1, 5, 0, 0, 0),
                                    storetest::Time(2003, 1, 5, 23, 59, 59));
    ASSERT_EQ(frames.size(), 3200u);
    std::map<std::string, std::vector<const StoreFrame*>> bySlot;
    // Builds the leaf path each frame should land in. Integer division finds the slot's first
    // minute: 10:07 gives 7 / 5 * 5 = 5. The hour can be fixed, as the whole fill lies in hour 10.
    // The map keeps pointers into `frames`, which is not changed afterwards.
    for (const StoreFrame& f : frames)
        bySlot["2003-01-05/" + CameraFolderName(f.info.nCamera) + "/10Hour/" +
               SlotLeafName(f.info.time.wMinute / 5 * 5)]
            .push_back(&f);
    const auto leaves = Leaves(dest);
    // Four cameras with two slots each: eight leaves.
    ASSERT_EQ(leaves.size(), bySlot.size());
    for (const auto& [name, path] : leaves) {
        SCOPED_TRACE(name);
        // Checked before the lookup below, since operator[] would add an empty entry for an
        // unknown name.
        ASSERT_EQ(bySlot.count(name), 1u);
        Leaf leaf = ReadLeaf(path);
        const auto& want = bySlot[name];
        ASSERT_EQ(leaf.frames.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) ExpectSame(leaf.frames[i], *want[i]);
        EXPECT_TRUE(leaf.trailer.present);
    }

    // The dump lists every leaf with its records.
    ToolResult dump = Tool(root, {"backup-dump", dest.string()});
    ASSERT_EQ(dump.status, 0) << dump.err;
    // From 10:03:20 to the slot's end at 10:05:00 are 100 seconds, so 200 frames.
    EXPECT_NE(dump.out.find("leaf 2003-01-05/Cam 1/10Hour/ 0- 4Minute\n  frames 200 "), std::string::npos);
    EXPECT_NE(dump.out.find("  frame 0 2003-01-05 10:03:20 camera 1 offset 0 length "), std::string::npos);
    // Minute 10:04 begins 40 seconds after the first frame, at 2 frames a second frame 80.
    EXPECT_NE(dump.out.find("  minute 2003-01-05 10:04:00 frame 80\n"), std::string::npos);

    // A time range of two cameras: one leaf each, named after the start, holding the range's minutes.
    const fs::path range = root.path() / "range";
    // The end minute counts in full: minutes 4, 5 and 6 are 180 seconds, 360 frames a camera. The
    // range crosses 10:05 and still makes one leaf for each camera, unlike the day backup.
    ToolResult time = Tool(root, {"backup", store.string(), range.string(), "--from", "2003-01-05 10:04",
                                  "--to", "2003-01-05 10:06", "--cameras", "2,4"});
    ASSERT_EQ(time.status, 0) << time.err;
    const auto ranged = Leaves(range);
    ASSERT_EQ(ranged.size(), 2u);
    // The tool's cameras 2 and 4 are numbers 1 and 3 in the store, which counts from 0.
    for (int camera : {1, 3}) {
        const std::string name = "2003-01-05/" + CameraFolderName(camera) + "/10Hour/From  4Minute";
        SCOPED_TRACE(name);
        ASSERT_EQ(ranged.count(name), 1u);
        Leaf leaf = ReadLeaf(ranged.at(name));
        std::vector<const StoreFrame*> want;
        for (const StoreFrame& f : frames)
            if (f.info.nCamera == camera && f.info.time.wMinute >= 4 && f.info.time.wMinute <= 6)
                want.push_back(&f);
        ASSERT_EQ(leaf.frames.size(), 360u);
        ASSERT_EQ(want.size(), 360u);
        for (size_t i = 0; i < want.size(); ++i) ExpectSame(leaf.frames[i], *want[i]);
    }

    // Arguments the tool refuses.
    EXPECT_EQ(Tool(root, {"backup", store.string(), dest.string()}).status, 2);
    // Status 2 stands for arguments refused: neither a day nor a range, month 13, camera 17 of 16,
    // and a range ending before it starts.
    EXPECT_EQ(Tool(root, {"backup", store.string(), dest.string(), "--day", "2003-13-05"}).status, 2);
    EXPECT_EQ(Tool(root, {"backup", store.string(), dest.string(), "--day", "2003-01-05", "--cameras", "17"})
                  .status,
              2);
    EXPECT_EQ(Tool(root, {"backup", store.string(), dest.string(), "--from", "2003-01-05 10:06", "--to",
                          "2003-01-05 10:04"})
                  .status,
              2);
    // The arguments are well formed here but the folder does not exist, which gives status 1
    // instead of 2.
    EXPECT_EQ(Tool(root, {"backup-dump", (root.path() / "none").string()}).status, 1);
}

}  // namespace
