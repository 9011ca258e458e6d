// The device layer of the disc engine: the list of recorders found on the machine, the selected one,
// and single SCSI commands carried to it through a ScsiTransport and back. Every command (ScsiCommands.h)
// fills one ScsiRequest and hands it to ScsiExecute, which keeps the last sense data, error code and
// busy flag for the caller's retry decisions.
//
// Recorders are found under /sys/class/block (sr devices) and reached with SG_IO on /dev/srN; a
// simulated drive (SimulatedDrive.h) joins the list when the volume table names its medium, or through
// oku::disc::addDevice.
//
// One thread at a time issues commands: the caller before a write, the writer thread during it.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backup/disc/ScsiTransport.h"

// Request status.
constexpr uint8_t kScsiPending = 0;
constexpr uint8_t kScsiComplete = 1;
constexpr uint8_t kScsiFailed = 4;
// Request flags: data direction, always with the notify bit.
constexpr uint8_t kScsiNotify = 0x40;
constexpr uint8_t kScsiDataIn = 0x08;
constexpr uint8_t kScsiDataOut = 0x10;

constexpr uint8_t kScsiNone = 127;  // host, target, lun and letter of no selection
constexpr size_t kScsiMaxDevices = 26;
constexpr uint32_t kScsiTimeoutMs = 120000;

// One command for ScsiExecute; completed in place.
struct ScsiRequest {
    uint8_t status = kScsiPending;
    uint8_t flags = 0;
    uint8_t targetStatus = 0;  // the SCSI status byte of the answer (8 = busy)
    uint32_t dataLength = 0;
    uint8_t* data = nullptr;
    uint8_t cdbLength = 0;
    uint8_t cdb[16]{};
    uint8_t senseLength = 0;
    uint8_t sense[oku::disc::kSenseBytes]{};
};

// Kinds of medium (ScsiGetDiscType).
enum DiscType : uint8_t {
    DISC_NONE = 0,
    DISC_CDROM = 1,
    DISC_CDR = 2,
    DISC_CDRW = 3,
    DISC_DVDROM = 4,
    DISC_DVDR = 5,
    DISC_DVDRAM = 6,
    DISC_DVDR_OTHER = 7,  // tested for beside DVD-R; never derived
    DISC_DVDRW_RESTRICTED = 8,
    DISC_DVDRW_SEQUENTIAL = 9,
    DISC_DVDPLUSRW = 10,
    DISC_DVDPLUSR = 11,
    DISC_DDCDROM = 12,
    DISC_DDCDR = 13,
    DISC_DDCDRW = 14,
};

struct ScsiDeviceEntry {
    char letter = 0;  // '?' when no drive letter maps to the drive
    uint8_t host = 0, target = 0, lun = 0;
    std::string text;  // "%d:%d:%d,%c: vendor product revision "; empty when not a recorder
    std::shared_ptr<oku::disc::ScsiTransport> transport;
};

// The last READ TRACK INFORMATION, in host order.
struct ScsiTrackInfo {
    uint16_t dataLength = 0;
    uint16_t trackNumber = 0;
    uint16_t sessionNumber = 0;
    bool blank = false;
    bool nextWritableValid = false;
    uint32_t trackStart = 0;
    uint32_t nextWritable = 0;
    uint32_t freeBlocks = 0;
    uint32_t fixedPacketSize = 0;
    uint32_t trackSize = 0;
    uint32_t lastRecorded = 0;
};

struct ScsiWriteOptions {
    bool testWrite = false;           // never set
    bool underrunProtection = false;  // set when a session is attached
    uint8_t readSpeed = 0;            // factors of 176 kB/s; 0 = the drive's maximum
    uint8_t writeSpeed = 0;
    bool closeDisc = false;  // never set: every disc stays open for a further session
};

struct ScsiDevice {
    // The selected recorder.
    uint8_t host = kScsiNone, target = kScsiNone, lun = kScsiNone;
    int index = -1;
    char letter = static_cast<char>(kScsiNone);
    std::shared_ptr<oku::disc::ScsiTransport> transport;
    char vendor[9]{};
    char product[17]{};

    bool listAvailable = false;
    uint8_t count = 0;
    std::vector<ScsiDeviceEntry> list;

