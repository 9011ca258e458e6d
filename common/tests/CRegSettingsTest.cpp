/*
 * Checks that CRegSettings fills its fixed-size blocks and texts from the key store without
 * overrunning them, and that writing the dial-up flag keeps the other stored bytes. Tests that use
 * the store create a TempRoot before asking for the machine store, then plant values through the
 * two helpers and compare the members or the stored bytes. Targets are preset with marker values,
 * so a cleared, a kept and an overrun field can be told apart.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/core/CRegSettings.h"
#include "platform/KeyStore.h"
#include "platform/Win32Types.h"
#include "platform/testing/TempRoot.h"

namespace {
constexpr char kOwnerKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion";

// Appends the NUL that a REG_SZ value carries. A failed ASSERT leaves just this helper, and the
// calling test goes on.
void storeText(oku::KeyStore& store, const char* name, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    ASSERT_TRUE(store.write(kOwnerKey, name, REG_SZ, bytes));
}

// Blocks sit in the key's unnamed value under REG_DWORD, although they are far longer than four
// bytes.
void storeBlock(oku::KeyStore& store, const char* key, std::vector<uint8_t> bytes) {
    ASSERT_TRUE(store.write(key, {}, REG_DWORD, bytes));
}
}  // namespace

TEST(RegSettings, BlocksAreClearedOrReadWithinTheirTargets) {
    oku::testing::TempRoot root;
    auto& store = oku::KeyStore::machine();
    CRegSettings settings(store);
    settings.SetRoot(0);
    EXPECT_EQ(settings.RootPath(), "Software\\ZUR_Iduviv\\");

    // 0-2 forget a remote recorder's texts.
    std::strcpy(reinterpret_cast<char*>(settings.m_SystemConfig + 4), "Remote DVR");
    settings.m_CameraConfig[2] = 'C';
    settings.m_UserConfig[1] = 'U';
    // The result is 0 although the call did its work: the members are cleared and nothing is read.
    for (int which : {0, 1, 2}) EXPECT_EQ(settings.ReadBlock(which), 0);
    EXPECT_EQ(settings.RecorderName(), "");
    EXPECT_EQ(settings.m_CameraConfig[2], 0);
    EXPECT_EQ(settings.m_UserConfig[1], 0);

    // 3: the display block; a missing key leaves it zeroed, a longer value is cut to the block.
    settings.m_Display.dateOrder = 2;
    EXPECT_EQ(settings.ReadBlock(3), 0);
    EXPECT_EQ(settings.m_Display.dateOrder, 0);
    // Longer than the block: the 0xAB bytes must reach unused[579] but not the next member, where
    // an overrun would show as a nonzero dialUpInUse.
    std::vector<uint8_t> display(700, 0xAB);
    display[0] = 1;
    storeBlock(store, "Software\\ZUR_Iduviv\\Display", display);
    EXPECT_EQ(settings.ReadBlock(3), 1);
    EXPECT_EQ(settings.m_Display.dateOrder, 1);
    EXPECT_EQ(settings.m_Display.unused[579], 0xAB);
    EXPECT_EQ(settings.m_Other.dialUpInUse, 0);  // the member after it is untouched
    // The Display key is still stored, so the 0 that follows comes from the root alone.
    settings.SetRoot(1);                         // no other root is known
    EXPECT_EQ(settings.ReadBlock(3), 0);
    EXPECT_EQ(settings.m_Display.dateOrder, 0);
    EXPECT_EQ(settings.ReadBlock(4), 0);

    // Client blocks always below the client root, into the caller's size.
    storeBlock(store, "Software\\ZUR_Iduviv\\NetworkList2", std::vector<uint8_t>(9280, 7));
    // Two byte arrays have no padding between them, so guard[0] is the first byte an overrun would
    // hit. The fill 0x55 differs from both the stored 7 and a cleared 0.
    struct {
        uint8_t block[100];
        uint8_t guard[8];
    } target;
    std::memset(&target, 0x55, sizeof target);
    // Index 4 is NetworkList2 and 3 is NetworkList1. The read succeeds even though root 1 is still
    // set, and takes 100 of the 9280 bytes.
    EXPECT_EQ(settings.ReadClientBlock(target.block, sizeof target.block, 4), 1);
    EXPECT_EQ(target.block[99], 7);
    EXPECT_EQ(target.guard[0], 0x55);
    EXPECT_EQ(settings.ReadClientBlock(target.block, sizeof target.block, 3), 0);  // NetworkList1 missing
    EXPECT_EQ(target.block[0], 0);
    // Indexes on either side of the accepted range still clear the caller's buffer: the 9 must be
    // gone.
    for (int which : {-1, 7}) {
        target.block[0] = 9;
        EXPECT_EQ(settings.ReadClientBlock(target.block, sizeof target.block, which), 0);
        EXPECT_EQ(target.block[0], 0);
    }
}

TEST(RegSettings, OwnerTextsAreCutOnACharacterAndKeptWhenNotRead) {
    oku::testing::TempRoot root;
    auto& store = oku::KeyStore::machine();
    CRegSettings settings(store);
    std::strcpy(settings.m_Organization, "before");
    std::strcpy(settings.m_Owner, "before");
    // With just the owner stored, the missing organisation ends the read early and both old texts
    // stay.
    storeText(store, "RegisteredOwner", "Owner");
    EXPECT_EQ(settings.ReadOwnerInfo(), 0);  // no organisation: the owner is not read either
    EXPECT_STREQ(settings.m_Organization, "before");
    EXPECT_STREQ(settings.m_Owner, "before");

    storeText(store, "RegisteredOrganization", std::string(200, 'o'));
    EXPECT_EQ(settings.ReadOwnerInfo(), 1);
    // 127 characters are kept of the 200, followed by the NUL.
    EXPECT_EQ(std::string(settings.m_Organization), std::string(127, 'o'));
    EXPECT_STREQ(settings.m_Owner, "Owner");

    // A two-byte character across byte 127 is left out whole.
    storeText(store, "RegisteredOrganization", std::string(126, 'o') + "\xB0\xA1" + "x");
    // The character's first byte is at index 126 and its second at 127, so a plain cut to 127
    // bytes would keep half of it.
    EXPECT_EQ(settings.ReadOwnerInfo(), 1);
    EXPECT_EQ(std::string(settings.m_Organization), std::string(126, 'o'));
}

TEST(RegSettings, TheDialUpFlagLeavesOtherProgramsBytes) {
    oku::testing::TempRoot root;
    auto& store = oku::KeyStore::machine();
    std::vector<uint8_t> other(100, 0);
    other[5] = 7;  // written by another program after this one read the block
    storeBlock(store, "Software\\ZUR_Iduviv\\Other", other);

    CRegSettings settings(store);
    uint8_t copy[100] = {};
    copy[5] = 1;  // this program's stale copy
    // The stale copy has 1 at byte 5 where the store has 7. The stored 7 must survive, so the call
    // may change byte 0 of the stored block but not write the whole copy over it.
    EXPECT_EQ(settings.WriteOtherBlock(copy, 1), 1);
    EXPECT_EQ(copy[0], 1);
    auto stored = store.read("Software\\ZUR_Iduviv\\Other");
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->data.size(), 100u);
    EXPECT_EQ(stored->type, REG_DWORD);
    EXPECT_EQ(stored->data[0], 1);
    EXPECT_EQ(stored->data[5], 7);

    EXPECT_EQ(settings.WriteOtherBlock(copy, 0), 1);
    EXPECT_EQ(store.read("Software\\ZUR_Iduviv\\Other")->data[0], 0);
    // A block that was never stored is made whole.
    store.removeKey("Software\\ZUR_Iduviv\\Other");
    // With no stored block to change, all 100 bytes are written.
    EXPECT_EQ(settings.WriteOtherBlock(copy, 1), 1);
    EXPECT_EQ(store.read("Software\\ZUR_Iduviv\\Other")->data.size(), 100u);
}

TEST(RegSettings, RecorderTextsStayInsideTheirFields) {
    CRegSettings settings;
    // Filling the whole array means that a reader looking for a NUL would run on into the next
    // field; the texts must stop at 128 bytes.
    std::memset(settings.m_SystemConfig, 'n', sizeof settings.m_SystemConfig);  // no NUL anywhere
    std::memset(settings.m_CameraConfig, 't', sizeof settings.m_CameraConfig);
    EXPECT_EQ(settings.RecorderName().size(), 128u);
    // 15 is the last valid camera; 16 and -1 give an empty text instead of reading beside the
    // array.
    EXPECT_EQ(settings.CameraTitle(15).size(), 128u);
    EXPECT_EQ(settings.CameraTitle(16), "");
    EXPECT_EQ(settings.CameraTitle(-1), "");
}
