/*
 * Builds command blocks for a disc recorder and works out the state of the medium from the
 * replies. A command function fills a request on its stack, stores the big-endian fields and sends
 * it to ScsiExecute through run or runOrPending, which reduce the outcome to 1 or 0. The medium
 * queries chain these commands: the disc type comes first because it shapes the write parameters
 * page, and that page goes out before free space is read. ScsiReadTrackInfo and
 * ScsiSetWriteParameters share dev.buffer, so a raw reply lasts until the next of them runs; the
 * decoded numbers stay in dev.track.
 */
#include "backup/disc/ScsiCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/Bytes.h"

using namespace oku::disc;
using oku::bytes::loadBe16;
using oku::bytes::loadBe32;
using oku::bytes::storeBe16;
using oku::bytes::storeBe32;

namespace {

// A zeroed request with its opcode, CDB length and data.
ScsiRequest request(uint8_t opcode, uint8_t cdbLength, uint8_t direction = 0, uint8_t* data = nullptr,
                    uint32_t length = 0) {
    // A null data pointer forces the length to 0, so a request cannot announce bytes that have no
    // buffer.
    ScsiRequest r;
    r.cdb[0] = opcode;
    r.cdbLength = cdbLength;
    r.flags = static_cast<uint8_t>(kScsiNotify | direction);
    r.data = data;
    r.dataLength = data ? length : 0;
    return r;
}

int run(ScsiDevice& dev, ScsiRequest& r) {
    return ScsiExecute(dev, r) == kScsiComplete ? 1 : 0;
}

// Commands that also count a pending status as success.
int runOrPending(ScsiDevice& dev, ScsiRequest& r) {
    uint8_t status = ScsiExecute(dev, r);
    return status == kScsiComplete || status == kScsiPending ? 1 : 0;
}

constexpr uint32_t kSector = 2048;
constexpr uint8_t kWritePage = 0x05;
constexpr uint8_t kCapabilitiesPage = 0x2A;
constexpr uint8_t kUnderrunPage = 0x30;

}  // namespace

namespace oku::disc {

// DVD-RAM and the plus formats give false, so ScsiSetWriteParameters leaves them at track at once.
bool isDvdDashR(DiscType t) {
    return t == DISC_DVDR || t == DISC_DVDR_OTHER || t == DISC_DVDRW_RESTRICTED || t == DISC_DVDRW_SEQUENTIAL;
}

}  // namespace oku::disc

int ScsiTestUnitReady(ScsiDevice& dev) {
    ScsiRequest r = request(0x00, 6);
    return run(dev, r);
}

int ScsiRewindUnit(ScsiDevice& dev) {
    ScsiRequest r = request(0x01, 6);
    return run(dev, r);
}

int ScsiInquiry(ScsiDevice& dev, uint8_t* data) {
    // The caller's buffer must hold 32 bytes. They reach to the end of the product name (bytes 16
    // to 31), which is as far as ScsiSelectDevice reads.
    ScsiRequest r = request(0x12, 6, kScsiDataIn, data, 32);
    r.cdb[4] = 32;
    return run(dev, r);
}

int ScsiStartStopUnit(ScsiDevice& dev, bool immediate) {
    ScsiRequest r = request(0x1B, 6);
    r.cdb[1] = immediate ? 1 : 0;
    // Bit 1 is load/eject and bit 0 is start: 3 pulls the medium in and spins it up, while the 2
    // in ScsiEject opens the tray.
    r.cdb[4] = 3;
    return run(dev, r);
}

int ScsiEject(ScsiDevice& dev, bool immediate) {
    // The order matters: cached data must reach the disc before the tray opens, and a locked tray
    // refuses to open. Both results are ignored, so the eject is tried even when one of them
    // fails, and its own outcome is what the caller gets.
    ScsiSyncCache(dev, false);
    ScsiAllowRemoval(dev);
    ScsiRequest r = request(0x1B, 6);
    r.cdb[1] = immediate ? 1 : 0;
    r.cdb[4] = 2;
    return run(dev, r);
}

int ScsiAllowRemoval(ScsiDevice& dev) {
    ScsiRequest r = request(0x1E, 6);
    r.cdb[4] = 0;
    return run(dev, r);
}

