/*
 * Builds sets of store files on a worker thread and enters them in each drive's ring. Start
 * launches MakeFiles, which copies the settings into a Job under the lock and runs MakeDrive for
 * each entry with a count. MakeDrive checks that no recordings would be lost, writes the files set
 * by set, and lets EnterSets name them in oku.inx last, so the ring gets only sets whose files are
 * complete. Stop raises a cancel flag that is read between sets; threads are joined without the
 * lock, because the worker takes it too.
 */
#include "libs/store/MakeFile.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "libs/store/StoreFile.h"
#include "libs/store/StoreRecords.h"
#include "platform/Log.h"
#include "platform/Thread.h"

using namespace oku::store;

namespace {

// Lets Stop recognise a call from its own worker, where a join would wait for itself.
thread_local const CMakeFile* t_worker = nullptr;  // the object whose worker runs on this thread
// A 64 MiB .dat takes 32 of these; with the one for the .idx, a whole set reports 33 steps.
constexpr int64_t kStep = 2 * 1024 * 1024;         // one progress step of a .dat

}  // namespace

CMakeFile::CMakeFile() = default;

CMakeFile::~CMakeFile() {
    Stop();
}

// A run works on its own copy, so a change made after the worker has taken its Job counts from the
// next run. A drive out of range becomes -1, which Start refuses for a single entry.
void CMakeFile::SetBaseInfo(StoreWindow owner, const char* folder, int32_t drive) {
    oku::MutexLock lock(m_Lock);
    m_Owner = std::move(owner);
    std::memset(m_Folder, 0, sizeof m_Folder);
    // strncpy adds no terminator to a folder that fills the space; the cleared last byte ends it.
    if (folder) std::strncpy(m_Folder, folder, sizeof m_Folder - 1);
    m_nDrive = drive >= 0 && drive < kDriveLetters ? drive : -1;
}

void CMakeFile::SetMessageBox(MessageBox box) {
    oku::MutexLock lock(m_Lock);
    m_Box = std::move(box);
}

void CMakeFile::SetSparse(bool sparse) {
    oku::MutexLock lock(m_Lock);
    m_bSparse = sparse;
}

void CMakeFile::Job::Box(const char* text) const {
    if (box)
        box(text);
    else
        std::fprintf(stderr, "%s\n", text);
}

void CMakeFile::Job::Send(uint32_t msg, int64_t wParam) const {
    if (owner) owner(msg, wParam, 0);
}

// Sizes are whole MiB, the rest dropped. Both are 0 when the drive is out of range, has no path or
// its space can't be read; either pointer may be null.
void CMakeFile::Drive_Size_Detection(int32_t drive, double* totalMB, double* freeMB) {
    double total = 0, free = 0;
    if (drive >= 0 && drive < kDriveLetters) {
        if (auto dir = Volumes().drivePath(DriveLetter(drive))) {
            if (auto space = oku::spaceOf(*dir)) {
                total = static_cast<double>(space->total >> 20);
                free = static_cast<double>(space->free >> 20);
            }
        }
    }
    if (totalMB) *totalMB = total;
    if (freeMB) *freeMB = free;
}

int CMakeFile::GetAvailableCount(double freeMB) {
    return PlanSetCount(freeMB);
}

