/*
 * Prints a store folder as text, working from the drive header down to single frame entries.
 * DumpStore reads oku.inx for the header and the ring of set file numbers, opens the two index
 * files shared by the sets once, and calls DumpSet for each ring position. DumpSet reads that
 * set's own idx and dat files and its records in the shared ones. Damage in one set is written as
 * a line of text and does not stop the dump; only an unusable oku.inx makes DumpStore return
 * false.
 */
#include "tools/oku-store/StoreDump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libs/store/StoreFile.h"
#include "libs/store/StorePaths.h"
#include "libs/store/StoreRecords.h"
#include "platform/Paths.h"

namespace oku::storetool {
namespace {

using oku::store::StoreFile;

std::string Time(const SYSTEMTIME& t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds);
    return buf;
}

// Shows the four bytes in the order they lie in memory, with a dot for each one outside printable
// ASCII, so a damaged header cannot put control characters in the dump.
std::string Magic(uint32_t m) {
    std::string s(reinterpret_cast<const char*>(&m), 4);
    for (char& c : s)
        if (c < 0x20 || c > 0x7e) c = '.';
    return s;
}

std::string Entry(const tagFrameInfo& e) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s cam=%u flags=0x%02x sound=%u key=%d len=%d off=%d",
                  Time(e.time).c_str(), e.nCamera, e.nFlags, e.wSound, e.nKeyEntry, e.nLength, e.nOffset);
    return buf;
}

bool Open(StoreFile& f, const std::filesystem::path& folder, const std::string& name) {
    return f.open(resolveExisting(folder / name), StoreFile::kRead, StoreFile::kShareAll);
}

// Without a readable idx header and file info the set ends at once. An unreadable dat, info or
// info2 costs only its own line, and the rest of the set is still printed.
void DumpSet(const std::filesystem::path& folder, int pos, uint16_t number, StoreFile& info, StoreFile& info2,
             std::ostream& out) {
    out << "set pos=" << pos << " file=" << oku::store::SetFileName(number, "idx").substr(0, 5) << "\n";
    StoreFile idx, dat;
    tagFileHeader ih{}, dh{};
    tagFileInfo fi{};
    if (!Open(idx, folder, oku::store::SetFileName(number, "idx")) || !idx.readAt(0, &ih, sizeof ih) ||
        !idx.readAt(oku::store::kFileInfoOffset, &fi, sizeof fi)) {
        out << "  idx unreadable\n";
        return;
    }
    char line[200];
    std::snprintf(line, sizeof line, "  idx magic=%s version=%d size=%d free=%d sound=%u count=%d last=%d\n",
                  Magic(ih.nMagic).c_str(), ih.nVersion, ih.nFileSize, ih.nFree, ih.bSound, fi.nCount,
                  fi.nLast);
    out << line << "  newest " << Entry(fi.newest) << "\n";
    if (Open(dat, folder, oku::store::SetFileName(number, "dat")) && dat.readAt(0, &dh, sizeof dh)) {
        std::snprintf(line, sizeof line, "  dat magic=%s version=%d size=%d free=%d\n",
                      Magic(dh.nMagic).c_str(), dh.nVersion, dh.nFileSize, dh.nFree);
        out << line;
    } else {
        out << "  dat unreadable\n";
    }
    tagSimpleIndexInfo mi{};
    if (info.isOpen() && info.readAt(oku::store::IndexInfoOffset(number), &mi, sizeof mi)) {
        std::snprintf(line, sizeof line, "  info count=%d last=%d sound=%u first=%s", mi.nCount, mi.nLast,
                      mi.bSound, Time(mi.first).c_str());
        out << line << " lasttime=" << Time(mi.last) << "\n";
        // The recorded last index comes from the file, so the number of rows is held between 0 and
        // the size of the entries array. A last of 2 lists rows 0 to 2, and a last of -1 lists
        // none.
        int listed = mi.nLast + 1 < 0                            ? 0
                     : mi.nLast + 1 > oku::store::kMinuteEntries ? oku::store::kMinuteEntries
                                                                 : mi.nLast + 1;
        for (int i = 0; i < listed; ++i) {
            const CameraMinuteEntry& m = mi.entries[i];
            std::snprintf(line, sizeof line, "  minute %d %02u-%02u %02u:%02u cam=%u flags=0x%02x entry=%d\n",
                          i, m.month, m.day, m.hour, m.minute, m.camera, m.flags, static_cast<int>(m.entry));
            out << line;
        }
    } else {
        out << "  info unreadable\n";
    }
    Info2Record times{};
    if (info2.isOpen() && info2.readAt(oku::store::Info2Offset(number), &times, sizeof times))
        out << "  info2 first=" << Time(times.first) << " last=" << Time(times.last) << "\n";
    else
        out << "  info2 none\n";

    // Entries up to the recorded last one, never past the index's room.
    int64_t count =
        fi.nLast < 0 ? 0 : std::min<int64_t>(static_cast<int64_t>(fi.nLast) + 1, oku::store::kEntriesPerIdx);
    // A last index of 4 gives 5 entries. The addition is done in 64 bits and capped before this
    // allocation, so a damaged index cannot ask for more than kEntriesPerIdx entries.
    std::vector<tagFrameInfo> entries(static_cast<size_t>(count));
    // All entries are fetched by one read, so a failure prints none of them.
    if (count > 0 &&
        !idx.readAt(oku::store::kFirstRecordOffset, entries.data(), entries.size() * sizeof(tagFrameInfo))) {
        out << "  entries unreadable\n";
        return;
    }
    for (int64_t i = 0; i < count; ++i)
        out << "  entry " << i << " " << Entry(entries[static_cast<size_t>(i)]) << "\n";
}

}  // namespace

bool DumpStore(const std::filesystem::path& folder, std::ostream& out) {
    StoreFile oku;
    StoreDriveHeader h{};
    if (!Open(oku, folder, "oku.inx") || !oku.readAt(0, &h, sizeof h)) {
        out << "no store: oku.inx missing or short\n";
        return false;
    }
    char line[200];
    std::snprintf(line, sizeof line,
                  "drive full=%d overwrite=%d sets=%d oldest=%d current=%d date=%d time=%d\n", h.nFull,
                  h.nOverwrite, h.nCount, h.nOldest, h.nCurrent, h.nLastDate, h.nLastTime);
    out << line;
    // The count sizes the ring buffer below, so it must be in range before anything is allocated
    // or read.
    if (h.nCount <= 0 || h.nCount > oku::store::kMaxSets) {
        out << "ring unreadable: set count out of range\n";
        return false;
    }
    std::vector<uint16_t> ring(static_cast<size_t>(h.nCount));
    if (!oku.readAt(oku::store::RingOffset(0), ring.data(), ring.size() * sizeof(uint16_t))) {
        out << "ring unreadable: oku.inx short\n";
        return false;
    }
    out << "ring";
    for (uint16_t n : ring) out << " " << n;
    out << "\n";
    StoreFile info, info2;
    // The results are not tested here because DumpSet asks isOpen for each file and prints a line
    // when it is not available.
    Open(info, folder, "info.inx");
    Open(info2, folder, "info2.inx");
    // The position in the ring and the file number are different things: pos is only printed,
    // while ring[pos] names the files and locates the records.
    for (size_t pos = 0; pos < ring.size(); ++pos)
        DumpSet(folder, static_cast<int>(pos), ring[pos], info, info2, out);
    return true;
}

}  // namespace oku::storetool