    // Outside a write the transport is closed after every command; the writer keeps it open (and
    // exclusive) for the write.
    bool closeAfterEveryCommand = true;
    uint32_t timeoutMs = kScsiTimeoutMs;

    uint8_t lastSense[oku::disc::kSenseBytes]{};
    uint16_t lastError = 0;  // additional sense code x 256 + qualifier; kept while codes are 0
    bool busy = false;

    // Replies kept by the commands and queries.
    ScsiTrackInfo track;
    uint8_t discInfo[66]{};
    uint8_t configuration[114]{};
    uint8_t buffer[512]{};
    uint8_t writePage[72]{};
    uint8_t capabilities[64]{};
    bool underrunSupported = false;
    uint32_t bufferLength = 0;
    uint32_t blankBufferLength = 0;
    DiscType discType = DISC_NONE;
    ScsiWriteOptions options;
};

// A device record with nothing selected; it does not search.
std::unique_ptr<ScsiDevice> ScsiOpenDevices();
// Builds the list of recorders of this machine: 1 when one or more were found, else 0.
int ScsiDiscoverDevices(ScsiDevice& dev);
uint8_t ScsiGetDeviceCount(const ScsiDevice& dev);
// The entry's text; none when the index is past the list.
const char* ScsiGetDeviceName(const ScsiDevice& dev, int index);
// Selects a recorder by its index: 1 when it answered INQUIRY, else 0.
int ScsiSelectDevice(ScsiDevice& dev, int index);
// Runs one request on the selected recorder; the request's final status.
uint8_t ScsiExecute(ScsiDevice& dev, ScsiRequest& request);
// The transport path of ScsiExecute: a "medium changed" answer is tried once more on a fresh open.
uint8_t ScsiPassThrough(ScsiDevice& dev, ScsiRequest& request, bool retried);

namespace oku::disc {

// Where discovery looks; parameters so that tests can hand it a tree of their own.
struct DiscoveryPaths {
    std::filesystem::path sysBlock = "/sys/class/block";
    std::filesystem::path devDir = "/dev";
    // Mount tables (fstab format) that tie a device node to the folder it is mounted on.
    std::vector<std::filesystem::path> mountTables = {"/proc/self/mounts", "/etc/fstab"};
    // Drive letters and their folders (the volume table); a drive whose mount folder is one of them
    // takes its letter.
    std::vector<std::pair<char, std::filesystem::path>> letters;
    // Makes the transport of a device node; SG_IO when empty.
    std::function<std::shared_ptr<ScsiTransport>(const std::filesystem::path&)> makeTransport;
    // Simulated recorders of the volume table: a letter and its medium ("FILE:kind", SimulatedDrive.h),
    // listed after the sr devices as drives without an address.
    std::vector<std::pair<char, std::string>> simulated;
    std::filesystem::path simulatedBase;  // the folder of a relative medium file
};

// The machine's own paths, letters from the volume table.
DiscoveryPaths systemDiscoveryPaths();

// A drive found under the block class: its node, its SCSI address when the sysfs tree gives one, and
// its drive letter.
struct FoundDrive {
    std::filesystem::path node;
    bool addressed = false;
    uint8_t host = 0, channel = 0, target = 0, lun = 0;
    char letter = '?';
};
// The sr devices in number order.
std::vector<FoundDrive> findDrives(const DiscoveryPaths& paths);

// Discovery over those paths, as ScsiDiscoverDevices. Drives that cannot be opened are left out and
// named in `skipped` with the reason.
int discoverDevices(ScsiDevice& dev, const DiscoveryPaths& paths,
                    std::vector<std::string>* skipped = nullptr);

// Adds a drive reached through `transport` to the list, its text from its INQUIRY data (empty when it
// does not answer as a recorder): its index, or -1 when the list is full or the transport does not
// open.
int addDevice(ScsiDevice& dev, std::shared_ptr<ScsiTransport> transport, char letter, uint8_t host,
              uint8_t target, uint8_t lun);

// The device text of an INQUIRY reply (at least 48 bytes); empty when the peripheral type is not 5.
std::string deviceText(const uint8_t* inquiry, uint8_t host, uint8_t target, uint8_t lun, char letter);

}  // namespace oku::disc
