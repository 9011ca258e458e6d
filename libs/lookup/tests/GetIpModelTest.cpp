// The lookup dialog's rules without widgets, over real connections: to the test lookup server
// in-process, and to a scripted server for the answers it does not give.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "libs/lookup/GetIpModel.h"
#include "libs/lookup/LookupSettings.h"
#include "libs/lookup/tests/LookupTestSupport.h"
#include "platform/Bytes.h"
#include "platform/KeyStore.h"
#include "platform/testing/TempRoot.h"
#include "tools/oku-lookupd/LookupDaemon.h"

namespace lk = oku::lookup;
using lk::GetIpModel;
using lk::LookupMode;
using lk::testing::FakeOwner;
using lk::testing::ScriptedServer;
using Bytes = std::vector<uint8_t>;

namespace {

// An ordinary recorder, one registered without an address, and an ID that fills all 12 bytes.
// "nobody99" must stay out of the table, as tests use it as the unknown ID.
constexpr char kTable[] =
    "# test recorders\n"
    "recsim01 127.0.0.1\n"
    "gone0001 0.0.0.0\n"
    "ABCDEFGHIJKL 10.20.30.40\n";

// The bytes a server should receive: the type, for lists the page as two bytes with the low one
// first, then the ID without padding or terminator.
Bytes Question(std::initializer_list<uint8_t> head, const std::string& id = {}) {
    Bytes q(head);
    q.insert(q.end(), id.begin(), id.end());
    return q;
}

// Builds a whole list answer: the type byte, count and page as four bytes each, then the records
// from offset 9. 200 records of 17 bytes make 3409 bytes. `fill` gets the start of each record,
// already zeroed, and is not called when the count is 0.
Bytes ListPage(uint8_t type, uint32_t count, uint32_t page, size_t recordSize,
               const std::function<void(uint32_t, uint8_t*)>& fill) {
    Bytes out(1 + 8 + count * recordSize, 0);
    out[0] = type;
    oku::bytes::storeLe32(out.data() + 1, count);
    oku::bytes::storeLe32(out.data() + 5, page);
    for (uint32_t i = 0; i < count; ++i) fill(i, out.data() + 9 + i * recordSize);
    return out;
}

// Rows show their ID padded with spaces to 25 characters. The ID must not be longer than that, or
// the unsigned subtraction wraps.
std::string Padded(const std::string& id) {
    return id + std::string(25 - id.size(), ' ');
}

class GetIpModelTest : public ::testing::Test {
protected:
    // Every test gets a fresh store, so recent IDs pass between the dialogs of one test but not
    // from test to test.
    void SetUp() override { store = std::make_unique<oku::KeyStore>(root.path() / "registry.db"); }

    // The test lookup server with the table above.
    void StartDaemon(bool silent = false) {
        oku::lookupd::LookupDirectory table;
        std::string error;
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(table.Parse(kTable, error)) << error;
        oku::lookupd::DaemonOptions options;
        // Port 0 lets the system choose a free port, which is known only after Open and is then
        // copied into `server`.
        options.port = 0;
        options.silent = silent;
        daemon = std::make_unique<oku::lookupd::LookupDaemon>(std::move(table), options);
        ASSERT_TRUE(daemon->Open(error)) << error;
        server = {"127.0.0.1", static_cast<uint16_t>(daemon->Port())};
    }

    // `server` is handed over when the model is built, so a test must set its port before calling
    // this.
    std::unique_ptr<GetIpModel> Dialog(lk::LookupTimeouts timeouts = {}) {
        auto m = std::make_unique<GetIpModel>(owner, *store, LookupMode::Dialog,
                                              lk::GetIpOptions{timeouts, server});
        m->OnInitDialog();
        return m;
    }

