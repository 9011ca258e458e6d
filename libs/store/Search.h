// The store reader: loads the drive order, ring tables and set times of a store, builds the day,
// minute and second maps, and moves one index cursor through the store in chronological order to
// look frames up by time or place, step forward and back, follow key-frame chains and read sound.
//
// One object serves one thread at a time; it has no threads and takes no locks. Every number read
// from a store is checked before it indexes or sizes anything: a store that breaks the format gives
// result 3 with a text in GetLastError, a frame entry that cannot be a frame reads as no frame (11).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <map>
#include <vector>

#include "libs/store/FrameData.h"
#include "libs/store/StoreFile.h"
#include "libs/store/StorePaths.h"
#include "libs/store/StoreRecords.h"
#include "platform/ZeroedBuffer.h"

// Results of the reader.
enum SearchResult : int {
    SEARCH_OK = 1,
    SEARCH_FILE_ERROR = 3,  // GetLastError holds the text and cause
    SEARCH_END = 9,         // end of data or limit reached while stepping
    SEARCH_NO_STORE = 10,   // no drive holds recordings
    SEARCH_NO_FRAME = 11,
};

// SetBaseInfo mask bits.
constexpr uint32_t SEARCH_SET_FOLDER = 0x02;
constexpr uint32_t SEARCH_SET_DRIVE = 0x04;
constexpr uint32_t SEARCH_SET_SOUND = 0x08;
constexpr uint32_t SEARCH_SET_OPTION = 0x10;

// Map modes.
constexpr uint8_t SEARCH_MINUTE_MAP = 16;
constexpr uint8_t SEARCH_SECOND_MAP = 32;

constexpr int kReasonMapSize = oku::store::kCameras * 1440;  // MinuteReasonMap: [camera][row * 60 + column]

class CSearch {
public:
    CSearch();
    virtual ~CSearch();
    CSearch(const CSearch&) = delete;
    CSearch& operator=(const CSearch&) = delete;

    // --- opening the store ---
    // mask: SEARCH_SET_* bits choosing what to take; sound mode 0 frames only, 1 sound only, 2 both.
    // Whatever the mask, the open set and the key set are forgotten. The window and the option have no
    // effect. Always 1.
    int SetBaseInfo(uint32_t mask, void* window, const char* folder, int32_t drive, uint8_t soundMode,
                    uint8_t option);
    // 1, 3 or 10; the time of the newest recordings goes to `last` when given.
    int LoadOkuInformation(SYSTEMTIME* last = nullptr);
    // Text (256 bytes, terminated) and cause of the last file error.
    void GetLastError(char* text, int* cause) const;
    int FindOkuInx();
    int FindOkuInx(int32_t drive);
    static int Read_FileInx(const char* folder, uint16_t* buffer, uint8_t drive, uint16_t first,
                            int32_t count);
    static int GetDriveTime(const char* folder, uint8_t drive, SYSTEMTIME& first, SYSTEMTIME& last);

    // --- day, minute and second maps ---
    int Read_MinuteInfo(uint16_t year, uint16_t month, uint16_t day);
    // baseMinute: hour * 60 + minute where the 24-minute window starts.
    int Read_SecondInfo(uint16_t year, uint16_t month, uint16_t day, uint16_t baseMinute);
    // days[d] = 1 for every day d (1 to 31) of the month that holds recordings; 32 bytes.
    void GetRecordedDay(uint16_t year, uint16_t month, uint8_t* days);
    // Every recorded day as year * 4096 + month * 256 + day, ascending.
    void ReadRecordedDayAll(std::vector<uint32_t>& days);
    int IsValidTime(uint16_t minute);
    uint8_t GetRecordedReason(int camera, int row, int column) const;
    uint8_t* GetMinuteInfo() { return m_Reason.data(); }

    // --- frames ---
    int OpenDatFile(uint8_t list, uint32_t position);
    int OpenNextDatFile(uint8_t direction);
    int OpenKeyFile();
    // Map form: the camera's first frame in the map cell of `time`.
    int GetFrameData(const SYSTEMTIME* time, uint8_t camera, tagFrameInfo* info, CFrameData* frame);
    // Place form: mode 0 takes a drive-list index and ring position, other modes a drive index (0 = A:)
    // and file number. A place kept for later (a bookmark, a row of a search list) may point into a
    // set overwritten since, or, after the store was loaded again, into another drive's: its caller
    // passes the frame it expects there (time and camera), and any other frame gives 11. Only a place
    // just taken from the cursor (GetCurFrameFileInfo) may go without, as null.
    int GetFrameData(uint8_t mode, uint8_t drive, uint16_t file, uint32_t entry, tagFrameInfo* info,
                     CFrameData* frame, const tagFrameInfo* expected);
    // Sound mode 0 skips the sound, 1 the payload; `frame` may be null (nothing is read).
    int ReadFrameData(const tagFrameInfo* info, CFrameData* frame, uint8_t soundMode);
    // seek 1 first moves to the frame's sound block; 1 or 3.
    int GetFrameSound(uint8_t seek, const tagFrameInfo* info, uint8_t* sound);

