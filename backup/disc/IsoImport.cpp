/*
 * Reads the Joliet directory tree of a session already on a disc and adds it to an image as
 * imported files and folders. importSession picks the session, readSession finds its track, start
 * and end, and readJolietTree looks there for the descriptor that points to the root directory.
 * TreeReader then walks the directories into a flat ImportTree in which a parent stands before its
 * children. addImportedTree relies on that order. The image is changed only after the walk has
 * ended as Imported or Partial, so a damaged tree adds nothing to it.
 */
#include "backup/disc/IsoImport.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "backup/disc/IsoNames.h"
#include "backup/disc/ScsiCommands.h"
#include "platform/Bytes.h"
#include "platform/LocalTime.h"
#include "platform/Log.h"

using namespace oku::disc;

namespace {

constexpr uint32_t kSector = kIsoSectorSize;
// Counted from the session's start: the 16 sectors of the ISO 9660 system area and the 17 after
// them.
constexpr uint32_t kDescriptorSectors = 33;
constexpr uint32_t kMinRecord = 34;  // the fixed part and a name of one byte
constexpr uint8_t kFlagFolder = 0x02;
constexpr uint8_t kFlagMoreExtents = 0x80;

// Bytes 18 to 24 of a directory record hold the time, with the year counted from 1900: 124 gives
// 2024. The weekday is not on the disc and is worked out only for a month and day in range. The
// offset is a signed byte, so 0xFC becomes -4.
EntryTime recordTime(const uint8_t* r) {
    EntryTime t;
    t.local.wYear = static_cast<uint16_t>(1900 + r[18]);
    t.local.wMonth = r[19];
    t.local.wDay = r[20];
    t.local.wHour = r[21];
    t.local.wMinute = r[22];
    t.local.wSecond = r[23];
    if (t.local.wMonth >= 1 && t.local.wMonth <= 12 && t.local.wDay >= 1 && t.local.wDay <= 31)
        t.local.wDayOfWeek =
            static_cast<uint16_t>(oku::dayOfWeek(t.local.wYear, t.local.wMonth, t.local.wDay));
    t.gmtOffset = static_cast<int8_t>(r[24]);
    return t;
}

// Walks directory extents depth first, checking every record before it is used.
class TreeReader {
public:
    TreeReader(const SectorReader& read, uint32_t mediumEnd, ImportTree& out, std::string* error)
        : read_(read), mediumEnd_(mediumEnd), out_(out), error_(error) {}

    // A failed walk empties the list, so callers never see half a damaged tree. CutShort is kept
    // apart from Damaged because importSession falls back to an earlier session on CutShort alone.
    ImportStatus run(uint32_t extent, uint32_t length) {
        out_.entries.clear();
        if (!walk(extent, length, -1, 0)) {
            out_.entries.clear();
            return pastEnd_ ? ImportStatus::CutShort : ImportStatus::Damaged;
        }
        return partial_ ? ImportStatus::Partial : ImportStatus::Imported;
    }

private:
    bool damaged(const std::string& why) {
        if (error_) *error_ = why;
        return false;
    }
    bool beyondEnd(const std::string& why) {
        pastEnd_ = true;
        return damaged(why);
    }

    // The end is exclusive: 5 sectors at 100 fit an end of 105. The sum is made in 64 bits, since
    // in 32 bits a large extent could wrap round to a small number and pass.
    bool inside(uint32_t extent, uint64_t sectors) const { return uint64_t{extent} + sectors <= mediumEnd_; }

