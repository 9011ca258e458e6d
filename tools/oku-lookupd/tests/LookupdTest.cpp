// The test lookup server: its table file, its answers byte for byte, and the program itself in front
// of the test recorder, as a Dynamic site of the client reaches it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "common/core/ClientRegistryBlocks.h"
#include "libs/lookup/LookupSettings.h"
#include "libs/lookup/ResolveAddress.h"
#include "platform/Cp949.h"
#include "platform/KeyStore.h"
#include "platform/Process.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitFor.h"
#include "tools/oku-lookupd/LookupDaemon.h"
#include "tools/oku-recsim/testing/RecsimProcess.h"

namespace lk = oku::lookup;
using oku::lookupd::LookupDirectory;
using Bytes = std::vector<uint8_t>;

namespace {

// Tests the directory on its own first, by parsing text and comparing answer bytes, and then the
// built program as a separate process. The program test starts a recorder, publishes a lookup
// server under a temporary root, reads the setting back and resolves a site through it. The binary
// is looked for in bin under OKU_BUILD_DIR, or under the working directory when that is unset.
std::filesystem::path Program() {
    const char* build = std::getenv("OKU_BUILD_DIR");
    return std::filesystem::path(build ? build : ".") / "bin" / "oku-lookupd";
}

// Tells whether a TCP connection can be made, and closes it at once. The host must be a dotted
// IPv4 address, since a name fails in inet_pton and no connection is tried.
bool Connects(const std::string& host, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    const bool ok = ::inet_pton(AF_INET, host.c_str(), &to.sin_addr) == 1 &&
                    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

TEST(LookupDirectory, ReadsIdAddressLines) {
    LookupDirectory table;
    std::string error;
    // The text mixes a comment, an empty line, leading blanks, a tab as separator and trailing
    // blanks, and must still give two entries. The second ID has exactly 12 bytes, the longest
    // allowed.
    ASSERT_TRUE(table.Parse("# recorders\n\nrecsim01 127.0.0.1\n  ABCDEFGHIJKL\t10.0.0.9  \n", error))
        << error;
    ASSERT_EQ(table.Entries().size(), 2u);
    EXPECT_EQ(table.Find("ABCDEFGHIJKL")->address, (lk::Address{10, 0, 0, 9}));
    EXPECT_EQ(table.Find("nobody"), nullptr);

    // Errors count lines from 1. The IDs of 3 and 13 bytes lie just outside the 4 to 12 allowed,
    // and 256 is one past the largest address octet.
    const struct {
        const char* text;
        const char* error;
    } bad[] = {{"abc 1.2.3.4\n", "line 1: the ID \"abc\" is not 4 to 12 bytes"},
               {"ok000001 1.2.3.4\nABCDEFGHIJKLM 1.2.3.4\n",
                "line 2: the ID \"ABCDEFGHIJKLM\" is not 4 to 12 bytes"},
               {"recsim01\n", "line 1: no IPv4 address after the ID"},
               {"recsim01 1.2.3.256\n", "line 1: no IPv4 address after the ID"},
               {"recsim01 1.2.3.4 5823\n", "line 1: more than an ID and an address"},
               {"recsim01 1.2.3.4\nrecsim01 1.2.3.5\n", "line 2: the ID \"recsim01\" is listed twice"}};
    for (const auto& b : bad) {
        EXPECT_FALSE(table.Parse(b.text, error)) << b.text;
        EXPECT_EQ(error, b.error);
    }
}

TEST(LookupDirectory, GoldenAnswers) {
    std::string text = "recsim01 192.168.0.20\ngone0001 0.0.0.0\n";
    // The 201 generated recorders and the two above make 203, enough to spill over one page of
    // 200.
    for (int i = 0; i < 201; ++i) text += "dvr" + std::to_string(1000 + i) + " 10.0.0.1\n";
    LookupDirectory table;
    std::string error;
    ASSERT_TRUE(table.Parse(text, error)) << error;

    // Builds a request as the head bytes followed by the raw ID, without a length or a terminator.
    const auto q = [](std::initializer_list<uint8_t> head, const std::string& id = {}) {
        Bytes b(head);
        b.insert(b.end(), id.begin(), id.end());
        return b;
    };
    // Codes 1 and 10 get the same answer: a 1 and then the four address octets in written order.
    EXPECT_EQ(table.Answer(q({1}, "recsim01")), (Bytes{1, 192, 168, 0, 20}));
    EXPECT_EQ(table.Answer(q({10}, "recsim01")), (Bytes{1, 192, 168, 0, 20}));
    EXPECT_EQ(table.Answer(q({1}, "gone0001")), Bytes{11});
    EXPECT_EQ(table.Answer(q({1}, "nobody99")), Bytes{13});
    EXPECT_EQ(table.Answer(q({2, 0, 0}, "grp1")), Bytes{13});
    // The request's second byte, 4, comes back at offset 5 of the nine-byte answer.
    EXPECT_EQ(table.Answer(q({3, 4, 0})), (Bytes{7, 0, 0, 0, 0, 4, 0, 0, 0}));
    EXPECT_EQ(table.Answer(q({5, 0, 0})), (Bytes{5, 0, 0, 0, 0, 0, 0, 0, 0}));
    // An unlisted code, and a list request that lacks its second page byte, both get an empty
    // answer.
    EXPECT_TRUE(table.Answer(q({9, 0, 0})).empty());
    EXPECT_TRUE(table.Answer(q({4, 0})).empty());

    // 203 recorders: a full first page, then the last page (0xFFFF) with three.
    const Bytes first = table.Answer(q({4, 0, 0}));
    ASSERT_EQ(first.size(), 9 + 200 * 16u);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 9), (Bytes{4, 200, 0, 0, 0, 0, 0, 0, 0}));
    // Each list entry takes 16 bytes: the ID padded with zeros to 12, then the address. Here
    // "recsim01" fills 8 bytes and 4 zeros follow.
    EXPECT_EQ(Bytes(first.begin() + 9, first.begin() + 25),
              (Bytes{'r', 'e', 'c', 's', 'i', 'm', '0', '1', 0, 0, 0, 0, 192, 168, 0, 20}));
    const Bytes last = table.Answer(q({4, 1, 0}));
    ASSERT_EQ(last.size(), 9 + 3 * 16u);
    EXPECT_EQ(Bytes(last.begin(), last.begin() + 9), (Bytes{4, 3, 0, 0, 0, 0xFF, 0xFF, 0, 0}));
    // A page past the end is not an error: it has a count of 0 and carries the last-page mark
    // again.
    EXPECT_EQ(table.Answer(q({4, 9, 0})), (Bytes{4, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0}));
}