// Returns 0 while a run is on, without arrays or entries, or when a single entry has no drive set.
int CMakeFile::Start(uint16_t* counts, uint16_t* firsts, uint8_t entries) {
    if (m_nState.load() == 1 || !counts || !firsts || entries == 0) return 0;
    std::thread finished;
    {
        oku::MutexLock lock(m_Lock);
        if (entries == 1 && m_nDrive < 0) {
            const MessageBox box = m_Box;
            // The callback runs on a copy without the lock, so it may call the setters.
            lock.unlock();
            Job{{}, box}.Box("Set drive...");
            return 0;
        }
        // A worker that has ended is still joinable, and assigning over a joinable std::thread
        // ends the program. It is moved out here and joined below without the lock.
        finished = std::move(m_Thread);
    }
    if (finished.joinable()) finished.join();
    oku::MutexLock lock(m_Lock);
    if (m_nState.load() == 1 || m_Thread.joinable()) return 0;  // another caller started it meanwhile
    m_pCounts = counts;
    m_pFirsts = firsts;
    m_nEntries = entries > kDriveLetters ? kDriveLetters : entries;
    // Both are set before the thread exists: a cancel flag still at 1 would end the run before its
    // first set, and a later state 1 could overwrite the worker's 4.
    m_bCancel = 0;
    m_nState = 1;
    m_Thread = oku::startThread("store-make", [this] {
        t_worker = this;
        // The end code is stored before the state changes, so whoever sees the run over finds its
        // result.
        m_nEnd = MakeFiles();
        m_bCancel = 1;
        m_nState = 4;
    });
    return 1;
}

// Only one caller gets a given worker to join; a later one gets an empty thread.
std::thread CMakeFile::TakeThread() {
    oku::MutexLock lock(m_Lock);
    return std::move(m_Thread);
}

int CMakeFile::MakeAndWait(uint16_t* counts, uint16_t* firsts, uint8_t entries) {
    if (!Start(counts, firsts, entries)) return 0;
    std::thread worker = TakeThread();
    if (worker.joinable()) worker.join();
    return m_nEnd.load();
}

// Waits for the set in hand, callbacks included, so the caller must hold nothing that the owner's
// callbacks wait for.
void CMakeFile::Stop() {
    if (t_worker == this) {  // from the worker's own message: it ends after the set in hand
        m_bCancel = 1;
        return;
    }
    std::thread worker = TakeThread();
    if (!worker.joinable()) return;
    m_bCancel = 1;
    worker.join();
}

int CMakeFile::MakeFiles() {
    Job job;
    {
        oku::MutexLock lock(m_Lock);
        job = Job{m_Owner, m_Box, m_Folder, m_nDrive, m_bSparse, m_pCounts, m_pFirsts, m_nEntries};
    }
    const oku::VolumeTable volumes = Volumes();
    for (int i = 0; i < job.entries; ++i) {
        if (job.counts[i] == 0) continue;
        int drive = job.entries == 1 ? job.drive : i;
        // The count goes by reference into the caller's array and comes back as the sets made.
        Outcome o = MakeDrive(job, volumes, drive, job.counts[i], job.firsts[i]);
        if (o == Outcome::kFailed) {
            OKU_LOG_ERROR("store", "making sets on drive %c failed", DriveLetter(drive));
            job.Send(WM_MAKEFILE_END, 3);
            return 3;
        }
        // Cancelling skips the remaining drives but ends with code 1, like a finished run.
        if (o == Outcome::kCancelled) break;
    }
    job.Send(WM_MAKEFILE_END, 1);
    return 1;
}

