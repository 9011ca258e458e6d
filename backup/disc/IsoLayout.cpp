/*
 * Lays out one disc session and then makes its metadata sectors in memory, in two passes that must
 * agree byte for byte. buildImage numbers the folders, sizes both trees and hands out positions
 * relative to the session's start; makeMetadata later adds startSector and fills descriptors, path
 * tables and directories from those stored positions. Names, sizes and nesting must not change
 * between the two passes, since the second writes into a buffer sized by the first. The ISO and
 * Joliet trees go through the same writers by way of the small Tree view.
 */
#include "backup/disc/IsoLayout.h"

#include <algorithm>
#include <cstring>

#include "backup/disc/IsoNames.h"
#include "platform/Bytes.h"
#include "platform/Cp949.h"

using namespace oku::disc;

namespace oku::disc {

// 33 fixed bytes plus the name, padded to an even length as ISO 9660 asks: the 12 bytes of
// "README.TXT;1" take 33 + 12 + 1 = 46.
uint32_t isoRecordSize(const IsoFileEntry& e) {
    auto n = static_cast<uint32_t>(e.isoName.size());
    return 33 + n + (n % 2 == 0 ? 1 : 0);
}

// A UCS-2 name has an even number of bytes, so the pad byte is a constant part of the 34. A name
// of 64 units gives 34 + 128 = 162, which still fits the record's one-byte length field.
uint32_t jolietRecordSize(const IsoFileEntry& e) {
    return 34 + 2 * static_cast<uint32_t>(e.jolietName.size());
}

}  // namespace oku::disc

namespace {

constexpr uint32_t kDotRecords = 68;  // "." and "..", 34 bytes each
constexpr uint32_t kFirstFreeSector = 19;

uint64_t sectorsOf(uint64_t bytes) {
    return (bytes + kIsoSectorSize - 1) / kIsoSectorSize;
}

// Bytes of a folder's directory: whole sectors, no record crossing a sector's end.
uint32_t directoryBytes(const IsoFolderEntry& f, bool joliet) {
    // Starting at one sector gives an empty folder room for its "." and "..".
    uint32_t sectors = 1, pos = kDotRecords;
    for (const IsoFileEntry* e = f.first; e; e = e->next) {
        uint32_t size = joliet ? jolietRecordSize(*e) : isoRecordSize(*e);
        // With 46-byte records, 43 fit behind the dot records (68 + 1978 = 2046) and the 44th
        // opens a second sector. putDirectory has to break at the same records, or it would write
        // past the space reserved here.
        if (pos + size > kIsoSectorSize) {
            ++sectors;
            pos = 0;
        }
        pos += size;
    }
    return sectors * kIsoSectorSize;
}

// Path-table order: the root, then breadth first, each folder's subfolders by Joliet name compared by
// code point. This is the order in which (parent number, name) sorting settles.
void sortPathTable(IsoImage& s) {
    auto& order = s.pathOrder;
    order.assign(1, s.root);
    std::vector<IsoFolderEntry*> children;
    // `order` is both the queue and the result: subfolders are appended while it is walked. It is
    // indexed because the insert below may reallocate it.
    for (size_t i = 0; i < order.size(); ++i) {
        // Numbers start at 1. A parent has its number before its subfolders are appended, and the
        // path tables of both trees use this one numbering.
        order[i]->pathNumber = static_cast<uint16_t>(i + 1);
        children.clear();
        for (IsoFileEntry* e = order[i]->first; e; e = e->next) {
            if (e->isFolder()) children.push_back(e->folder);
        }
        std::sort(children.begin(), children.end(), [](const IsoFolderEntry* a, const IsoFolderEntry* b) {
            return a->jolietName < b->jolietName;
        });
        order.insert(order.end(), children.begin(), children.end());
    }
}

// The both-endian field of ISO 9660: little-endian copy first, then big-endian, so 0x0800 becomes
// 00 08 08 00.
void both16(uint8_t* p, uint16_t v) {
    oku::bytes::storeLe16(p, v);
    oku::bytes::storeBe16(p + 2, v);
}
void both32(uint8_t* p, uint32_t v) {
    oku::bytes::storeLe32(p, v);
    oku::bytes::storeBe32(p + 4, v);
}

// Joliet stores the high byte first: "A" becomes 00 41.
std::string ucs2be(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xFF));
    }
    return out;
}

