/*
 * Burns a selection of recorded frames to a disc in two passes, because the image layout needs the
 * size of each file before the first sector goes out. The first pass walks the store, which calls
 * back with frames; AddRef appends a small reference for each to a temporary list per camera and
 * counts it into a leaf. BuildTree turns the counts into folders and files of fixed size. In the
 * second pass the engine asks for bytes, and Produce and NextPiece make them anew from the lists.
 * The two passes must agree on sizes, and the leaves and lists must last until the write has
 * ended.
 */
#include "backup/core/DiscBackupJob.h"

#include <sys/uio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "backup/core/StoreDataReader.h"
#include "backup/disc/IsoNames.h"
#include "backup/disc/IsoWriter.h"
#include "libs/backuptree/BackupTreeNames.h"
#include "platform/LocalTime.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace oku::backup {

namespace fs = std::filesystem;
using oku::disc::utf8ToUtf16;

const char kAutorunText[] = "[Autorun]\r\nOPEN=Viewer\\OkuViewer.exe";
// The terminating zero is left out here and again when the file is written.
static_assert(sizeof(kAutorunText) - 1 == 36);

namespace {

enum FileKind { kIndexFile, kDataFile, kMinuteFile };

// Bounds the memory for a long leaf: 10,000 frames are read as 4096, 4096 and 1808 records.
constexpr uint32_t kRefsAtOnce = 4096;  // list records read in one piece

fs::path KeptPath(const fs::path& temp) {
    return temp / "backup-frames.bup";
}

fs::path ListPath(const fs::path& temp, int camera) {
    char name[32];
    std::snprintf(name, sizeof name, "backup%05d.bup", camera);
    return temp / name;
}

}  // namespace

// The files of one leaf: a camera's frames of one slot (or of the range) in its list, from `first`.
struct CDiscBackupJob::Leaf {
    uint16_t day = 0;
    uint8_t camera = 0, hour = 0, slot = 0;
    // Index of the leaf's first record in its camera's list. The leaf's records lie there without
    // gaps, so `first` and `frames` are enough to find them all.
    uint64_t first = 0;
    uint32_t frames = 0;
    uint64_t savBytes = 0;  // frames with their side blocks, without the trailer
    // Number of minute records, counted in the first pass; it fixes the size of the minute file,
    // so the stream has to produce exactly as many.
    uint32_t minutes = 0;
    MinuteTracker tracker;
    SYSTEMTIME date{};  // the day (tree selection) or the range's start
};

// The context the engine hands back with each read of a file. It holds plain pointers to the job
// and the leaf, so both have to outlive the write.
struct CDiscBackupJob::LeafFile {
    CDiscBackupJob* job = nullptr;
    const Leaf* leaf = nullptr;
    FileKind kind = kIndexFile;
    uint64_t size = 0;
};

// Where the stream stands in the file the engine asks for.
struct CDiscBackupJob::Stream {
    const LeafFile* file = nullptr;
    uint32_t next = 0;  // the leaf's next frame
    bool trailerDone = false;
    uint64_t produced = 0;  // bytes of the file handed out
    // Bytes of the current piece; those from `at` on are still to be handed out. A piece may be
    // larger than one request of the engine, so the rest waits here for the next.
    std::vector<uint8_t> carry;
    size_t at = 0;
    MinuteTracker tracker;
    std::vector<DiscFrameRef> refs;
    uint32_t refsFrom = 0, refsCount = 0;  // frames of the leaf in `refs`
    StoreDataReader data;
    explicit Stream(const std::string& folder) : data(folder) {}
};

CDiscBackupJob::CDiscBackupJob(CDiscBurner& burner, int driveIndex)
    : burner_(burner), drive_(driveIndex), viewerFolder_(oku::installDir() / "Viewer") {}

CDiscBackupJob::~CDiscBackupJob() {
    // A write still running stops before the leaves it reads go.
    oku::disc::stopWrite(burner_.Session().job);
    CleanUp();
}

bool CDiscBackupJob::Sectors(uint32_t& written, uint32_t& total) const {
    // Outside a write both arguments are left untouched.
    if (!writing_) return false;
    written = burner_.GetWrittenSectors();
    total = total_;
    return true;
}