int ScsiReadFormatCapacities(ScsiDevice& dev, uint32_t* blocks) {
    uint8_t reply[248]{};
    ScsiRequest r = request(0x23, 10, kScsiDataIn, reply, sizeof reply);
    r.cdb[8] = sizeof reply;
    if (!run(dev, r)) return 0;
    // A 4-byte list header comes first, then the first descriptor, which begins with its block
    // count.
    if (blocks) *blocks = loadBe32(reply + 4);
    return 1;
}

int ScsiRead10(ScsiDevice& dev, uint32_t lba, uint16_t count, uint8_t* data) {
    // The count is widened before multiplying; its largest value gives 65,535 x 2,048 =
    // 134,215,680 bytes, well within 32 bits. For lba 0x1000 and 32 sectors the block reads 28 00
    // 00 00 10 00 00 00 20 00, with 65,536 bytes of data.
    ScsiRequest r = request(0x28, 10, kScsiDataIn, data, uint32_t{count} * kSector);
    storeBe32(r.cdb + 2, lba);
    storeBe16(r.cdb + 7, count);
    return runOrPending(dev, r);
}

int ScsiWrite10(ScsiDevice& dev, uint32_t lba, uint16_t count, const uint8_t* data) {
    // ScsiRequest has one non-const pointer for both directions, hence the cast; the data-out flag
    // marks this buffer as the source.
    ScsiRequest r = request(0x2A, 10, kScsiDataOut, const_cast<uint8_t*>(data), uint32_t{count} * kSector);
    storeBe32(r.cdb + 2, lba);
    storeBe16(r.cdb + 7, count);
    return runOrPending(dev, r);
}

int ScsiSyncCache(ScsiDevice& dev, bool immediate) {
    ScsiRequest r = request(0x35, 10);
    // The immediate flag is bit 1 in this command, not bit 0 as in START STOP UNIT.
    r.cdb[1] = immediate ? 2 : 0;
    return runOrPending(dev, r);
}

int ScsiReadToc(ScsiDevice& dev, bool msf, uint8_t format, uint8_t trackOrSession, uint8_t* data,
                uint8_t length) {
    ScsiRequest r = request(0x43, 10, kScsiDataIn, data, length);
    r.cdb[1] = msf ? 2 : 0;
    r.cdb[2] = format;
    r.cdb[6] = trackOrSession;
    r.cdb[8] = length;
    return run(dev, r);
}

int ScsiGetConfiguration(ScsiDevice& dev, uint16_t feature, uint8_t* data, uint16_t length) {
    ScsiRequest r = request(0x46, 10, kScsiDataIn, data, length);
    r.cdb[1] = 2;
    storeBe16(r.cdb + 2, feature);
    storeBe16(r.cdb + 7, length);
    return run(dev, r);
}

int ScsiReadDiscInfo(ScsiDevice& dev, uint8_t* data, uint16_t length) {
    ScsiRequest r = request(0x51, 10, kScsiDataIn, data, length);
    storeBe16(r.cdb + 7, length);
    return run(dev, r);
}

int ScsiReadTrackInfo(ScsiDevice& dev, uint8_t track) {
    uint8_t* b = dev.buffer;
    // Clearing first makes the fields that a short reply leaves out read as 0, among them the high
    // bytes at 32 and 33. If the command fails, dev.track keeps the values of the last successful
    // read, so callers must check the result.
    std::memset(b, 0, 38);
    ScsiRequest r = request(0x52, 10, kScsiDataIn, b, 38);
    // Address type 1 makes byte 5 a track number; 255 stands for the invisible or incomplete
    // track.
    r.cdb[1] = 1;
    r.cdb[5] = track;
    r.cdb[8] = 38;
    if (!run(dev, r)) return 0;
    ScsiTrackInfo& t = dev.track;
    t.dataLength = loadBe16(b);
    // The number is split across the reply: b[2] = 5 and b[32] = 1 give 5 + 256 = 261.
    t.trackNumber = static_cast<uint16_t>(b[2] | (b[32] << 8));
    t.sessionNumber = static_cast<uint16_t>(b[3] | (b[33] << 8));
    t.blank = (b[6] & 0x40) != 0;
    // nextWritable means something only while this bit is set.
    t.nextWritableValid = (b[7] & 0x01) != 0;
    t.trackStart = loadBe32(b + 8);
    t.nextWritable = loadBe32(b + 12);
    t.freeBlocks = loadBe32(b + 16);
    t.fixedPacketSize = loadBe32(b + 20);
    t.trackSize = loadBe32(b + 24);
    t.lastRecorded = loadBe32(b + 28);
    return 1;
}