// `first` 0 makes a new store; any other value must equal the drive's set count. With 10 sets
// there, first 10 and count 5 make sets 10 to 14. The checks come before anything is created or
// written.
CMakeFile::Outcome CMakeFile::MakeDrive(const Job& job, const oku::VolumeTable& volumes, int drive,
                                        uint16_t& count, uint16_t first) {
    const char* folder = job.folder.c_str();
    // Sets are never made over recordings: a new store only where none was written, added sets only
    // right after the drive's last number.
    StoreFile oku;
    StoreDriveHeader h{};
    bool haveStore =
        oku.open(StoreFilePath(volumes, drive, folder, "oku.inx"), StoreFile::kRead, StoreFile::kShareAll);
    bool readable = haveStore && oku.readAt(0, &h, sizeof h);
    oku.close();
    // A missing oku.inx is fine for a new store, but one whose header can't be read is treated as
    // holding recordings.
    if (first == 0 && haveStore && (!readable || h.nLastDate != kNeverDate)) {
        job.Box("Store has recordings!");
        count = 0;
        return Outcome::kFailed;
    }
    if (first != 0 && (!readable || h.nCount != first)) {
        job.Box("Wrong set number!");
        count = 0;
        return Outcome::kFailed;
    }
    // The sum is an int, so it can't wrap; a count beyond the limit is cut to the numbers left.
    if (first + count > kMaxSets) count = static_cast<uint16_t>(kMaxSets - first);
    // Nor over set files that hold entries, whatever oku.inx says.
    for (int n = first; n < first + count; ++n) {
        StoreFile idx;
        tagFileInfo fi{};
        if (idx.open(StoreFilePath(volumes, drive, folder, SetFileName(static_cast<uint16_t>(n), "idx")),
                     StoreFile::kRead, StoreFile::kShareAll) &&
            idx.readAt(kFileInfoOffset, &fi, sizeof fi) && fi.nLast >= 0) {
            job.Box("Store has recordings!");
            count = 0;
            return Outcome::kFailed;
        }
    }

    std::filesystem::path dir = StoreFolder(volumes, drive, folder);
    if (!dir.empty() && volumes.drivePath(DriveLetter(drive))) CurrentFileLayer().makeFolders(dir);
    StoreFile info, info2;
    // Opened without emptying, since these files also hold the records of the drive's earlier
    // sets.
    if (dir.empty() || !info.open(StoreFilePath(volumes, drive, folder, "info.inx"), StoreFile::kReadWrite,
                                  StoreFile::kShareAll, StoreFile::kCreateIfMissing)) {
        job.Box("Inx Failed!");
        count = 0;
        return Outcome::kFailed;
    }
    if (!info2.open(StoreFilePath(volumes, drive, folder, "info2.inx"), StoreFile::kReadWrite,
                    StoreFile::kShareAll, StoreFile::kCreateIfMissing)) {
        job.Box("Inx2 Failed!");
        count = 0;
        return Outcome::kFailed;
    }

    const tagSimpleIndexInfo emptyInfo = EmptyIndexInfo();
    const Info2Record emptyTimes{};
    // Header and file info go out in one write, with zeros between them up to the first record.
    uint8_t idxHead[kFirstRecordOffset] = {};
    tagFileHeader ih = NewIdxHeader();
    tagFileInfo fi = EmptyFileInfo();
    std::memcpy(idxHead, &ih, sizeof ih);
    std::memcpy(idxHead + kFileInfoOffset, &fi, sizeof fi);
    const tagFileHeader dh = NewDatHeader();

    uint16_t made = 0;
    bool failed = false;
    // Cancel is looked at only here, so a set once begun is finished or fails.
    while (made < count && m_bCancel.load() == 0) {
        const uint16_t n = static_cast<uint16_t>(first + made);
        if (!info.writeAt(IndexInfoOffset(n), &emptyInfo, sizeof emptyInfo) ||
            !info2.writeAt(Info2Offset(n), &emptyTimes, sizeof emptyTimes)) {
            job.Box("Inx Failed!");
            failed = true;
            break;
        }
        auto idxPath = StoreFilePath(volumes, drive, folder, SetFileName(n, "idx"));
        StoreFile idx;
        bool ok = idx.open(idxPath, StoreFile::kReadWrite, StoreFile::kDenyWrite, StoreFile::kCreateAlways) &&
                  idx.writeAt(0, idxHead, sizeof idxHead) &&
                  (job.sparse ? idx.setSize(kIdxFileSize) : idx.allocate(0, kIdxFileSize)) && idx.sync();
        idx.close();
        if (!ok) {
            job.Box("Idx Failed!");
            failed = true;
            break;
        }
        job.Send(WM_MAKEFILE_STEP, 0);
        StoreFile dat;
        ok = dat.open(StoreFilePath(volumes, drive, folder, SetFileName(n, "dat")), StoreFile::kReadWrite,
                      StoreFile::kDenyWrite, StoreFile::kCreateAlways) &&
             dat.writeAt(0, &dh, sizeof dh);
        for (int64_t at = 0; ok && at < kDatFileSize; at += kStep) {
            // Reserving in steps lets progress be reported in between; sparse files send the same
            // number of steps.
            ok = job.sparse || dat.allocate(at, kStep);
            if (ok) job.Send(WM_MAKEFILE_STEP, 0);
        }
        // This gives a sparse .dat its full size, as no blocks were reserved for it.
        ok = ok && dat.setSize(kDatFileSize) && dat.sync();
        dat.close();
        if (!ok) {
            // Takes back the .idx just made, as it has no complete .dat beside it.
            CurrentFileLayer().remove(idxPath);
            job.Box("Dat Failed!");
            failed = true;
            break;
        }
        ++made;
    }
    // The index records are flushed before oku.inx counts their sets.
    bool synced = info.sync() && info2.sync();
    info.close();
    info2.close();
    // Sets finished before a failure or cancel are still entered: if the third of 5 fails, 2 are
    // entered and the count becomes 2, though the result is kFailed.
    if (made > 0 && !EnterSets(job, volumes, drive, first, made)) {
        job.Box("Inx Failed!");
        failed = true;
        made = 0;
    }
    count = made;
    if (failed || !synced) return Outcome::kFailed;
    return m_bCancel.load() ? Outcome::kCancelled : Outcome::kDone;
}

