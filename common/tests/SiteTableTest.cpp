/*
 * Checks how a site table row number maps to one of five lists of 20 rows, and how loading fills
 * the table from the key store. Rows outside 0 to 99 have no list.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/core/SiteTable.h"
#include "platform/KeyStore.h"
#include "platform/testing/TempRoot.h"

TEST(SiteTable, RowsLandInTheirListAndOffset) {
    struct Case {
        // Row 59 is the last of the third list: 59 / 20 = 2 gives section 6 + 2 = 8, and the
        // remainder 19 gives 19 * 464 = 8816 bytes.
        int row, section;
        size_t offset;
    } cases[] = {{0, 6, 0},      {19, 6, 8816}, {20, 7, 0}, {59, 8, 8816},
                 {99, 10, 8816}, {100, -1, 0},  {-1, -1, 0}};
    oku::SiteTable t;
    auto* base = reinterpret_cast<const uint8_t*>(t.lists);
    for (auto c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(oku::SiteTable::sectionOfRow(c.row), c.section);
        EXPECT_EQ(oku::SiteTable::offsetOfRow(c.row), c.offset);
        auto* r = t.row(c.row);
        if (c.section < 0) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr);
        size_t list = static_cast<size_t>(c.section - oku::kSectionNetworkList);
        // The lists lie one after another in memory, so the address must be the whole lists before
        // it plus the offset within its own.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(r) - base, list * sizeof(oku::SiteListBlock) + c.offset);
    }
}

TEST(SiteTable, LoadReadsTheListsThatExistAndClearsTheOthers) {
    oku::testing::TempRoot root;
    auto& store = oku::KeyStore::machine();
    oku::SiteListBlock second{};
    // Row 19 of the second list is table row 20 + 19 = 39.
    second.rows[19].type = oku::kSiteDial;
    std::strcpy(second.rows[19].address, "0123456789");
    ASSERT_TRUE(
        store.writeBlock(oku::kRegistrySections[oku::kSectionNetworkList + 1].key, &second, sizeof second));

    oku::SiteTable t;
    t.row(0)->type = oku::kSiteLan;  // stale content of a list whose key is missing
    // Only one list was written to the store, and the result counts the lists that were read.
    EXPECT_EQ(t.load(store), 1);
    EXPECT_EQ(t.row(0)->type, oku::kSiteFree);
    EXPECT_EQ(t.row(39)->type, oku::kSiteDial);
    EXPECT_STREQ(t.row(39)->address, "0123456789");
}