    // Returns false only for a fault that condemns the whole tree; the false travels up through
    // every level of the recursion. The root has depth 0 and its entries get parent -1.
    bool walk(uint32_t extent, uint32_t length, int32_t parent, uint32_t depth) {
        if (depth > kImportMaxDepth)
            return damaged("folders nested deeper than " + std::to_string(kImportMaxDepth));
        if (length == 0) return damaged("an empty directory at sector " + std::to_string(extent));
        uint64_t sectors = (uint64_t{length} + kSector - 1) / kSector;
        if (!inside(extent, sectors))
            return beyondEnd("a directory at sector " + std::to_string(extent) +
                             " lies past the session's end");
        // No directory may share a sector with one read before: that also rules out cycles.
        auto next = visited_.upper_bound(extent);
        // The stored ranges never overlap, so only the two neighbours need a look. With 100 to 103
        // stored, a start of 102 fails on the range before it (103 > 102), and 3 sectors from 98
        // fail on the one after it (100 < 101).
        if ((next != visited_.begin() && std::prev(next)->second > extent) ||
            (next != visited_.end() && next->first < extent + sectors))
            return damaged("directories overlap at sector " + std::to_string(extent));
        // Entered before the records are read, so that a subfolder pointing back at this directory
        // or one above it is caught.
        visited_[extent] = extent + sectors;

        // Each level needs a buffer of its own: addRecord goes down into subfolders while this
        // loop still has records left to read here.
        std::vector<uint8_t> sector(kSector);
        for (uint64_t i = 0; i < sectors; ++i) {
            // An unreadable sector ends this directory but not the walk: entries found so far
            // stay, the folders above carry on, and the result becomes Partial.
            if (!read_(static_cast<uint32_t>(extent + i), sector.data())) {
                if (error_) *error_ = "sector " + std::to_string(extent + i) + " cannot be read";
                partial_ = true;
                return true;
            }
            int skip = i == 0 ? 2 : 0;  // "." and ".."
            for (uint32_t pos = 0; pos + kMinRecord <= kSector;) {
                const uint8_t* r = sector.data() + pos;
                uint32_t len = r[0];
                // A record never crosses a sector's end, so a zero length marks the unused rest of
                // this sector; the next sector may hold more records.
                if (len == 0) break;
                if (len < kMinRecord || pos + len > kSector)
                    return damaged("a record crosses the end of sector " + std::to_string(extent + i));
                uint32_t nameLength = r[32];
                if (33 + nameLength > len)
                    return damaged("a name is longer than its record in sector " +
                                   std::to_string(extent + i));
                pos += len;
                if (skip > 0) {
                    --skip;
                    continue;
                }
                if (!addRecord(r, nameLength, parent, depth)) return false;
            }
        }
        return true;
    }

    bool addRecord(const uint8_t* r, uint32_t nameLength, int32_t parent, uint32_t depth) {
        // The even length also keeps the two-byte steps below within the name.
        if (nameLength == 0 || nameLength % 2 != 0) return damaged("a name that is not UCS-2");
        std::u16string name;
        for (uint32_t k = 0; k < nameLength; k += 2) name.push_back(oku::bytes::loadBe16(r + 33 + k));
        // Only a file's version number goes; a ";" inside a name, or in a folder's, is the name's own.
        if (!(r[25] & kFlagFolder)) name = std::u16string(withoutVersionNumber(name));
        if (name.empty()) return damaged("an entry without a name");
        // An ImportEntry has room for one extent and size, so a file in several pieces cannot be
        // represented.
        if (r[25] & kFlagMoreExtents) return damaged("a file in several extents");
        if (out_.entries.size() >= kIsoMaxFiles) return damaged("more entries than an image can hold");
        ImportEntry e;
        e.parent = parent;
        e.name = std::move(name);
        e.time = recordTime(r);
        e.extent = oku::bytes::loadLe32(r + 2);
        e.size = oku::bytes::loadLe32(r + 10);
        e.folder = (r[25] & kFlagFolder) != 0;
        // An empty file has no data, so its extent is not checked. A folder's extent is checked by
        // walk.
        if (!e.folder && e.size > 0 && !inside(e.extent, (uint64_t{e.size} + kSector - 1) / kSector))
            return beyondEnd("a file at sector " + std::to_string(e.extent) + " lies past the session's end");
        // Stored before the descent, so that its index can serve as the children's parent. The
        // walk uses the local copy, because adding children may move the vector's elements.
        out_.entries.push_back(e);
        if (e.folder) return walk(e.extent, e.size, static_cast<int32_t>(out_.entries.size() - 1), depth + 1);
        return true;
    }

