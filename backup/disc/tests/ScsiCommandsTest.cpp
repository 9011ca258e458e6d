// MMC commands: the CDB of every command, the write parameters page per medium, the medium type, the
// medium queries against the simulated drive, sense data and the SG_IO request.
#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <tuple>

#include "backup/disc/ScsiCommands.h"
#include "backup/disc/SgTransport.h"
#include "backup/disc/tests/DiscTestSupport.h"

using namespace oku::disc;
using namespace oku::disc::testing;

namespace {

// The device and the test share one transport: a test sets `answer` on `t` to play the drive and
// reads in `sent` what the code under test issued. Each Fixture starts with nothing sent.
struct Fixture {
    ScsiDevice dev;
    std::shared_ptr<ScriptedTransport> t = std::make_shared<ScriptedTransport>();
    Fixture() { dev.transport = t; }
};

// As large as the biggest transfer in the table, 32 sectors of 2048 bytes. At namespace scope the
// lambdas can use it without a capture, and tests that share it must not rely on its contents.
uint8_t buffer[65536];

TEST(ScsiCommands, GoldenCdbs) {
    struct Row {
        const char* name;
        // Returns 1 when the command succeeds, like the Scsi functions it wraps.
        std::function<int(ScsiDevice&)> run;
        const char* cdb;
        ScsiDirection direction;
        // Bytes of data the transport is asked to move, 0 for a command without data.
        uint32_t length;
    };
    using D = ScsiDirection;
    // Numbers in a CDB are big-endian: read(10) carries its address in bytes 2 to 5 and its block
    // count in 7 and 8, so 3 blocks mean 3 * 2048 bytes. Asking for defaults sets 0x80 in the page
    // byte, which turns 0x2A into 0xAA. CD speeds are sent in kilobytes a second at 176 for single
    // speed: 4 * 176 = 704 = 0x02C0 and 8 * 176 = 1408 = 0x0580, while 0 becomes FFFF, the
    // maximum.
    const Row rows[] = {
        {"test unit ready", [](ScsiDevice& d) { return ScsiTestUnitReady(d); }, "00 00 00 00 00 00", D::None,
         0},
        {"rewind", [](ScsiDevice& d) { return ScsiRewindUnit(d); }, "01 00 00 00 00 00", D::None, 0},
        {"inquiry", [](ScsiDevice& d) { return ScsiInquiry(d, buffer); }, "12 00 00 00 20 00", D::In, 32},
        {"load", [](ScsiDevice& d) { return ScsiStartStopUnit(d, false); }, "1B 00 00 00 03 00", D::None, 0},
        {"load immediate", [](ScsiDevice& d) { return ScsiStartStopUnit(d, true); }, "1B 01 00 00 03 00",
         D::None, 0},
        {"allow removal", [](ScsiDevice& d) { return ScsiAllowRemoval(d); }, "1E 00 00 00 00 00", D::None, 0},
        {"read format capacities", [](ScsiDevice& d) { return ScsiReadFormatCapacities(d, nullptr); },
         "23 00 00 00 00 00 00 00 F8 00", D::In, 248},
        {"read(10)", [](ScsiDevice& d) { return ScsiRead10(d, 0x12345678, 3, buffer); },
         "28 00 12 34 56 78 00 00 03 00", D::In, 3 * 2048},
        {"write(10)", [](ScsiDevice& d) { return ScsiWrite10(d, 0x10, 32, buffer); },
         "2A 00 00 00 00 10 00 00 20 00", D::Out, 65536},
        {"sync cache", [](ScsiDevice& d) { return ScsiSyncCache(d, false); }, "35 00 00 00 00 00 00 00 00 00",
         D::None, 0},
        {"sync cache immediate", [](ScsiDevice& d) { return ScsiSyncCache(d, true); },
         "35 02 00 00 00 00 00 00 00 00", D::None, 0},
        {"toc msf", [](ScsiDevice& d) { return ScsiReadToc(d, true, 0, 2, buffer, 120); },
         "43 02 00 00 00 00 02 00 78 00", D::In, 120},
        {"multi-session info", [](ScsiDevice& d) { return ScsiReadToc(d, false, 1, 0, buffer, 4); },
         "43 00 01 00 00 00 00 00 04 00", D::In, 4},
        {"get configuration", [](ScsiDevice& d) { return ScsiGetConfiguration(d, 0, buffer, 114); },
         "46 02 00 00 00 00 00 00 72 00", D::In, 114},
        {"disc information", [](ScsiDevice& d) { return ScsiReadDiscInfo(d, buffer, 66); },
         "51 00 00 00 00 00 00 00 42 00", D::In, 66},
        {"track information", [](ScsiDevice& d) { return ScsiReadTrackInfo(d, 255); },
         "52 01 00 00 00 FF 00 00 26 00", D::In, 38},
        {"reserve track", [](ScsiDevice& d) { return ScsiReserveTrack(d, 0x12345); },
         "53 00 00 00 00 00 01 23 45 00", D::None, 0},
        {"mode select", [](ScsiDevice& d) { return ScsiModeSelect10(d, buffer, 60); },
         "55 10 00 00 00 00 00 00 3C 00", D::Out, 60},
        {"mode sense current", [](ScsiDevice& d) { return ScsiModeSense10(d, 0x05, false, buffer, 512); },
         "5A 00 05 00 00 00 00 02 00 00", D::In, 512},
        {"mode sense defaults", [](ScsiDevice& d) { return ScsiModeSense10(d, 0x2A, true, buffer, 64); },
         "5A 00 AA 00 00 00 00 00 40 00", D::In, 64},
        {"close track immediate", [](ScsiDevice& d) { return ScsiCloseTrackSession(d, false, true); },
         "5B 01 01 00 00 FF 00 00 00 00", D::None, 0},
        {"close session", [](ScsiDevice& d) { return ScsiCloseTrackSession(d, true, false); },
         "5B 00 02 00 00 00 00 00 00 00", D::None, 0},
        {"buffer capacity", [](ScsiDevice& d) { return ScsiReadBufferCapacity(d); },
         "5C 00 00 00 00 00 00 00 20 00", D::In, 32},
        {"set streaming", [](ScsiDevice& d) { return ScsiSetStreaming(d, buffer); },
         "B6 00 00 00 00 00 00 00 00 00 1C 00", D::Out, 28},
        {"cd speed maximum", [](ScsiDevice& d) { return ScsiSetCdSpeed(d, 0, 0); },
         "BB 00 FF FF FF FF 00 00 00 00 00 00", D::None, 0},
        {"cd speed 4x/8x", [](ScsiDevice& d) { return ScsiSetCdSpeed(d, 4, 8); },
         "BB 00 02 C0 05 80 00 00 00 00 00 00", D::None, 0},
        {"send dvd structure", [](ScsiDevice& d) { return ScsiSendDvdStructure(d, 0x0F, buffer, 22); },
         "BF 00 00 00 00 00 00 0F 00 16 00 00", D::Out, 22},
    };
    // A new fixture for each row makes sent[0] this row's command. The count of one also catches a
    // function that sends something extra or repeats itself.
    for (const Row& row : rows) {
        Fixture f;
        EXPECT_EQ(row.run(f.dev), 1) << row.name;
        ASSERT_EQ(f.t->sent.size(), 1u) << row.name;
        const Sent& s = f.t->sent[0];
        EXPECT_EQ(s.cdb, hex(row.cdb)) << row.name;
        EXPECT_EQ(s.direction, row.direction) << row.name;
        EXPECT_EQ(s.length, row.length) << row.name;
    }

    // Eject: the cache flushed and removal allowed first.
    Fixture f;
    EXPECT_EQ(ScsiEject(f.dev), 1);
    // The number and order are both fixed: the cache is written out while the disc is still in,
    // and the tray is unlocked before it is told to open.
    ASSERT_EQ(f.t->sent.size(), 3u);
    EXPECT_EQ(f.t->sent[0].cdb, hex("35 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(f.t->sent[1].cdb, hex("1E 00 00 00 00 00"));
    // Byte 4 is 02, the load-eject bit without the start bit. The load command in the table has
    // 03, with both.
    EXPECT_EQ(f.t->sent[2].cdb, hex("1B 00 00 00 02 00"));
}

TEST(ScsiCommands, DvdTimestampAndStreamingParameters) {
    Fixture f;
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so month 4 is May.
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 4;
    tm.tm_mday = 1;
    tm.tm_hour = 12;
    tm.tm_min = 34;
    tm.tm_sec = 56;
    // timegm reads the fields as UTC, so the value does not depend on the machine's time zone. The
    // same 12:34:56 is expected in the data, which ties the stamp to UTC.
    EXPECT_EQ(ScsiSendTimestamp(f.dev, timegm(&tm)), 1);
    EXPECT_EQ(ScsiSetDvdStreaming(f.dev, 1000, 10000, 10000), 1);
    ASSERT_EQ(f.t->sent.size(), 2u);
    // The first two bytes give the length of what follows them, 0x14 = 20 of 22 bytes. The last
    // fourteen are the ASCII digits "20240501123456".
    EXPECT_EQ(f.t->sent[0].out, hex("00 14 00 00 00 00 00 00 32 30 32 34 30 35 30 31 31 32 33 34 35 36"));
    // 1000 sectors end at address 999 = 0x03E7. Then come the read and the write rate, each as an
    // amount, 10000 = 0x2710, and the time for it, 1000 = 0x03E8 milliseconds.
    EXPECT_EQ(f.t->sent[1].out, hex("00 00 00 00 00 00 00 00 00 00 03 E7 00 00 27 10 00 00 03 E8 00 00 27 10 "
                                    "00 00 03 E8"));
}

// MODE SENSE of page 5 answered with the drive's page, `length` bytes long, its bytes 0xEE where the
// program writes nothing; the MODE SELECT data recorded.
std::vector<uint8_t> writeParameters(DiscType type, bool testWrite, bool underrun, bool leaveOpen,
                                     bool underrunSupported, bool blockDescriptor = false,
                                     uint8_t length = 0x32) {
    // Returns the data of the MODE SELECT. ScsiSetWriteParameters first asks for the page, then
    // sends it back changed, so what it keeps from the drive and what it overwrites can be told
    // apart by the filler bytes.
    Fixture f;
    f.dev.underrunSupported = underrunSupported;
    f.t->answer = [&](const Sent& s, uint8_t* data, uint32_t size) {
        // Only MODE SENSE(10) gets data. The MODE SELECT that follows is simply accepted.
        if (s.cdb[0] != 0x5A) return good();
        // Byte 7 of the header is the length of the block descriptors. The page starts after them,
        // at offset 8 or 16, so code that assumes a fixed place fails when a descriptor is
        // present.
        std::vector<uint8_t> reply = {0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(blockDescriptor ? 8 : 0)};
        // The last three bytes are the block length, 0x000800 = 2048.
        if (blockDescriptor) reply.insert(reply.end(), {0, 0, 0, 0, 0, 0, 8, 0});
        reply.push_back(0x05);
        reply.push_back(length);
        reply.insert(reply.end(), length, 0xEE);
        // The mode data length does not count its own two bytes: without a descriptor the reply
        // has 8 + 2 + 50 = 60 bytes, which gives 58. One byte is enough for the replies made here.
        reply[1] = static_cast<uint8_t>(reply.size() - 2);
        // Copies no more than was asked for, so a request for just the header or a short piece
        // does not overrun the caller's buffer.
        std::memcpy(data, reply.data(), std::min<size_t>(size, reply.size()));
        return good();
    };
    EXPECT_EQ(ScsiSetWriteParameters(f.dev, testWrite, underrun, leaveOpen, type), 1);
    // One MODE SENSE and one MODE SELECT. The line below still copes with an empty list, since a
    // failed EXPECT does not stop the helper.
    EXPECT_EQ(f.t->sent.size(), 2u);
    return f.t->sent.empty() ? std::vector<uint8_t>{} : f.t->sent.back().out;
}

TEST(ScsiCommands, WriteParametersPagePerMedium) {
    // The whole parameter list once: header (mode data length zero), page 5 with track at once,
    // track mode 4, mode 1 blocks, audio pause 150, the drive's last two bytes kept.
    std::vector<uint8_t> cdr = writeParameters(DISC_CDR, false, true, true, true);
    std::vector<uint8_t> expected = hex("00 00 00 00 00 00 00 00  05 32 41 C4 08 00 00 00 00 00 00 96");
    // A page of length 0x32 takes 2 + 50 = 52 bytes. Its first 50 are written by the program, zero
    // where nothing is set, and the last two stay 0xEE, which makes 60 bytes with the header.
    expected.resize(8 + 50, 0);
    expected.push_back(0xEE);
    expected.push_back(0xEE);
    EXPECT_EQ(cdr, expected);

    struct Row {
        const char* name;
        DiscType type;
        // The first three are what the caller asks for; `supported` is what the drive can do and
        // may overrule `underrun`.
        bool testWrite, underrun, leaveOpen, supported;
        uint8_t byte2, byte3;
    };
    // Byte 2 holds the write type, 1 for track at once and 2 for session at once, plus 0x40 for
    // underrun protection and 0x10 for a test write; 0x41 is thus a protected track at once. Byte
    // 3 holds the track mode, 4 for CDs and DVD+R and 5 for DVD-R and DVD-RW, plus 0xC0 when a
    // further session may follow.
    const Row rows[] = {
        {"CD-R, not left open", DISC_CDR, false, true, false, true, 0x41, 0x04},
        {"CD-R, left open", DISC_CDR, false, true, true, true, 0x41, 0xC4},
        {"CD-RW, no underrun protection in the drive", DISC_CDRW, false, true, true, false, 0x01, 0xC4},
        {"DVD-R session at once", DISC_DVDR, false, true, false, true, 0x42, 0x05},
        {"DVD-RW sequential", DISC_DVDRW_SEQUENTIAL, false, false, true, true, 0x02, 0xC5},
        {"DVD+R", DISC_DVDPLUSR, false, true, true, true, 0x41, 0xC4},
        {"test write never leaves open", DISC_CDR, true, false, true, true, 0x11, 0x04},
    };
    for (const Row& r : rows) {
        auto out = writeParameters(r.type, r.testWrite, r.underrun, r.leaveOpen, r.supported);
        // 8 bytes of header and 52 of page. The ASSERT also guards the indexing below, where 8 + n
        // is byte n of the page.
        ASSERT_EQ(out.size(), 60u) << r.name;
        EXPECT_EQ(out[8 + 2], r.byte2) << r.name;
        EXPECT_EQ(out[8 + 3], r.byte3) << r.name;
        EXPECT_EQ(out[8 + 4], 0x08) << r.name;
    }

    // A block descriptor before the page goes back with it; a longer page keeps the drive's length.
    auto withDescriptor = writeParameters(DISC_CDR, false, true, true, true, true);
    // 8 bytes of header, 8 of descriptor and 52 of page. The page now starts at 16, and the first
    // 20 bytes compared below reach its byte 3.
    ASSERT_EQ(withDescriptor.size(), 68u);
    EXPECT_EQ(std::vector<uint8_t>(withDescriptor.begin(), withDescriptor.begin() + 20),
              hex("00 00 00 00 00 00 00 08  00 00 00 00 00 00 08 00  05 32 41 C4"));
    auto longer = writeParameters(DISC_DVDR, false, true, false, true, false, 0x36);
    // Length 0x36 makes a page of 0x38 = 56 bytes. The whole of it has to go back under the
    // drive's own length, and its last byte, 0x37, must still hold the drive's value.
    ASSERT_EQ(longer.size(), 8u + 0x38);
    EXPECT_EQ(longer[9], 0x36);
    EXPECT_EQ(longer[10], 0x42);
    EXPECT_EQ(longer[8 + 0x37], 0xEE);
}

TEST(ScsiCommands, DiscTypeFromProfileAtipDiscInfoOrReadiness) {
    // The sources are tried in the order of the fields, and -1 makes one fail so that the next has
    // to decide.
    struct Row {
        const char* name;
        int profile;   // -1: GET CONFIGURATION fails
        int atip;      // ATIP byte 6, -1: READ TOC fails
        int discInfo;  // disc information byte 2, -1: fails
        bool ready;
        DiscType type;
    };
    // In the ATIP byte 0x40 marks a rewritable disc, so 0xC0 is CD-RW and 0x80 CD-R; in the disc
    // information 0x10 means erasable, which is all that separates 0x1E from 0x0E. The DVD+R DL
    // row shows that a profile which was read settles the matter: had the search gone on, a ready
    // drive answering nothing else would have been taken for a pressed CD.
    const Row rows[] = {
        {"CD-R profile", 0x09, -1, -1, true, DISC_CDR},
        {"CD-RW profile", 0x0A, -1, -1, true, DISC_CDRW},
        {"DVD-R profile", 0x11, -1, -1, true, DISC_DVDR},
        {"DVD-RW sequential", 0x14, -1, -1, true, DISC_DVDRW_SEQUENTIAL},
        {"DVD+R profile", 0x1B, -1, -1, true, DISC_DVDPLUSR},
        {"DVD+R DL is unknown", 0x2B, -1, -1, true, DISC_NONE},
        {"CD-R from ATIP", -1, 0x80, -1, true, DISC_CDR},
        {"CD-RW from ATIP", -1, 0xC0, -1, true, DISC_CDRW},
        {"pressed CD from ATIP", -1, 0x00, -1, true, DISC_CDROM},
        {"erasable from disc information", -1, -1, 0x1E, true, DISC_CDRW},
        {"write-once from disc information", -1, -1, 0x0E, true, DISC_CDR},
        {"pressed CD answering nothing", -1, -1, -1, true, DISC_CDROM},
        {"no medium", -1, -1, -1, false, DISC_NONE},
    };
    for (const Row& r : rows) {
        Fixture f;
        // Plays a drive that knows only what the row grants it. Key 5 with 0x20 means an unknown
        // command, with 0x24 an invalid field in it, and key 2 with 0x3A no medium present.
        f.t->answer = [&](const Sent& s, uint8_t* data, uint32_t) {
            switch (s.cdb[0]) {
                case 0x46:
                    if (r.profile < 0) return checkCondition(5, 0x20);
                    // The current profile stands in bytes 6 and 7 of the GET CONFIGURATION header,
                    // high byte first.
                    oku::bytes::storeBe16(data + 6, static_cast<uint16_t>(r.profile));
                    return good();
                case 0x43:
                    if (r.atip < 0) return checkCondition(5, 0x24);
                    data[6] = static_cast<uint8_t>(r.atip);
                    return good();
                case 0x51:
                    if (r.discInfo < 0) return checkCondition(5, 0x24);
                    data[2] = static_cast<uint8_t>(r.discInfo);
                    return good();
                default:
                    // Reached by any other command, TEST UNIT READY among them, which is the last
                    // thing left to tell a pressed CD from an empty drive.
                    return r.ready ? good() : checkCondition(2, 0x3A);
            }
        };
        EXPECT_EQ(ScsiGetDiscType(f.dev), r.type) << r.name;
    }
}

TEST(ScsiCommands, MediumQueriesOnTheSimulatedDrive) {
    // Blank, appendable and closed discs of each kind, as the writer leaves them.
    for (SimProfile p : {SimProfile::CdR, SimProfile::CdRw, SimProfile::DvdR, SimProfile::DvdPlusR}) {
        // A new drive with a blank medium for each profile, so the first three checks describe an
        // untouched disc.
        Rig rig(p);
        SCOPED_TRACE(simProfileName(p));
        ScsiDevice& d = *rig.dev;
        EXPECT_EQ(ScsiIsWritable(d), 1);
        EXPECT_EQ(ScsiGetFreeBlocks(d), simCapacity(p));
        EXPECT_EQ(ScsiLastCompleteSession(d), 0);
        ASSERT_EQ(rig.burn({{"a.txt", "first"}}), 0);
        EXPECT_EQ(ScsiLastCompleteSession(d), 1);
        if (p == SimProfile::DvdR) {
            // Written session at once: the disc is closed.
            EXPECT_EQ(ScsiIsWritable(d), 0);
            EXPECT_EQ(ScsiGetFreeBlocks(d), 0u);
        } else {
            EXPECT_EQ(ScsiIsWritable(d), 1);
            uint32_t free = ScsiGetFreeBlocks(d);
            // A range instead of an exact figure: the burn must have used more than 151 sectors
            // and fewer than 20000.
            EXPECT_LT(free, simCapacity(p) - 151);
            EXPECT_GT(free, simCapacity(p) - 20000);
            // The disc is closed on the drive itself, without the device being told. The queries
            // must therefore ask again and not answer from what they read before.
            rig.drive->closeDisc();
            EXPECT_EQ(ScsiIsWritable(d), 0);
            EXPECT_EQ(ScsiGetFreeBlocks(d), 0u);
        }
    }
}

TEST(ScsiCommands, SimulatedDriveKeepsTheWriteOnceRules) {
    std::vector<uint8_t> data(4 * 2048, 0xAB);
    // Key, code and qualifier of the last failed command as one value, so that a refusal is
    // checked for its reason and not only for having happened.
    auto sense = [](const ScsiDevice& d) {
        return std::tuple<int, int, int>(senseKey(d.lastSense, kSenseBytes),
                                         senseCode(d.lastSense, kSenseBytes),
                                         senseQualifier(d.lastSense, kSenseBytes));
    };
    // Illegal request, with the code and qualifier for an invalid address for write.
    const std::tuple<int, int, int> invalidAddress{5, 0x21, 0x02};
    Rig rig(SimProfile::CdR);
    ScsiDevice& d = *rig.dev;
    // The write parameters come first and leave the disc open, which is why the medium further
    // down has a closed session but is not itself closed.
    ASSERT_EQ(ScsiSetWriteParameters(d, false, true, true, DISC_CDR), 1);
    // A blank disc takes its first write at address 0. After sectors 0 and 1 are written, a second
    // write at 0 is refused too, while sector 2 follows on and is accepted.
    EXPECT_EQ(ScsiWrite10(d, 5, 2, data.data()), 0);  // not at the next writable address
    EXPECT_EQ(sense(d), invalidAddress);
    EXPECT_EQ(ScsiWrite10(d, 0, 2, data.data()), 1);
    EXPECT_EQ(ScsiWrite10(d, 0, 2, data.data()), 0);  // written once already
    EXPECT_EQ(sense(d), invalidAddress);
    EXPECT_EQ(ScsiWrite10(d, 2, 1, data.data()), 1);
    ASSERT_EQ(ScsiReadTrackInfo(d, 255), 1);
    EXPECT_EQ(d.track.trackNumber, 1);
    // Three sectors, 0 to 2, have been written. The address counts only while the valid flag is
    // set, so both are checked.
    EXPECT_EQ(d.track.nextWritable, 3u);
    EXPECT_TRUE(d.track.nextWritableValid);
    // Reads back into the buffer that held the data to write. It has room for four sectors, and
    // the largest transfer here is three.
    EXPECT_EQ(ScsiRead10(d, 0, 3, data.data()), 1);
    // Covers sectors 2 and 3. One unwritten sector is enough to fail the whole read, here with an
    // address out of range.
    EXPECT_EQ(ScsiRead10(d, 2, 2, data.data()), 0);  // sector 3 holds nothing
    EXPECT_EQ(sense(d), (std::tuple<int, int, int>{5, 0x21, 0}));
    ASSERT_EQ(ScsiCloseTrackSession(d, true, false), 1);
    EXPECT_EQ(ScsiLastCompleteSession(d), 1);

    // The state file carries the medium to the next use.
    std::string error;
    // Loaded while the first drive still exists, so the state must already be on disk by now and
    // not be written only when the drive goes away.
    auto again = SimulatedDrive::load(rig.medium, SimProfile::CdR, &error);
    ASSERT_NE(again, nullptr) << error;
    SimMedium m = again->medium();
    ASSERT_EQ(m.tracks.size(), 1u);
    EXPECT_EQ(m.tracks[0].written, 3u);
    EXPECT_EQ(m.closedSessions, 1);
    EXPECT_FALSE(m.discClosed);
    // Damaged states are refused: a track past the end, a session with no track (its table of contents
    // would have nothing to name), a first track not in session 1.
    for (const char* tracks :
         {"track 50 0 60 1 1\n", "track 0 0 10 1 1\ntrack 20 0 10 3 1\n", "track 0 0 10 2 1\n"}) {
        // Replaces the whole state, so each case stands alone and the good one loaded above is
        // gone.
        writeFile(rig.medium.string() + ".state",
                  std::string("oku simulated medium 1\nprofile 9\ncapacity 100\nsessions 2\n") + tracks);
        EXPECT_EQ(SimulatedDrive::load(rig.medium, std::nullopt, &error), nullptr) << tracks;
        EXPECT_NE(error.find("inconsistent"), std::string::npos) << error;
    }

    // DVD-R written session at once wants its track reserved first.
    Rig dvd(SimProfile::DvdR);
    // Not left open, so the drive is set to session at once. The parameters are accepted, and only
    // the write fails, with 0x2C, a command sequence error.
    ASSERT_EQ(ScsiSetWriteParameters(*dvd.dev, false, true, false, DISC_DVDR), 1);
    EXPECT_EQ(ScsiWrite10(*dvd.dev, 0, 1, data.data()), 0);
    EXPECT_EQ(sense(*dvd.dev), (std::tuple<int, int, int>{5, 0x2C, 0}));
    EXPECT_EQ(ScsiSetWriteParameters(*dvd.dev, false, true, false, DISC_CDR), 0);  // track at once: refused
}

TEST(ScsiCommands, SenseDataInBothFormats) {
    uint8_t fixed[32]{};
    // In the fixed format the key is in byte 2, the code in byte 12 and the qualifier in byte 13.
    makeSense(fixed, 0x03, 0x0C, 0x02);
    EXPECT_EQ(senseKey(fixed, 18), 0x03);
    EXPECT_EQ(senseCode(fixed, 18), 0x0C);
    EXPECT_EQ(senseQualifier(fixed, 18), 0x02);
    // 12 bytes reach only as far as byte 11. The code must then read as 0 although the array does
    // hold a value there, because the length given is what counts.
    EXPECT_EQ(senseCode(fixed, 12), 0x00);  // cut before the code

    // 0x72 announces the descriptor format, where key, code and qualifier follow directly in bytes
    // 1 to 3.
    const uint8_t descriptor[8] = {0x72, 0x06, 0x28, 0x00, 0, 0, 0, 0};
    EXPECT_EQ(senseKey(descriptor, 8), 0x06);
    EXPECT_EQ(senseCode(descriptor, 8), 0x28);
    EXPECT_EQ(senseQualifier(descriptor, 8), 0x00);

    // Byte 0 is no sense response code, so the bytes after it must not be taken for a key, however
    // plausible they look. No data at all gives 0 as well.
    const uint8_t junk[4] = {0x00, 0x05, 0x24, 0x00};
    EXPECT_EQ(senseKey(junk, 4), 0);
    EXPECT_EQ(senseKey(nullptr, 0), 0);
}

TEST(ScsiCommands, SgRequestAndAnswer) {
    // READ(10) of one block at address 16, which matches the 2048 bytes of `data`.
    uint8_t cdb[10] = {0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0};
    uint8_t data[2048];
    uint8_t sense[32];
    sg_io_hdr_t h = makeSgRequest(cdb, 10, ScsiDirection::In, data, sizeof data, 120000, sense);
    EXPECT_EQ(h.interface_id, 'S');
    EXPECT_EQ(h.dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(h.cmd_len, 10);
    EXPECT_EQ(h.cmdp, cdb);
    EXPECT_EQ(h.dxferp, data);
    EXPECT_EQ(h.dxfer_len, 2048u);
    EXPECT_EQ(h.mx_sb_len, 32);
    EXPECT_EQ(h.sbp, sense);
    EXPECT_EQ(h.timeout, 120000u);
    // A buffer and a length are passed on purpose although the command moves no data. Both must be
    // dropped, so that the request does not contradict its own direction.
    h = makeSgRequest(cdb, 6, ScsiDirection::None, data, sizeof data, 1000, sense);
    EXPECT_EQ(h.dxfer_direction, SG_DXFER_NONE);
    EXPECT_EQ(h.dxfer_len, 0u);
    EXPECT_EQ(h.dxferp, nullptr);
    EXPECT_EQ(makeSgRequest(cdb, 10, ScsiDirection::Out, data, 2048, 1000, sense).dxfer_direction,
              SG_DXFER_TO_DEV);

    // ioctl result, errno and the driver's status fields go in; the last four fields are the
    // outcome expected from them. `delivered` means the drive answered at all, `ok` that it also
    // reported success, so a busy drive is delivered but not ok.
    struct Row {
        const char* name;
        int ioctl, error;
        uint8_t status, host, driver, senseLength;
        bool delivered, ok;
        uint8_t outStatus;
        int outError;
    };
    // Sense data from the driver counts as a check condition even when the status byte is 0, so
    // that row comes out with status 2. The two time-outs, host status 3 and driver status 6, both
    // become ETIMEDOUT, and a driver error that brings no sense becomes EIO. A failed ioctl keeps
    // its own errno.
    const Row rows[] = {
        {"good", 0, 0, 0, 0, 0, 0, true, true, 0, 0},
        {"check condition with sense", 0, 0, 2, 0, 0x08, 18, true, false, 2, 0},
        {"busy", 0, 0, 8, 0, 0, 0, true, false, 8, 0},
        {"sense reported by the driver only", 0, 0, 0, 0, 0x08, 18, true, false, 2, 0},
        {"ioctl failed", -1, ENODEV, 0, 0, 0, 0, false, false, 0, ENODEV},
        {"adapter time-out", 0, 0, 0, 3, 0, 0, false, false, 0, ETIMEDOUT},
        {"driver time-out", 0, 0, 0, 0, 6, 0, false, false, 0, ETIMEDOUT},
        {"driver error without sense", 0, 0, 0, 0, 4, 0, false, false, 0, EIO},
    };
    for (const Row& r : rows) {
        uint8_t answerSense[32]{};
        // The buffer holds valid sense in all rows, even those that report none. Only the written
        // length set below tells whether it may be believed, as the last row shows by ending in
        // EIO.
        makeSense(answerSense, 3, 0x0C, 0);
        sg_io_hdr_t a = makeSgRequest(cdb, 10, ScsiDirection::In, data, sizeof data, 1000, answerSense);
        a.status = r.status;
        a.host_status = r.host;
        a.driver_status = r.driver;
        a.sb_len_wr = r.senseLength;
        ScsiOutcome o = readSgAnswer(a, r.ioctl, r.error);
        EXPECT_EQ(o.delivered, r.delivered) << r.name;
        EXPECT_EQ(o.ok(), r.ok) << r.name;
        EXPECT_EQ(o.status, r.outStatus) << r.name;
        EXPECT_EQ(o.error, r.outError) << r.name;
        // Rows without sense have nothing to compare.
        if (r.senseLength) {
            EXPECT_EQ(senseCode(o.sense, o.senseLength), 0x0C) << r.name;
        }
    }

    // A node that does not exist cannot be opened, and a closed transport sends nothing.
    SgTransport missing("/nonexistent/sr9");
    int error = 0;
    EXPECT_FALSE(missing.open(false, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(missing.execute(cdb, 10, ScsiDirection::None, nullptr, 0, 1000).delivered);
}

}  // namespace
