/*
 * Checks how the search program's argument list and a login handed over separately become one
 * parsed record. The table test gives the parser literal arguments and compares mode, port, login,
 * address and refusal for each row. The next test builds the arguments with the client's own
 * function and parses them back, so both sides must agree on the order of the fields. The last one
 * covers the encoded login itself: what decodes, what is rejected and how the service account mark
 * travels. The tests share no state, and no process or pipe is started.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/core/SearchLaunch.h"
#include "search/core/SearchCommandLine.h"

using oku::search::ParseSearchCommandLine;

namespace {
// Encodes without the service mark; the last test passes that mark explicitly.
std::string login(const std::string& id, const std::string& password) {
    return oku::EncodeHandedLogin(id, password);
}
}  // namespace

// Only mode 1 takes port, login and address. Other modes leave them empty even when arguments and
// a login are given, as the modem row shows with port 5000 in and 0 out.
TEST(SearchCommandLine, FieldsByModeAndTheLoginFromThePipeOnly) {
    // The lengths sit on both sides of each limit: 15 characters for ID and password and 79 for
    // the address are accepted, while 16 and 80 are refused instead of being cut short.
    const std::string id15(15, 'i'), id16(16, 'i'), address79(79, 'a'), address80(80, 'a');
    // An empty handed value means no login arrived at all, which refuses a network start; a login
    // with an empty password is still a login and passes. Rows that are refused expect mode 0 and
    // blank fields, so nothing half parsed is left behind.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::optional<std::string> handed;
        int mode, port;
        std::string id, password, address;
        bool refused;
    } cases[] = {
        {"no arguments", {}, {}, 0, 0, "", "", "", false},
        {"handle only", {"4711"}, {}, 0, 0, "", "", "", false},
        {"local", {"4711", "0", "0", "", "", ""}, {}, 0, 0, "", "", "", false},
        {"modem: nothing after the mode is read",
         {"4711", "2", "5000", "x", "y", "z"},
         login("a", "b"),
         2,
         0,
         "",
         "",
         "",
         false},
        {"multi-connection", {"4711", "3"}, {}, 3, 0, "", "", "", false},
        {"other link kind", {"4711", "99", "0", "", "", ""}, {}, 99, 0, "", "", "", false},
        {"network",
         {"4711", "1", "5000", "", "", "10.1.2.3"},
         login("admin", "s3cret"),
         1,
         5000,
         "admin",
         "s3cret",
         "10.1.2.3",
         false},
        {"an address with a blank stays one field",
         {"4711", "1", "80", "", "", "dvr one"},
         login("u", "p"),
         1,
         80,
         "u",
         "p",
         "dvr one",
         false},
        {"longest fields",
         {"4711", "1", "65535", "", "", address79},
         login(id15, id15),
         1,
         65535,
         id15,
         id15,
         address79,
         false},
        {"empty password",
         {"4711", "1", "5000", "", "", "h"},
         login("guest", ""),
         1,
         5000,
         "guest",
         "",
         "h",
         false},
        {"a password in the arguments is never read",
         {"4711", "1", "5000", "admin", "s3cret", "10.1.2.3"},
         {},
         0,
         0,
         "",
         "",
         "",
         true},
        {"the pipe's login wins over argument fields",
         {"4711", "1", "5000", "x", "argvpass", "h"},
         login("a", "pw"),
         1,
         5000,
         "a",
         "pw",
         "h",
         false},
        {"fields missing", {"4711", "1", "5000"}, login("a", "b"), 0, 0, "", "", "", true},
        {"address missing", {"4711", "1", "5000", "", ""}, login("a", "b"), 0, 0, "", "", "", true},
        {"address empty", {"4711", "1", "5000", "", "", ""}, login("a", "b"), 0, 0, "", "", "", true},
        {"address too long",
         {"4711", "1", "5000", "", "", address80},
         login("a", "b"),
         0,
         0,
         "",
         "",
         "",
         true},
        {"ID too long", {"4711", "1", "5000", "", "", "h"}, login(id16, "b"), 0, 0, "", "", "", true},
        {"password too long", {"4711", "1", "5000", "", "", "h"}, login("a", id16), 0, 0, "", "", "", true},
        {"login not in its form",
         {"4711", "1", "5000", "", "", "h"},
         std::string("admin"),
         0,
         0,
         "",
         "",
         "",
         true},
        {"login with a third field",
         {"4711", "1", "5000", "", "", "h"},
         std::string("a\0b\0c", 5),
         0,
         0,
         "",
         "",
         "",
         true},
        {"port 0", {"4711", "1", "0", "", "", "h"}, login("a", "b"), 0, 0, "", "", "", true},
        {"port above 16 bits", {"4711", "1", "65536", "", "", "h"}, login("a", "b"), 0, 0, "", "", "", true},
        {"port not a number", {"4711", "1", "50a", "", "", "h"}, login("a", "b"), 0, 0, "", "", "", true},
        {"port negative", {"4711", "1", "-1", "", "", "h"}, login("a", "b"), 0, 0, "", "", "", true},
        {"mode not a number", {"4711", "one", "5000", "", "", "h"}, login("a", "b"), 0, 0, "", "", "", false},
        {"mode beyond a byte does not wrap",
         {"4711", "257", "5000", "", "", "h"},
         login("a", "b"),
         0,
         0,
         "",
         "",
         "",
         false},
        {"mode with a sign", {"4711", "+1", "5000", "", "", "h"}, login("a", "b"), 0, 0, "", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto line = ParseSearchCommandLine(c.args, c.handed);
        // Mode 257 would become 1, the network mode, if it were cut to a byte; the row expects 0.
        EXPECT_EQ(line.m_Mode, c.mode);
        EXPECT_EQ(line.m_Port, c.port);
        EXPECT_EQ(std::string(line.m_Id), c.id);
        EXPECT_EQ(std::string(line.m_Password), c.password);
        EXPECT_EQ(std::string(line.m_Address), c.address);
        // Mode 0 alone does not tell the cases apart: an unreadable mode gives 0 without refusal,
        // while a bad port or login in network mode gives 0 with it.
        EXPECT_EQ(line.m_Refused, c.refused);
        // Every field keeps its terminating NUL.
        EXPECT_EQ(line.m_Id[sizeof line.m_Id - 1], 0);
        EXPECT_EQ(line.m_Password[sizeof line.m_Password - 1], 0);
        EXPECT_EQ(line.m_Address[sizeof line.m_Address - 1], 0);
    }
}

TEST(SearchCommandLine, TheClientsArgumentsComeBackAsTheyWereMeant) {
    const auto args = oku::BuildSearchArguments(4711, oku::kLaunchNetwork, 5000, "dvr.example");
    // The two empty strings hold the places of ID and password, so the address stays the sixth
    // argument; the login itself is passed separately.
    EXPECT_EQ(args, (std::vector<std::string>{"4711", "1", "5000", "", "", "dvr.example"}));
    const auto line = ParseSearchCommandLine(args, oku::EncodeHandedLogin("admin", "1234"));
    EXPECT_EQ(line.m_Mode, 1);
    EXPECT_EQ(line.m_Port, 5000);
    EXPECT_STREQ(line.m_Id, "admin");
    EXPECT_STREQ(line.m_Password, "1234");
    EXPECT_STREQ(line.m_Address, "dvr.example");

    // Other modes carry the port but no address, and the search program takes neither.
    const auto modem = oku::BuildSearchArguments(7, oku::kLaunchModem, 5000, "dvr.example");
    EXPECT_EQ(modem, (std::vector<std::string>{"7", "2", "5000", "", "", ""}));
    // No login is handed over here, since this mode does not read one.
    EXPECT_EQ(ParseSearchCommandLine(modem, std::nullopt).m_Port, 0);
}

TEST(SearchCommandLine, HandedLoginForm) {
    // Filled beforehand so that the empty results below prove the decoder wrote both strings.
    std::string id = "x", password = "y";
    EXPECT_TRUE(oku::DecodeHandedLogin(oku::EncodeHandedLogin("", ""), id, password));
    EXPECT_EQ(id, "");
    EXPECT_EQ(password, "");
    // The explicit lengths keep the embedded NULs, at which a plain literal would end. The inputs
    // are: nothing, no separator, a password without its closing NUL, an empty extra field, a mark
    // without its NUL, an unknown mark and a repeated mark.
    for (std::string bad :
         {std::string(), std::string("a"), std::string("a\0b", 3), std::string("a\0b\0\0", 5),
          std::string("a\0b\0S", 5), std::string("a\0b\0T\0", 6), std::string("a\0b\0S\0S\0", 8)}) {
        // Set again for each input, with the service flag true, so values cleared by an earlier
        // round cannot hide a decoder that leaves its outputs alone on failure.
        id = "x";
        password = "y";
        bool service = true;
        EXPECT_FALSE(oku::DecodeHandedLogin(bad, id, password, &service)) << bad.size();
        EXPECT_TRUE(id.empty() && password.empty() && !service);
    }
    // The client marks its own service account; the search program never learns that account.
    bool service = false;
    EXPECT_TRUE(oku::DecodeHandedLogin(oku::EncodeHandedLogin("svc", "pw", true), id, password, &service));
    EXPECT_EQ(id, "svc");
    EXPECT_EQ(password, "pw");
    EXPECT_TRUE(service);
    // The mark must also survive the parser, which reports it beside the ID; the same arguments
    // with an ordinary login leave the flag false.
    const auto line = ParseSearchCommandLine(oku::BuildSearchArguments(1, oku::kLaunchNetwork, 5000, "dvr"),
                                             oku::EncodeHandedLogin("svc", "pw", true));
    EXPECT_TRUE(line.m_ServiceAccount);
    EXPECT_STREQ(line.m_Id, "svc");
    EXPECT_FALSE(ParseSearchCommandLine(oku::BuildSearchArguments(1, oku::kLaunchNetwork, 5000, "dvr"),
                                        oku::EncodeHandedLogin("admin", "pw"))
                     .m_ServiceAccount);
}
