// oku-disc burn: a folder tree written to a disc as a new session, the earlier sessions' files kept;
// oku-disc drives: the recorders of this machine.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "backup/disc/IsoImport.h"
#include "backup/disc/IsoLayout.h"
#include "backup/disc/IsoSession.h"
#include "backup/disc/IsoWriter.h"
#include "backup/disc/ScsiCommands.h"
#include "backup/disc/ScsiDevice.h"
#include "backup/disc/SgTransport.h"
#include "backup/disc/SimulatedDrive.h"
#include "tools/oku-disc/Commands.h"
#include "tools/oku-disc/FolderTree.h"

namespace fs = std::filesystem;
using namespace oku::disc;

namespace oku::tools {

// Adds a folder tree to a disc as a new session, and lists the recorders. runBurn selects the
// drive, asks for the free space, imports the earlier session, merges the folder, lays out the
// image and only then writes; every return before writeAndWait comes without a write. The import
// has to come first because the new session lists only what the tree in memory holds.
// addNamedDrive, which the backup command uses too, turns a drive name into an index in the device
// list, or prints the reason and returns a negative number.
int addNamedDrive(ScsiDevice& dev, const std::string& name) {
    if (name.rfind("fake:", 0) == 0) {
        std::string error;
        auto drive = SimulatedDrive::fromDriveName(name, &error);
        if (!drive) {
            std::fprintf(stderr, "oku-disc: %s\n", error.c_str());
            return -1;
        }
        return addDevice(dev, drive, '?', 0, 0, 0);
    }
    FoundDrive found;
    found.node = name;
    std::error_code ec;
    for (const FoundDrive& d : findDrives(systemDiscoveryPaths())) {
        // equivalent follows links, so a link to /dev/sr0 finds the entry of that node and takes
        // over its address. With ec a node that does not exist counts as no match instead of
        // throwing; without a match the default address stays.
        if (fs::equivalent(d.node, name, ec)) found = d;
    }
    int index = addDevice(dev, std::make_shared<SgTransport>(name), found.letter, found.host, found.target,
                          found.lun);
    if (index < 0) std::fprintf(stderr, "oku-disc: %s: cannot be opened\n", name.c_str());
    return index;
}

namespace {

// Why a session that was found cannot be added to.
const char* importFailure(ImportStatus s) {
    switch (s) {
        case ImportStatus::Partial:
            return "cannot be read whole";
        case ImportStatus::Damaged:
            return "is damaged";
        case ImportStatus::CutShort:
            return "is cut short, the remains of a failed write";
        // Neither stops the burn: null tells runBurn to go on, with or without earlier entries.
        case ImportStatus::Imported:
        case ImportStatus::Nothing:
            break;
    }
    return nullptr;
}

}  // namespace

int runBurn(const std::vector<std::string>& args) {
    std::string drive;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--drive" && i + 1 < args.size())
            drive = args[++i];
        else
            positional.push_back(args[i]);
    }
    if (drive.empty() || positional.size() != 1) {
        std::fprintf(stderr,
                     "usage: oku-disc burn --drive fake:FILE[:cdr|cdrw|dvdr|dvdplusr]|/dev/srN SRC_DIR\n");
        return 2;
    }
    fs::path src = positional[0];
    std::error_code ec;
    // With ec a path that is missing or cannot be read gives false instead of an exception.
    if (!fs::is_directory(src, ec)) {
        std::fprintf(stderr, "oku-disc: %s: not a folder\n", src.c_str());
        return 1;
    }

    auto dev = ScsiOpenDevices();
    // Declared after dev, so it is destroyed first and never outlives the device it is linked to.
    IsoSession session;
    linkDevice(session, *dev);
    int index = addNamedDrive(*dev, drive);
    if (index < 0) return 1;
    if (!ScsiSelectDevice(*dev, index)) {
        std::fprintf(stderr, "oku-disc: %s does not answer as a drive\n", drive.c_str());
        return 1;
    }
    std::printf("drive: %s\n", ScsiGetDeviceName(*dev, index));
    if (!ScsiIsWritable(*dev)) {
        std::fprintf(stderr, "oku-disc: the medium in %s cannot take a new session (closed, or none)\n",
                     drive.c_str());
        return 1;
    }
    uint32_t freeBlocks = ScsiGetFreeBlocks(*dev);

