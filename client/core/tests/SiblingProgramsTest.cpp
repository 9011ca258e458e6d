// Starting the programs beside the client: the search program's arguments and handed-over login for
// each kind of current slot, the installation's help page, and children collected once they end.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "client/core/CLiveClient.h"
#include "client/core/CallbackAccount.h"
#include "client/core/MainWindowModel.h"
#include "client/core/SiblingPrograms.h"
#include "common/core/SearchLaunch.h"
#include "platform/testing/TempRoot.h"

using namespace oku::client;
namespace fs = std::filesystem;

namespace {
// The links in these tests only carry an account and are never connected. LinkWindow must return a
// reference and there is no window to give, so a call to it ends the test program at once.
struct NoHost : LinkHost {
    int DispatchPacket(CLiveClient*, CDialLink*, CAnswerLink*, unsigned char*, unsigned long, int,
                       short) override {
        return 1;
    }
    void PostToWindow(uint32_t, int64_t, int64_t) override {}
    MainWindowModel& LinkWindow() override { std::abort(); }
};
}  // namespace

TEST(SiblingPrograms, TheSearchProgramGetsTheCurrentSlotsModeAndLogin) {
    NoHost host;
    CLiveClient link(host);
    link.SetAccount("admin", "pw 1");
    CLiveClient service(host);
    service.SetAccount("korvo", "3907716");
    const CallbackAccount account{"korvo", "3907716"};
    // The mode follows the slot: 0 when not connected, 1 for Tcp and Dynamic, 2 for modem, 3 for
    // multi and 99 for the free kind. Only mode 1 carries an address and a login.
    const struct {
        bool connected;
        uint8_t kind;
        const CLiveClient* link;
        uint8_t mode;
        const char* address;  // expected in the arguments
        const char* login;    // expected on the pipe, null for none
        bool serviceAccount;
    } cases[] = {
        {false, kLinkTcp, &link, 0, "", nullptr, false},
        {true, kLinkTcp, &link, 1, "10.0.0.9", "admin", false},
        {true, kLinkDynamic, &link, 1, "10.0.0.9", "admin", false},
        {true, kLinkTcp, &service, 1, "10.0.0.9", "korvo", true},
        {true, kLinkModem, &link, 2, "", nullptr, false},
        {true, kLinkMulti, &link, 3, "", nullptr, false},
        {true, kLinkFree, &link, 99, "", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        // Each case fills in the same address and port, so an empty address in the expected
        // arguments shows that the plan left it out on purpose, while the port goes along in every
        // mode.
        SlotForSearch slot{c.connected, c.kind, 5823, "10.0.0.9", c.link};
        SearchStart start;
        PlanSearchStart(77, slot, account, start);
        EXPECT_EQ(start.mode, c.mode);
        // The two empty strings hold the fourth and fifth places, so the address stays the sixth
        // argument, even when it is empty itself.
        EXPECT_EQ(start.args,
                  (std::vector<std::string>{"77", std::to_string(c.mode), "5823", "", "", c.address}));
        // ASSERT rather than EXPECT, because the decoding below dereferences the login and must
        // not run without one.
        ASSERT_EQ(start.login.has_value(), c.login != nullptr);
        if (!c.login) continue;
        std::string id, password;
        bool marked = false;
        ASSERT_TRUE(oku::DecodeHandedLogin(*start.login, id, password, &marked));
        EXPECT_EQ(id, c.login);
        EXPECT_EQ(password, c.link == &link ? "pw 1" : "3907716");  // a blank travels intact
        EXPECT_EQ(marked, c.serviceAccount);
    }
    // The service account's ID with another password is an ordinary login.
    CLiveClient sameId(host);
    sameId.SetAccount("korvo", "other");
    SearchStart start;
    PlanSearchStart(1, {true, kLinkTcp, 1, "h", &sameId}, account, start);
    // Starts as true, so the false expected below has to come from the decoder and not from the
    // initial value.
    bool marked = true;
    std::string id, password;
    ASSERT_TRUE(oku::DecodeHandedLogin(start.login.value(), id, password, &marked));
    EXPECT_FALSE(marked);
}

TEST(SiblingPrograms, HelpIsTheInstallationsPageOnly) {
    oku::testing::TempRoot root;
    const fs::path install = root.path() / "install";
    EXPECT_FALSE(InstalledHelpPage(install));
    fs::create_directories(install / "Help" / "Welcome.htm");  // a folder of that name is no page
    EXPECT_FALSE(InstalledHelpPage(install));
    fs::remove(install / "Help" / "Welcome.htm");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // lookup. The name differs from Welcome.htm in case only, and the path returned is spelled as
    // it is on disk.
    std::ofstream(install / "Help" / "welcome.HTM") << "<html></html>";
    EXPECT_EQ(InstalledHelpPage(install), install / "Help" / "welcome.HTM");
}

TEST(SiblingPrograms, StartsFromItsFolderAndCollectsEndedChildren) {
    SiblingPrograms programs;
    programs.SetFolder("/nonexistent");
    // A program that cannot be started gives -1 and is not counted as running.
    EXPECT_EQ(programs.Start("OkuSearch", {}), -1);
    EXPECT_EQ(programs.Running(), 0u);
    programs.SetFolder("/bin");
    ASSERT_GT(programs.Start("true", {}), 0);
    // The child may have ended already, yet it still counts: the number goes down when Reap
    // collects it, not when the process exits.
    EXPECT_EQ(programs.Running(), 1u);
    // The deadline keeps a child that is never collected from hanging the test: after 30 seconds
    // the loop gives up and the last check fails. The steady clock is not moved by changes to the
    // system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (programs.Running() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        programs.Reap();
    }
    EXPECT_EQ(programs.Running(), 0u);
}