// Logs the text, keeps it in failure_, tells the owner and returns the error code, so that a
// caller can report and leave in one statement.
int CDiscBackupJob::Fail(BackupRunOwner& owner, const std::string& text) {
    OKU_LOG_WARN("disc", "%s", text.c_str());
    failure_ = text;
    owner.OnBackupFileError(text);
    return BACKUP_FILE_ERROR;
}

int CDiscBackupJob::Run(const BackupRequest& request, CSearch& reader, BackupRunOwner& owner) {
    request_ = request;
    abort_ = false;
    failure_.clear();
    unread_ = 0;
    // Unread frames are counted apart: walkUnread_ for the indexing pass, unread_ for the write.
    // Run adds them up at the end.
    walkUnread_ = 0;
    owner.OnStatusString(kInitiatingString, false);
    int result = Prepare(reader, owner);
    // A run that reached the drive ends with its end text; one refused before shows its result only.
    const bool wrote = result == BACKUP_COMPLETED;
    if (wrote) result = Write(owner);
    // Runs on success and failure alike; the counters used below are not touched by it.
    CleanUp();
    // Frames the store could not give make the disc incomplete: the owner hears how many instead of
    // the done text.
    const uint64_t unread = walkUnread_ + unread_;
    if (result == BACKUP_COMPLETED && unread != 0) {
        OKU_LOG_WARN("disc", "%llu selected frames could not be read from the store",
                     static_cast<unsigned long long>(unread));
        owner.OnFramesUnread(unread);
        return BACKUP_FRAMES_UNREAD;
    }
    if (wrote) owner.OnStatusString(result == BACKUP_COMPLETED ? kDoneString : kAbortedString, true);
    return result;
}

// Lists, index, tree and layout.
int CDiscBackupJob::Prepare(CSearch& reader, BackupRunOwner& owner) {
    temp_ = oku::tempDir();
    // A failure here still leaves some list files behind; Run's CleanUp removes them.
    if (!OpenLists()) return Fail(owner, listError_);
    burner_.Reset();
    burner_.SetVolumeId(kVolumeId);
    if (burner_.SelectDrive(drive_) != 1) return Fail(owner, "the CD/DVD recorder does not answer");
    if (!burner_.IsWritable()) {
        owner.OnStatusString(25, true);  // "Backup media is not ready"
        failure_ = "the medium cannot take a new session";
        return BACKUP_FILE_ERROR;
    }
    oku::disc::ImportStatus imported{};
    std::string why;
    burner_.ImportSession(0, "\\", &imported, &why);
    // A disc with nothing to import is accepted as well as one whose session was read; any other
    // status ends the run before anything is written.
    if (imported != oku::disc::ImportStatus::Imported && imported != oku::disc::ImportStatus::Nothing)
        // A session that lists only part of the disc would hide the earlier backups.
        return Fail(owner, "the disc's last session cannot be read (" + why + "); nothing was written");

    const int indexed = BuildIndex(reader, owner);
    if (indexed != BACKUP_COMPLETED) return indexed;
    if (leaves_.empty()) return BACKUP_NO_FRAME;  // no session for the viewer alone
    // A failed list write does not stop the walk. The first error is kept in listError_ and ends
    // the run here, before a layout is built on incomplete lists.
    if (!listError_.empty()) return Fail(owner, listError_);
    if (!BuildTree()) return Fail(owner, "the backup does not fit the disc's folder tables");
    if (burner_.BuildImage() != 1) return Fail(owner, "the image does not fit a disc");
    total_ = burner_.GetTotalSectors();
    const uint32_t free = burner_.GetFreeBlocks();
    // A free count of 0 skips this check; otherwise the whole image has to fit the free blocks.
    if (free != 0 && total_ > free) return BACKUP_NO_SPACE;
    return BACKUP_COMPLETED;
}