// One tree's view of the folders and entries that both trees share: `joliet` picks which stored
// offset, size and name the writers below see.
struct Tree {
    bool joliet;
    uint32_t dirStart;  // S + the directory area's first sector
    // The two path table positions are relative to S, unlike dirStart: putDescriptor adds
    // startSector to them, while makeMetadata uses them directly as buffer positions.
    uint32_t pathL, pathM, pathBytes;

    uint32_t extentOf(const IsoFolderEntry& f) const {
        return dirStart + (joliet ? f.jolietOffset : f.isoOffset);
    }
    uint32_t bytesOf(const IsoFolderEntry& f) const { return joliet ? f.jolietBytes : f.isoBytes; }
    std::string nameOf(const IsoFileEntry& e) const { return joliet ? ucs2be(e.jolietName) : e.isoName; }
    std::string nameOf(const IsoFolderEntry& f) const { return joliet ? ucs2be(f.jolietName) : f.isoName; }
    uint32_t recordSize(const IsoFileEntry& e) const {
        return joliet ? jolietRecordSize(e) : isoRecordSize(e);
    }
};

// One directory record; `time` none for "." and "..".
void putRecord(uint8_t* p, uint32_t size, uint32_t extent, uint32_t length, const EntryTime* time,
               uint8_t flags, std::string_view name) {
    // Bytes not set here, such as the pad byte and the time of "." and "..", stay as they are, so
    // the buffer must be zeroed beforehand.
    p[0] = static_cast<uint8_t>(size);
    both32(p + 2, extent);
    both32(p + 10, length);
    if (time) {
        const SYSTEMTIME& t = time->local;
        // The year is one byte counted from 1900: 2024 is stored as 124, and years outside 1900 to
        // 2155 are clamped rather than wrapped.
        p[18] = static_cast<uint8_t>(std::clamp<int>(t.wYear - 1900, 0, 255));
        p[19] = static_cast<uint8_t>(t.wMonth);
        p[20] = static_cast<uint8_t>(t.wDay);
        p[21] = static_cast<uint8_t>(t.wHour);
        p[22] = static_cast<uint8_t>(t.wMinute);
        p[23] = static_cast<uint8_t>(t.wSecond);
        p[24] = static_cast<uint8_t>(time->gmtOffset);
    }
    p[25] = flags;
    both16(p + 28, 1);
    p[32] = static_cast<uint8_t>(name.size());
    std::memcpy(p + 33, name.data(), name.size());
}

void putDescriptor(uint8_t* p, const IsoImage& s, const Tree& t) {
    p[0] = t.joliet ? 2 : 1;
    std::memcpy(p + 1, "CD001", 5);
    p[6] = 1;
    std::u16string_view id(s.volumeId);
    // The identifier field holds 32 bytes, which 16 UCS-2 units fill exactly. In the code page the
    // text is cut once more by bytes, on a character boundary.
    id = id.substr(0, utf16PrefixLength(id, 16));
    std::string idBytes;
    if (t.joliet) {
        idBytes = ucs2be(id);
    } else {
        idBytes = oku::utf8ToCp949(utf16ToUtf8(id));
        idBytes = upperCodePage(idBytes.substr(0, oku::cp949PrefixLength(idBytes, 32)));
    }
    std::memcpy(p + 40, idBytes.data(), idBytes.size());
    both32(p + 80, s.layout.totalSectors);
    // The UCS-2 level 1 escape sequence marks the Joliet descriptor only: a reader that finds it in the
    // primary one takes the ISO 9660 tree for UCS-2.
    if (t.joliet) {
        p[88] = 0x25;
        p[89] = 0x2F;
        p[90] = 0x40;
    }
    both16(p + 120, 1);
    both16(p + 124, 1);
    both16(p + 128, kIsoSectorSize);
    both32(p + 132, t.pathBytes);
    // These fields carry one byte order each: the L table's address is little-endian, the M
    // table's big-endian.
    oku::bytes::storeLe32(p + 140, s.startSector + t.pathL);
    oku::bytes::storeBe32(p + 148, s.startSector + t.pathM);
    // The root's record has a fixed place of 34 bytes, enough for a one-byte name. The length 1 is
    // given explicitly because a view made from the bare literal would stop at the NUL and be
    // empty.
    putRecord(p + 156, 34, t.extentOf(*s.root), t.bytesOf(*s.root), nullptr, 2, std::string_view("\0", 1));
    p[881] = 1;
}