    // Search with the ID box holding `id`; waits until the question is settled.
    void Search(GetIpModel& m, const std::string& id = {}) {
        // With the ID box disabled, as on the list tabs or after a group's first page, `id` is not
        // used.
        if (m.comboEnabled()) m.SetComboText(id);
        ASSERT_EQ(m.StartSearch(), 1);
        // Both checks come before the pumping, while the question is still out.
        EXPECT_FALSE(m.tabsEnabled());
        EXPECT_FALSE(m.searchEnabled());
        ASSERT_TRUE(owner.Pump([&] { return !m.searching(); }));
    }

    // Declared first and so destroyed last, after the store whose file lies inside it.
    oku::testing::TempRoot root;
    std::unique_ptr<oku::KeyStore> store;
    FakeOwner owner;
    std::unique_ptr<oku::lookupd::LookupDaemon> daemon;
    // Only a starting value; each test that connects sets the port of its own server first.
    lk::LookupServer server{"127.0.0.1", 1};
};

}  // namespace

TEST_F(GetIpModelTest, PrivateTabFindsAnIdAndRemembersIt) {
    StartDaemon();
    auto m = Dialog();
    EXPECT_EQ(m->tab(), lk::kTabPrivate);
    EXPECT_TRUE(m->comboEnabled());
    EXPECT_TRUE(m->comboItems().empty());

    Search(*m, "recsim01");
    EXPECT_EQ(daemon->Questions(), std::vector<Bytes>{Question({1}, "recsim01")});
    ASSERT_EQ(m->rows().size(), 1u);
    EXPECT_EQ(m->rows()[0].id, Padded("recsim01"));
    EXPECT_EQ(m->rows()[0].address, "127.0.0.1");
    EXPECT_EQ(m->rows()[0].mode, "dynamic");
    EXPECT_TRUE(m->tabsEnabled());
    EXPECT_TRUE(m->searchEnabled());
    EXPECT_TRUE(owner.messages.empty());
    EXPECT_EQ(m->comboItems(), std::vector<std::string>{"recsim01"});
    // The searched ID stays in the box and is now also the newest recent one.
    EXPECT_EQ(m->comboText(), "recsim01");

    // A recorder without an address is listed as not working; a 12-byte ID like any other.
    Search(*m, "gone0001");
    Search(*m, "ABCDEFGHIJKL");
    ASSERT_EQ(m->rows().size(), 3u);
    EXPECT_EQ(m->rows()[1].address, "DVR didn't work");
    EXPECT_EQ(m->rows()[2].id, Padded("ABCDEFGHIJKL"));
    EXPECT_EQ(m->rows()[2].address, "10.20.30.40");
    // Newest first, the reverse of the order in which the rows were added.
    EXPECT_EQ(m->comboItems(), (std::vector<std::string>{"ABCDEFGHIJKL", "gone0001", "recsim01"}));

    // Double-clicking an address row ends the dialog with it; a not-working row does not.
    m->OnRowDoubleClicked(1);
    EXPECT_EQ(owner.ended, 0);
    m->OnRowDoubleClicked(2);
    // Across these tests the owner sees 1 when the dialog ends with a result and 2 when it ends
    // without one.
    EXPECT_EQ(owner.ended, 1);
    EXPECT_EQ(m->result(), "10.20.30.40");

    // The recent IDs come back with the next dialog.
    auto again = Dialog();
    // The first dialog still exists here, so the IDs must have been stored by the searches and not
    // when it closes.
    EXPECT_EQ(again->comboText(), "ABCDEFGHIJKL");
    EXPECT_EQ(again->comboItems().size(), 3u);
}