    IsoSetVolumeId(session, u"dvr-backup");
    uint32_t used = 0;
    std::string error;
    // used receives the number of the session that was read, for the messages below.
    ImportStatus imported = importSession(session, 0, u"\\", &used, &error);
    if (const char* why = importFailure(imported)) {
        // A new session lists only what it imported: writing it would hide the earlier files.
        std::fprintf(stderr, "oku-disc: session %u of the disc %s (%s); nothing was written\n", used, why,
                     error.c_str());
        return 1;
    }
    // Counted before the folder is added, so the closing message can tell kept entries from new
    // ones.
    size_t importedEntries = session.files.size();
    TreeCounts counts;
    if (!addFolderTree(session, *session.root, src, counts)) return 1;
    // Needs the complete tree, imported and new; the sector total is asked for only once this has
    // succeeded.
    if (!IsoBuildImage(session)) {
        std::fprintf(stderr, "oku-disc: the image would pass the last addressable sector\n");
        return 1;
    }
    uint32_t total = IsoGetTotalSectors(session);
    // A free count of 0 turns the comparison off, and the write is then tried without it.
    if (freeBlocks != 0 && total > freeBlocks) {
        std::fprintf(stderr, "oku-disc: %u sectors do not fit in the %u free ones\n", total, freeBlocks);
        return 1;
    }

    // Progress is drawn over itself with a carriage return, so it is shown only when standard
    // error is a terminal and does not fill a log.
    const bool tty = ::isatty(2);
    int result = writeAndWait(session, [&] {
        if (tty) std::fprintf(stderr, "\r%u of %u sectors", IsoGetWrittenSectors(session), total);
    });
    if (tty) std::fprintf(stderr, "\r");
    // A negative result means that nothing was started; any other result but 0 is a failure during
    // the write, where the sector count says how far it came.
    if (result < 0) {
        std::fprintf(stderr, "oku-disc: the write stopped before it began (error state %u)\n",
                     session.job.errorState.load());
        return 1;
    }
    if (result != 0) {
        std::fprintf(stderr,
                     "oku-disc: the write failed after %u of %u sectors; the session was not closed, the "
                     "earlier sessions are intact\n",
                     IsoGetWrittenSectors(session), total);
        return 1;
    }
    std::printf("session written at sector %u: %u sectors, %zu folders and %zu files added",
                session.startSector, total, counts.folders, counts.files);
    if (imported == ImportStatus::Imported)
        std::printf(", %zu entries kept from session %u", importedEntries, used);
    std::printf("\n");
    // The disc is written by now, but the exit status still depends on what the folder walk left
    // out.
    return leftOutStatus(counts);
}

int runDrives(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "usage: oku-disc drives\n");
        return 2;
    }
    auto dev = ScsiOpenDevices();
    std::vector<std::string> skipped;
    // Devices that cannot be opened go to skipped instead of the list, so they are printed without
    // a number.
    discoverDevices(*dev, systemDiscoveryPaths(), &skipped);
    for (int i = 0; i < ScsiGetDeviceCount(*dev); ++i) {
        const ScsiDeviceEntry& e = dev->list[static_cast<size_t>(i)];
        // An empty text marks a device that was opened but is no recorder; it keeps its number in
        // the list.
        std::printf("%d  %s  %s\n", i, e.transport->name().c_str(),
                    e.text.empty() ? "(not a recorder)" : e.text.c_str());
    }
    for (const std::string& s : skipped) std::printf("-  %s (cannot be opened)\n", s.c_str());
    if (ScsiGetDeviceCount(*dev) == 0 && skipped.empty()) std::printf("no CD/DVD drives found\n");
    return 0;
}

}  // namespace oku::tools
