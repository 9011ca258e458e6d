/*
 * Finds disc recorders, selects one and carries commands to it. Discovery gathers the sr nodes and
 * the simulated media, opens their transports for a single INQUIRY, closes them again and keeps
 * them in dev.list with a descriptive text. Selection shares a list entry's transport with the
 * device and reads the drive's names and capabilities through it. From then on ScsiExecute runs
 * requests through ScsiPassThrough, which opens the transport when needed, and leaves the sense
 * data, error code and busy flag in the device. Without a selection there is no transport, and
 * requests fail at once.
 */
#include "backup/disc/ScsiDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "backup/disc/ScsiCommands.h"
#include "backup/disc/SgTransport.h"
#include "backup/disc/SimulatedDrive.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;
using namespace oku::disc;

namespace {

// deviceText reads up to byte 47, so the 32 bytes of ScsiInquiry would be too few here.
constexpr uint8_t kInquiryDiscovery = 64;
constexpr uint8_t kSenseUnitAttention = 0x06;
constexpr uint8_t kCodeMediumChanged = 0x28;

// "2A 00 00 00 00 10 00 00 20 00", for messages.
std::string cdbText(const ScsiRequest& r) {
    std::string out;
    char hex[4];
    for (uint8_t i = 0; i < r.cdbLength && i < sizeof r.cdb; ++i) {
        std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", r.cdb[i]);
        out += hex;
    }
    return out;
}

// Data-in wins if both bits are set; the notify bit alone means no data phase.
ScsiDirection directionOf(uint8_t flags) {
    if (flags & kScsiDataIn) return ScsiDirection::In;
    if (flags & kScsiDataOut) return ScsiDirection::Out;
    return ScsiDirection::None;
}

// "1:0:0:0" (host, channel, target, lun).
bool parseAddress(const std::string& text, FoundDrive& d) {
    unsigned v[4];
    char tail = 0;
    // The fifth conversion catches trailing text: "1:0:0:0x" yields 5 and is rejected. `d` is
    // written after all the checks, so a failed parse leaves it unchanged.
    if (std::sscanf(text.c_str(), "%u:%u:%u:%u%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4) return false;
    for (unsigned x : v) {
        // The address fields are one byte wide; a larger number would be cut to a different
        // address.
        if (x > 255) return false;
    }
    d.host = static_cast<uint8_t>(v[0]);
    d.channel = static_cast<uint8_t>(v[1]);
    d.target = static_cast<uint8_t>(v[2]);
    d.lun = static_cast<uint8_t>(v[3]);
    return true;
}

// Mount table fields escape blanks and such as octal "\040".
std::string unescapeMountField(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Three octal digits must follow, the first at most 3 because \377 = 255 is the largest
        // byte. "\040" gives 0 x 64 + 4 x 8 + 0 = 32, a blank; anything else is copied as it
        // stands.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
            s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Resolving links lets two names of one device or folder compare equal. A path that cannot be
// resolved is just tidied as text, so the comparison still works on something.
fs::path canonicalOrSelf(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

// The folders that the mount tables tie to `node`.
std::vector<fs::path> mountFoldersOf(const fs::path& node, const std::vector<fs::path>& tables) {
    std::vector<fs::path> out;
    fs::path want = canonicalOrSelf(node);
    for (const fs::path& table : tables) {
        std::ifstream in(table);
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string device, folder;
            if (!(fields >> device >> folder) || device.empty() || device[0] == '#') continue;
            device = unescapeMountField(device);
            if (device.empty() || device[0] != '/') continue;  // UUID=, LABEL=, proc ...
            // The plain comparison spares the file system lookup; the second finds entries written
            // through a link, such as /dev/cdrom pointing to /dev/sr0. Results follow the order of
            // the tables, so an earlier table has precedence in findDrives.
            if (fs::path(device) == node || canonicalOrSelf(device) == want)
                out.push_back(canonicalOrSelf(unescapeMountField(folder)));
        }
    }
    return out;
}

std::string formatText(const std::string& vendor, const std::string& product, const std::string& rest,
                       uint8_t host, uint8_t target, uint8_t lun, char letter) {
    char text[160];
    std::snprintf(text, sizeof text, "%d:%d:%d,%c: %s %s %s ", host, target, lun, letter, vendor.c_str(),
                  product.c_str(), rest.c_str());
    return std::string(text).substr(0, 128);
}

}  // namespace

namespace oku::disc {

std::string deviceText(const uint8_t* inquiry, uint8_t host, uint8_t target, uint8_t lun, char letter) {
    // The low five bits of byte 0 are the peripheral type, and 5 is the CD/DVD class.
    if ((inquiry[0] & 0x1F) != 5) return {};
    // The explicit length keeps NUL bytes in the string, and the loop turns them into blanks;
    // otherwise c_str() would end the text early in formatText. The cast to unsigned keeps bytes
    // from 0x80 up from looking negative and being blanked too.
    std::string s(reinterpret_cast<const char*>(inquiry + 8), 40);
    for (char& c : s) {
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    }
    return formatText(s.substr(0, 8), s.substr(8, 16), s.substr(24, 16), host, target, lun, letter);
}

DiscoveryPaths systemDiscoveryPaths() {
    DiscoveryPaths p;
    oku::VolumeTable volumes = oku::VolumeTable::load();
    for (char c : volumes.letters()) {
        if (auto dir = volumes.drivePath(c)) p.letters.emplace_back(c, *dir);
    }
    for (char c = 'A'; c <= 'Z'; ++c) {
        std::string medium = volumes.simulatedMedium(c);
        if (!medium.empty()) p.simulated.emplace_back(c, std::move(medium));
    }
    p.simulatedBase = oku::root();
    return p;
}

std::vector<FoundDrive> findDrives(const DiscoveryPaths& paths) {
    std::vector<std::pair<unsigned long, std::string>> names;
    std::error_code ec;
    for (fs::directory_iterator it(paths.sysBlock, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Two letters plus one to six digits: this shuts out other block devices and keeps
        // std::stoul within range.
        if (name.size() < 3 || name.size() > 8 || name.compare(0, 2, "sr") != 0) continue;
        if (!std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        names.emplace_back(std::stoul(name.substr(2)), name);
    }
    // Sorting by number puts sr2 before sr10, which sorting by name would not.
    std::sort(names.begin(), names.end());

    std::vector<std::pair<char, fs::path>> letters;
    // mountFoldersOf returns resolved paths, so the letter folders are resolved as well before
    // they are compared.
    for (auto& [c, dir] : paths.letters) letters.emplace_back(c, canonicalOrSelf(dir));

    std::vector<FoundDrive> out;
    for (auto& [number, name] : names) {
        FoundDrive d;
        d.node = paths.devDir / name;
        // The device link ends in the SCSI address, "host:channel:target:lun".
        fs::path link = paths.sysBlock / name / "device";
        fs::path target = fs::read_symlink(link, ec);
        if (ec) target = canonicalOrSelf(link);
        // If the link's last part is no address, the drive stays unaddressed, and discoverDevices
        // gives it a host number later.
        d.addressed = parseAddress(target.filename().string(), d);
        // The first mount folder that has a letter decides; a drive not matched keeps '?'.
        for (const fs::path& folder : mountFoldersOf(d.node, paths.mountTables)) {
            auto it =
                std::find_if(letters.begin(), letters.end(), [&](auto& l) { return l.second == folder; });
            if (it != letters.end()) {
                d.letter = it->first;
                break;
            }
        }
        out.push_back(d);
    }
    return out;
}

int discoverDevices(ScsiDevice& dev, const DiscoveryPaths& paths, std::vector<std::string>* skipped) {
    // The old list goes first, so a search that finds nothing leaves it empty. The selected
    // transport and index are left alone until ScsiSelectDevice runs again.
    dev.list.clear();
    dev.count = 0;
    dev.listAvailable = false;
    std::vector<ScsiDeviceEntry> front, back;
    std::vector<FoundDrive> found = findDrives(paths);
    std::vector<std::shared_ptr<ScsiTransport>> simulated;
    for (const auto& [letter, medium] : paths.simulated) {
        std::string error;
        auto drive = SimulatedDrive::fromMedium(medium, paths.simulatedBase, &error);
        if (!drive) {
            OKU_LOG_WARN("disc", "drive %c: the simulated medium cannot be used: %s", letter, error.c_str());
            if (skipped) skipped->push_back(std::string(1, letter) + ": " + error);
            continue;
        }
        FoundDrive d;
        d.letter = letter;
        // found and simulated grow together here, which keeps their tails aligned for the lookup
        // below. Without an address the entry ends up in `back`.
        found.push_back(d);
        simulated.push_back(std::move(drive));
    }
    // Splits found into sr drives and simulated ones. With two sr drives and one simulated,
    // realDrives is 2 and found[2] uses simulated[0].
    const size_t realDrives = found.size() - simulated.size();
    for (size_t i = 0; i < found.size(); ++i) {
        const FoundDrive& d = found[i];
        // Drives that failed to open take no place, so the limit counts usable entries.
        if (front.size() + back.size() >= kScsiMaxDevices) break;
        std::shared_ptr<ScsiTransport> transport = i >= realDrives ? simulated[i - realDrives]
                                                   : paths.makeTransport
                                                       ? paths.makeTransport(d.node)
                                                       : std::make_shared<SgTransport>(d.node);
        int error = 0;
        if (!transport || !transport->open(false, &error)) {
            if (skipped) skipped->push_back(d.node.string() + ": " + std::strerror(error));
            continue;
        }
        uint8_t cdb[6] = {0x12, 0, 0, 0, kInquiryDiscovery, 0};
        uint8_t inquiry[kInquiryDiscovery]{};
        // Goes straight to the transport because no drive is selected yet; the device's last sense
        // and error stay as they were.
        ScsiOutcome r =
            transport->execute(cdb, 6, ScsiDirection::In, inquiry, sizeof inquiry, kScsiTimeoutMs);
        transport->close();
        ScsiDeviceEntry e;
        e.letter = d.letter;
        e.host = d.host;
        e.target = d.addressed ? d.target : 0;
        e.lun = d.addressed ? d.lun : 0;
        // A drive that opens but gives no usable INQUIRY stays in the list with an empty text.
        if (r.ok()) e.text = deviceText(inquiry, e.host, e.target, e.lun, e.letter);
        e.transport = std::move(transport);
        (d.addressed ? front : back).push_back(std::move(e));
    }
    // Drives without an address follow the addressed ones, the one found last first, numbered as
    // further hosts.
    int nextHost = 0;
    // One above the highest addressed host, or 0 with none. With hosts 0 and 2 in front and two
    // drives in `back`, the last one found becomes host 3 and the other 4; the cap at 255 keeps
    // the number in its byte.
    for (auto& e : front) nextHost = std::max(nextHost, e.host + 1);
    std::reverse(back.begin(), back.end());
    for (auto& e : back) {
        e.host = static_cast<uint8_t>(std::min(nextHost++, 255));
        // The first comma is the one formatText puts before the letter, so a comma in a product
        // name does no harm. Target and lun are 0 for these drives, hence the fixed ":0:0".
        if (!e.text.empty()) {
            // Only the numbers before the letter change.
            e.text = std::to_string(e.host) + ":0:0" + e.text.substr(e.text.find(','));
            // A host number with more digits lengthens the text, so the 128-character limit is
            // applied again.
            e.text.resize(std::min<size_t>(e.text.size(), 128));
        }
    }
    dev.list = std::move(front);
    for (auto& e : back) dev.list.push_back(std::move(e));
    dev.count = static_cast<uint8_t>(dev.list.size());
    dev.listAvailable = dev.count > 0;
    return dev.listAvailable ? 1 : 0;
}

int addDevice(ScsiDevice& dev, std::shared_ptr<ScsiTransport> transport, char letter, uint8_t host,
              uint8_t target, uint8_t lun) {
    if (!transport || dev.list.size() >= kScsiMaxDevices) return -1;
    int error = 0;
    // Accepts a transport that is already open, but closes it after the INQUIRY either way. If it
    // cannot be opened, the list is unchanged.
    if (!transport->isOpen() && !transport->open(false, &error)) return -1;
    uint8_t cdb[6] = {0x12, 0, 0, 0, kInquiryDiscovery, 0};
    uint8_t inquiry[kInquiryDiscovery]{};
    ScsiOutcome r = transport->execute(cdb, 6, ScsiDirection::In, inquiry, sizeof inquiry, kScsiTimeoutMs);
    transport->close();
    ScsiDeviceEntry e;
    e.letter = letter;
    e.host = host;
    e.target = target;
    e.lun = lun;
    if (r.ok()) e.text = deviceText(inquiry, host, target, lun, letter);
    e.transport = std::move(transport);
    dev.list.push_back(std::move(e));
    dev.count = static_cast<uint8_t>(dev.list.size());
    dev.listAvailable = true;
    return dev.count - 1;
}

}  // namespace oku::disc

std::unique_ptr<ScsiDevice> ScsiOpenDevices() {
    return std::make_unique<ScsiDevice>();
}

int ScsiDiscoverDevices(ScsiDevice& dev) {
    return discoverDevices(dev, systemDiscoveryPaths());
}

uint8_t ScsiGetDeviceCount(const ScsiDevice& dev) {
    return dev.count;
}

const char* ScsiGetDeviceName(const ScsiDevice& dev, int index) {
    if (index < 0 || index >= dev.count || static_cast<size_t>(index) >= dev.list.size()) return nullptr;
    // The pointer belongs to the list entry, so it must not be kept across a new discovery or
    // addDevice.
    return dev.list[static_cast<size_t>(index)].text.c_str();
}

int ScsiSelectDevice(ScsiDevice& dev, int index) {
    if (index < 0 || index >= dev.count || static_cast<size_t>(index) >= dev.list.size()) return 0;
    const ScsiDeviceEntry& e = dev.list[static_cast<size_t>(index)];
    // The old drive is released before the switch. The second close, on the new transport, makes
    // the next command open it in the mode closeAfterEveryCommand asks for.
    if (dev.transport) dev.transport->close();
    dev.host = e.host;
    dev.target = e.target;
    dev.lun = e.lun;
    dev.letter = e.letter;
    dev.index = index;
    dev.transport = e.transport;
    if (dev.transport) dev.transport->close();
    uint8_t inquiry[32]{};
    // The selection has already moved when this fails: transport and index name the new drive,
    // while vendor, product and capabilities keep their former contents.
    if (!ScsiInquiry(dev, inquiry)) return 0;
    // INQUIRY names have a fixed width and no terminator, so the arrays are one byte longer and
    // closed by hand.
    std::memcpy(dev.vendor, inquiry + 8, 8);
    dev.vendor[8] = 0;
    std::memcpy(dev.product, inquiry + 16, 16);
    dev.product[16] = 0;
    ScsiReadCapabilities(dev);
    return 1;
}

uint8_t ScsiExecute(ScsiDevice& dev, ScsiRequest& r) {
    r.senseLength = kSenseBytes;
    r.flags |= kScsiNotify;
    ScsiPassThrough(dev, r, false);
    // Busy means that the drive itself answered with status 8; a command that could not be sent
    // does not set it.
    dev.busy = r.status != kScsiPending && r.status != kScsiComplete && r.targetStatus == kScsiBusy;
    std::memcpy(dev.lastSense, r.sense, kSenseBytes);
    uint8_t code = senseCode(r.sense, kSenseBytes);
    // Code 0x28 with qualifier 0 is stored as 0x2800 = 10,240. A success has zeroed sense, so it
    // clears lastSense but leaves the earlier lastError in place.
    if (code != 0) dev.lastError = static_cast<uint16_t>(code * 256 + senseQualifier(r.sense, kSenseBytes));
    return r.status;
}

uint8_t ScsiPassThrough(ScsiDevice& dev, ScsiRequest& r, bool retried) {
    // Results are reset on entry, so a repeat carries nothing over from the first try, and the
    // preset failure covers the early returns.
    std::memset(r.sense, 0, sizeof r.sense);
    r.targetStatus = 0;
    r.status = kScsiFailed;
    if (!dev.transport) return r.status;
    if (!dev.transport->isOpen()) {
        int error = 0;
        if (!dev.transport->open(!dev.closeAfterEveryCommand, &error)) {
            OKU_LOG_WARN("disc", "%s cannot be opened: %s", dev.transport->name().c_str(),
                         std::strerror(error));
            return r.status;
        }
    }
    ScsiOutcome o =
        dev.transport->execute(r.cdb, r.cdbLength, directionOf(r.flags), r.data, r.dataLength, dev.timeoutMs);
    if (o.ok()) {
        r.status = kScsiComplete;
    } else {
        std::memcpy(r.sense, o.sense, kSenseBytes);
        r.targetStatus = o.status;
        // Many failures are answers the caller expects (a blank disc has no table of contents, a drive
        // busy writing says not ready): the caller decides what is worth more than a debug line.
        if (!o.delivered)
            OKU_LOG_WARN("disc", "%s: command %s not delivered: %s", dev.transport->name().c_str(),
                         cdbText(r).c_str(), std::strerror(o.error));
        else
            OKU_LOG_DEBUG("disc", "%s: command %s: status %02X, sense %X/%02X/%02X",
                          dev.transport->name().c_str(), cdbText(r).c_str(), o.status,
                          senseKey(o.sense, kSenseBytes), senseCode(o.sense, kSenseBytes),
                          senseQualifier(o.sense, kSenseBytes));
    }
    if (dev.closeAfterEveryCommand) dev.transport->close();
    // The sense bytes count only if the command was delivered and the drive answered with check
    // condition.
    bool mediumChanged = o.delivered && o.status == kScsiCheckCondition &&
                         senseKey(o.sense, kSenseBytes) == kSenseUnitAttention &&
                         senseCode(o.sense, kSenseBytes) == kCodeMediumChanged;
    // `retried` limits the recursion to one repeat. The close matters when closeAfterEveryCommand
    // is off, since the transport would otherwise still be open and the repeat would not reopen
    // it.
    if (mediumChanged && !retried) {
        dev.transport->close();
        return ScsiPassThrough(dev, r, true);
    }
    return r.status;
}