TEST_F(GetIpModelTest, RefusedIdsAskNothing) {
    StartDaemon();
    auto m = Dialog();
    // Puts a row into the list, which the last of the cases below then repeats.
    Search(*m, "recsim01");
    // Lengths of 0, 3 and 13 bytes miss the range of 4 to 12 on both sides; the fourth ID is valid
    // but already listed.
    const struct {
        std::string id;
        const char* message;
    } cases[] = {{"", "Error|We don't want Blank!|ok"},
                 {"abc", "Error|Too Short ID!|ok"},
                 {"ABCDEFGHIJKLM", "Error|Too Long ID!|ok"},
                 {"recsim01", "Error|Search Result are existed|ok"}};
    for (const auto& c : cases) {
        owner.messages.clear();
        m->SetComboText(c.id);
        EXPECT_EQ(m->StartSearch(), 0) << c.id;
        EXPECT_EQ(owner.messages, std::vector<std::string>{c.message});
        EXPECT_TRUE(m->tabsEnabled());
        EXPECT_TRUE(m->searchEnabled());
    }
    // The one question is that of the first search, so none of the four refused IDs reached the
    // server.
    EXPECT_EQ(daemon->Questions().size(), 1u);

    // Unknown to the server: "Invalid ID", and the dialog is usable again.
    owner.messages.clear();
    Search(*m, "nobody99");
    EXPECT_EQ(owner.messages, std::vector<std::string>{"Error|Invalid ID|ok"});
    // The row from the first search stays, and the unknown ID adds none, unlike a known recorder
    // without an address.
    EXPECT_EQ(m->rows().size(), 1u);
    EXPECT_TRUE(m->tabsEnabled() && m->searchEnabled());
}

TEST_F(GetIpModelTest, SilentOrAbsentServerGivesTheConnectError) {
    StartDaemon(/*silent=*/true);
    // Both limits lie far below the ten seconds allowed further down, so a deadline that failed to
    // work would show up there.
    auto m = Dialog({2000, 600});
    const auto start = std::chrono::steady_clock::now();
    Search(*m, "recsim01");
    // Settled by the answer deadline, not by a hang (the bound is generous for loaded runs).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(owner.messages,
              std::vector<std::string>{"Error|Connect Error...\n\nMaybe Server did not Work!!|okcancel"});
    EXPECT_TRUE(m->tabsEnabled() && m->searchEnabled());
    EXPECT_TRUE(m->rows().empty());

    owner.messages.clear();
    // Nobody listens on this port, so the connection itself fails, and the user sees the same
    // message as for a silent server.
    server.port = static_cast<uint16_t>(lk::testing::ClosedPort());
    auto absent = Dialog();
    Search(*absent, "recsim01");
    EXPECT_EQ(owner.messages,
              std::vector<std::string>{"Error|Connect Error...\n\nMaybe Server did not Work!!|okcancel"});
    EXPECT_TRUE(absent->tabsEnabled() && absent->searchEnabled());
}

TEST_F(GetIpModelTest, DynamicListPagesToTheLastOne) {
    // 450 recorders: pages 0 and 1 full, page 2 the last.
    std::string table;
    for (int i = 0; i < 450; ++i)
        table += "dvr" + std::to_string(1000 + i) + " 10.0." + std::to_string(i / 256) + "." +
                 std::to_string(i % 256) + "\n";
    oku::lookupd::LookupDirectory directory;
    std::string error;
    ASSERT_TRUE(directory.Parse(table, error)) << error;
    daemon = std::make_unique<oku::lookupd::LookupDaemon>(std::move(directory),
                                                          oku::lookupd::DaemonOptions{"127.0.0.1", 0});
    ASSERT_TRUE(daemon->Open(error)) << error;
    server.port = static_cast<uint16_t>(daemon->Port());

    auto m = Dialog();
    m->SelectTab(lk::kTabDynamicAll);
    EXPECT_FALSE(m->comboEnabled());
    EXPECT_EQ(m->comboText(), "");
    Search(*m);
    EXPECT_EQ(m->rows().size(), 200u);
    // page() is the page the next search asks for, so it is already 1 once page 0 has come in.
    EXPECT_EQ(m->page(), 1);
    EXPECT_TRUE(m->tabsEnabled() && m->searchEnabled());
    Search(*m);
    EXPECT_EQ(m->page(), 2);
    EXPECT_TRUE(owner.messages.empty());
    Search(*m);
    // 200 + 200 + 50 rows: the third page is short, which ends the list, shows the message and
    // disables Search.
    EXPECT_EQ(m->rows().size(), 450u);
    EXPECT_EQ(m->rows()[449].id, Padded("dvr1449"));
    EXPECT_EQ(m->rows()[449].address, "10.0.1.193");
    EXPECT_EQ(owner.messages, std::vector<std::string>{"Information|End List|ok"});
    EXPECT_TRUE(m->tabsEnabled());
    EXPECT_FALSE(m->searchEnabled());
    // One question per search, with the page's low byte first: {4, 1, 0} asks for page 1.
    EXPECT_EQ(daemon->Questions(),
              (std::vector<Bytes>{Question({4, 0, 0}), Question({4, 1, 0}), Question({4, 2, 0})}));

    // Another tab starts again at page 0 with an empty list.
    m->SelectTab(lk::kTabStaticAll);
    EXPECT_EQ(m->page(), 0);
    EXPECT_TRUE(m->rows().empty());
    EXPECT_TRUE(m->searchEnabled());
}

