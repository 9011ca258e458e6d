#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "platform/File.h"
#include "platform/testing/TempRoot.h"

namespace fs = std::filesystem;

namespace {

// Opening by options: a missing file is made only when asked, a file opened to read refuses writes,
// asking for no access-time updates still opens the caller's own file, and space is reserved and
// written back on request.
TEST(File, OpenWithOptions) {
    oku::testing::TempRoot root;
    const fs::path p = root.path() / "f";
    errno = 0;
    EXPECT_FALSE(oku::File::openWith(p, {oku::Access::kReadWrite, false, true}));
    EXPECT_EQ(errno, ENOENT);
    const oku::File made = oku::File::openWith(p, {oku::Access::kReadWrite, true, true});
    ASSERT_TRUE(made);
    const uint8_t byte = 7;
    ASSERT_TRUE(made.writeAt(0, &byte, 1));
    const oku::File reader = oku::File::openWith(p, {oku::Access::kRead, false, true});
    ASSERT_TRUE(reader);
    uint8_t back = 0;
    ASSERT_TRUE(reader.readAt(0, &back, 1));
    EXPECT_EQ(back, 7);
    EXPECT_FALSE(reader.writeAt(0, &byte, 1));
    ASSERT_TRUE(made.allocate(0, 1 << 16));
    EXPECT_EQ(made.size(), 1 << 16);
    EXPECT_TRUE(made.startWriteback(0, 1 << 16));
    EXPECT_TRUE(made.syncData());
}

// Range locks belong to the open file: a second open of the same file sees them and is refused a
// conflicting one (at once, or once freed when it waits); a shared lock leaves others shared ones.
TEST(File, RangeLocksConflictBetweenOpenFiles) {
    oku::testing::TempRoot root;
    const fs::path p = root.path() / "f";
    using Lock = oku::File::RangeLock;
    const oku::File a = oku::File::openOrCreate(p), b = oku::File::openOrCreate(p);
    ASSERT_TRUE(a && b);
    const int64_t far = int64_t(1) << 62;
    EXPECT_FALSE(b.rangeLockedByOthers(far, 1));
    ASSERT_TRUE(a.lockRange(far, 1, Lock::kShared));
    EXPECT_TRUE(b.rangeLockedByOthers(far, 1));
    EXPECT_FALSE(a.rangeLockedByOthers(far, 1));  // its own lock
    EXPECT_FALSE(b.rangeLockedByOthers(far + 1, 1));
    EXPECT_TRUE(b.lockRange(far, 1, Lock::kShared));
    EXPECT_FALSE(b.lockRange(0, 0, Lock::kExclusive));  // the whole file reaches a's byte
    ASSERT_TRUE(a.unlockRange(far, 1));
    ASSERT_TRUE(b.unlockRange(far, 1));
    ASSERT_TRUE(b.lockRange(0, 0, Lock::kExclusive, true));
    EXPECT_TRUE(a.rangeLockedByOthers(0, 1));
    EXPECT_FALSE(a.lockRange(5, 1, Lock::kShared));
    ASSERT_TRUE(b.unlockRange(0, 0));
    EXPECT_TRUE(a.lockRange(5, 1, Lock::kShared));
}

}  // namespace
