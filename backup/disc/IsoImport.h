// Import of the disc's last complete session: its Joliet tree is read and every folder and file of it
// added to the image tree before the new entries, so that the new session lists the earlier files
// too. Imported files keep their extents on the disc; only their directory records are written again.
//
// Everything read from the disc is checked: record lengths inside their sector, names inside their
// record, extents inside the medium, no directory read twice or overlapping another (so no cycle), a
// bounded depth and number of entries. A damaged tree is an error and adds nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/disc/IsoSession.h"

// Imports session `number` (0: the last complete one) of the attached recorder's disc into the image
// folder `folderPath` (the root when that folder does not exist): the session number used, or 0 when
// nothing was imported (no medium, a blank disc, no Joliet tree, or a damaged one).
uint32_t IsoImportSession(IsoSession& s, uint32_t number, std::u16string_view folderPath);
// Imports one directory extent of the disc into `folder`, recursively: 1, or 0 when it is damaged.
int IsoImportDirectory(IsoSession& s, uint32_t extent, uint32_t length, IsoFolderEntry& folder);

namespace oku::disc {

enum class ImportStatus {
    Imported,  // the whole tree
    Nothing,   // no earlier session, or no Joliet tree in it
    Partial,   // a sector could not be read; the directories read before it are imported
    Damaged,   // a record does not hold together; nothing is imported
    CutShort,  // the tree reaches past its session's end (a failed write's remains); nothing imported
};

// One entry of a tree read from the disc; `parent` indexes the tree's entries, -1 for the top.
struct ImportEntry {
    int32_t parent = -1;
    std::u16string name;  // without ";1"
    EntryTime time;
    uint32_t extent = 0;
    uint32_t size = 0;
    bool folder = false;
};

struct ImportTree {
    std::vector<ImportEntry> entries;  // a folder's entries follow it in disc order
};

// Reads one sector of 2,048 bytes; false when it cannot be read.
using SectorReader = std::function<bool(uint32_t lba, uint8_t* sector)>;

constexpr uint32_t kImportMaxDepth = kIsoMaxDepth;

// The Joliet tree of the session that starts at `sessionStart`: its supplementary descriptor is the
// first of the 33 sectors from there with type 2 and "CD001". No extent may reach `mediumEnd`.
ImportStatus readJolietTree(const SectorReader& read, uint32_t sessionStart, uint32_t mediumEnd,
                            ImportTree& out, std::string* error);
// The tree below one directory extent.
ImportStatus readDirectoryTree(const SectorReader& read, uint32_t extent, uint32_t length, uint32_t mediumEnd,
                               ImportTree& out, std::string* error);
// Adds a tree read from the disc below `folder`. Entries whose names clash with an entry of another
// kind are left out with what lies below them.
void addImportedTree(IsoImage& image, IsoFolderEntry& folder, const ImportTree& tree);

// IsoImportSession with its outcome: `*used` the session read (0 when there is none), `error` the
// reason of a result other than Imported and Nothing. Asked for the last session (0), a session cut
// short gives way to the one before it.
ImportStatus importSession(IsoSession& s, uint32_t number, std::u16string_view folderPath, uint32_t* used,
                           std::string* error);

}  // namespace oku::disc