void putPathTable(uint8_t* p, const IsoImage& s, const Tree& t, bool bigEndian) {
    auto put16 = bigEndian ? oku::bytes::storeBe16 : oku::bytes::storeLe16;
    auto put32 = bigEndian ? oku::bytes::storeBe32 : oku::bytes::storeLe32;
    for (const IsoFolderEntry* f : s.pathOrder) {
        std::string name = f == s.root ? std::string(1, '\0') : t.nameOf(*f);
        p[0] = static_cast<uint8_t>(name.size());
        put32(p + 2, t.extentOf(*f));
        // The root is in pathOrder too, so its own parent pointer is followed here and in
        // putDirectory and must not be null.
        put16(p + 6, f->parent->pathNumber);
        std::memcpy(p + 8, name.data(), name.size());
        // An odd name gets a pad byte: 5 bytes take 8 + 5 + 1 = 14. buildImage sums the table's
        // size by the same rule.
        p += 8 + name.size() + name.size() % 2;
    }
}

void putDirectory(uint8_t* p, const IsoImage& s, const IsoFolderEntry& f, const Tree& t) {
    putRecord(p, 34, t.extentOf(f), t.bytesOf(f), nullptr, 2, std::string_view("\0", 1));
    putRecord(p + 34, 34, t.extentOf(*f.parent), t.bytesOf(*f.parent), nullptr, 2, "\x01");
    uint32_t pos = kDotRecords;
    for (const IsoFileEntry* e = f.first; e; e = e->next) {
        uint32_t size = t.recordSize(*e);
        // A record that would cross the sector's end moves to the next sector. When the previous
        // one ended exactly on the boundary, pos is already there and the remainder is 0.
        if (pos % kIsoSectorSize + size > kIsoSectorSize) pos = (pos / kIsoSectorSize + 1) * kIsoSectorSize;
        uint32_t extent = 0, length = 0;
        uint8_t flags = (e->attributes & kIsoAttrHidden) ? 1 : 0;
        if (e->isFolder()) {
            extent = t.extentOf(*e->folder);
            length = t.bytesOf(*e->folder);
            flags |= 2;
        } else if (e->size != 0) {
            // An imported file's extent is already a disc address; a new file's counts from the
            // start of the file data. With S = 10000, 150 metadata sectors and extent 3, the
            // record gets 10153.
            extent = e->imported ? e->extent : s.startSector + s.layout.metadataSectors + e->extent;
            length = static_cast<uint32_t>(e->size);
        }
        putRecord(p + pos, size, extent, length, &e->time, flags, t.nameOf(*e));
        pos += size;
    }
}

}  // namespace