    // The first frame in a time range (seconds ignored), a day, an hour or a five-minute slot, of any
    // camera, read with the reader's sound mode: 1 found, 0 nothing recorded there, 3 file error.
    int FindFrameData(const SYSTEMTIME* from, const SYSTEMTIME* to, tagFrameInfo* info, CFrameData* frame);
    int FindFrameData(uint16_t year, uint16_t month, uint16_t day, tagFrameInfo* info, CFrameData* frame);
    int FindFrameData(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, tagFrameInfo* info,
                      CFrameData* frame);
    int FindFrameData(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                      tagFrameInfo* info, CFrameData* frame);

    // Direction 1 forward, 0 back. `info` holds the caller's current frame on entry (the cursor returns
    // to it when the limit or the end stops the step: 9) and the frame found on 1.
    int PlayFrameData(uint8_t direction, SYSTEMTIME* time, std::time_t limit, uint8_t camera,
                      tagFrameInfo* info, CFrameData* frame);
    int NextFrameData(uint8_t direction, uint8_t camera, std::time_t limit, tagFrameInfo* info,
                      CFrameData* frame, uint8_t soundMode);
    // cameras: 16 bytes, 1 = wanted; frames: 16 buffers indexed by camera, or null to read no data.
    int NextFrameData(uint8_t direction, const uint8_t (&cameras)[16], std::time_t limit, tagFrameInfo* info,
                      CFrameData* frames, uint8_t soundMode);
    int LastFrameData(uint8_t direction, uint8_t camera, std::time_t reference, tagFrameInfo* info,
                      CFrameData* frame);

    // Key-frame chains, called with the cursor just after the frame to show (entry c): GetKeyData reads
    // the camera's key frame and returns c (-1 when there is none); NextKeyData then reads, one per
    // call, the camera's frames between the key frame and entry `end` (1), and 0 when none is left.
    int GetKeyData(uint32_t keyEntry, uint8_t camera, tagFrameInfo* info, CFrameData* frame);
    int NextKeyData(uint8_t camera, int32_t end, tagFrameInfo* info, CFrameData* frame);

    // mode 0: drive index and file number of the open set, else its drive-list index and ring position;
    // entry: the last entry read. 1 when an entry of the open set was read.
    int GetCurFrameFileInfo(uint8_t mode, uint8_t& drive, uint32_t& file, uint32_t& entry) const;
    int GetFileVersion(uint32_t& version) const;

    // Entries that sets' indexes lack against their headers' counts (an index cut short: the reader
    // passes over them), for sets loaded by this reader whose missing frames may lie in [from, to]:
    // after the last entry the index holds, up to the header's newest frame.
    uint64_t EntriesMissing(const SYSTEMTIME& from, const SYSTEMTIME& to) const;

    int GetMinuteOffset() { return 0; }
    int GetDayOffset() { return 0; }
    int GetCurOffset() { return 0; }
    int FileIndexToOrder() { return -1; }

    // Public data the programs read and write directly.
    SYSTEMTIME m_FirstRecorded{};
    SYSTEMTIME m_LastRecorded{};
    uint16_t m_nBaseMinute = 0;

private:
    static constexpr int kListSize = oku::store::kDriveLetters + 1;  // room for the split drive
    static constexpr uint8_t kNoList = 255;

    // A file set with its index loaded when it was opened: what the reader sees of it until reopened.
    struct SetState {
        uint8_t list = kNoList;
        int32_t position = -1;
        int drive = -1;
        uint16_t file = 0;
        tagFileHeader header{};
        tagFileInfo info{};
        std::vector<tagFrameInfo> entries;
        int32_t cursor = 0;  // entries read: the next forward read is entries[cursor]
        oku::store::StoreFile dat;
        int64_t datSize = 0;  // as last seen: records beyond it are looked at again before reading
        int64_t datPos = 0;
        // Read-ahead of the .dat while records are read one after the other (either way): a window
        // of bytes [aheadAt, aheadAt + aheadSize) and the bounds of the record read last.
        std::vector<uint8_t> ahead;
        int64_t aheadAt = 0, aheadSize = 0;
        int64_t lastStart = -1, lastEnd = -1;
        bool open() const { return list != kNoList; }
        int32_t count() const { return static_cast<int32_t>(entries.size()); }
    };
    struct Place {
        uint8_t list = kNoList;
        int32_t position = -1;
        int32_t entry = -1;
    };
    // Where a camera's first frame of a minute (or second) lies: MinuteFrameMap cell.
    struct Cell {
        uint8_t list;
        int32_t position;
        int32_t entry;
    };
    // Where a set lies in chronological order.
    struct SetRef {
        int list;
        int32_t position;
    };