bool CDiscBackupJob::OpenLists() {
    listError_.clear();
    for (int c = 0; c < kBackupCameras; ++c) {
        const fs::path p = ListPath(temp_, c);
        // Mode 0600 keeps the temporary lists readable and writable for their owner alone.
        lists_[c] = oku::File::createEmpty(p, 0600);
        listFrames_[c] = 0;
        if (!lists_[c]) {
            listError_ = p.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    kept_ = oku::File::createEmpty(KeptPath(temp_), 0600);
    keptBytes_ = 0;
    if (!kept_) listError_ = KeptPath(temp_).string() + ": " + std::strerror(errno);
    return bool(kept_);
}

int CDiscBackupJob::BuildIndex(CSearch& reader, BackupRunOwner& owner) {
    leaves_.clear();
    // open_ points into leaves_, so the two are always cleared together.
    std::fill(std::begin(open_), std::end(open_), nullptr);
    FolderBackup walk(reader, &owner);
    walk.SetRequest(request_);
    day_ = 0;
    int r = BACKUP_COMPLETED;
    if (request_.mode == SelectionMode::kTime) {
        r = walk.IndexTimeRangeForDisc(*this);
    } else {
        for (const DaySelection& d : request_.days) {
            r = walk.IndexDayForDisc(d, *this);
            if (r != BACKUP_COMPLETED) break;
            // AddRef reads day_ while the walk of a day runs, so it moves on only after that day
            // is complete. For a time range it stays 0.
            ++day_;
        }
    }
    walkUnread_ = walk.FramesUnread();
    return r;
}

// Takes a frame whose bytes stay in the store: only its drive, file and offset are noted, and the
// data is read while the disc is written. A camera number outside the arrays or a negative length
// drops the frame.
void CDiscBackupJob::AddFrame(const tagFrameInfo& frame, uint32_t savOffset, int hour, int slot,
                              const FramePlace& place) {
    if (frame.nCamera >= kBackupCameras || frame.nLength < 0) return;
    DiscFrameRef ref{};
    ref.record = MakeIndexRecord(frame.time, frame.nCamera, savOffset, static_cast<uint32_t>(frame.nLength));
    ref.datOffset = static_cast<uint32_t>(frame.nOffset);
    ref.drive = place.drive;
    ref.file = place.file;
    AddRef(frame, hour, slot, ref, true);
}

// Takes a frame whose bytes are handed in. They are appended to one temporary file, and the
// reference points there instead of into the store. A frame that is not counted is burned like the
// others but opens no minute record.
void CDiscBackupJob::AddFrameBytes(const tagFrameInfo& frame, uint32_t savOffset, int hour, int slot,
                                   const uint8_t* side1, const uint8_t* side2, const uint8_t* payload,
                                   bool counted) {
    if (frame.nCamera >= kBackupCameras || frame.nLength < 0) return;
    const auto length = static_cast<uint32_t>(frame.nLength);
    // The reference holds a 32-bit offset, so the file of kept frames may not grow past what it
    // can address. The frame is left out, and the error stops the run once the walk is over.
    if (keptBytes_ + length + kSideBlocksBytes > UINT32_MAX) {
        if (listError_.empty()) listError_ = KeptPath(temp_).string() + ": more than 4 GiB of frames to keep";
        return;
    }
    // An iovec takes only non-const pointers; the write just reads from them. The two blocks and
    // the payload lie in the order in which they go to the disc, so one read later fetches the
    // whole record. kSideBlocksBytes has to equal the 32 bytes of the two blocks.
    struct iovec parts[3] = {{const_cast<uint8_t*>(side1), 16},
                             {const_cast<uint8_t*>(side2), 16},
                             {const_cast<uint8_t*>(payload), length}};
    if (!kept_.writevAt(static_cast<int64_t>(keptBytes_), parts, 3) && listError_.empty())
        listError_ = KeptPath(temp_).string() + ": " + std::strerror(errno);
    DiscFrameRef ref{};
    ref.record = MakeIndexRecord(frame.time, frame.nCamera, savOffset, length);
    ref.datOffset = static_cast<uint32_t>(keptBytes_);
    // The drive field doubles as a flag field: kKeptBytes sends NextPiece to the file of kept
    // frames, and kUncounted keeps the frame out of the minute index.
    ref.drive = static_cast<uint16_t>(kKeptBytes | (counted ? 0 : kUncounted));
    keptBytes_ += length + kSideBlocksBytes;
    AddRef(frame, hour, slot, ref, counted);
}

// A frame's reference appended to its camera's list and counted into its leaf.
void CDiscBackupJob::AddRef(const tagFrameInfo& frame, int hour, int slot, const DiscFrameRef& ref,
                            bool counted) {
    const int camera = frame.nCamera;
    Leaf* leaf = open_[camera];
    // Each camera has its own open leaf, so frames of several cameras may arrive mixed. A change
    // of day, hour or slot starts a new leaf. Coming back to an earlier slot makes a second leaf
    // for it, since the records of one leaf must be contiguous.
    if (!leaf || leaf->day != day_ || leaf->hour != hour || leaf->slot != slot) {
        auto made = std::make_unique<Leaf>();
        made->day = day_;
        made->camera = static_cast<uint8_t>(camera);
        made->hour = static_cast<uint8_t>(hour);
        made->slot = static_cast<uint8_t>(slot);
        made->first = listFrames_[camera];
        made->date = request_.mode == SelectionMode::kTime ? request_.start : request_.days[day_].day;
        leaf = open_[camera] = made.get();
        leaves_.push_back(std::move(made));
    }
    // Records have a fixed size, so the place follows from the count: with 500 records in the
    // list, the next one goes to 500 times the record size.
    if (!lists_[camera].writeAt(static_cast<int64_t>(listFrames_[camera] * sizeof ref), &ref, sizeof ref) &&
        listError_.empty())
        listError_ = ListPath(temp_, camera).string() + ": " + std::strerror(errno);
    ++listFrames_[camera];
    ++leaf->frames;
    leaf->savBytes += uint64_t(ref.record.length) + kSideBlocksBytes;
    // An uncounted frame must not reach the tracker. NextPiece tests in the same order; if the two
    // differed, the minute file would not match the size laid out for it.
    if (counted && leaf->tracker.Opens(frame.time.wHour, frame.time.wMinute)) ++leaf->minutes;
}

// Day, camera, hour and leaf folders with the leaves' three files each, in the order of the days, the
// cameras, the hours and the slots; then the viewer and AUTORUN.inf.
bool CDiscBackupJob::BuildTree() {
    // Leaves with the same day, camera, hour and slot keep the order in which they were opened.
    // Sorting moves only the owning pointers, so the addresses of the leaves stay good.
    std::stable_sort(leaves_.begin(), leaves_.end(), [](const auto& a, const auto& b) {
        return std::tie(a->day, a->camera, a->hour, a->slot) < std::tie(b->day, b->camera, b->hour, b->slot);
    });
    IsoImage& image = burner_.Session();
    files_.clear();
    const std::time_t now = std::time(nullptr);
    const bool range = request_.mode == SelectionMode::kTime;
    for (const auto& leaf : leaves_) {
        IsoFolderEntry* day =
            oku::disc::addFolder(image, *image.root, utf8ToUtf16(DayFolderName(leaf->date)), now);
        IsoFolderEntry* cam =
            day ? oku::disc::addFolder(image, *day, utf8ToUtf16(CameraFolderName(leaf->camera)), now)
                : nullptr;
        // For a time range the hour folder and the leaf name come from the start of the range,
        // otherwise from the leaf's own hour and slot; slot 3 stands for minute 15.
        const int hourNumber = range ? leaf->date.wHour : leaf->hour;
        IsoFolderEntry* hour =
            cam ? oku::disc::addFolder(image, *cam, utf8ToUtf16(HourFolderName(hourNumber)), now) : nullptr;
        if (!hour) return false;
        // A leaf of an earlier session stays as it was: the new one takes a free name, as on a disk.
        const std::string wanted = range ? RangeLeafName(leaf->date.wMinute) : SlotLeafName(leaf->slot * 5);
        std::u16string name = utf8ToUtf16(wanted);
        // Both kinds of lookup have to miss before a name is taken. After the plain name come "
        // (1)", " (2)" and so on; when the counter reaches kUniqueCandidates the build fails.
        for (int n = 1; oku::disc::findEntry(*hour, name, true) || oku::disc::findEntry(*hour, name, false);
             ++n) {
            if (n == kUniqueCandidates) return false;
            name = utf8ToUtf16(wanted + " (" + std::to_string(n) + ")");
        }
        IsoFolderEntry* folder = oku::disc::addFolder(image, *hour, name, now);
        if (!folder) return false;
        // These sizes are final: the layout is computed from them, and Produce cuts or pads the
        // stream to match. Only the data file has a trailer, which is added to its frame bytes.
        const std::pair<FileKind, uint64_t> kinds[] = {
            {kIndexFile, uint64_t(leaf->frames) * sizeof(BackupIndexRecord)},
            {kDataFile, leaf->savBytes + sizeof(BackupSavTrailer)},
            {kMinuteFile, uint64_t(leaf->minutes) * sizeof(MinuteIndexRecord)}};
        // Indexed by FileKind, so the order has to follow the enum.
        const char* names[] = {kIndexFileName, kDataFileName, kMinuteFileName};
        for (const auto& [kind, size] : kinds) {
            auto file = std::make_unique<LeafFile>();
            file->job = this;
            file->leaf = leaf.get();
            file->kind = kind;
            file->size = size;
            oku::disc::FindData find;
            find.lastWriteTime = now;
            find.size = size;
            find.name = utf8ToUtf16(names[kind]);
            find.shortName = u"BACKUPFI.LE";
            if (!oku::disc::addCallbackFile(image, *folder, find, &CDiscBackupJob::ReadFileData, file.get()))
                return false;
            // The engine got the bare pointer as its context; files_ keeps the object alive until
            // CleanUp.
            files_.push_back(std::move(file));
        }
    }
    // A missing viewer or autorun file costs only a warning, as the backup itself does not depend
    // on them.
    if (!AddViewer()) OKU_LOG_WARN("disc", "%s: no viewer; the disc goes without it", viewerFolder_.c_str());
    const fs::path autorun = temp_ / "AUTORUN.inf";
    if (!oku::writeFileAtomic(autorun,
                              {reinterpret_cast<const uint8_t*>(kAutorunText), sizeof kAutorunText - 1}) ||
        !oku::disc::addDiskFile(image, *image.root, autorun))
        OKU_LOG_WARN("disc", "%s cannot be written; the disc goes without it", autorun.c_str());
    return true;
}

// The viewer folder's files and folders, names in byte order.
bool CDiscBackupJob::AddViewer() {
    std::error_code ec;
    if (!fs::is_directory(viewerFolder_, ec)) return false;
    IsoImage& image = burner_.Session();
    IsoFolderEntry* top = oku::disc::addFolder(image, *image.root, u"Viewer");
    if (!top) return false;
    // A lambda cannot name itself, so it receives itself as the first argument to descend into
    // subfolders.
    auto add = [&](auto& self, const fs::path& dir, IsoFolderEntry& folder) -> bool {
        std::vector<fs::directory_entry> entries;
        for (const auto& e : fs::directory_iterator(dir, ec)) entries.push_back(e);
        // A directory iterator gives no fixed order; sorting makes the order on the disc
        // repeatable.
        std::sort(entries.begin(), entries.end());
        for (const auto& e : entries) {
            if (e.is_directory(ec)) {
                IsoFolderEntry* sub =
                    oku::disc::addFolder(image, folder, utf8ToUtf16(e.path().filename().string()));
                if (!sub || !self(self, e.path(), *sub)) return false;
            } else if (e.is_regular_file(ec) && !oku::disc::addDiskFile(image, folder, e.path())) {
                return false;
            }
        }
        return !ec;
    };
    return add(add, viewerFolder_, *top);
}

int CDiscBackupJob::Write(BackupRunOwner& owner) {
    // The engine's reads use the stream at once, so it has to exist before StartWrite.
    stream_ = std::make_unique<Stream>(request_.storeFolder);
    {
        oku::MutexLock lock(m_);
        finished_ = false;
        // Starts as a failure; only a 0 passed to OnWriteDone counts as success.
        writeResult_ = 1;
    }
    writing_ = true;
    const int started = burner_.StartWrite(&CDiscBackupJob::OnWriteDone, this);
    int result = 1;
    if (started == 1) {
        bool abortSent = false;
        oku::MutexLock lock(m_);
        while (!finished_) {
            // OnWriteDone ends the wait early. The 50 ms limit is there for the stop request,
            // which is polled and wakes nobody.
            done_.waitFor(m_, std::chrono::milliseconds(50));
            // The engine is asked to abort only once. The loop then goes on until it reports its
            // end, because it may still be reading from the stream.
            if (!abortSent && (abort_ || owner.StopRequested())) {
                abort_ = true;
                abortSent = true;
                // OnWriteDone takes the same lock, so it is released while Abort runs; otherwise
                // the engine could not report its end in the meantime.
                lock.unlock();
                burner_.Abort();
                lock.lock();
            }
        }
        result = writeResult_;
    }
    // Has to come before stream_ is freed, since the engine's reads go through it.
    oku::disc::waitWrite(burner_.Session().job);
    writing_ = false;
    burner_.Eject();
    const uint32_t written = burner_.GetWrittenSectors();
    stream_.reset();
    // A stop comes before the engine's result, so that an aborted write is not reported as a
    // failed one.
    if (abort_ || owner.StopRequested()) return BACKUP_STOPPED;
    if (started != 1)
        return Fail(owner, "CD/DVD writing could not start (error state " +
                               std::to_string(burner_.Session().job.errorState.load()) + ")");
    if (result != 0) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "CD/DVD writing failed after %u of %u sectors; the disc's earlier sessions are kept",
                      written, total_.load());
        return Fail(owner, text);
    }
    if (unread_ != 0)
        OKU_LOG_WARN("disc", "%llu frames could not be read from the store while writing and went out as zeros",
                     static_cast<unsigned long long>(unread_.load()));
    return BACKUP_COMPLETED;
}

