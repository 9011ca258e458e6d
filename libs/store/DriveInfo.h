// The writer side's view of the drives of one store: which letters may hold it, each store drive's
// header in drive order, the drive being written and the oldest one, and the ring step to the next
// file set or drive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "libs/store/StoreFile.h"
#include "libs/store/StoreMessages.h"
#include "libs/store/StorePaths.h"
#include "libs/store/StoreRecords.h"

class CDriveInfo {
public:
    CDriveInfo();
    virtual ~CDriveInfo();
    CDriveInfo(const CDriveInfo&) = delete;
    CDriveInfo& operator=(const CDriveInfo&) = delete;

    // Keeps the folder and the drive choice (-1 all drives), detects usable drives and, with mode 2,
    // loads and orders the drive list.
    void InitDrive(const char* folder, int32_t mode, int32_t drive);
    void LoadOkuInformation();

    int FindOkuInx();
    int FindOkuInx(int32_t drive);

    // The current drive's whole ring (single 0) or only its file number at the current position.
    int Read_FileInx(uint16_t* buffer, int32_t single);
    // `count` file numbers of a drive's ring from position `first` on.
    int Read_FileInx(uint16_t* buffer, uint8_t drive, uint16_t first, int32_t count);
    // Writes the current drive's header with `time` as its newest data (flushed to the disk).
    int Write_OkuInx(const SYSTEMTIME* time, int* cause);
    // The same for the drive at list index `index`.
    int Write_OkuInx(int32_t index, const SYSTEMTIME* time, int* cause);
    // Writes the header of the drive at list index `index` and leaves its flush to the caller: the file
    // stays open among the unflushed headers until HeadersFlushed.
    int WriteHeader(int32_t index, const SYSTEMTIME* time, int* cause);
    // The headers written since the last HeadersFlushed; `files` has room for kDriveLetters.
    size_t UnflushedHeaders(oku::store::StoreFile** files);
    void HeadersFlushed();

    // Advances the ring: 1 moved on, 4 the store is full and overwrite is off (nothing moved). A drive
    // filled up gets its header written (WriteHeader: the flush is the caller's).
    int NextOku(const SYSTEMTIME* time, uint8_t overwrite, uint8_t* full, uint16_t* ring,
                const StoreWindow& wnd);
    int CheckDiskFull();

    int Compare_DriveTime(int32_t a, int32_t b);
    void Change_DriveTime(int32_t a, int32_t b);

    int GetCurOku() const { return m_nCurDrive; }
    int GetTotalOkuDrive() const { return m_nDriveCount; }
    int GetOldOku() const { return m_nOldDrive; }
    int GetPreOku() const;
    tagOkuInfo GetCurOkuInfo() const { return GetOkuInfo(m_nCurDrive); }
    tagOkuInfo GetOkuInfo(int32_t index) const;
    tagOkuInfo GetDriveOkuInfo(int32_t drive) const;
    void GetDriveState(uint8_t* state) const;
    void GetTotalCount(uint32_t* used, uint32_t* total) const;

    // The folder, the volume table taken at InitDrive, and a file of the store folder on a drive.
    const char* GetFolder() const { return m_Folder; }
    const oku::VolumeTable& Volumes() const { return m_Volumes; }
    std::filesystem::path FilePath(int drive, std::string_view name) const;

private:
    bool IsLast(int index) const { return index == m_nDriveCount - 1; }

    int32_t m_nCurDrive = 0;
    int32_t m_nDriveCount = 0;
    int32_t m_nOldDrive = 0;
    tagOkuInfo m_DriveList[oku::store::kDriveLetters] = {};
    uint8_t m_Usable[oku::store::kDriveLetters] = {};
    int32_t m_nDrive = -1;
    char m_Folder[oku::store::kFolderChars] = {};
    oku::VolumeTable m_Volumes;
    // Headers written and not yet flushed, by drive letter.
    oku::store::StoreFile m_Unflushed[oku::store::kDriveLetters];
};