    // opening
    void ForgetSets();
    int LoadFailure(int result);
    bool ReadSetTimes(bool info2, int drive, uint16_t file, Info2Record& times, oku::store::StoreFile& f);
    int SplitNewestDrive(bool info2);
    int LoadTimeTables(bool info2);
    std::filesystem::path FilePath(int drive, std::string_view name) const;
    int FileError(const oku::store::StoreFile& f);
    int BadStore(const std::string& what, int cause = oku::store::kCauseInvalidFile);
    void ClearError();

    // walking
    bool PreviousSet(SetRef& ref) const;
    bool NextSet(SetRef& ref) const;
    bool InRange(int list, int32_t position) const;
    uint16_t FileNumber(int list, int32_t position) const;
    const Info2Record& Times(int list, int32_t position) const {
        return m_Times[list][static_cast<size_t>(position)];
    }
    // Ring positions of a drive-list entry in chronological order: k = 0 .. Span - 1.
    int32_t Span(int list) const;
    int32_t PositionAt(int list, int32_t k) const;
    uint8_t Masked(uint8_t flags) const;

    // maps
    void ClearMaps();
    void NewMap(uint8_t mode, uint16_t year, uint16_t month, uint16_t day);
    int ReadIndexInfo(int list, int32_t position, oku::store::StoreFile& info, int& infoDrive,
                      tagSimpleIndexInfo& record);
    template <class Fn>
    int ScanIndex(int list, int32_t position, int32_t from, Fn&& fn);
    template <class Take, class Fn>
    int ForEachIndexInfo(Take&& take, Fn&& fn);
    uint64_t Order(const Cell& c) const;

    // sets and frames
    int OpenSet(SetState& s, uint8_t list, int32_t position);
    int LoadSet(SetState& s, int drive, uint16_t file);
    void CloseSet(SetState& s);
    int MoveSet(uint8_t direction);
    int Step(uint8_t direction, tagFrameInfo& e, bool& newSet);
    int StepFrames(uint8_t direction, const uint8_t (&cameras)[16], bool cameraSet, std::time_t limit,
                   tagFrameInfo* info, CFrameData* frames, uint8_t soundMode);
    const SYSTEMTIME& LimitTime(std::time_t limit);
    bool PastLimit(uint8_t direction, const SYSTEMTIME& t, const SYSTEMTIME& limit) const;
    int StopAt(uint8_t direction, const tagFrameInfo& current, const Place& start);
    Place Here() const;
    void GoTo(const Place& p);
    int ReadRecord(SetState& s, const tagFrameInfo& e, CFrameData* frame, uint8_t soundMode);
    int IsKeyEntry(SetState& s, const tagFrameInfo& e);
    // Reads `count` buffers of consecutive .dat bytes from `offset`, through the read-ahead window.
    bool ReadData(SetState& s, int64_t offset, const struct iovec* parts, int count);
    int ReadCell(int cell, tagFrameInfo* info, CFrameData* frame, uint8_t camera, const SYSTEMTIME& when);
    int FindFrame(uint64_t from, uint64_t to, uint64_t (*key)(const SYSTEMTIME&), tagFrameInfo* info,
                  CFrameData* frame);
    int ListOfPlace(int drive, int32_t position) const;

    // state
    int32_t m_nDriveCount = 0;
    tagOkuInfo m_DriveList[kListSize] = {};
    uint8_t m_Usable[oku::store::kDriveLetters] = {};
    int32_t m_nDrive = -1;
    char m_Folder[oku::store::kFolderChars] = "OkuDat";
    oku::VolumeTable m_Volumes;
    std::vector<uint16_t> m_Ring[oku::store::kDriveLetters];
    std::vector<Info2Record> m_Times[kListSize];  // first and last time of the set at each ring position

    oku::ZeroedBuffer<Cell> m_Cells;  // kReasonMapSize cells, zeroed pages until a map is made
    std::vector<uint8_t> m_Reason;
    uint8_t m_nMapMode = SEARCH_MINUTE_MAP;
    SYSTEMTIME m_MapDay{};

    SetState m_Open;
    SetState m_Key;
    struct ShortSet {
        int32_t missing = 0;
        SYSTEMTIME after{}, newest{};
    };
    std::map<std::pair<int, uint16_t>, ShortSet> m_ShortSets;  // by drive and file number
    bool m_bKeyFromKeySet = false;
    std::time_t m_LimitValue = 0;  // the last step limit and its local time
    SYSTEMTIME m_LimitTime{};
    bool m_bLimitKnown = false;
    uint8_t m_nSoundMode = 0;
    uint8_t m_nOption = 0;
    bool m_bUseInfo2 = false;
    char m_LastError[256] = {};
    int32_t m_nLastCause = 0;
};