int ScsiReserveTrack(ScsiDevice& dev, uint32_t blocks) {
    ScsiRequest r = request(0x53, 10);
    storeBe32(r.cdb + 5, blocks);
    return run(dev, r);
}

int ScsiModeSelect10(ScsiDevice& dev, uint8_t* data, uint16_t length) {
    ScsiRequest r = request(0x55, 10, kScsiDataOut, data, length);
    r.cdb[1] = 0x10;
    storeBe16(r.cdb + 7, length);
    return run(dev, r);
}

int ScsiModeSense10(ScsiDevice& dev, uint8_t page, bool defaults, uint8_t* data, uint16_t length) {
    ScsiRequest r = request(0x5A, 10, kScsiDataIn, data, length);
    // The top two bits choose which values come back: 00 the current ones, 10 the defaults. Page
    // 0x2A with defaults becomes 0xAA.
    r.cdb[2] = static_cast<uint8_t>(page | (defaults ? 0x80 : 0));
    storeBe16(r.cdb + 7, length);
    return run(dev, r);
}

int ScsiCloseTrackSession(ScsiDevice& dev, bool session, bool immediate) {
    ScsiRequest r = request(0x5B, 10);
    r.cdb[1] = immediate ? 1 : 0;
    // Function 1 closes a track and 2 a session. Track 255 names the incomplete track, so the
    // caller needs no track number.
    r.cdb[2] = session ? 2 : 1;
    r.cdb[5] = session ? 0 : 255;
    return run(dev, r);
}

int ScsiReadBufferCapacity(ScsiDevice& dev) {
    uint8_t reply[32]{};
    ScsiRequest r = request(0x5C, 10, kScsiDataIn, reply, sizeof reply);
    r.cdb[8] = sizeof reply;
    if (!run(dev, r)) return 0;
    dev.bufferLength = loadBe32(reply + 4);
    dev.blankBufferLength = loadBe32(reply + 8);
    return 1;
}

int ScsiSetStreaming(ScsiDevice& dev, const uint8_t* descriptor) {
    // The request wants a writable pointer, so the const descriptor is copied; the caller must
    // supply 28 readable bytes.
    uint8_t data[28];
    std::memcpy(data, descriptor, sizeof data);
    ScsiRequest r = request(0xB6, 12, kScsiDataOut, data, sizeof data);
    storeBe16(r.cdb + 9, sizeof data);
    return run(dev, r);
}

int ScsiSetCdSpeed(ScsiDevice& dev, uint8_t readFactor, uint8_t writeFactor) {
    ScsiRequest r = request(0xBB, 12);
    // Factor 48 gives 8,448 kB/s. The largest factor, 255, gives 44,880, which fits 16 bits and
    // cannot collide with 0xFFFF, the code for maximum speed.
    storeBe16(r.cdb + 2, static_cast<uint16_t>(readFactor ? readFactor * 176u : 0xFFFF));
    storeBe16(r.cdb + 4, static_cast<uint16_t>(writeFactor ? writeFactor * 176u : 0xFFFF));
    return run(dev, r);
}

int ScsiSendDvdStructure(ScsiDevice& dev, uint8_t format, uint8_t* data, uint16_t length) {
    ScsiRequest r = request(0xBF, 12, kScsiDataOut, data, length);
    r.cdb[7] = format;
    storeBe16(r.cdb + 8, length);
    return run(dev, r);
}