    const SectorReader& read_;
    uint32_t mediumEnd_;
    ImportTree& out_;
    std::string* error_;
    std::map<uint32_t, uint64_t> visited_;  // directory extents read: first sector -> end
    bool partial_ = false;
    bool pastEnd_ = false;
};

// Sets the engine state to importing for the duration.
struct ImportingState {
    explicit ImportingState(IsoSession& s) : s_(s) { s_.engineState = ISO_STATE_IMPORTING; }
    // Runs on every way out of importSession, early returns included.
    ~ImportingState() { s_.engineState = ISO_STATE_IDLE; }
    IsoSession& s_;
};

// The reader keeps a reference to the device and must not outlive it.
SectorReader deviceReader(ScsiDevice& dev) {
    return [&dev](uint32_t lba, uint8_t* sector) { return ScsiRead10(dev, lba, 1, sector) != 0; };
}

}  // namespace

namespace oku::disc {

ImportStatus readDirectoryTree(const SectorReader& read, uint32_t extent, uint32_t length, uint32_t mediumEnd,
                               ImportTree& out, std::string* error) {
    return TreeReader(read, mediumEnd, out, error).run(extent, length);
}

ImportStatus readJolietTree(const SectorReader& read, uint32_t sessionStart, uint32_t mediumEnd,
                            ImportTree& out, std::string* error) {
    out.entries.clear();
    std::vector<uint8_t> sector(kSector);
    for (uint32_t i = 0; i < kDescriptorSectors && uint64_t{sessionStart} + i < mediumEnd; ++i) {
        // A sector that cannot be read does not end the search for the descriptor.
        if (!read(sessionStart + i, sector.data())) continue;
        const uint8_t* d = sector.data();
        // The supplementary descriptor whose escape sequence names UCS-2 (levels 1 to 3).
        bool joliet = d[0] == 2 && std::memcmp(d + 1, "CD001", 5) == 0 && d[88] == 0x25 && d[89] == 0x2F &&
                      (d[90] == 0x40 || d[90] == 0x43 || d[90] == 0x45);
        // The root's directory record starts at byte 156 of the descriptor, so its extent and
        // length lie at 156 + 2 and 156 + 10, the same offsets addRecord uses.
        if (joliet)
            return readDirectoryTree(read, oku::bytes::loadLe32(d + 158), oku::bytes::loadLe32(d + 166),
                                     mediumEnd, out, error);
    }
    return ImportStatus::Nothing;
}

void addImportedTree(IsoImage& s, IsoFolderEntry& folder, const ImportTree& tree) {
    // Maps an entry's index to the folder made for it. It stays null for files and for folders
    // that addFolder did not make, and whatever lies below such a folder is skipped in turn.
    std::vector<IsoFolderEntry*> folders(tree.entries.size(), nullptr);
    for (size_t i = 0; i < tree.entries.size(); ++i) {
        const ImportEntry& e = tree.entries[i];
        IsoFolderEntry* into = e.parent < 0 ? &folder : folders[static_cast<size_t>(e.parent)];
        if (!into) continue;  // below a folder that was left out
        if (e.folder) {
            folders[i] = addFolder(s, *into, e.name);
        } else {
            addImportedFile(s, *into, e.name, e.time, e.size, e.extent);
        }
    }
}

namespace {

// The Joliet tree of session `n`. Its image lies in its last track: a session written before failed
// writes were closed on their own can also hold the closed track of such a write.
ImportStatus readSession(ScsiDevice& dev, uint32_t n, ImportTree& tree, std::string* error) {
    // These two values hold when the disc information cannot be read or no track of session n is
    // found: track n, and no limit on extents.
    uint8_t track = static_cast<uint8_t>(n);
    uint32_t mediumEnd = UINT32_MAX;
    uint8_t info[34]{};
    if (ScsiReadDiscInfo(dev, info, sizeof info)) {
        // The track number comes in two bytes and is capped at 255, since it is passed on as one
        // byte.
        unsigned last = std::min(255u, unsigned{info[6]} | (unsigned{info[11]} << 8));
        // Searching downwards makes the first match the session's last track. Session numbers do
        // not fall as track numbers rise, so a lower one means that session n has been passed.
        for (unsigned k = last; k >= 1; --k) {
            if (!ScsiReadTrackInfo(dev, static_cast<uint8_t>(k))) continue;
            if (dev.track.sessionNumber < n) break;
            if (dev.track.sessionNumber == n) {
                track = static_cast<uint8_t>(k);
                uint64_t end = uint64_t{dev.track.trackStart} + dev.track.trackSize;
                if (dev.track.trackSize)
                    mediumEnd = static_cast<uint32_t>(std::min<uint64_t>(end, UINT32_MAX));
                break;
            }
        }
    }
    uint8_t toc[120]{};
    if (!ScsiReadToc(dev, false, 0, track, toc, sizeof toc)) return ImportStatus::Nothing;
    // The length field does not count its own two bytes: 10 stands for the header's other 2 and
    // one descriptor of 8. That descriptor's last four bytes, at offset 8, are the track's start.
    if (oku::bytes::loadBe16(toc) < 10) return ImportStatus::Nothing;
    uint32_t start = oku::bytes::loadBe32(toc + 8);
    return readJolietTree(deviceReader(dev), start, mediumEnd, tree, error);
}

}  // namespace

// A `number` of 0 means the last complete session, and only then may an earlier one be taken
// instead. `used` receives the session finally tried, whatever the status, or 0 when none was.
ImportStatus importSession(IsoSession& s, uint32_t number, std::u16string_view folderPath, uint32_t* used,
                           std::string* error) {
    ImportingState importing(s);
    if (used) *used = 0;
    ScsiDevice* dev = s.job.device;
    if (!dev || !dev->transport) return ImportStatus::Nothing;
    uint32_t n = number ? number : ScsiLastCompleteSession(*dev);
    if (n == 0 || n > 255) return ImportStatus::Nothing;

    ImportTree tree;
    ImportStatus status = readSession(*dev, n, tree, error);
    // The remains of a failed write, closed as a session of their own before the next write: the
    // session before them holds the disc's tree.
    while (status == ImportStatus::CutShort && number == 0 && n > 1) {
        OKU_LOG_WARN("disc", "session %u is cut short (the remains of a failed write); session %u is taken",
                     n, n - 1);
        // n is lowered before the read, so it always names the session that `tree` and `status`
        // belong to.
        status = readSession(*dev, --n, tree, error);
    }
    if (used) *used = n;
    if (status == ImportStatus::Imported || status == ImportStatus::Partial) {
        IsoFolderEntry* target = IsoFindDirectory(s, folderPath);
        // When folderPath names no folder in the image, the tree goes into the root.
        addImportedTree(s, target ? *target : *s.root, tree);
    }
    if (status != ImportStatus::Imported && status != ImportStatus::Nothing)
        OKU_LOG_WARN("disc", "session %u is not imported whole: %s", n, error ? error->c_str() : "");
    return status;
}

}  // namespace oku::disc

// Returns the number of the session taken, which can be lower than the last one when `number` is
// 0, or 0 when nothing was imported. A partly read tree counts as imported.
uint32_t IsoImportSession(IsoSession& s, uint32_t number, std::u16string_view folderPath) {
    uint32_t used = 0;
    ImportStatus status = importSession(s, number, folderPath, &used, nullptr);
    return status == ImportStatus::Imported || status == ImportStatus::Partial ? used : 0;
}

// The caller gives the directory's place itself, so no session end is known and extents are
// limited only by 32 bits. Returns 1 for a partly read tree too.
int IsoImportDirectory(IsoSession& s, uint32_t extent, uint32_t length, IsoFolderEntry& folder) {
    if (!s.job.device || !s.job.device->transport) return 0;
    ImportTree tree;
    ImportStatus status =
        readDirectoryTree(deviceReader(*s.job.device), extent, length, UINT32_MAX, tree, nullptr);
    if (status != ImportStatus::Imported && status != ImportStatus::Partial) return 0;
    addImportedTree(s, folder, tree);
    return 1;
}
