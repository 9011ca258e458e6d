/*
 * Checks that DialUpLock lets one holder at a time use the modem and mirrors this in byte 0 of the
 * stored "Other" block, leaving the remaining bytes alone. The first tests use lock objects within
 * this process; the later ones start a helper program to compete for the lock or die while holding
 * it. Together they show that the lock decides, not the stored flag.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <numeric>

#include "common/core/ClientRegistryBlocks.h"
#include "common/core/DialUpLock.h"
#include "platform/KeyStore.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Win32Types.h"
#include "platform/testing/TempRoot.h"

namespace {

const char* otherKey() {
    return oku::kRegistrySections[oku::kSectionOther].key;
}

// A missing block gives an empty vector, so at(0) in the tests below throws instead of reading
// past the end.
std::vector<uint8_t> storedOther() {
    auto v = oku::KeyStore::machine().read(otherKey());
    return v ? v->data : std::vector<uint8_t>{};
}

pid_t startTaker(const std::string& arg) {
    return oku::startProcess(oku::installDir() / "oku_dialup_taker", {arg});
}

}  // namespace

TEST(DialUpLock, OneHolderAtATimeAndOnlyByteZeroChanges) {
    oku::testing::TempRoot root;
    auto& store = oku::KeyStore::machine();
    std::vector<uint8_t> block(100);
    // Bytes 0 to 99 all differ, so a shifted or altered byte shows up. Byte 0 starts as 0, the
    // free state.
    std::iota(block.begin(), block.end(), uint8_t{0});
    ASSERT_TRUE(store.writeBlock(otherKey(), block.data(), block.size()));

    oku::DialUpLock first(store), second(store);
    EXPECT_FALSE(oku::DialUpLock::inUse());
    ASSERT_EQ(first.acquire(), oku::DialUpLock::kAcquired);
    EXPECT_EQ(second.acquire(), oku::DialUpLock::kBusy);  // a second holder, even in this process
    EXPECT_TRUE(oku::DialUpLock::inUse());
    auto held = block;
    held[0] = 1;
    EXPECT_EQ(storedOther(), held);
    EXPECT_EQ(store.read(otherKey())->type, REG_DWORD);

    EXPECT_TRUE(first.release());
    // Releasing puts byte 0 back to 0, which makes the block equal to the original again.
    EXPECT_EQ(storedOther(), block);
    ASSERT_EQ(second.acquire(), oku::DialUpLock::kAcquired);
    EXPECT_EQ(storedOther(), held);
}

TEST(DialUpLock, MissingShortAndLongBlocks) {
    oku::testing::TempRoot root;
    auto& store = oku::KeyStore::machine();
    struct Case {
        size_t stored;  // 0: no block
        size_t expected;
    } cases[] = {{0, 100}, {10, 100}, {130, 130}};
    // A missing or 10-byte block grows to 100 with zeros, while one of 130 keeps its length and
    // its tail.
    for (auto c : cases) {
        SCOPED_TRACE(c.stored);
        store.remove(otherKey());
        std::vector<uint8_t> before(c.stored, 0xAB);
        if (c.stored) {
            ASSERT_TRUE(store.writeBlock(otherKey(), before.data(), before.size()));
        }
        // Declared inside the loop: leaving the scope must free the modem, or the next case would
        // get kBusy.
        oku::DialUpLock lock(store);
        ASSERT_EQ(lock.acquire(), oku::DialUpLock::kAcquired);
        auto now = storedOther();
        ASSERT_EQ(now.size(), c.expected);
        EXPECT_EQ(now[0], 1);
        for (size_t i = 1; i < now.size(); ++i) ASSERT_EQ(now[i], i < c.stored ? 0xAB : 0) << i;
    }
}

TEST(DialUpLock, ThreeProcessesNeverHoldItTogether) {
    oku::testing::TempRoot root;
    pid_t pids[3];
    // All three are started before the first wait, so that they compete for the lock.
    for (auto& p : pids) ASSERT_GT(p = startTaker("25"), 0);
    for (auto p : pids)
        EXPECT_EQ(oku::waitProcess(p, 120000), 0) << "2 overlap, 3 flag not set, 4 not in use";
    EXPECT_EQ(storedOther().at(0), 0);
    EXPECT_FALSE(oku::DialUpLock::inUse());
}

TEST(DialUpLock, AHolderThatDiesLeavesTheModemFree) {
    oku::testing::TempRoot root;
    pid_t p = startTaker("die");
    ASSERT_GT(p, 0);
    // A process ended by a signal is reported as 128 plus the signal number, here 128 + 9 = 137.
    ASSERT_EQ(oku::waitProcess(p, 60000), 128 + SIGKILL);
    EXPECT_EQ(storedOther().at(0), 1);  // the flag it left behind blocks nobody
    EXPECT_FALSE(oku::DialUpLock::inUse());
    oku::DialUpLock lock(oku::KeyStore::machine());
    // Acquiring works with byte 0 already at 1, and the release then clears the flag that was left
    // behind.
    EXPECT_EQ(lock.acquire(), oku::DialUpLock::kAcquired);
    EXPECT_TRUE(lock.release());
    EXPECT_EQ(storedOther().at(0), 0);
}