TEST_F(GetIpModelTest, FullMemberPageInPiecesKeepsEachMode) {
    // A member record has 17 bytes: the mode, 12 bytes of ID and 4 of address. Modes alternate, so
    // one applied to the whole page would fail the checks on rows 0 and 1.
    const Bytes page = ListPage(6, 200, 0, 17, [](uint32_t i, uint8_t* r) {
        r[0] = i % 2 ? 1 : 0;
        const std::string id = "mem" + std::to_string(i);
        std::copy(id.begin(), id.end(), r + 1);
        r[13] = 192, r[14] = 168, r[15] = 1, r[16] = static_cast<uint8_t>(i);
    });
    // The first cut falls between the count and the page of the header. The second falls inside a
    // record: (1500 - 9) / 17 is 87 with 12 left over, so the 88th record arrives in two parts.
    ScriptedServer scripted({Bytes(page.begin(), page.begin() + 5),
                             Bytes(page.begin() + 5, page.begin() + 1500),
                             Bytes(page.begin() + 1500, page.end())});
    server.port = static_cast<uint16_t>(scripted.Port());
    auto m = Dialog();
    m->SelectTab(lk::kTabGroup);
    EXPECT_TRUE(m->comboEnabled());
    Search(*m, "group7");
    EXPECT_EQ(scripted.Questions(), std::vector<Bytes>{Question({2, 0, 0}, "group7")});
    ASSERT_EQ(m->rows().size(), 200u);
    EXPECT_EQ(m->rows()[0].mode, "static");
    EXPECT_EQ(m->rows()[1].mode, "dynamic");
    EXPECT_EQ(m->rows()[199].address, "192.168.1.199");
    EXPECT_TRUE(m->tabsEnabled());
    EXPECT_TRUE(m->searchEnabled());  // a full page: there may be more
    // The ID box is locked once the list has begun, so the next page is asked for the same group.
    EXPECT_FALSE(m->comboEnabled());
    EXPECT_EQ(m->comboItems(), std::vector<std::string>{"group7"});
    // A searched group goes into the member list of recent IDs and leaves the private one empty.
    EXPECT_EQ(lk::RecentIds::load(*store, lk::kMemberKey).ids(), std::vector<std::string>{"group7"});
    EXPECT_TRUE(lk::RecentIds::load(*store, lk::kPrivateKey).ids().empty());
    EXPECT_EQ(m->page(), 1);
}