// Called by the engine with the job as context. Result and flag are set under the lock, so Write
// cannot see one without the other.
void CDiscBackupJob::OnWriteDone(int result, void* context) {
    auto* self = static_cast<CDiscBackupJob*>(context);
    oku::MutexLock lock(self->m_);
    self->writeResult_ = result;
    self->finished_ = true;
    self->done_.notify_all();
}

// Can run repeatedly: Run calls it at its end and the destructor once more. The contexts given to
// the disc session die here, so that image must not be written afterwards; the next run resets the
// burner first.
void CDiscBackupJob::CleanUp() {
    files_.clear();
    leaves_.clear();
    std::fill(std::begin(open_), std::end(open_), nullptr);
    // Empty until a first run has chosen its folder, so there are no files to remove.
    if (temp_.empty()) return;
    std::error_code ec;
    for (int c = 0; c < kBackupCameras; ++c) {
        lists_[c] = oku::File();
        // The error code overload is used so that a file already gone does not throw.
        fs::remove(ListPath(temp_, c), ec);
    }
    kept_ = oku::File();
    fs::remove(KeptPath(temp_), ec);
    fs::remove(temp_ / "AUTORUN.inf", ec);
}

// --- the stream (engine's reader thread) ----------------------------------------------------------------

bool CDiscBackupJob::ReadFileData(IsoFileEntry*, uint32_t, uint8_t* dest, uint32_t* count, void* context) {
    const auto* file = static_cast<const LeafFile*>(context);
    return file && dest && count && file->job->Produce(*file, dest, *count);
}

