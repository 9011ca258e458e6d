// The serial devices offered for a modem: ttyS, ttyUSB and ttyACM character devices in natural order,
// built-in ports without a UART left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "libs/link/ModemConfig.h"
#include "platform/testing/TempRoot.h"

namespace fs = std::filesystem;

TEST(ModemDevices, SerialCharacterDevicesAreListedInNaturalOrder) {
    oku::testing::TempRoot root;
    const fs::path dev = root.path() / "dev", sys = root.path() / "sys";
    fs::create_directories(dev);
    // Stand-ins: links to a character device; the names decide.
    for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS3", "tty0", "ttyUSBx",
                             "ttyAMA0", "console"})
        fs::create_symlink("/dev/null", dev / name);
    std::ofstream(dev / "ttyUSB3") << "a plain file";
    // ttyS1 is a placeholder with no UART; ttyS3 has one; ttyS0 says nothing.
    for (auto [name, type] : {std::pair{"ttyS1", "0"}, {"ttyS3", "4"}}) {
        fs::create_directories(sys / name);
        std::ofstream(sys / name / "type") << type << "\n";
    }
    const std::vector<std::string> want = {(dev / "ttyACM0").string(), (dev / "ttyS0").string(),
                                           (dev / "ttyS3").string(), (dev / "ttyUSB2").string(),
                                           (dev / "ttyUSB10").string()};
    EXPECT_EQ(oku::link::ListModemDevices(dev, sys), want);
    EXPECT_TRUE(oku::link::ListModemDevices(root.path() / "missing", sys).empty());
}