TEST_F(GetIpModelTest, StaticAndGroupPages) {
    // A list record of 16 bytes: 12 of ID, then the address 10.0.0.1. The fourth letter repeats
    // after 26 records, so record 26 is "staa" again, and the 200 rows expected below also show
    // that repeated IDs in a list are kept.
    const auto entry = [](uint32_t i, uint8_t* r) {
        r[0] = 's', r[1] = 't', r[2] = 'a', r[3] = static_cast<uint8_t>('a' + i % 26);
        r[12] = 10, r[15] = 1;
    };
    ScriptedServer scripted({ListPage(5, 200, 0, 16, entry)});
    server.port = static_cast<uint16_t>(scripted.Port());
    auto m = Dialog();
    m->SelectTab(lk::kTabStaticAll);
    Search(*m);
    // A full static page keeps the tabs locked and Search ready for the next page.
    EXPECT_EQ(m->rows().size(), 200u);
    EXPECT_EQ(m->rows()[0].mode, "static");
    EXPECT_FALSE(m->tabsEnabled());
    EXPECT_TRUE(m->searchEnabled());
    EXPECT_TRUE(owner.messages.empty());

    // Page 1 with 3 records is short: the rows grow to 203, the list ends and the tabs are
    // unlocked.
    scripted.SetPieces({ListPage(5, 3, 1, 16, entry)});
    Search(*m);
    EXPECT_EQ(m->rows().size(), 203u);
    EXPECT_EQ(owner.messages, std::vector<std::string>{"Information|End List|ok"});
    EXPECT_TRUE(m->tabsEnabled());
    EXPECT_FALSE(m->searchEnabled());
    EXPECT_EQ(scripted.Questions()[1], Question({5, 1, 0}));

    // Group All: a group's double-click moves it to the Group tab, ready for its members.
    scripted.SetPieces({ListPage(7, 2, 0, 12, [](uint32_t i, uint8_t* r) {
        const std::string id = i ? "groupB" : "groupA";
        std::copy(id.begin(), id.end(), r);
    })});
    m->SelectTab(lk::kTabGroupAll);
    Search(*m);
    ASSERT_EQ(m->rows().size(), 2u);
    EXPECT_EQ(m->rows()[1].id, Padded("groupB"));
    EXPECT_EQ(m->rows()[1].address, "Member");
    EXPECT_EQ(m->rows()[1].mode, "");
    EXPECT_FALSE(m->searchEnabled());  // a short page
    m->OnRowDoubleClicked(1);
    EXPECT_EQ(owner.ended, 0);
    EXPECT_EQ(m->tab(), lk::kTabGroup);
    EXPECT_TRUE(m->rows().empty());
    EXPECT_TRUE(m->comboEnabled());
    EXPECT_EQ(m->comboText(), "groupB");
}

TEST_F(GetIpModelTest, ServerTroubleAnswers) {
    // The bytes after 250 must have no effect. {1, 127, 0} holds two of the four address bytes,
    // and the list header's count of 201 is one above the limit.
    const struct {
        Bytes answer;
        std::vector<std::string> messages;
    } cases[] = {
        {{21}, {"Error|Log Que Fail|ok"}},
        {{250, 1, 2}, {"|Log Que exceed the amount|ok"}},
        // No meaning, an unknown type, a cut address or a list beyond its limits: the server is
        // treated as not working once the connection ends.
        {{3, 1, 1, 2, 3, 4}, {"Error|Connect Error...\n\nMaybe Server did not Work!!|okcancel"}},
        {{99}, {"Error|Connect Error...\n\nMaybe Server did not Work!!|okcancel"}},
        {{1, 127, 0}, {"Error|Connect Error...\n\nMaybe Server did not Work!!|okcancel"}},
        {{4, 201, 0, 0, 0, 0, 0, 0, 0}, {"Error|Connect Error...\n\nMaybe Server did not Work!!|okcancel"}},
    };
    for (const auto& c : cases) {
        ScriptedServer scripted({c.answer});
        // Each case has its own server, so the port is set again before the dialog is built.
        server.port = static_cast<uint16_t>(scripted.Port());
        owner.messages.clear();
        auto m = Dialog();
        Search(*m, "recsim01");
        // The first answer byte is printed on failure to tell which case it was.
        EXPECT_EQ(owner.messages, c.messages) << int(c.answer[0]);
        EXPECT_TRUE(m->tabsEnabled() && m->searchEnabled()) << int(c.answer[0]);
        EXPECT_TRUE(m->rows().empty());
    }
}