// Puts the new set numbers into the ring and updates the header, or writes both afresh when
// `first` is 0.
bool CMakeFile::EnterSets(const Job& job, const oku::VolumeTable& volumes, int drive, uint16_t first,
                          uint16_t made) {
    const char* folder = job.folder.c_str();
    StoreFile oku;
    if (!oku.open(StoreFilePath(volumes, drive, folder, "oku.inx"), StoreFile::kReadWrite,
                  StoreFile::kDenyWrite, StoreFile::kCreateIfMissing))
        return false;
    if (first == 0) {
        StoreDriveHeader h = NewDriveHeader(made);
        std::vector<uint16_t> ring(made);
        for (uint16_t i = 0; i < made; ++i) ring[i] = i;
        // Emptied first, so nothing of an earlier, longer ring stays behind.
        return oku.setSize(0) && oku.writeAt(0, &h, sizeof h) &&
               oku.writeAt(RingOffset(0), ring.data(), ring.size() * sizeof(uint16_t)) && oku.sync();
    }
    StoreDriveHeader h{};
    // Checked again because MakeDrive closed the file after its own look, and this open keeps
    // other writers out.
    if (!oku.readAt(0, &h, sizeof h) || h.nCount != first || h.nCount <= 0 || h.nCount + made > kMaxSets)
        return false;
    std::vector<uint16_t> ring(static_cast<size_t>(h.nCount));
    if (!oku.readAt(RingOffset(0), ring.data(), ring.size() * sizeof(uint16_t))) return false;
    std::vector<uint16_t> added(made);
    for (uint16_t i = 0; i < made; ++i) added[i] = static_cast<uint16_t>(first + i);
    // Ring 0 1 2 3 with current 1 and oldest 2, adding sets 4 and 5, becomes 0 1 4 5 2 3 with
    // oldest 4, still naming set 2. The new sets are thus used before old recordings are
    // overwritten.
    if (h.nCurrent >= 0 && h.nCurrent < h.nOldest && h.nOldest < h.nCount) {
        // The ring has wrapped: new sets go right after the current one, ahead of the oldest.
        ring.insert(ring.begin() + h.nCurrent + 1, added.begin(), added.end());
        h.nOldest += made;
    } else {
        ring.insert(ring.end(), added.begin(), added.end());
    }
    h.nCount += made;
    // The set count and the oldest position, then the whole ring.
    constexpr size_t kCountAt = offsetof(StoreDriveHeader, nCount);
    // Stops short of nCurrent, so the current position and the fields after it stay as they are on
    // disk; this relies on nOldest lying between nCount and nCurrent.
    constexpr size_t kCountSize = offsetof(StoreDriveHeader, nCurrent) - kCountAt;
    return oku.writeAt(kCountAt, reinterpret_cast<const uint8_t*>(&h) + kCountAt, kCountSize) &&
           oku.writeAt(RingOffset(0), ring.data(), ring.size() * sizeof(uint16_t)) && oku.sync();
}
