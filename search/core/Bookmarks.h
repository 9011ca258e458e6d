// Bookmarks ("indexes") of the search window: frames the operator marked, kept per store drive in
// "Bookmark.bmf" in the drive's store folder ("OkuDat" for the local store, "OkuBackup" on the backup
// drive), or, during a remote search, the recorder's own list. BookmarkList is the bookmark window's
// list without its widgets: the lines it shows and, for local bookmarks, the drive and store place of
// each frame. Lines own their places by value, so nothing is freed under a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/Win32Types.h"

namespace oku::search {

#pragma pack(push, 1)
struct BookmarkFileHeader {
    char mark[4];     // "BMF\0"
    uint32_t length;  // 32 + 21 x count
    uint32_t count;
    uint8_t reserved[20];
};
struct BookmarkRecord {
    uint16_t year;
    uint16_t month;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint8_t camera;  // 0-15
    uint32_t entry;  // the frame's entry in its set's index file
    uint32_t set;    // the store's file number
};
#pragma pack(pop)
static_assert(sizeof(BookmarkFileHeader) == 32);
static_assert(sizeof(BookmarkRecord) == 21);

inline constexpr char kBookmarkFile[] = "Bookmark.bmf";
// A drive index (0 = A:) followed by a record: what the window reports of the current frame.
inline constexpr size_t kBookmarkInfoSize = 1 + sizeof(BookmarkRecord);

// "%04d-%02d-%02d %02d:%02d:%02d %2d": date, time and camera number (camera + 1).
std::string BookmarkText(const SYSTEMTIME& time, uint8_t camera);
// The date, time and camera (0-15) back from a line's text: year from characters 0-3, month 5-6,
// day 8-9, hour 11-12, minute 14-15, second 17-18, the camera number from the last two characters.
// Nothing when the text is not of that form.
struct BookmarkMoment {
    SYSTEMTIME time{};
    uint8_t camera = 0;
};
std::optional<BookmarkMoment> ParseBookmarkText(const std::string& text);

// A bookmark file's bytes for its records.
std::vector<uint8_t> EncodeBookmarkFile(std::span<const BookmarkRecord> records);
// The records of a file: none for another mark; as many whole records as the file holds, at most
// its count.
std::vector<BookmarkRecord> DecodeBookmarkFile(std::span<const uint8_t> bytes);

// Where a drive's bookmark file is: "<drive>\<folder>\Bookmark.bmf", found in any letter case.
std::optional<std::filesystem::path> BookmarkFilePath(const VolumeTable& volumes, uint8_t drive,
                                                      const std::string& folder);

// The recorder's side of the bookmark window during a remote search (requests 1073, 1075, 1077,
// 1079). RemoteBookmarksOf adapts any source with those four calls (the remote search source).
class RemoteBookmarks {
public:
    virtual ~RemoteBookmarks() = default;
    virtual bool RequestBookmarks() = 0;
    virtual bool AddBookmark() = 0;
    virtual bool DeleteBookmark(uint16_t index) = 0;
    virtual bool GoToBookmark(uint16_t index) = 0;
};
template <class Source>
class RemoteBookmarksOf : public RemoteBookmarks {
public:
    explicit RemoteBookmarksOf(Source& source) : m_Source(source) {}
    bool RequestBookmarks() override { return m_Source.RequestBookmarks(); }
    bool AddBookmark() override { return m_Source.AddBookmark(); }
    bool DeleteBookmark(uint16_t index) override { return m_Source.DeleteBookmark(index); }
    bool GoToBookmark(uint16_t index) override { return m_Source.GoToBookmark(index); }

private:
    Source& m_Source;
};

class BookmarkList {
public:
    enum Mode : int { kNothing = 0, kLocal = 1, kRemote = 2 };
    enum class AddResult { kAdded, kFailed, kExists, kSelectFirst };

    struct Line {
        std::string text;
        // Local lines: the drive (0 = A:) and the frame's record.
        uint8_t drive = 0;
        BookmarkRecord record{};
    };
    // A box the window shows: its text and caption.
    struct Problem {
        std::string text;
        std::string caption;
    };

    Mode GetMode() const { return m_Mode; }
    const std::vector<Line>& Lines() const { return m_Lines; }

    // Local bookmarks of a source: the backup drive's "OkuBackup" folder, or every drive C: to Z:
    // with "OkuDat". Files that cannot be read are reported and the other drives still read.
    void ReadLocal(bool backupSource, uint8_t backupDrive, const VolumeTable& volumes,
                   std::vector<Problem>* problems);
    // Writes the local list back (only in local mode): every file of the source's drives that exists is
    // written again, with the drive's bookmarks in list order or, with none left, as a bare header;
    // drives with bookmarks get a file. Each file is replaced whole. The list stays as it is.
    void WriteLocal(bool backupSource, uint8_t backupDrive, const VolumeTable& volumes,
                    std::vector<Problem>* problems) const;
    // The recorder's list (remote mode).
    void SetRemote(const std::vector<BookmarkMoment>& list);
    // Leaves the remote list: nothing loaded.
    void Clear();

    // Add: local mode takes the window's current frame (`info` as GetBookmarkInfo fills it, null when
    // there is none); remote mode the current frame's time and camera. kExists when a line already
    // begins with the same text. Mode 0: kSelectFirst.
    AddResult AddLocal(const uint8_t* info);
    AddResult AddRemote(const SYSTEMTIME* time, uint8_t camera);
    // Removes line `index`; the line to select afterwards (the one before, else the first), or -1.
    int Delete(int index);

private:
    bool Holds(const std::string& text) const;

    Mode m_Mode = kNothing;
    std::vector<Line> m_Lines;
};

}  // namespace oku::search