TEST_F(GetIpModelTest, QuickQuestion) {
    StartDaemon();
    const struct {
        std::string id;
        LookupMode mode;
        int started;
        int ended;
        std::string result;
        Bytes question;
    } cases[] = {
        {"recsim01", LookupMode::Quick, 1, 1, "127.0.0.1", Question({1}, "recsim01")},
        {"recsim01", LookupMode::QuickSecond, 1, 1, "127.0.0.1", Question({10}, "recsim01")},
        {"gone0001", LookupMode::Quick, 1, 1, "0.0.0.0", Question({1}, "gone0001")},
        {"nobody99", LookupMode::Quick, 1, 2, "", Question({1}, "nobody99")},
        {"abc", LookupMode::Quick, 0, 0, "", {}},
        {"ABCDEFGHIJKLM", LookupMode::Quick, 0, 0, "", {}},
    };
    for (const auto& c : cases) {
        owner.ended = 0;
        // Taken before the search, so a refused ID can be shown to have sent no question.
        const size_t asked = daemon->Questions().size();
        GetIpModel m(owner, *store, c.mode, {lk::LookupTimeouts{4000, 4000}, server});
        m.SetId(c.id);
        ASSERT_EQ(m.StartSearch(), c.started) << c.id;
        if (!c.started) {
            EXPECT_EQ(daemon->Questions().size(), asked);
            continue;
        }
        ASSERT_TRUE(owner.Pump([&] { return owner.ended != 0; })) << c.id;
        EXPECT_EQ(owner.ended, c.ended) << c.id;
        EXPECT_EQ(m.result(), c.result) << c.id;
        EXPECT_EQ(daemon->Questions().back(), c.question);
    }
    // Refusals are shown; the quick question leaves no recent ID behind.
    EXPECT_EQ(owner.messages, std::vector<std::string>{"Error|Invalid ID|ok"});
    EXPECT_TRUE(lk::RecentIds::load(*store, lk::kPrivateKey).ids().empty());
}

TEST_F(GetIpModelTest, QuickQuestionToASilentServerEndsAtItsDeadline) {
    StartDaemon(/*silent=*/true);
    GetIpModel m(owner, *store, LookupMode::Quick, {lk::LookupTimeouts{4000, 500}, server});
    m.SetId("recsim01");
    ASSERT_EQ(m.StartSearch(), 1);
    ASSERT_TRUE(owner.Pump([&] { return owner.ended != 0; }));
    // Ends without a result and without a message, where the dialog would show the connect error.
    EXPECT_EQ(owner.ended, 2);
    EXPECT_TRUE(owner.messages.empty());

    // A list is no answer to an address question.
    ScriptedServer scripted({ListPage(4, 0, 0, 16, nullptr)});
    owner.ended = 0;
    GetIpModel list(owner, *store, LookupMode::Quick,
                    {lk::LookupTimeouts{}, lk::LookupServer{"127.0.0.1", uint16_t(scripted.Port())}});
    list.SetId("recsim01");
    ASSERT_EQ(list.StartSearch(), 1);
    ASSERT_TRUE(owner.Pump([&] { return owner.ended != 0; }));
    EXPECT_EQ(owner.ended, 2);
}

TEST_F(GetIpModelTest, EnterSearchesOnlyWhileSearchIsEnabled) {
    StartDaemon();
    auto m = Dialog();
    m->SetComboText("recsim01");
    m->OnEnter();
    EXPECT_TRUE(m->searching());
    // The refresh count serves as the sign that the second Enter changed nothing; the single
    // question checked below confirms it.
    const int before = owner.refreshes;
    m->OnEnter();  // Search is disabled while the question is out
    EXPECT_EQ(owner.refreshes, before);
    ASSERT_TRUE(owner.Pump([&] { return !m->searching(); }));
    EXPECT_EQ(daemon->Questions().size(), 1u);
    EXPECT_EQ(m->rows().size(), 1u);
    // A new model gone before the answer: its posted events find nobody.
    m->SetComboText("ABCDEFGHIJKL");
    m->OnEnter();
    // Destroys the model while its question is still out.
    m.reset();
    // The condition stays false, so Pump runs to its limit and returns false. That gives late
    // events time to arrive, and the test passes if they do not touch the destroyed model.
    EXPECT_FALSE(owner.Pump([] { return false; }, 300));
}
