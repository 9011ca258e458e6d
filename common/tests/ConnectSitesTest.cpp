/*
 * Checks how ConnectSiteTable merges the system block and the site lists into one numbered table,
 * and when a dial-up connection is refused. The first test stores blocks, loads them through
 * CRegSettings and compares the lines made from the rows in use. The second checks the text and
 * width helpers, then opens and closes endpoints to stand for running programs.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/core/CRegSettings.h"
#include "common/core/ConnectSites.h"
#include "common/tests/TestSites.h"
#include "platform/Endpoint.h"
#include "platform/KeyStore.h"
#include "platform/testing/TempRoot.h"

TEST(ConnectSites, SystemRowsComeFirstThenTheListsUpToTheFirstMissingOne) {
    oku::testing::TempRoot root;
    auto& store = oku::KeyStore::machine();
    oku::ClientSystemSettings system{};
    // System sites keep their index as row number, and the first list starts at row 20, so its
    // rows 0 and 5 become 20 and 25.
    oku::testing::setSite(system.sites[3], oku::kSiteLan, "Head office", "10.0.0.3", 5000);
    oku::testing::setSite(system.sites[10], oku::kSiteDial, "Depot", "0123456", 0);
    ASSERT_TRUE(store.writeBlock("Software\\ZUR_Iduviv\\System", &system, sizeof system));
    oku::SiteListBlock list{};
    oku::testing::setSite(list.rows[0], oku::kSiteDynamic, "Shop", "shop.example", 5001);
    std::memset(list.rows[5].name, 'N', sizeof list.rows[5].name);  // a name without its NUL
    // A row counts as in use when its type is not 0, so the name alone would not produce a line.
    list.rows[5].type = oku::kSiteLan;
    ASSERT_TRUE(store.writeBlock("Software\\ZUR_Iduviv\\NetworkList", &list, sizeof list));
    // "NetworkList1" is missing, so "NetworkList2" is never read.
    oku::SiteListBlock third{};
    oku::testing::setSite(third.rows[0], oku::kSiteLan, "Hidden", "10.9.9.9", 1);
    ASSERT_TRUE(store.writeBlock("Software\\ZUR_Iduviv\\NetworkList2", &third, sizeof third));

    CRegSettings settings(store);
    oku::ConnectSiteTable table;
    // Also the row where the first site of "NetworkList2" would land (20 + 2 x 20), so a fifth
    // line would reveal either mistake.
    table.m_Sites[60].type = oku::kSiteLan;  // rows left from an earlier load are cleared
    EXPECT_EQ(table.Load(settings), 1);
    const auto lines = table.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].row, 3);
    EXPECT_EQ(lines[0].name, "Head office");
    EXPECT_EQ(lines[0].address, "10.0.0.3");
    EXPECT_EQ(lines[1].row, 10);
    EXPECT_STREQ(oku::SiteTypeText(lines[1].type), "Dial");
    EXPECT_EQ(lines[2].row, 20);
    EXPECT_EQ(lines[2].name, "Shop");
    EXPECT_STREQ(oku::SiteTypeText(lines[2].type), "ADSL");
    EXPECT_EQ(lines[3].row, 25);
    // The name is cut at the 80 bytes of its field.
    EXPECT_EQ(lines[3].name, std::string(80, 'N'));
    EXPECT_EQ(table.Row(20)->port, 5001);
    // 20 system rows and five lists of 20 end at row 119.
    EXPECT_EQ(table.Row(120), nullptr);
    EXPECT_EQ(table.Row(-1), nullptr);

    // Without a system block the lists still come.
    store.removeKey("Software\\ZUR_Iduviv\\System");
    // The result is still 1, so it does not depend on the system block. Rows 3 and 10 are gone,
    // which leaves 20 and 25.
    EXPECT_EQ(table.Load(settings), 1);
    EXPECT_EQ(table.Lines().size(), 2u);
}

TEST(ConnectSites, ColumnsTypesAndTheDialUpRefusal) {
    // The three widths add up to the full 350.
    EXPECT_EQ(oku::ConnectColumnWidths(350), (std::array<int, 3>{92, 172, 86}));
    EXPECT_EQ(oku::ConnectColumnWidths(0), (std::array<int, 3>{0, 0, 0}));
    EXPECT_STREQ(oku::SiteTypeText(1), "Lan");
    EXPECT_STREQ(oku::SiteTypeText(3), "ADSL");
    EXPECT_STREQ(oku::SiteTypeText(9), "");

    oku::SiteRecord dial{}, lan{};
    dial.type = oku::kSiteDial;
    lan.type = oku::kSiteLan;
    // Refusal needs all three conditions: a dial site, the flag in use and another program
    // running. Each later case drops one of them.
    struct Case {
        const oku::SiteRecord* site;
        uint8_t inUse;
        bool runs, refused;
    } cases[] = {
        {&dial, 1, true, true}, {&dial, 0, true, false}, {&dial, 1, false, false}, {&lan, 1, true, false}};
    for (const auto& c : cases) EXPECT_EQ(oku::DialUpRefused(*c.site, c.inUse, c.runs), c.refused);

    oku::testing::TempRoot root;
    EXPECT_FALSE(oku::AnyProgramRuns(oku::kSearchDialBlockers));
    oku::Endpoint client;
    // An open endpoint with a program's title is enough to count as that program running.
    ASSERT_TRUE(client.open("OkuClient", [](const oku::WindowMessage&) { return 0; }));
    EXPECT_TRUE(oku::AnyProgramRuns(oku::kSearchDialBlockers));
    oku::Endpoint search;
    ASSERT_TRUE(search.open("OkuSearch", [](const oku::WindowMessage&) { return 0; }));
    // The client must be closed first, since it would block the search program by itself. What
    // remains open blocks the backup program but not the search program.
    client.close();
    EXPECT_FALSE(oku::AnyProgramRuns(oku::kSearchDialBlockers));  // the search program's own title
    EXPECT_TRUE(oku::AnyProgramRuns(oku::kBackupDialBlockers));
}