// The next `count` bytes of `file`: its bytes in order, zeros past its end (the rest of its last sector).
bool CDiscBackupJob::Produce(const LeafFile& file, uint8_t* dest, uint32_t count) {
    if (abort_) return false;
    Stream& s = *stream_;
    // A different file address starts the stream over. The tracker starts fresh too, as it did for
    // the leaf in the first pass, so that the same frames open a minute.
    if (s.file != &file) {
        s.file = &file;
        s.next = 0;
        s.trailerDone = false;
        s.produced = 0;
        s.carry.clear();
        s.at = 0;
        s.tracker = MinuteTracker{};
        s.refsFrom = s.refsCount = 0;
    }
    uint32_t out = 0;
    while (out < count && s.produced < file.size) {
        if (s.at == s.carry.size()) {
            s.carry.clear();
            s.at = 0;
            if (!NextPiece(s)) break;
            // A piece may be empty, as when no frame in a run of references opens a new minute, so
            // the carry is tested again instead of being copied at once.
            continue;
        }
        // Limits the copy to the file's fixed size as well as to the request. A file of 5000 bytes
        // read in steps of 2048 gives 2048, 2048 and 904 bytes, the last filled up with 1144
        // zeros.
        const uint64_t left = std::min<uint64_t>(file.size - s.produced, count - out);
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, s.carry.size() - s.at));
        std::memcpy(dest + out, s.carry.data() + s.at, n);
        s.at += n;
        out += static_cast<uint32_t>(n);
        s.produced += n;
    }
    if (out < count) std::memset(dest + out, 0, count - out);
    return !abort_;
}