// The later queries serve drives that reject GET CONFIGURATION. Once that command succeeds its
// profile decides, and one outside the table gives DISC_NONE without trying the rest.
DiscType ScsiGetDiscType(ScsiDevice& dev) {
    std::memset(dev.configuration, 0, sizeof dev.configuration);
    if (ScsiGetConfiguration(dev, 0, dev.configuration, sizeof dev.configuration)) {
        // Current profile -> type.
        static const std::pair<uint16_t, DiscType> kProfiles[] = {
            {0x08, DISC_CDROM},
            {0x09, DISC_CDR},
            {0x0A, DISC_CDRW},
            {0x10, DISC_DVDROM},
            {0x11, DISC_DVDR},
            {0x12, DISC_DVDRAM},
            {0x13, DISC_DVDRW_RESTRICTED},
            {0x14, DISC_DVDRW_SEQUENTIAL},
            {0x1A, DISC_DVDPLUSRW},
            {0x1B, DISC_DVDPLUSR},
            {0x20, DISC_DDCDROM},
            {0x21, DISC_DDCDR},
            {0x22, DISC_DDCDRW},
        };
        // Bytes 6 and 7 of the reply header hold the current profile; it is 0 when no medium is
        // loaded, which matches no entry.
        uint16_t profile = loadBe16(dev.configuration + 6);
        for (auto [p, type] : kProfiles) {
            if (p == profile) return type;
        }
        return DISC_NONE;
    }
    // Format 4 asks for the ATIP, which recordable CDs carry. In byte 6, bit 7 marks a valid entry
    // and bit 6 a rewritable disc: 0x80 gives CD-R, 0xC0 gives CD-RW.
    uint8_t atip[30]{};
    if (ScsiReadToc(dev, true, 4, 0, atip, sizeof atip)) {
        if (!(atip[6] & 0x80)) return DISC_CDROM;
        return (atip[6] & 0x40) ? DISC_CDRW : DISC_CDR;
    }
    std::memset(dev.discInfo, 0, sizeof dev.discInfo);
    if (ScsiReadDiscInfo(dev, dev.discInfo, sizeof dev.discInfo)) {
        return (dev.discInfo[2] & 0x10) ? DISC_CDRW : DISC_CDR;
    }
    // With no description of the medium at all, a ready drive is taken to hold a CD-ROM.
    return ScsiTestUnitReady(dev) ? DISC_CDROM : DISC_NONE;
}

// Reads the drive's current page, lays new settings over it and sends the result back, so the
// header, any block descriptor and the page length stay as the drive reported them.
int ScsiSetWriteParameters(ScsiDevice& dev, bool testWrite, bool underrunProtection, bool leaveOpen,
                           DiscType type) {
    uint8_t* page = dev.writePage;
    std::memset(page, 0, sizeof dev.writePage);
    uint8_t* reply = dev.buffer;
    std::memset(reply, 0, sizeof dev.buffer);
    if (!ScsiModeSense10(dev, kWritePage, false, reply, sizeof dev.buffer)) return 0;
    // The page follows the 8-byte header, and a block descriptor when the drive sends one.
    size_t at = (reply[8] & 0x3F) == kWritePage ? 8 : 16;
    // The length leaves out the two bytes of page code and length. A page of 50 found at offset 8
    // is therefore sent as 8 + 50 + 2 = 60 bytes; the extreme, 16 + 255 + 2 = 273, still fits the
    // 512-byte buffer.
    uint8_t pageLength = reply[at + 1];
    size_t copied = std::min<size_t>(pageLength, sizeof dev.writePage);

    page[0] = kWritePage;
    page[1] = pageLength;
    page[2] = 1;  // track at once
    page[3] = 4;  // track mode
    page[4] = 8;  // mode 1, 2,048-byte blocks
    page[8] = 0;  // session format: CD-DA or CD-ROM
    page[10] = 0x00;
    page[11] = 0x96;  // audio pause length 150
    if (isDvdDashR(type) || type == DISC_DDCDR || type == DISC_DDCDRW) {
        page[2] = 2;  // session at once
        page[3] = 5;
    }
    if (leaveOpen && !testWrite) page[3] |= 0xC0;  // a next session is allowed
    // These bits join the write type: track at once with underrun protection is 0x01 | 0x40 =
    // 0x41. underrunSupported comes from ScsiReadCapabilities, so that must have run on this drive
    // or the protection is left out.
    if (testWrite) page[2] |= 0x10;
    if (underrunProtection && dev.underrunSupported) page[2] |= 0x40;

    std::memcpy(reply + at, page, copied);
    // The mode data length is reserved in MODE SELECT.
    reply[0] = reply[1] = 0;
    return ScsiModeSelect10(dev, reply, static_cast<uint16_t>(at + pageLength + 2));
}

