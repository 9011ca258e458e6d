// The device layer: discovery from a sysfs tree, selection, the retry on a changed medium, and the
// sense, error and busy state kept after each command.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "backup/disc/ScsiCommands.h"
#include "backup/disc/ScsiDevice.h"
#include "backup/disc/tests/DiscTestSupport.h"

using namespace oku::disc;
using namespace oku::disc::testing;
namespace fs = std::filesystem;

namespace {

// INQUIRY data of a drive: peripheral type, vendor, product, revision.
ScsiOutcome inquiryAnswer(uint8_t* data, uint32_t length, uint8_t type, const char* ids) {
    std::vector<uint8_t> reply(64, 0);
    reply[0] = type;
    std::memcpy(reply.data() + 8, ids, std::strlen(ids));
    std::memcpy(data, reply.data(), std::min<size_t>(length, reply.size()));
    return good();
}

TEST(ScsiDevice, DiscoveryFromASysfsTree) {
    oku::testing::TempRoot root;
    const fs::path sys = root.path() / "sys", dev = root.path() / "dev", mnt = root.path() / "mnt";
    // sr0, sr3 and sr10 give their SCSI address in the device link, sr1 and sr2 do not; sr4 cannot be
    // opened; sda is not an optical drive.
    auto addressed = [&](const char* name, const char* address) {
        fs::create_directories(sys / name);
        fs::create_symlink(fs::path("../../devices/pci0000:00/host/target") / address, sys / name / "device");
    };
    addressed("sr0", "2:0:1:0");
    addressed("sr3", "3:0:0:0");
    addressed("sr4", "4:0:0:0");
    addressed("sr10", "5:0:0:2");
    fs::create_directories(sys / "sr1" / "device");
    fs::create_directories(sys / "sr2" / "device");
    fs::create_directories(sys / "sda" / "device");
    fs::create_directories(dev);
    for (const char* node : {"sr0", "sr1", "sr2", "sr3", "sr4", "sr10"}) writeFile(dev / node, "");
    fs::create_directories(mnt / "cdrom");
    fs::create_directories(mnt / "dvd drive");
    fs::create_symlink("sr3", dev / "dvdrw");
    writeFile(root.path() / "fstab", "# optical drives\n" + (dev / "sr0").string() + " " +
                                         (mnt / "cdrom").string() +
                                         " udf,iso9660 user,noauto 0 0\nUUID=1234 / ext4 defaults 0 1\n");
    std::string folder = (mnt / "dvd drive").string();
    folder.replace(folder.find(' '), 1, "\\040");
    writeFile(root.path() / "mounts", (dev / "dvdrw").string() + " " + folder + " iso9660 ro 0 0\n");

    DiscoveryPaths paths;
    paths.sysBlock = sys;
    paths.devDir = dev;
    paths.mountTables = {root.path() / "mounts", root.path() / "fstab"};
    paths.letters = {{'D', root.path() / "elsewhere"}, {'E', mnt / "cdrom"}, {'F', mnt / "dvd drive"}};
    std::map<std::string, std::shared_ptr<ScriptedTransport>> transports;
    paths.makeTransport = [&](const fs::path& node) -> std::shared_ptr<ScsiTransport> {
        auto t = std::make_shared<ScriptedTransport>();
        std::string name = node.filename().string();
        t->refuseOpen = name == "sr4";
        t->answer = [name](const Sent& s, uint8_t* data, uint32_t length) {
            if (s.cdb[0] != 0x12) return good();
            if (name == "sr3") return inquiryAnswer(data, length, 0x00, "DISKCO  DISK");
            std::string product = "WRITER " + name;
            product.resize(16, '\t');
            return inquiryAnswer(data, length, 0x05, ("VENDOR\x01 " + product + "1.02").c_str());
        };
        transports[name] = t;
        return t;
    };

    auto found = findDrives(paths);
    ASSERT_EQ(found.size(), 6u);
    EXPECT_EQ(found[0].node, dev / "sr0");
    EXPECT_EQ(found[0].letter, 'E');
    EXPECT_TRUE(found[0].addressed);
    EXPECT_EQ(found[3].node, dev / "sr3");
    EXPECT_EQ(found[3].letter, 'F');
    EXPECT_EQ(found[5].node, dev / "sr10");
    EXPECT_FALSE(found[1].addressed);

    ScsiDevice d;
    std::vector<std::string> skipped;
    EXPECT_EQ(discoverDevices(d, paths, &skipped), 1);
    ASSERT_EQ(ScsiGetDeviceCount(d), 5);
    // Addressed drives first, in order; then the others, the one found last first, numbered as hosts
    // above the highest.
    // Control characters of the INQUIRY data become blanks.
    auto text = [](const std::string& address, const std::string& product) {
        return address + ": VENDOR   " + product + " 1.02             ";
    };
    EXPECT_EQ(ScsiGetDeviceName(d, 0), text("2:1:0,E", "WRITER sr0      "));
    EXPECT_STREQ(ScsiGetDeviceName(d, 1), "");  // not a recorder: kept, but no text to match a letter
    EXPECT_EQ(d.list[1].letter, 'F');
    EXPECT_EQ(ScsiGetDeviceName(d, 2), text("5:0:2,?", "WRITER sr10     "));
    EXPECT_EQ(ScsiGetDeviceName(d, 3), text("6:0:0,?", "WRITER sr2      "));
    EXPECT_EQ(ScsiGetDeviceName(d, 4), text("7:0:0,?", "WRITER sr1      "));
    EXPECT_EQ(ScsiGetDeviceName(d, 5), nullptr);
    EXPECT_EQ(ScsiGetDeviceName(d, -1), nullptr);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_NE(skipped[0].find("sr4"), std::string::npos);
    EXPECT_EQ(transports["sr0"]->sent[0].cdb, hex("12 00 00 00 40 00"));
    EXPECT_FALSE(transports["sr0"]->isOpen());

    // Selection: INQUIRY of 32 bytes, then the capabilities pages.
    EXPECT_EQ(ScsiSelectDevice(d, 5), 0);
    EXPECT_EQ(ScsiSelectDevice(d, 0), 1);
    EXPECT_EQ(d.host, 2);
    EXPECT_EQ(d.target, 1);
    EXPECT_EQ(d.letter, 'E');
    EXPECT_STREQ(d.vendor, "VENDOR\x01 ");
    EXPECT_EQ(std::string(d.product).substr(0, 11), "WRITER sr0\t");  // as the drive gave it
    std::vector<uint8_t> opcodes;
    for (auto& s : transports["sr0"]->sent) opcodes.push_back(s.cdb[0]);
    EXPECT_EQ(opcodes, hex("12 12 5A 5A 5A"));
    EXPECT_TRUE(d.underrunSupported);

    // A tree without optical drives gives an empty list.
    ScsiDevice none;
    paths.sysBlock = root.path() / "nothing";
    EXPECT_EQ(discoverDevices(none, paths), 0);
    EXPECT_EQ(ScsiGetDeviceCount(none), 0);
}

// A cdrom letter of the volume table that names a medium is a simulated recorder, found with the
// machine's drives; a medium that cannot be used is left out and named.
TEST(ScsiDevice, VolumeTableRecordersAreSimulatedDrives) {
    oku::testing::TempRoot root;
    writeFile(root.path() / "volumes",
              "X.type=cdrom\nX.medium=x.img:dvd+r\nY.medium=y.img\nZ.type=CDROM\nZ.medium=z.img:bluray\n");
    DiscoveryPaths paths = systemDiscoveryPaths();
    EXPECT_EQ(paths.simulated,
              (std::vector<std::pair<char, std::string>>{{'X', "x.img:dvd+r"}, {'Z', "z.img:bluray"}}));
    EXPECT_EQ(paths.simulatedBase, root.path());
    paths.sysBlock = root.path() / "no-sr-devices";

    ScsiDevice d;
    std::vector<std::string> skipped;
    EXPECT_EQ(discoverDevices(d, paths, &skipped), 1);
    ASSERT_EQ(ScsiGetDeviceCount(d), 1);
    EXPECT_EQ(std::string(ScsiGetDeviceName(d, 0)).rfind("0:0:0,X: OKU      SIMULATED MMC", 0), 0u)
        << ScsiGetDeviceName(d, 0);
    EXPECT_EQ(d.list[0].letter, 'X');
    EXPECT_EQ(d.list[0].transport->name(), "fake:" + (root.path() / "x.img").string());
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_NE(skipped[0].find("bluray"), std::string::npos) << skipped[0];
    ASSERT_EQ(ScsiSelectDevice(d, 0), 1);
    EXPECT_EQ(ScsiGetDiscType(d), DISC_DVDPLUSR);
    EXPECT_NE(ScsiIsWritable(d), 0);
    EXPECT_TRUE(fs::exists(root.path() / "x.img.state"));
}

TEST(ScsiDevice, MediumChangedIsTriedOnceMoreOnAFreshOpen) {
    struct Row {
        const char* name;
        int unitAttentions;
        uint8_t status;
        size_t sends;
    };
    for (const Row& r : {Row{"once", 1, kScsiComplete, 2}, Row{"twice", 2, kScsiFailed, 2},
                         Row{"never", 0, kScsiComplete, 1}}) {
        ScsiDevice d;
        auto t = std::make_shared<ScriptedTransport>();
        d.transport = t;
        int left = r.unitAttentions;
        t->answer = [&](const Sent&, uint8_t*, uint32_t) {
            return left-- > 0 ? checkCondition(6, 0x28) : good();
        };
        EXPECT_EQ(ScsiTestUnitReady(d), r.status == kScsiComplete ? 1 : 0) << r.name;
        EXPECT_EQ(t->sent.size(), r.sends) << r.name;
        EXPECT_EQ(t->opens, static_cast<int>(r.sends)) << r.name;
        EXPECT_FALSE(t->isOpen()) << r.name;
    }

    // Another unit attention (a reset) is not retried.
    ScsiDevice d;
    auto t = std::make_shared<ScriptedTransport>();
    d.transport = t;
    t->answer = [](const Sent&, uint8_t*, uint32_t) { return checkCondition(6, 0x29); };
    EXPECT_EQ(ScsiTestUnitReady(d), 0);
    EXPECT_EQ(t->sent.size(), 1u);
}

TEST(ScsiDevice, KeepsSenseErrorCodeAndBusyState) {
    uint8_t buffer[2048]{};
    ScsiDevice d;
    auto t = std::make_shared<ScriptedTransport>();
    d.transport = t;
    ScsiOutcome next;
    t->answer = [&](const Sent&, uint8_t*, uint32_t) { return next; };

    next = checkCondition(3, 0x0C, 0x00);
    EXPECT_EQ(ScsiWrite10(d, 0, 1, buffer), 0);
    EXPECT_EQ(senseKey(d.lastSense, kSenseBytes), 3);
    EXPECT_EQ(d.lastError, 0x0C00);
    EXPECT_FALSE(d.busy);

    // A sense without a code leaves the error code as it was.
    next = checkCondition(5, 0x00);
    EXPECT_EQ(ScsiTestUnitReady(d), 0);
    EXPECT_EQ(senseKey(d.lastSense, kSenseBytes), 5);
    EXPECT_EQ(d.lastError, 0x0C00);

    next = good();
    next.status = kScsiBusy;
    EXPECT_EQ(ScsiTestUnitReady(d), 0);
    EXPECT_TRUE(d.busy);
    EXPECT_EQ(senseKey(d.lastSense, kSenseBytes), 0);

    next = good();
    EXPECT_EQ(ScsiTestUnitReady(d), 1);
    EXPECT_FALSE(d.busy);

    // A transport that does not open fails the command without sense.
    t->refuseOpen = true;
    EXPECT_EQ(ScsiTestUnitReady(d), 0);
    EXPECT_EQ(senseCode(d.lastSense, kSenseBytes), 0);

    // No recorder selected: nothing is sent.
    ScsiDevice empty;
    EXPECT_EQ(ScsiTestUnitReady(empty), 0);
}

TEST(ScsiDevice, TransportStaysOpenAndExclusiveWhileAsked) {
    ScsiDevice d;
    auto t = std::make_shared<ScriptedTransport>();
    d.transport = t;
    ScsiTestUnitReady(d);
    ScsiTestUnitReady(d);
    EXPECT_EQ(t->opens, 2);
    EXPECT_FALSE(t->lastExclusive);
    d.closeAfterEveryCommand = false;
    ScsiTestUnitReady(d);
    ScsiTestUnitReady(d);
    EXPECT_EQ(t->opens, 3);
    EXPECT_TRUE(t->lastExclusive);
    EXPECT_TRUE(t->isOpen());
}

}  // namespace
