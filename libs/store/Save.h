// The store writer: appends camera frames and sound blocks to the ring of pre-allocated file sets,
// keeps the set's index, data and minute records, stores each camera's frame count per second, moves
// through the ring when a set is full, and overwrites the oldest data or stops when the store is full.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

#include "libs/store/DriveInfo.h"
#include "libs/store/StoreFile.h"
#include "libs/store/StoreMessages.h"
#include "libs/store/StoreRecords.h"

// Results of the writer.
enum SaveResult : int {
    SAVE_DONE = 1,
    SAVE_REFUSED = 2,  // a bad argument: nothing was stored
    SAVE_FILE_ERROR = 3,
    SAVE_DISK_FULL = 4,
    SAVE_NO_DRIVE = 5,
    SAVE_WAIT_KEY = 6,
    SAVE_HALTED = 7,
    SAVE_OTHER_CAMERA = 11,
};

class CSave {
public:
    CSave();
    virtual ~CSave();
    CSave(const CSave&) = delete;
    CSave& operator=(const CSave&) = delete;

    void SetBaseInfo(StoreWindow status, const char* folder, uint8_t overwrite, uint8_t soundCamera,
                     int32_t drive, StoreWindow driveChange);
    void SetSoundCam(uint8_t camera);
    void SetDriveFull(StoreWindow driveChange);

    int Save_RUN();
    int Save_STP();
    int Save_ReStart(uint8_t overwrite, uint8_t soundCamera);  // 255 keeps either

    // `info` carries time, camera, flags and payload length; version 0 stands for 4.
    int SaveCurImage(const tagFrameInfo* info, const uint8_t* side1, const uint8_t* side2,
                     const uint8_t* payload, uint32_t version);
    int SaveCurSound(const uint8_t* sound, uint8_t camera);

    int IsDiskFull() const;
    int GetDiskState() const;
    int GetAmountOfDiskUsed() const;
    void GetDiskSpace(uint64_t* freeBytes, uint64_t* totalBytes) const;
    void GetCurImageInfo(uint8_t& drive, uint16_t& file, uint32_t& last) const;
    int GetFileError() const { return m_nFileError; }
    void GetNewDataTime(SYSTEMTIME* time, uint8_t* camera);
    int GetPeriodOfData(uint16_t& oldYear, uint16_t& oldMonth, uint16_t& oldDay, uint16_t& newYear,
                        uint16_t& newMonth, uint16_t& newDay);
    int32_t GetOverwriteCount(int32_t drive) const;

protected:
    int CheckHeader() const;

private:
    struct Camera {
        uint8_t waitKey = 1;
        int32_t keyEntry = 0;
        uint8_t month = 13, day = 32, hour = 25, minute = 61;  // tracked minute; impossible at first
        // Frames counted in the current second, and where the second's first entry lies.
        uint16_t count = 0;
        uint8_t second = 61;
        uint64_t secondKey = 0;
        int32_t offset = 0;
        uint8_t drive = 0;
        uint16_t file = 0;
    };
    struct SoundMark {
        bool pending = false;
        uint8_t flags = 0;
        uint8_t drive = 0;
        uint16_t file = 0;
        int32_t entry = 0;
    };

    int SaveStop();
    void BuildPaths();
    int OpenSet();
    bool CloseSet();
    bool ResetSet();
    void CloseFiles();
    void Advance();
    void StoreCount(Camera& cam);
    void Post(uint32_t msg, int64_t wParam, int64_t lParam) const;
    void Log(const char* format, int value = 0) const;
    bool FullAndStopped() const;
    uint8_t CurDrive() const;
    int WriteDriveHeader(const SYSTEMTIME* time);

    oku::store::StoreFile m_Idx, m_Dat, m_InfoFile, m_Info2File;
    std::filesystem::path m_IdxPath, m_DatPath, m_InfoPath, m_Info2Path;
    uint16_t m_nFileNumber = 0;

    tagFileHeader m_IdxHeader{};
    tagFileHeader m_DatHeader{};
    tagFileInfo m_FileInfo{};  // the open set's, its newest frame kept current
    tagSimpleIndexInfo m_Info{};
    tagFrameInfo m_NewFrame{};  // last frame written (zero before the first)
    int64_t m_nWritePos = oku::store::kFirstRecordOffset;

    std::vector<uint16_t> m_Ring;
    CDriveInfo m_Drive;
    char m_Folder[oku::store::kFolderChars] = "OkuDat";
    int32_t m_nDrive = -1;
    uint8_t m_bOverwrite = 0;
    uint8_t m_bDiskFull = 0;
    bool m_bRingFull = false;  // the last ring step was refused for want of overwrite
    bool m_bOpen = false;
    bool m_bStopSave = false;
    int m_nFileError = 0;
    StoreWindow m_StatusWnd, m_DriveWnd;

    Camera m_Cam[oku::store::kCameras];
    uint8_t m_nSoundCam = 99;
    SoundMark m_Mark;
    std::mutex m_Lock;
};
