// Store check and repair: walks the drives of a store on a worker thread, rebuilds sets whose records
// are broken from their index entries, gives the set being written the entries stored after its
// records were last saved, and builds a missing info2.inx from info.inx.
//
// The check opens a set's files for writing while denying other writers, as the store writer does, so
// a set that a writer holds open is never touched: its check fails and the walk ends there.
//
// Threads: the settings are guarded by the object's lock and taken by the worker (thread
// "store-check") when a check begins; the working copies below belong to whoever runs CheckFiles.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "libs/store/DriveInfo.h"
#include "libs/store/StoreFile.h"
#include "libs/store/StoreMessages.h"
#include "libs/store/StoreRecords.h"
#include "platform/ThreadSafety.h"

class CCheckFile {
public:
    CCheckFile();
    virtual ~CCheckFile();
    CCheckFile(const CCheckFile&) = delete;
    CCheckFile& operator=(const CCheckFile&) = delete;

    // The owner gets WM_CHECKFILE_END (0, 0) on the worker thread when a check ends, whatever the
    // outcome. Ignored while a check runs.
    void SetBaseInfo(StoreWindow owner, const char* folder, int32_t drive);
    // Starts a check unless one runs. From the owner's end message it does nothing.
    void Start();
    // Cancels a running check and returns once the worker has finished (at once from its own message).
    void Stop();
    // 1 unless the last check failed on a set it could not open, read or write.
    int IsCompleted() const { return m_bCompleted.load(); }

    // The worker's body.
    void CheckFiles();
    // The operations on one set or drive below work on the drive information the last check loaded.
    // Checks one set whose .idx is open for writing, and repairs it when needed: 1, or 0 on a file
    // error (a file of the set could not be opened, read or written).
    int CheckFileSet(oku::store::StoreFile& idx, uint8_t drive, uint16_t file);
    // Writes the records of an empty set (entries and data stay in the files): 1, or 0 on failure.
    int InitializeFile(oku::store::StoreFile& idx, uint8_t drive, uint16_t file);
    void InitHeader(tagFileHeader& idx, tagFileInfo& info, tagFileHeader& dat, tagSimpleIndexInfo& minutes);
    // 1 when the drive has, or now has, an info2.inx for file numbers below `count`.
    int CheckInfo2(uint8_t drive, uint32_t count);

private:
    struct Scan {
        int32_t first = 0;                           // entry where the scan began
        int32_t accepted = 0;                        // entries accepted from there on
        int32_t side = 0;                            // side-block bytes before each payload
        int32_t version = 0;                         // version the entries were read with
        int32_t limit = oku::store::kEntriesPerIdx;  // entries beyond it are not looked at
        bool failed = false;                         // a read failed for another reason than the file's end
    };

    bool CheckDrive(int list, const std::vector<uint16_t>& ring);
    void AcceptEntries(oku::store::StoreFile& idx, oku::store::StoreFile& dat, const SYSTEMTIME* earlier,
                       int64_t next, Scan& scan);
    bool WriteRecords(oku::store::StoreFile& idx, oku::store::StoreFile& dat, oku::store::StoreFile& info,
                      oku::store::StoreFile& info2, uint16_t file, const tagFileHeader& idxHeader,
                      const tagFileInfo& fileInfo, const tagFileHeader& datHeader,
                      const tagSimpleIndexInfo& minutes);
    bool Cancelled() const { return m_bCancel.load() != 0; }

    std::thread TakeThread() OKU_EXCLUDES(m_Lock);

    std::atomic<int> m_nState{0};  // 0 idle, 1 running, 4 finished
    mutable oku::Mutex m_Lock;
    StoreWindow m_Owner OKU_GUARDED_BY(m_Lock);
    char m_Folder[oku::store::kFolderChars] OKU_GUARDED_BY(m_Lock) = {};
    int32_t m_nDrive OKU_GUARDED_BY(m_Lock) = -1;
    std::thread m_Thread OKU_GUARDED_BY(m_Lock);

    CDriveInfo m_Drive;

    // Working copies of the set in hand: its records after the check, and the entries accepted by the
    // scan with their payload kinds.
    tagFileHeader m_IdxHeader{};
    tagFileInfo m_FileInfo{};
    tagSimpleIndexInfo m_Info{};
    std::vector<tagFrameInfo> m_Entries;
    std::vector<uint8_t> m_Starts;  // 1 when the entry's payload lets its camera's minutes begin

    // Set by the walk for the set in hand: rebuild it from its first entry, and the time its entries may
    // not lie (more than a minute) before, when there is one.
    bool m_bRebuild = false;
    bool m_bCurrent = true;  // the set being written: entries stored after its last close are taken up
    bool m_bFloor = false;
    SYSTEMTIME m_Floor{};
    bool m_bRewritten = false;  // the set's records were written

    std::atomic<int> m_bCancel{1};
    std::atomic<int> m_bCompleted{1};
};
