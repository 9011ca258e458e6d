// The client page's site table editor and the multi-connection page's entries, without widgets.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client/core/ClientPageModels.h"
#include "platform/Cp949.h"

using namespace oku::client::setup;
using oku::SiteRecord;
using oku::SiteTable;

namespace {

// Fills a table row directly, without going through the model, so it has to run before Init for
// the row to appear in the grid lines. The record is reset first so that nothing of an earlier
// site stays behind. The address is made from the row number, so row 4 gets 10.0.0.4.
void PutSite(SiteTable& t, int row, uint8_t type, const char* name, int port = 5823) {
    SiteRecord* r = t.row(row);
    *r = SiteRecord{};
    r->type = type;
    oku::copyToField(r->name, sizeof r->name, name);
    oku::copyToField(r->address, sizeof r->address, "10.0.0." + std::to_string(row));
    r->port = uint16_t(port);
}

// Searches the grid lines for the one showing a table row; -1 means the row is not shown. Pass
// only real rows: empty lines carry row -1 themselves, so asking for -1 would find the first empty
// line.
int LineOfRow(const SystemPageModel& m, int row) {
    for (int l = 0; l < SystemPageModel::kLines; ++l)
        if (m.Lines()[size_t(l)].row == row) return l;
    return -1;
}

// Each case starts from a fresh table: before fills it, act drives the model as the page's buttons
// would, then the returned notice and the stored rows are compared. An empty Notice means the
// action was accepted.
TEST(SystemPage, EditsTheSiteTable) {
    struct Case {
        const char* what;
        std::function<void(SiteTable&)> before;
        std::function<Notice(SystemPageModel&)> act;
        Notice notice;
        std::function<void(const SiteTable&, const SystemPageModel&)> check;
    };
    // Type 0 marks a free row, 1 a Lan site and 2 a Dial site, so the checks read this byte to
    // tell whether a row is in use.
    const auto type = [](const SiteTable& t, int r) { return t.row(r)->type; };
    const Case cases[] = {
        {"add a Lan site into the first free row",
         [](SiteTable& t) { PutSite(t, 0, 1, "A"); },
         [](SystemPageModel& m) {
             m.m_Server = "B", m.m_Address = "10.1.1.1", m.m_Port = "6000";
             return m.Add();
         },
         {},
         [&](const SiteTable& t, const SystemPageModel& m) {
             EXPECT_EQ(type(t, 1), 1);
             EXPECT_EQ(t.row(1)->port, 6000);
             EXPECT_STREQ(t.row(1)->name, "B");
             EXPECT_EQ(m.Lines()[1].row, 1);
             EXPECT_TRUE(m.Locked());
         }},
        {"row 99 free takes the site",
         [](SiteTable& t) {
             // Rows 0 to 98 are taken, which leaves the last row as the only free one. A search
             // that stopped one row early would report a full table here.
             for (int r = 0; r < 99; ++r) PutSite(t, r, 1, "S");
         },
         [](SystemPageModel& m) {
             m.m_Server = "last", m.m_Address = "h", m.m_Port = "5823";
             return m.Add();
         },
         {},
         [&](const SiteTable& t, const SystemPageModel&) { EXPECT_EQ(type(t, 99), 1); }},
        {"100 sites in use",
         [](SiteTable& t) {
             for (int r = 0; r < 100; ++r) PutSite(t, r, 1, "S");
         },
         [](SystemPageModel& m) {
             m.m_Server = "one more", m.m_Address = "h";
             return m.Add();
         },
         {48, {}},
         {}},
        {"a Dial site with an empty port edit stores port 0",
         {},
         [](SystemPageModel& m) {
             // The same empty port text is acceptable here because a Dial site has no network
             // port; the row stores 0 for it.
             m.ChooseType(2);
             m.m_Server = "modem", m.m_Address = "0123456", m.m_Port = "";
             return m.Add();
         },
         {},
         [&](const SiteTable& t, const SystemPageModel&) {
             EXPECT_EQ(type(t, 0), 2);
             EXPECT_EQ(t.row(0)->port, 0);
         }},
        {"port 999 is refused and the row stays untouched",
         {},
         [](SystemPageModel& m) {
             m.m_Server = "x", m.m_Address = "h", m.m_Port = "999";
             return m.Add();
         },
         {36, {}},
         [&](const SiteTable& t, const SystemPageModel& m) {
             // Type, port and name are all still zero, so the fields must be validated before any
             // of them is written. A type written too early would already make the row count as
             // used.
             EXPECT_EQ(type(t, 0), 0);
             EXPECT_EQ(t.row(0)->port, 0);
             EXPECT_EQ(t.row(0)->name[0], 0);
             EXPECT_FALSE(m.Locked());
         }},
        {"no server name",
         {},
         [](SystemPageModel& m) {
             m.m_Address = "h";
             return m.Add();
         },
         {5, {}},
         {}},
        {"no address",
         {},
         [](SystemPageModel& m) {
             m.m_Server = "s";
             return m.Add();
         },
         {72, {}},
         {}},
        {"edit: the second press stores every field",
         [](SiteTable& t) { PutSite(t, 4, 1, "old"); },
         [](SystemPageModel& m) {
             m.GridClick(0);
             // The first press only opens the fields for editing. Until the second press stores
             // them, the sheet's buttons stay disabled.
             EXPECT_TRUE(m.Edit(0) == Notice{});
             EXPECT_FALSE(m.SheetButtonsEnabled());
             m.m_Server = "new", m.m_Port = "7000";
             return m.Edit(0);
         },
         {},
         [&](const SiteTable& t, const SystemPageModel& m) {
             EXPECT_STREQ(t.row(4)->name, "new");
             EXPECT_EQ(t.row(4)->port, 7000);
             EXPECT_TRUE(m.SheetButtonsEnabled());
             EXPECT_FALSE(m.Editing());
         }},
        {"edit: a refused port leaves the row as it was",
         [](SiteTable& t) { PutSite(t, 4, 1, "old"); },
         [](SystemPageModel& m) {
             m.GridClick(0);
             m.Edit(0);
             // The leading digits alone would be a valid port, so the whole text has to be a
             // number. After the refusal editing stays open, and the entry can be corrected and
             // stored again.
             m.m_Server = "new", m.m_Port = "6000x";
             return m.Edit(0);
         },
         {36, {}},
         [&](const SiteTable& t, const SystemPageModel& m) {
             EXPECT_STREQ(t.row(4)->name, "old");
             EXPECT_EQ(t.row(4)->port, 5823);
             EXPECT_TRUE(m.Editing());
             EXPECT_FALSE(m.SheetButtonsEnabled());
         }},
        {"edit: another row clicked ends the editing, nothing stored",
         [](SiteTable& t) {
             PutSite(t, 0, 1, "a");
             PutSite(t, 1, 1, "b");
         },
         [](SystemPageModel& m) {
             m.GridClick(0);
             m.Edit(0);
             m.m_Server = "changed";
             // Selecting another line drops the typed name and gives the sheet's buttons back;
             // only a second press of Edit would have stored it.
             m.GridClick(1);
             return Notice{};
         },
         {},
         [&](const SiteTable& t, const SystemPageModel& m) {
             EXPECT_STREQ(t.row(0)->name, "a");
             EXPECT_FALSE(m.Editing());
             EXPECT_TRUE(m.SheetButtonsEnabled());
         }},
        {"edit without a selection", {}, [](SystemPageModel& m) { return m.Edit(0); }, {13, {}}, {}},
        {"delete row 3 of rows 2, 3, 4",
         [](SiteTable& t) {
             for (int r : {2, 3, 4}) PutSite(t, r, 1, "s");
         },
         [](SystemPageModel& m) {
             m.GridClick(1);
             return m.Delete(1);
         },
         {},
         [&](const SiteTable& t, const SystemPageModel& m) {
             EXPECT_EQ(type(t, 3), 0);
             EXPECT_EQ(m.Lines()[0].row, 2);
             EXPECT_EQ(m.Lines()[1].row, 4);
             EXPECT_EQ(m.Lines()[2].row, -1);
             EXPECT_FALSE(m.Locked());
         }},
        {"delete on an empty line",
         [](SiteTable& t) { PutSite(t, 0, 1, "s"); },
         [](SystemPageModel& m) {
             m.GridClick(5);
             return m.Delete(5);
         },
         {13, {}},
         {}},
        {"a long name is cut on a character boundary",
         {},
         [](SystemPageModel& m) {
             // The last character takes three bytes in UTF-8 but two in CP949. The 80-byte field
             // needs one byte for the terminator, leaving 79: 78 + 2 = 80 does not fit, so the
             // whole character is dropped rather than half of it kept.
             m.m_Server = std::string(78, 'n') + "\xEA\xB0\x80";  // 78 bytes and a two-byte character
             m.m_Address = "h";
             return m.Add();
         },
         {},
         [&](const SiteTable& t, const SystemPageModel&) {
             EXPECT_EQ(std::string(oku::fieldText(t.row(0)->name, 80)), std::string(78, 'n'));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SiteTable table;
        // Cases may leave before and check empty, and calling an empty std::function throws, hence
        // the tests. The rows are filled before the model is built, and the model edits this same
        // table, so the table must outlive it.
        if (c.before) c.before(table);
        SystemPageModel m(table);
        m.Init();
        EXPECT_EQ(c.act(m), c.notice);
        if (c.check) c.check(table, m);
    }
}

TEST(SystemPage, GridShowsUsedRowsPackedAndTheirTypes) {
    SiteTable table;
    PutSite(table, 7, 2, "dial", 0);
    PutSite(table, 42, 1, "lan");
    SystemPageModel m(table);
    m.Init();
    EXPECT_EQ(LineOfRow(m, 7), 0);
    EXPECT_EQ(LineOfRow(m, 42), 1);
    m.GridClick(0);
    EXPECT_EQ(m.m_Port, "0");
    // A Dial site's port cannot be edited, so the field shows the stored 0 and is disabled.
    EXPECT_FALSE(m.m_bPortEnabled);
    EXPECT_TRUE(m.Locked());
    m.GridClick(1);
    EXPECT_EQ(m.m_Port, "5823");
    // The click must also clear what the previous line left in the fields, otherwise a new site
    // would start with the data of row 42. The port returns to its default of 5823.
    m.GridClick(50);  // an empty line: fields emptied for a new site
    EXPECT_EQ(m.m_Server, "");
    EXPECT_EQ(m.m_Port, "5823");
    EXPECT_FALSE(m.Locked());
}

// Ticks the cameras from firstCamera up to firstCamera + cameras - 1, which must stay inside the
// camera array. Nothing is cleared first, so the block has to start zeroed.
void PutEntry(oku::MultiConnectBlock& b, int e, int cameras, int firstCamera = 0) {
    auto& x = b.entries[e];
    x.type = 1;
    oku::copyToField(x.serverName, sizeof x.serverName, "srv" + std::to_string(e));
    oku::copyToField(x.loginId, sizeof x.loginId, "admin");
    oku::copyToField(x.password, sizeof x.password, "pw");
    oku::copyToField(x.address, sizeof x.address, "10.0.0.1");
    x.port = 5823;
    for (int c = 0; c < cameras; ++c) x.cameras[firstCamera + c] = 1;
}

// Enters a complete, acceptable entry, so that a case can spoil one field and get the notice for
// that field alone. Old ticks are cleared first, or they would add to the camera count.
void Fill(MultiConnectPageModel& m, int cameras, const char* port = "5823") {
    m.m_Server = "new", m.m_Id = "admin", m.m_Password = "pw", m.m_Address = "10.0.0.9", m.m_Port = port;
    m.m_Cameras.fill(false);
    for (int c = 0; c < cameras; ++c) m.m_Cameras[size_t(c)] = true;
}

// The limit applies to the ticks of all entries together, not to each entry. The remaining cases
// cover the other reasons for refusal.
TEST(MultiConnectPage, EntriesKeepSixteenCamerasAtMost) {
    struct Case {
        const char* what;
        std::function<void(oku::MultiConnectBlock&)> before;
        std::function<Notice(MultiConnectPageModel&)> act;
        Notice notice;
    };
    const Case cases[] = {
        {"a fifth entry past 16 cameras",
         [](auto& b) {
             // Four entries of four cameras, 0-3, 4-7, 8-11 and 12-15, use up all 16, so even one
             // more camera is refused.
             for (int e = 0; e < 4; ++e) PutEntry(b, e, 4, 4 * e);
         },
         [](auto& m) {
             Fill(m, 1);
             return m.Add();
         },
         {40, {}}},
        {"editing 4 cameras to 6 with 14 ticked in all",
         [](auto& b) {
             PutEntry(b, 0, 4);
             PutEntry(b, 1, 10, 4);
         },
         [](auto& m) {
             m.GridClick(0);
             m.Edit(0);
             // The entry's own four old ticks must be taken off before the new ones are counted:
             // 14 - 4 + 6 = 16 is just allowed, while 14 + 6 = 20 would be refused.
             for (int c = 0; c < 6; ++c) m.m_Cameras[size_t(c)] = true;
             Notice n = m.Edit(0);
             EXPECT_EQ(m.CameraTotal(), 16);
             return n;
         },
         {}},
        {"all 16 entries in use",
         [](auto& b) {
             // The entries hold no cameras, so the camera limit cannot be reached and the notice
             // can only come from the lack of a free entry.
             for (int e = 0; e < 16; ++e) PutEntry(b, e, 0);
         },
         [](auto& m) {
             Fill(m, 1);
             return m.Add();
         },
         {33, {}}},
        {"no camera ticked",
         {},
         [](auto& m) {
             Fill(m, 0);
             return m.Add();
         },
         {13, {}}},
        {"no ID",
         {},
         [](auto& m) {
             Fill(m, 1);
             m.m_Id.clear();
             return m.Add();
         },
         {1, {}}},
        {"port below 1000",
         {},
         [](auto& m) {
             // A number below 1000 has its own notice on this page, 7, whereas the site table
             // answers the same port with 36.
             Fill(m, 1, "999");
             return m.Add();
         },
         {7, {}}},
        {"port with letters",
         {},
         [](auto& m) {
             Fill(m, 1, "6000x");
             return m.Add();
         },
         {36, {}}},
        {"port past 65535",
         {},
         [](auto& m) {
             // The range has to be checked before the number is narrowed: cut to 16 bits, 70000
             // would become 4464 and pass as a valid port.
             Fill(m, 1, "70000");
             return m.Add();
         },
         {36, {}}},
        {"address 0.0.0.0",
         {},
         [](auto& m) {
             Fill(m, 1);
             m.m_Address = "0.0.0.0";
             return m.Add();
         },
         {72, {}}},
        {"a password no stored field can hold",
         {},
         [](auto& m) {
             Fill(m, 1);
             // Sixteen characters, one more than the field can hold. It is refused rather than
             // cut, since a shortened password would no longer match.
             m.m_Password = "1234567890123456";
             return m.Add();
         },
         {0, "The password can hold at most 15 letters, digits or signs (Korean letters count two)."}},
        {"editing with an empty password",
         [](auto& b) { PutEntry(b, 0, 1); },
         [](auto& m) {
             m.GridClick(0);
             m.Edit(0);
             m.m_Password.clear();
             return m.Edit(0);
         },
         {0, "Please check PassWord "}},
        {"edit on a line past the entries",
         {},
         [](auto& m) {
             m.GridClick(0);
             // Entries run from 0 to 15, so 16 is the first line past them and must be refused
             // before it is used as an index.
             return m.Edit(16);
         },
         {13, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        oku::MultiConnectBlock block{};
        if (c.before) c.before(block);
        // The model writes into block itself, so a copy taken beforehand is needed to show that a
        // refused action changed no byte of it.
        const oku::MultiConnectBlock held = block;
        MultiConnectPageModel m(block);
        m.Init();
        const Notice n = c.act(m);
        EXPECT_EQ(n, c.notice);
        // A refused action stores nothing.
        if (n) {
            EXPECT_EQ(std::memcmp(&held, &block, sizeof block), 0);
        }
    }
}

// The total is counted from the stored entries by Init and then follows each change: 3 + 5 = 8
// after adding, 8 - 3 = 5 after deleting. Cameras 0-2 are ticked in both entries and count twice,
// because the sum is taken per entry.
TEST(MultiConnectPage, AddAndDeleteKeepTheCameraCount) {
    oku::MultiConnectBlock block{};
    PutEntry(block, 0, 3);
    MultiConnectPageModel m(block);
    m.Init();
    EXPECT_EQ(m.CameraTotal(), 3);
    Fill(m, 5);
    ASSERT_EQ(m.Add(), Notice{});
    EXPECT_EQ(m.CameraTotal(), 8);
    EXPECT_EQ(block.entries[1].type, 1);
    EXPECT_STREQ(block.entries[1].password, "pw");  // text in memory; the registry protects it
    EXPECT_EQ(block.entries[1].port, 5823);
    m.GridClick(0);
    ASSERT_EQ(m.Delete(0), Notice{});
    EXPECT_EQ(m.CameraTotal(), 5);
    EXPECT_EQ(block.entries[0].type, 0);
    // Deleting empties the password as well as the type, so it does not linger in a free entry.
    EXPECT_EQ(block.entries[0].password[0], 0);
    EXPECT_EQ(m.Lines()[0].entry, 1);
}

}  // namespace
