// Store pre-allocation: creates the files of a store ahead of use on a worker thread (folder, info.inx,
// info2.inx, a 2 MiB .idx and a 64 MiB .dat per set, then the ring in oku.inx), reporting progress and
// the end to its owner; also tells how many sets fit on a drive.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "libs/store/StoreMessages.h"
#include "libs/store/StorePaths.h"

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
    void SetMessageBox(MessageBox box) { m_Box = std::move(box); }
    // Sparse files instead of reserved blocks: for tests and tools on small disks.
    void SetSparse(bool sparse) { m_bSparse = sparse; }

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
    Outcome MakeDrive(const oku::VolumeTable& volumes, int drive, uint16_t& count, uint16_t first);
    bool EnterSets(const oku::VolumeTable& volumes, int drive, uint16_t first, uint16_t made);
    void Box(const char* text);
    void Send(uint32_t msg, int64_t wParam);

    std::atomic<int> m_nState{0};
    StoreWindow m_Owner;
    MessageBox m_Box;
    char m_Folder[oku::store::kFolderChars] = {};
    int32_t m_nDrive = -1;
    uint16_t* m_pCounts = nullptr;
    uint16_t* m_pFirsts = nullptr;
    uint8_t m_nEntries = 0;
    std::atomic<int> m_bCancel{1};
    std::atomic<int> m_nEnd{0};
    bool m_bSparse = false;
    std::thread m_Thread;
};
