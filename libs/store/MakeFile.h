// Store pre-allocation: creates the files of a store ahead of use on a worker thread (folder, info.inx,
// info2.inx, a 2 MiB .idx and a 64 MiB .dat per set, then the ring in oku.inx), reporting progress and
// the end to its owner; also tells how many sets fit on a drive.
//
// Threads: the settings and the job are handed to the worker (thread "store-make") under the object's
// lock when it starts; the owner's callbacks run on the worker without that lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "libs/store/StoreMessages.h"
#include "libs/store/StorePaths.h"
#include "platform/ThreadSafety.h"

class CMakeFile {
public:
    using MessageBox = std::function<void(const char* text)>;

    CMakeFile();
    virtual ~CMakeFile();
    CMakeFile(const CMakeFile&) = delete;
    CMakeFile& operator=(const CMakeFile&) = delete;

    // The owner gets WM_MAKEFILE_STEP (called on the worker, which waits for it) and WM_MAKEFILE_END.
    void SetBaseInfo(StoreWindow owner, const char* folder, int32_t drive);
    // Where the worker's message boxes go (standard error when unset).
    void SetMessageBox(MessageBox box);
    // Sparse files instead of reserved blocks: for tests and tools on small disks.
    void SetSparse(bool sparse);

    void Drive_Size_Detection(int32_t drive, double* totalMB, double* freeMB);
    int GetAvailableCount(double freeMB);

    // counts[i] sets numbered from firsts[i] on entry i (one entry: the drive of SetBaseInfo; more:
    // drive letter i). The arrays must live until WM_MAKEFILE_END; counts become the sets made.
    int Start(uint16_t* counts, uint16_t* firsts, uint8_t entries);
    // Start, then wait for the worker to end (never from the owner's messages): the end code, 1 made
    // (or cancelled) and 3 failed, or 0 when it could not start. For tools, tests and benchmarks.
    int MakeAndWait(uint16_t* counts, uint16_t* firsts, uint8_t entries);
    void Stop();
    int IsThreadRun() const { return m_nState.load() == 1 ? 1 : 0; }
    int MakeFiles();

private:
    enum class Outcome { kDone, kCancelled, kFailed };
    // What one run works with, taken from the object when it begins.
    struct Job {
        StoreWindow owner;
        MessageBox box;
        std::string folder;
        int32_t drive = -1;
        bool sparse = false;
        uint16_t* counts = nullptr;
        uint16_t* firsts = nullptr;
        uint8_t entries = 0;

        void Box(const char* text) const;
        void Send(uint32_t msg, int64_t wParam) const;
    };
    Outcome MakeDrive(const Job& job, const oku::VolumeTable& volumes, int drive, uint16_t& count,
                      uint16_t first);
    bool EnterSets(const Job& job, const oku::VolumeTable& volumes, int drive, uint16_t first, uint16_t made);
    std::thread TakeThread() OKU_EXCLUDES(m_Lock);

    mutable oku::Mutex m_Lock;
    StoreWindow m_Owner OKU_GUARDED_BY(m_Lock);
    MessageBox m_Box OKU_GUARDED_BY(m_Lock);
    char m_Folder[oku::store::kFolderChars] OKU_GUARDED_BY(m_Lock) = {};
    int32_t m_nDrive OKU_GUARDED_BY(m_Lock) = -1;
    bool m_bSparse OKU_GUARDED_BY(m_Lock) = false;
    uint16_t* m_pCounts OKU_GUARDED_BY(m_Lock) = nullptr;
    uint16_t* m_pFirsts OKU_GUARDED_BY(m_Lock) = nullptr;
    uint8_t m_nEntries OKU_GUARDED_BY(m_Lock) = 0;
    std::thread m_Thread OKU_GUARDED_BY(m_Lock);

    std::atomic<int> m_nState{0};
    std::atomic<int> m_bCancel{1};
    std::atomic<int> m_nEnd{0};
};
