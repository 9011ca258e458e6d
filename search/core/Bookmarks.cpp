/*
 * Turns bookmarks into list lines and "Bookmark.bmf" files, and back again. ReadLocal decodes each
 * drive's file into lines that keep their drive and record; WriteLocal groups those lines by drive
 * and encodes each group into one file. The mode set by ReadLocal, SetRemote or Clear steers the
 * rest: adding is refused while nothing is loaded, and WriteLocal does nothing outside local mode.
 * Remote lines carry only their text, which ParseBookmarkText can turn back into a time and
 * camera.
 */
#include "search/core/Bookmarks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/Bytes.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "search/core/SearchWindowModel.h"

namespace oku::search {

namespace {

constexpr char kMark[4] = {'B', 'M', 'F', 0};
// The most ReadLocal will load for one drive: 32 + 21 x 65,536 = 1,376,288 bytes.
constexpr size_t kMaxFile = sizeof(BookmarkFileHeader) + sizeof(BookmarkRecord) * 65536;
constexpr int kDrives = 26;

std::string FolderOf(bool backupSource) {
    return backupSource ? kBackupFolder : kNormalFolder;
}

// The drives a source keeps bookmarks on.
std::vector<uint8_t> DrivesOf(bool backupSource, uint8_t backupDrive) {
    if (backupSource) return {backupDrive};
    std::vector<uint8_t> drives;
    for (uint8_t d = 'C' - 'A'; d < kDrives; ++d) drives.push_back(d);
    return drives;
}

// Reads `count` decimal digits from `at`: "07" gives 7. A character that is no digit, or the end
// of the text, gives -1, which no valid number can be.
int Digits(const std::string& text, size_t at, size_t count) {
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

}  // namespace

std::string BookmarkText(const SYSTEMTIME& t, uint8_t camera) {
    char text[64];
    // The camera is padded to two characters, so index 0 ends the text in " 1" and index 11 in
    // "12". Even with every time field at 65535 and camera index 255 the text is 39 characters, so
    // it is never cut.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %2d", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, camera + 1);
    return text;
}

std::optional<BookmarkMoment> ParseBookmarkText(const std::string& text) {
    // The shortest text accepted has a single space and a one-digit camera after the seconds: its
    // last two characters are then 19 and 20, just past the seconds in 17 and 18.
    if (text.size() < 21) return std::nullopt;
    const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
    // The camera number is right-aligned in two characters.
    const std::string tail = text.substr(text.size() - 2);
    // " 7" is read as one digit and gives 7; "12" is read as two and gives 12.
    const int camera = tail[0] == ' ' ? Digits(tail, 1, 1) : Digits(tail, 0, 2);
    // Digits' -1 falls below every lower bound here, so one unreadable field rejects the whole
    // text. The camera is still the shown number, 1 to 16, at this point.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59 || camera < 1 || camera > 16)
        return std::nullopt;
    BookmarkMoment m;
    m.time.wYear = uint16_t(year);
    m.time.wMonth = uint16_t(month);
    m.time.wDay = uint16_t(day);
    m.time.wHour = uint16_t(hour);
    m.time.wMinute = uint16_t(minute);
    m.time.wSecond = uint16_t(second);
    m.camera = uint8_t(camera - 1);
    return m;
}

std::vector<uint8_t> EncodeBookmarkFile(std::span<const BookmarkRecord> records) {
    // Zero-filled, so the header's reserved bytes need no step of their own. Three records make 32
    // + 63 = 95 bytes, the value stored as the length.
    std::vector<uint8_t> bytes(sizeof(BookmarkFileHeader) + sizeof(BookmarkRecord) * records.size(), 0);
    std::memcpy(bytes.data(), kMark, sizeof kMark);
    bytes::storeLe32(bytes.data() + 4, uint32_t(bytes.size()));
    bytes::storeLe32(bytes.data() + 8, uint32_t(records.size()));
    uint8_t* out = bytes.data() + sizeof(BookmarkFileHeader);
    for (const BookmarkRecord& r : records) {
        // Fields are stored one by one, which fixes the little-endian order on any machine: six
        // times in bytes 0 to 11, the camera in 12, the entry from 13 and the set from 17.
        // DecodeBookmarkFile and AddLocal read the same offsets, so a change here must be made
        // there too.
        const uint16_t fields[6] = {r.year, r.month, r.day, r.hour, r.minute, r.second};
        for (int i = 0; i < 6; ++i) bytes::storeLe16(out + 2 * i, fields[i]);
        out[12] = r.camera;
        bytes::storeLe32(out + 13, r.entry);
        bytes::storeLe32(out + 17, r.set);
        out += sizeof(BookmarkRecord);
    }
    return bytes;
}

std::vector<BookmarkRecord> DecodeBookmarkFile(std::span<const uint8_t> bytes) {
    std::vector<BookmarkRecord> records;
    // The size is tested first, so the mark and the count below are read only from bytes that
    // exist.
    if (bytes.size() < sizeof(BookmarkFileHeader) || std::memcmp(bytes.data(), kMark, sizeof kMark) != 0)
        return records;
    const uint32_t count = bytes::loadLe32(bytes.data() + 8);
    // The division drops a record cut off at the end: 50 bytes after the header hold two whole
    // records, and 8 bytes are ignored.
    const size_t whole = (bytes.size() - sizeof(BookmarkFileHeader)) / sizeof(BookmarkRecord);
    // A count of 1,000 in a file with two whole records gives two, so neither the reserve nor the
    // loop goes beyond the data.
    const size_t n = std::min<size_t>(count, whole);
    records.reserve(n);
    const uint8_t* in = bytes.data() + sizeof(BookmarkFileHeader);
    for (size_t i = 0; i < n; ++i, in += sizeof(BookmarkRecord)) {
        BookmarkRecord r{};
        r.year = bytes::loadLe16(in);
        r.month = bytes::loadLe16(in + 2);
        r.day = bytes::loadLe16(in + 4);
        r.hour = bytes::loadLe16(in + 6);
        r.minute = bytes::loadLe16(in + 8);
        r.second = bytes::loadLe16(in + 10);
        r.camera = in[12];
        r.entry = bytes::loadLe32(in + 13);
        r.set = bytes::loadLe32(in + 17);
        records.push_back(r);
    }
    return records;
}

std::optional<std::filesystem::path> BookmarkFilePath(const VolumeTable& volumes, uint8_t drive,
                                                      const std::string& folder) {
    if (drive >= kDrives) return std::nullopt;
    const auto root = volumes.drivePath(char('A' + drive));
    if (!root) return std::nullopt;
    // The folder is looked up first, then the file inside it. A path returned here does not mean
    // the file exists; ReadLocal and WriteLocal test that themselves.
    return resolveExisting(resolveExisting(*root / folder) / kBookmarkFile);
}

void BookmarkList::ReadLocal(bool backupSource, uint8_t backupDrive, const VolumeTable& volumes,
                             std::vector<Problem>* problems) {
    m_Mode = kLocal;
    m_Lines.clear();
    const std::string folder = FolderOf(backupSource);
    for (uint8_t drive : DrivesOf(backupSource, backupDrive)) {
        const auto path = BookmarkFilePath(volumes, drive, folder);
        // A drive without a path or a bookmark file is normal and is skipped without a problem.
        if (!path || !std::filesystem::exists(*path)) continue;
        // Cleared so that a failed read that leaves errno at 0 can be told from a system error; it
        // is then reported as a file that is too large.
        errno = 0;
        const auto bytes = readWholeFile(*path, kMaxFile);
        if (!bytes) {
            // Kept at once, because building the message may change errno.
            const int cause = errno;
            if (problems)
                problems->push_back({std::string("Could not open index file: ") +
                                         (cause ? std::strerror(cause) : "the file is too large"),
                                     "File open error"});
            continue;
        }
        for (const BookmarkRecord& r : DecodeBookmarkFile(*bytes)) {
            SYSTEMTIME t{};
            t.wYear = r.year;
            t.wMonth = r.month;
            t.wDay = r.day;
            t.wHour = r.hour;
            t.wMinute = r.minute;
            t.wSecond = r.second;
            m_Lines.push_back({BookmarkText(t, r.camera), drive, r});
        }
    }
}

void BookmarkList::WriteLocal(bool backupSource, uint8_t backupDrive, const VolumeTable& volumes,
                              std::vector<Problem>* problems) const {
    // Remote lines hold drive 0 and an empty record, so writing them would put blank bookmarks on
    // A:.
    if (m_Mode != kLocal) return;
    const std::string folder = FolderOf(backupSource);
    // Every existing file of the source is written again, emptied when its bookmarks are gone.
    std::map<uint8_t, std::vector<BookmarkRecord>> files;
    for (uint8_t drive : DrivesOf(backupSource, backupDrive)) {
        const auto path = BookmarkFilePath(volumes, drive, folder);
        // Naming the entry is enough to create it with no records. If D: has a file and all its
        // lines were deleted, D: still gets a 32-byte file with count 0.
        if (path && std::filesystem::exists(*path)) files[drive];
    }
    // Also creates the entry of a drive that had no file yet, and keeps each drive's records in
    // list order.
    for (const Line& line : m_Lines) files[line.drive].push_back(line.record);
    for (const auto& [drive, records] : files) {
        const auto path = BookmarkFilePath(volumes, drive, folder);
        if (!path || !writeFileAtomic(*path, EncodeBookmarkFile(records))) {
            // Without a path no write was tried and errno says nothing about this drive, so ENOENT
            // stands in. One failed drive does not stop the others.
            const int cause = path ? errno : ENOENT;
            OKU_LOG_WARN("search", "bookmarks of drive %c: not written: %s", 'A' + drive, std::strerror(cause));
            if (problems) problems->push_back({std::strerror(cause), "Index error"});
        }
    }
}

void BookmarkList::SetRemote(const std::vector<BookmarkMoment>& list) {
    m_Mode = kRemote;
    m_Lines.clear();
    for (const BookmarkMoment& m : list) m_Lines.push_back({BookmarkText(m.time, m.camera), 0, {}});
}

void BookmarkList::Clear() {
    m_Mode = kNothing;
    m_Lines.clear();
}

bool BookmarkList::Holds(const std::string& text) const {
    // Compares the start of each line with the whole text. Times go down to the second, so two
    // frames of one camera within the same second count as the same bookmark, even when their
    // entries differ.
    for (const Line& l : m_Lines)
        if (l.text.compare(0, text.size(), text) == 0) return true;
    return false;
}

BookmarkList::AddResult BookmarkList::AddLocal(const uint8_t* info) {
    if (m_Mode == kNothing) return AddResult::kSelectFirst;
    // Byte 0 is the drive and the record follows, so the camera, at offset 12 of the record, is
    // byte 13. `info` must hold all kBookmarkInfoSize (22) bytes, as only null is tested.
    if (!info || info[0] >= kDrives || info[13] >= 16) return AddResult::kFailed;
    Line line;
    line.drive = info[0];
    const uint8_t* in = info + 1;
    line.record.year = bytes::loadLe16(in);
    line.record.month = bytes::loadLe16(in + 2);
    line.record.day = bytes::loadLe16(in + 4);
    line.record.hour = bytes::loadLe16(in + 6);
    line.record.minute = bytes::loadLe16(in + 8);
    line.record.second = bytes::loadLe16(in + 10);
    line.record.camera = in[12];
    line.record.entry = bytes::loadLe32(in + 13);
    line.record.set = bytes::loadLe32(in + 17);
    SYSTEMTIME t{};
    t.wYear = line.record.year;
    t.wMonth = line.record.month;
    t.wDay = line.record.day;
    t.wHour = line.record.hour;
    t.wMinute = line.record.minute;
    t.wSecond = line.record.second;
    line.text = BookmarkText(t, line.record.camera);
    if (Holds(line.text)) return AddResult::kExists;
    m_Lines.push_back(std::move(line));
    return AddResult::kAdded;
}

// Changes only this list; nothing is sent to the recorder from here.
BookmarkList::AddResult BookmarkList::AddRemote(const SYSTEMTIME* time, uint8_t camera) {
    if (m_Mode == kNothing) return AddResult::kSelectFirst;
    if (!time || camera >= 16) return AddResult::kFailed;
    const std::string text = BookmarkText(*time, camera);
    if (Holds(text)) return AddResult::kExists;
    m_Lines.push_back({text, 0, {}});
    return AddResult::kAdded;
}

int BookmarkList::Delete(int index) {
    if (index < 0 || size_t(index) >= m_Lines.size()) return -1;
    m_Lines.erase(m_Lines.begin() + index);
    if (index > 0) return index - 1;
    return m_Lines.empty() ? -1 : 0;
}

}  // namespace oku::search