// The program publishes itself as the machine's lookup server; a Dynamic site row (its address field
// the recorder's ID, its port the recorder's) then leads to the test recorder.
TEST(LookupdProgram, LeadsADynamicSiteToTheTestRecorder) {
    oku::testing::TempRoot root;
    oku::recsim::testing::RecsimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.Start({}, &error)) << error;

    const auto table = root.path() / "recorders.txt";
    std::ofstream(table) << "recsim01 127.0.0.1\n";
    // Port 0 lets test runs share a machine, so the port has to be learned from the published
    // setting.
    const pid_t pid = oku::startProcess(Program(), {"--file", table.string(), "--port", "0", "--publish"});
    ASSERT_GT(pid, 0);
    lk::LookupServer server;
    // The program writes the setting after its socket is open, so once the value can be read the
    // server can be reached. The store is opened anew on every poll.
    ASSERT_TRUE(oku::testing::waitFor([&] {
        oku::KeyStore store(root.path() / "registry.db");
        return store.read(lk::kSettingsKey, lk::kServerValue).has_value();
    }));
    oku::KeyStore store(root.path() / "registry.db");
    server = lk::lookupServer(store);
    EXPECT_EQ(server.host, "127.0.0.1");
    EXPECT_NE(server.port, lk::kServerPort);

    oku::SiteRecord row{};
    row.type = oku::kSiteDynamic;
    oku::copyToField(row.address, sizeof row.address, "recsim01");
    row.port = static_cast<uint16_t>(sim.Port());
    const lk::SiteTarget target = lk::resolveDynamicSite(oku::fieldText(row.address, sizeof row.address),
                                                         row.port, server, lk::kQuickTimeouts);
    ASSERT_EQ(target.status, lk::LookupStatus::Found) << lk::statusName(target.status);
    EXPECT_EQ(target.host, "127.0.0.1");
    EXPECT_EQ(target.port, sim.Port());
    EXPECT_TRUE(Connects(target.host, target.port));

    // This ID is missing from the table, and the client must report that as Refused rather than as
    // a failed connection.
    EXPECT_EQ(lk::resolveDynamicSite("nobody99", row.port, server, lk::kQuickTimeouts).status,
              lk::LookupStatus::Refused);

    ::kill(pid, SIGTERM);
    // Status 0 shows that the program left through its own shutdown, as death by SIGTERM would not
    // count as a normal exit.
    EXPECT_EQ(oku::waitProcess(pid, 30000), 0);
    EXPECT_EQ(sim.Stop(), 0);
}