int ScsiIsWritable(ScsiDevice& dev) {
    DiscType type = ScsiGetDiscType(dev);
    if (type == DISC_DVDRAM || type == DISC_DVDPLUSRW) return 1;
    // Sent before the track query because free space and the next writable address can depend on
    // the write mode. A refusal does not stop the check.
    ScsiSetWriteParameters(dev, dev.options.testWrite, dev.options.underrunProtection, false, type);
    if (!ScsiReadTrackInfo(dev, 255) && !ScsiReadTrackInfo(dev, 1)) return 0;
    return dev.track.freeBlocks != 0 ? 1 : 0;
}

uint32_t ScsiGetFreeBlocks(ScsiDevice& dev) {
    DiscType type = ScsiGetDiscType(dev);
    ScsiSetWriteParameters(dev, false, false, false, type);
    bool random = type == DISC_DVDRAM || type == DISC_DVDPLUSRW;
    // The invisible track holds the free space; a failed write leaves a closed track of its own
    // between the last session and it, so the track after the last session is not always that one.
    // A track a killed write left open is no blank invisible track: its size counts what it holds.
    if (!random && ScsiReadTrackInfo(dev, 255))
        return dev.track.blank ? std::max(dev.track.freeBlocks, dev.track.trackSize) : dev.track.freeBlocks;
    // Reached for randomly writable media, or when track 255 gave no answer. With no complete
    // session n is 0 and track 1 is asked.
    uint8_t n = ScsiLastCompleteSession(dev);
    if (ScsiReadTrackInfo(dev, static_cast<uint8_t>(n + 1))) {
        return std::max(dev.track.freeBlocks, dev.track.trackSize);
    }
    uint32_t blocks = 0;
    if (random && ScsiReadFormatCapacities(dev, &blocks)) return blocks;
    return 0;
}

uint8_t ScsiLastCompleteSession(ScsiDevice& dev) {
    uint8_t reply[4]{};
    if (!ScsiReadToc(dev, false, 1, 0, reply, sizeof reply)) return 0;
    // The session form of the table of contents puts the last complete session in byte 3, so the
    // 4-byte header is enough.
    return reply[3];
}

void ScsiReadCapabilities(ScsiDevice& dev) {
    uint8_t reply[64];
    // Defaults are read first and current values second, so the current ones win and the defaults
    // remain if the second read fails. The copy includes the mode header in front of the page.
    for (bool defaults : {true, false}) {
        std::memset(reply, 0, sizeof reply);
        if (ScsiModeSense10(dev, kCapabilitiesPage, defaults, reply, sizeof reply))
            std::memcpy(dev.capabilities, reply, sizeof dev.capabilities);
    }
    std::memset(reply, 0, sizeof reply);
    // The page's contents are not examined: a drive that returns it at all counts as supporting
    // protection.
    dev.underrunSupported = ScsiModeSense10(dev, kUnderrunPage, true, reply, sizeof reply) != 0;
}

int ScsiSendTimestamp(ScsiDevice& dev, std::time_t start) {
    uint8_t data[22]{};
    data[0] = 0x00;
    // The length 0x14 = 20 excludes its own two bytes, 22 in total.
    data[1] = 0x14;
    std::tm tm{};
    gmtime_r(&start, &tm);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", (tm.tm_year + 1900) % 10000, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    // Fourteen digits, year to second, fill bytes 8 to 21 exactly, without the terminator. The
    // year is taken modulo 10,000 to keep that width.
    std::memcpy(data + 8, stamp, 14);
    return ScsiSendDvdStructure(dev, 0x0F, data, sizeof data);
}

int ScsiSetDvdStreaming(ScsiDevice& dev, uint32_t totalSectors, uint32_t readSize, uint32_t writeSize) {
    uint8_t d[28]{};
    storeBe32(d + 4, 0);                                    // start block
    // The end block is inclusive: 1,000 sectors end at 999. The zero case avoids wrapping to
    // 0xFFFFFFFF.
    storeBe32(d + 8, totalSectors ? totalSectors - 1 : 0);  // end block
    // Sizes are in kilobytes per the time that follows; with 1,000 ms they read directly as kB/s.
    storeBe32(d + 12, readSize);
    storeBe32(d + 16, 1000);  // read time, ms
    storeBe32(d + 20, writeSize);
    storeBe32(d + 24, 1000);  // write time, ms
    return ScsiSetStreaming(dev, d);
}