// Appends the next piece of the current file to the carry: a run of index or minute records, a frame,
// or the trailer. False when the file has nothing more.
bool CDiscBackupJob::NextPiece(Stream& s) {
    const LeafFile& file = *s.file;
    const Leaf& leaf = *file.leaf;
    // After the last frame only a data file has something left, its trailer, and trailerDone lets
    // that out once.
    if (s.next >= leaf.frames) {
        if (file.kind != kDataFile || s.trailerDone) return false;
        s.trailerDone = true;
        const BackupSavTrailer t =
            FinishTrailer(request_.trailer, leaf.camera, request_.titles[leaf.camera], oku::localTime());
        const auto* p = reinterpret_cast<const uint8_t*>(&t);
        s.carry.assign(p, p + sizeof t);
        return true;
    }
    if (s.next < s.refsFrom || s.next >= s.refsFrom + s.refsCount) {
        const uint32_t n = std::min(kRefsAtOnce, leaf.frames - s.next);
        s.refs.resize(n);
        // s.next counts within the leaf, so the leaf's first record is added to get the place in
        // the camera's list.
        const int64_t at = static_cast<int64_t>((leaf.first + s.next) * sizeof(DiscFrameRef));
        if (!lists_[leaf.camera].readAt(at, s.refs.data(), n * sizeof(DiscFrameRef))) {
            OKU_LOG_ERROR("disc", "%s: %s", ListPath(temp_, leaf.camera).c_str(), std::strerror(errno));
            // Without the references the remaining content is unknown, so the whole write is given
            // up, unlike for a single unreadable frame.
            abort_ = true;
            return false;
        }
        s.refsFrom = s.next;
        s.refsCount = n;
    }
    const uint32_t end = s.refsFrom + s.refsCount;
    switch (file.kind) {
        case kIndexFile:
            // The whole run of loaded references becomes one piece; the next call loads the
            // following run.
            for (; s.next < end; ++s.next) {
                const auto* p = reinterpret_cast<const uint8_t*>(&s.refs[s.next - s.refsFrom].record);
                s.carry.insert(s.carry.end(), p, p + sizeof(BackupIndexRecord));
            }
            return true;
        case kMinuteFile:
            for (; s.next < end; ++s.next) {
                const DiscFrameRef& ref = s.refs[s.next - s.refsFrom];
                const BackupIndexRecord& r = ref.record;
                if ((ref.drive & kUncounted) || !s.tracker.Opens(r.hour, r.minute)) continue;
                // s.next is the frame's number within its leaf, counting uncounted frames too, so
                // it matches the record's position in the index file.
                const MinuteIndexRecord m = MakeMinuteRecord(r, s.next);
                const auto* p = reinterpret_cast<const uint8_t*>(&m);
                s.carry.insert(s.carry.end(), p, p + sizeof m);
            }
            return true;
        case kDataFile: {
            const DiscFrameRef& ref = s.refs[s.next - s.refsFrom];
            // Advanced before the read, so that a frame that cannot be read is passed over and not
            // tried again.
            ++s.next;
            const uint32_t bytes = ref.record.length + kSideBlocksBytes;
            const uint8_t* p = nullptr;
            if ((ref.drive & kKeptBytes) == kKeptBytes) {
                s.carry.resize(bytes);
                // When this read fails p stays null, and the frame takes the same way as one the
                // store could not give.
                if (kept_.readAt(ref.datOffset, s.carry.data(), bytes)) return true;
                s.carry.clear();
            } else {
                p = s.data.Record(static_cast<uint8_t>(ref.drive), ref.file, ref.datOffset, bytes);
            }
            if (p) {
                s.carry.assign(p, p + bytes);
            } else {
                // The layout fixed the size: the frame goes out as zeros.
                if (unread_++ == 0) OKU_LOG_WARN("disc", "store: %s", s.data.ErrorText().c_str());
                // The zeros have the frame's full length, which keeps the offsets of the later
                // frames in the index file right.
                s.carry.assign(bytes, 0);
            }
            return true;
        }
    }
    return false;
}

}  // namespace oku::backup
