/*
 * Checks sessionBusUnreachable against a temporary tree that holds a bound socket, a plain file of
 * the same name, an executable helper and one without execute permission. A table of cases then
 * combines these as address, runtime folder and helper folders.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "platform/SessionBus.h"
#include "platform/testing/TempRoot.h"

namespace fs = std::filesystem;

namespace {

// A bus is reachable through its address, the runtime folder's socket or an autolaunch helper; a
// plain file named like the socket or a helper that cannot run reaches nothing.
TEST(SessionBus, UnreachableOnlyWithoutAddressSocketAndHelper) {
    oku::testing::TempRoot root;
    const fs::path withSocket = root.path() / "run-socket", withFile = root.path() / "run-file",
                   helpers = root.path() / "bin", idle = root.path() / "idle";
    for (const auto& d : {withSocket, withFile, helpers, idle}) fs::create_directories(d);
    std::ofstream(withFile / "bus") << "not a socket";
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string socketPath = (withSocket / "bus").string();
    // The socket path must fit the fixed array with its NUL, or the copy below would overrun it; a
    // very long temporary root ends the test here.
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, socketPath.c_str());
    // Binding creates the socket file. Nothing listens on it, so the case rests on the file's
    // type, not on an answer.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::ofstream(idle / "dbus-launch") << "#!/bin/sh\n";  // not executable
    std::ofstream(helpers / "dbus-launch") << "#!/bin/sh\n";
    fs::permissions(helpers / "dbus-launch", fs::perms::owner_exec, fs::perm_options::add);

    // An empty runtime string stands for an unset variable and is passed as null, while an empty
    // address is passed as it is and must count as no address.
    struct Case {
        const char* name;
        const char* address;
        std::string runtime;
        std::vector<fs::path> folders;
        bool unreachable;
    } cases[] = {
        {"nothing", nullptr, "", {}, true},
        {"empty address", "", idle.string(), {idle}, true},
        {"address", "unix:path=/run/user/1000/bus", "", {}, false},
        {"runtime socket", nullptr, withSocket.string(), {idle}, false},
        {"file named bus", nullptr, withFile.string(), {idle}, true},
        {"helper", nullptr, withFile.string(), {idle, helpers}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(oku::sessionBusUnreachable(c.address, c.runtime.empty() ? nullptr : c.runtime.c_str(), c.folders),
                  c.unreachable)
            << c.name;
    ::close(s);
}

}  // namespace
