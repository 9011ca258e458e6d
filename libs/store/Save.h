// The store writer: appends camera frames and sound blocks to the ring of pre-allocated file sets,
// keeps the set's index, data and minute records, stores each camera's frame count per second, moves
// through the ring when a set is full, and overwrites the oldest data or stops when the store is full.
//
// Readers beside the writer: the open set's records (counts, minute index, first and last times) are
// written out when the frames' minute changes and at least every few seconds of frame time, before the
// next frame is stored and only after the data and entries they count are on disk; a new store's drive
// header goes out with the first of them.
//
// Threads: every public operation takes the writer's lock, so frames, sound, starts, stops and every
// query may come from any thread at any time (a query made while frames are written sees the state
// between two frames). The lock is re-entrant: the status and drive-change windows are called under
// it, on the writing thread, and may query the writer from there; they must not wait for another
// thread that uses this writer.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <vector>

#include "libs/store/DriveInfo.h"
#include "libs/store/StoreFile.h"
#include "libs/store/StoreMessages.h"
#include "libs/store/StoreRecords.h"
#include "platform/ThreadSafety.h"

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
    int GetFileError() const;
    void GetNewDataTime(SYSTEMTIME* time, uint8_t* camera);
    int GetPeriodOfData(uint16_t& oldYear, uint16_t& oldMonth, uint16_t& oldDay, uint16_t& newYear,
                        uint16_t& newMonth, uint16_t& newDay);
    int32_t GetOverwriteCount(int32_t drive) const;

    // The wall clock that spaces the records written for readers (tests step their own).
    using WallClock = std::function<std::chrono::steady_clock::time_point()>;
    void SetClock(WallClock now);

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

        void ForgetMinute() { month = 13, day = 32, hour = 25, minute = 61; }
    };
    struct SoundMark {
        bool pending = false;
        uint8_t flags = 0;
        uint8_t drive = 0;
        uint16_t file = 0;
        int32_t entry = 0;
    };

    void TakeSoundCamera(uint8_t camera) OKU_REQUIRES(m_Lock);
    int SaveStop() OKU_REQUIRES(m_Lock);
    void BuildPaths() OKU_REQUIRES(m_Lock);
    int OpenSet() OKU_REQUIRES(m_Lock);
    bool CloseSet(bool rollingOver = false) OKU_REQUIRES(m_Lock);
    bool FlushClosedSet() OKU_REQUIRES(m_Lock);
    bool WriteRecords() OKU_REQUIRES(m_Lock);
    bool SyncFiles(std::initializer_list<oku::store::StoreFile*> files) OKU_REQUIRES(m_Lock);
    bool PublishDue(const SYSTEMTIME& next) const OKU_REQUIRES(m_Lock);
    std::chrono::steady_clock::time_point Now() const OKU_REQUIRES(m_Lock);
    int Publish(const SYSTEMTIME& next) OKU_REQUIRES(m_Lock);
    bool ResetSet() OKU_REQUIRES(m_Lock);
    void CloseFiles() OKU_REQUIRES(m_Lock);
    void Advance() OKU_REQUIRES(m_Lock);
    void StoreCount(Camera& cam) OKU_REQUIRES(m_Lock);
    void Post(uint32_t msg, int64_t wParam, int64_t lParam) const OKU_REQUIRES(m_Lock);
    // A failure that stops the writer: its text goes to the daily failure log and the diagnostic log.
    int Halt(int result, const char* format, ...) OKU_REQUIRES(m_Lock) __attribute__((format(printf, 3, 4)));
    // A file error: its cause is kept for GetFileError and its text logged.
    void FileFailed(const oku::store::StoreFile& f, const char* what) OKU_REQUIRES(m_Lock);
    bool FullAndStopped() const OKU_REQUIRES(m_Lock);
    int UsedPercent() const OKU_REQUIRES(m_Lock);
    uint8_t CurDrive() const OKU_REQUIRES(m_Lock);
    int WriteDriveHeader(const SYSTEMTIME* time) OKU_REQUIRES(m_Lock);

    // The steps of storing a frame.
    bool RecordsConsistent() OKU_REQUIRES(m_Lock);
    int RollOver(const SYSTEMTIME& time, uint32_t version) OKU_REQUIRES(m_Lock);
    int WriteFrame(const tagFrameInfo& desc, const uint8_t* side1, const uint8_t* side2,
                   const uint8_t* payload, uint32_t version) OKU_REQUIRES(m_Lock);
    void CountFrame(Camera& cam, const SYSTEMTIME& time, int32_t entry) OKU_REQUIRES(m_Lock);
    void IndexMinute(Camera& cam, const tagFrameInfo& desc, int32_t entry) OKU_REQUIRES(m_Lock);

    mutable oku::RecursiveMutex m_Lock;

    oku::store::StoreFile m_Idx OKU_GUARDED_BY(m_Lock), m_Dat OKU_GUARDED_BY(m_Lock),
        m_InfoFile OKU_GUARDED_BY(m_Lock), m_Info2File OKU_GUARDED_BY(m_Lock);
    // The records of the set a roll-over closed, flushed with the next set's fresh records.
    oku::store::StoreFile m_ClosedIdx OKU_GUARDED_BY(m_Lock), m_ClosedDat OKU_GUARDED_BY(m_Lock),
        m_ClosedInfo OKU_GUARDED_BY(m_Lock), m_ClosedInfo2 OKU_GUARDED_BY(m_Lock);
    std::filesystem::path m_IdxPath OKU_GUARDED_BY(m_Lock), m_DatPath OKU_GUARDED_BY(m_Lock),
        m_InfoPath OKU_GUARDED_BY(m_Lock), m_Info2Path OKU_GUARDED_BY(m_Lock);
    uint16_t m_nFileNumber OKU_GUARDED_BY(m_Lock) = 0;

    tagFileHeader m_IdxHeader OKU_GUARDED_BY(m_Lock){};
    tagFileHeader m_DatHeader OKU_GUARDED_BY(m_Lock){};
    tagFileInfo m_FileInfo OKU_GUARDED_BY(m_Lock){};  // the open set's, its newest frame kept current
    tagSimpleIndexInfo m_Info OKU_GUARDED_BY(m_Lock){};
    tagFrameInfo m_NewFrame OKU_GUARDED_BY(m_Lock){};  // last frame written (zero before the first)
    int64_t m_nWritePos OKU_GUARDED_BY(m_Lock) = oku::store::kFirstRecordOffset;
    // Where the data not yet handed to the disk's writeback begins.
    int64_t m_nWritebackFrom OKU_GUARDED_BY(m_Lock) = oku::store::kFirstRecordOffset;
    // What readers were last shown of the open set: its last entry, and the frame time of that moment
    // in seconds of a running calendar (-1: not yet).
    int32_t m_nPublishedLast OKU_GUARDED_BY(m_Lock) = -1;
    int64_t m_nPublishedAt OKU_GUARDED_BY(m_Lock) = -1;
    std::chrono::steady_clock::time_point m_PublishedWall OKU_GUARDED_BY(m_Lock){};
    WallClock m_Now OKU_GUARDED_BY(m_Lock);

    std::vector<uint16_t> m_Ring OKU_GUARDED_BY(m_Lock);
    CDriveInfo m_Drive OKU_GUARDED_BY(m_Lock);
    char m_Folder[oku::store::kFolderChars] OKU_GUARDED_BY(m_Lock) = "OkuDat";
    int32_t m_nDrive OKU_GUARDED_BY(m_Lock) = -1;
    uint8_t m_bOverwrite OKU_GUARDED_BY(m_Lock) = 0;
    uint8_t m_bDiskFull OKU_GUARDED_BY(m_Lock) = 0;
    bool m_bRingFull OKU_GUARDED_BY(m_Lock) = false;  // the last ring step was refused for want of overwrite
    bool m_bOpen OKU_GUARDED_BY(m_Lock) = false;
    bool m_bStopSave OKU_GUARDED_BY(m_Lock) = false;
    int m_nFileError OKU_GUARDED_BY(m_Lock) = 0;
    StoreWindow m_StatusWnd OKU_GUARDED_BY(m_Lock), m_DriveWnd OKU_GUARDED_BY(m_Lock);

    Camera m_Cam[oku::store::kCameras] OKU_GUARDED_BY(m_Lock);
    uint8_t m_nSoundCam OKU_GUARDED_BY(m_Lock) = 99;
    SoundMark m_Mark OKU_GUARDED_BY(m_Lock);
};