namespace oku::disc {

int buildImage(IsoImage& s) {
    // Cleared first and set again only at the end, so a build that fails leaves the image marked
    // as not built.
    s.imageBuilt = false;
    sortPathTable(s);
    Layout L;
    uint64_t cursor = kFirstFreeSector;

    // The root's entry: 8 bytes, a one-byte name and its pad byte. The loop below therefore starts
    // at the second folder.
    L.isoPathTableBytes = 10;
    L.jolietPathTableBytes = 10;
    for (size_t i = 1; i < s.pathOrder.size(); ++i) {
        auto n = static_cast<uint32_t>(s.pathOrder[i]->isoName.size());
        L.isoPathTableBytes += 8 + n + n % 2;
        L.jolietPathTableBytes += 8 + 2 * static_cast<uint32_t>(s.pathOrder[i]->jolietName.size());
    }
    auto place = [&](uint32_t& at, uint32_t bytes) {
        at = static_cast<uint32_t>(cursor);
        cursor += sectorsOf(bytes);
    };
    place(L.isoPathL, L.isoPathTableBytes);
    place(L.isoPathM, L.isoPathTableBytes);
    place(L.jolietPathL, L.jolietPathTableBytes);
    place(L.jolietPathM, L.jolietPathTableBytes);

    uint64_t isoSectors = 0, jolietSectors = 0;
    // Offsets count from the start of the tree's own directory area, whose position is settled
    // further down.
    for (auto& f : s.folders) {
        f->isoBytes = directoryBytes(*f, false);
        f->isoOffset = static_cast<uint32_t>(isoSectors);
        isoSectors += f->isoBytes / kIsoSectorSize;
    }
    for (auto& f : s.folders) {
        f->jolietBytes = directoryBytes(*f, true);
        f->jolietOffset = static_cast<uint32_t>(jolietSectors);
        jolietSectors += f->jolietBytes / kIsoSectorSize;
    }
    L.isoDirStart = static_cast<uint32_t>(cursor);
    L.isoDirSectors = static_cast<uint32_t>(isoSectors);
    cursor += isoSectors;
    L.jolietDirStart = static_cast<uint32_t>(cursor);
    L.jolietDirSectors = static_cast<uint32_t>(jolietSectors);
    cursor += jolietSectors;
    // An image with just an empty root uses sectors 19 to 22 for path tables and 23 and 24 for
    // directories; the cursor stands at 25, so 125 sectors of padding follow.
    if (cursor < kIsoMinMetadataSectors) {
        L.paddingSectors = static_cast<uint32_t>(kIsoMinMetadataSectors - cursor);
        cursor = kIsoMinMetadataSectors;
    }
    L.metadataSectors = static_cast<uint32_t>(cursor);

    uint64_t offset = 0;
    for (auto& e : s.files) {
        if (e->isFolder()) continue;
        if (e->size == 0) {
            e->extent = 0;
        } else if (!e->imported) {
            // Clamped so that a too large offset does not wrap; the total then exceeds the limit
            // as well and the build returns 0.
            e->extent = static_cast<uint32_t>(std::min<uint64_t>(offset, UINT32_MAX));
            offset += sectorsOf(e->size);
        }
    }
    uint64_t total = cursor + offset;
    if (total > UINT32_MAX) return 0;
    L.fileSectors = static_cast<uint32_t>(offset);
    L.totalSectors = static_cast<uint32_t>(total);
    s.layout = L;
    s.imageBuilt = true;
    return 1;
}

bool makeMetadata(IsoImage& s) {
    const Layout& L = s.layout;
    if (!s.imageBuilt || uint64_t{s.startSector} + L.totalSectors > UINT32_MAX) return false;
    // The writers skip unused fields, gaps and padding, so the zeros set here are part of the
    // result. The buffer holds absolute addresses and must be made again when startSector changes.
    s.metadata.assign(size_t{L.metadataSectors} * kIsoSectorSize, 0);
    uint8_t* buf = s.metadata.data();
    auto at = [&](uint32_t sector) { return buf + size_t{sector} * kIsoSectorSize; };

    const Tree trees[2] = {
        {false, s.startSector + L.isoDirStart, L.isoPathL, L.isoPathM, L.isoPathTableBytes},
        {true, s.startSector + L.jolietDirStart, L.jolietPathL, L.jolietPathM, L.jolietPathTableBytes},
    };
    putDescriptor(at(16), s, trees[0]);
    putDescriptor(at(17), s, trees[1]);
    uint8_t* term = at(18);
    term[0] = 255;
    std::memcpy(term + 1, "CD001", 5);
    term[6] = 1;

    for (const Tree& t : trees) {
        putPathTable(at(t.pathL), s, t, false);
        putPathTable(at(t.pathM), s, t, true);
        // extentOf gives a disc address; taking startSector off turns it back into a position in
        // the buffer.
        for (auto& f : s.folders) putDirectory(at(t.extentOf(*f) - s.startSector), s, *f, t);
    }
    return true;
}

}  // namespace oku::disc

int IsoBuildImage(IsoSession& s) {
    s.engineState = ISO_STATE_BUILDING;
    int built = buildImage(s);
    s.engineState = ISO_STATE_IDLE;
    return built;
}

int IsoWriteMetadata(IsoSession& s) {
    if (makeMetadata(s)) return 1;
    s.job.errorState = ISO_ERROR_NOT_BUILT;
    return 0;
}
