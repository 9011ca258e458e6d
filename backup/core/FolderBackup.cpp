#include "backup/core/FolderBackup.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "libs/backuptree/BackupTreeNames.h"
#include "libs/backuptree/LeafReader.h"
#include "platform/LocalTime.h"
#include "platform/Log.h"

namespace oku::backup {

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kAllCameras[kBackupCameras] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// The end of the five-minute slot that begins at `slot`: hh:(mm + 4):59.
std::time_t SlotEnd(const SYSTEMTIME& slot) {
    SYSTEMTIME t = slot;
    t.wMinute = static_cast<uint16_t>(slot.wMinute / 5 * 5 + 4);
    t.wSecond = 59;
    t.wMilliseconds = 0;
    return oku::fromSystemTime(t);
}

// The frame's minute lies in [start, end].
bool MinuteInRange(const SYSTEMTIME& frame, const SYSTEMTIME& start, const SYSTEMTIME& end) {
    SYSTEMTIME m = frame;
    m.wSecond = 0;
    return oku::compareTime(m, start) >= 0 && oku::compareTime(m, end) <= 0;
}

bool InSlot(const tagFrameInfo& info, uint32_t slotKey, const DaySelectionMap& map) {
    return TimeKey(info.time, 3) == slotKey && info.nCamera < kBackupCameras &&
           map.at[info.nCamera][info.time.wHour][info.time.wMinute / 5] == 1;
}

}  // namespace

int ProgressPercent(uint64_t bytesDone, uint64_t estimate) {
    if (estimate == 0) return 0;
    if (bytesDone >= estimate) return 100;
    return static_cast<int>(bytesDone * 100 / estimate);
}

std::string ProgressText(const SYSTEMTIME& t) {
    char text[48];
    std::snprintf(text, sizeof text, "%s %02d : %02d", oku::dateText(t).c_str(), t.wHour, t.wMinute);
    return text;
}

BackupProgress MakeProgress(const SYSTEMTIME& frameTime, uint64_t bytesDone, uint64_t estimate) {
    BackupProgress p;
    p.frameTime = frameTime;
    p.bytesDone = bytesDone;
    p.estimate = estimate;
    p.percent = ProgressPercent(bytesDone, estimate);
    p.text = ProgressText(frameTime);
    return p;
}

FolderBackup::FolderBackup(CSearch& reader, BackupRunOwner* owner) : reader_(reader), owner_(owner) {}

FolderBackup::~FolderBackup() {
    CloseAllFiles();
}

void FolderBackup::SetRequest(BackupRequest request) {
    request_ = std::move(request);
    data_.SetFolder(request_.storeFolder);
    std::copy(std::begin(request_.cameras), std::end(request_.cameras), cameras_);
}

uint8_t FolderBackup::IsCameraSelected(int camera) const {
    return camera >= 0 && camera < kBackupCameras ? cameras_[camera] : 0;
}

// --- runs ---------------------------------------------------------------------------------------------

int FolderBackup::RunBackup() {
    bytesDone_ = 0;
    framesWritten_ = 0;
    errorShown_ = false;
    // A time no frame has, so the first frame reports progress.
    lastProgress_ = SYSTEMTIME{1970, 1, 5, 2, 0, 0, 0, 0};
    framesUnread_ = 0;
    suffixAnswer_ = replaceAnswer_ = 0;
    for (int i = 0; i < kLeafWriters; ++i) {
        if (writers_[i]) continue;
        writers_[i] = std::make_unique<oku::Executor>("backup-write");
        writers_[i]->Start();
    }
    for (int c = 0; c < kBackupCameras; ++c) leaves_[c].SetBackgroundWriter(writers_[c % kLeafWriters].get());
    int result = BACKUP_COMPLETED;
    if (request_.mode == SelectionMode::kTime) {
        result = CopyTimeRange();
    } else {
        for (const DaySelection& day : request_.days) {
            result = BackupDay(day);
            if (result != BACKUP_COMPLETED) break;
        }
    }
    if (result != BACKUP_COMPLETED) return result;
    const uint64_t unread = FramesUnread();
    if (unread == 0) return result;
    OKU_LOG_WARN("backup", "%llu selected frames could not be read from the store",
                 static_cast<unsigned long long>(unread));
    if (owner_) owner_->OnFramesUnread(unread);
    return BACKUP_FRAMES_UNREAD;
}

uint64_t FolderBackup::FramesUnread() const {
    SYSTEMTIME from{}, to{};
    if (request_.mode == SelectionMode::kTime) {
        from = request_.start;
        to = request_.end;
    } else if (!request_.days.empty()) {
        from = request_.days.front().day;
        to = request_.days.back().day;
        from.wHour = from.wMinute = from.wSecond = from.wMilliseconds = 0;
        to.wHour = 23;
        to.wMinute = to.wSecond = 59;
        to.wMilliseconds = 999;
    } else {
        return framesUnread_;
    }
    return framesUnread_ + reader_.EntriesMissing(from, to);
}

// Each slot of the day with a selected camera, in time order, with the current slot time set to it,
// until one gives another result than completed.
template <class SlotFn>
int FolderBackup::ForEachSlot(const DaySelection& day, SlotFn&& slotFn) {
    map_ = day.map;
    slotTime_ = SYSTEMTIME{day.day.wYear, day.day.wMonth, 0, day.day.wDay, 0, 0, 0, 0};
    for (int hour = 0; hour < kHours; ++hour) {
        for (int slot = 0; slot < kSlots; ++slot) {
            uint8_t cameras[kBackupCameras];
            if (!map_.SlotCameras(hour, slot, cameras)) continue;
            slotTime_.wHour = static_cast<uint16_t>(hour);
            slotTime_.wMinute = static_cast<uint16_t>(slot * 5);
            const int result = slotFn(hour, slot, cameras);
            if (result != BACKUP_COMPLETED) return result;
        }
    }
    return BACKUP_COMPLETED;
}

int FolderBackup::BackupDay(const DaySelection& day) {
    MakeDayFolder(day.day);
    return ForEachSlot(day, [&](int, int, const uint8_t(&cameras)[kBackupCameras]) {
        const int result = CopySlot(slotTime_, cameras);
        const int closed = CloseAllFiles();
        return result == BACKUP_COMPLETED ? closed : result;
    });
}

int FolderBackup::CopySlot(const SYSTEMTIME& slot, const uint8_t (&cameras)[kBackupCameras]) {
    tagFrameInfo info{};
    const int found =
        reader_.FindFrameData(slot.wYear, slot.wMonth, slot.wDay, slot.wHour, slot.wMinute, &info, nullptr);
    if (found != 1) {
        if (found == SEARCH_FILE_ERROR) ReaderTrouble("finding the slot's first frame");
        return BACKUP_COMPLETED;
    }
    const uint32_t key = TimeKey(slot, 3);
    const std::time_t end = SlotEnd(slot);
    std::fill(std::begin(leadInDone_), std::end(leadInDone_), false);
    std::fill(std::begin(slotLeftOut_), std::end(slotLeftOut_), false);
    for (;;) {
        if (InSlot(info, key, map_)) {
            const int r = TakeFrame(info, false);
            if (r != BACKUP_COMPLETED) return r;
        }
        if (StopRequested()) return BACKUP_STOPPED;
        const int next = reader_.NextFrameData(1, cameras, end, &info, nullptr, 0);
        if (next != SEARCH_OK) {
            if (next == SEARCH_FILE_ERROR) ReaderTrouble("stepping to the next frame");
            return BACKUP_COMPLETED;
        }
    }
}

int FolderBackup::CopyTimeRange() {
    const SYSTEMTIME start = request_.start, last = request_.end;
    slotTime_ = start;
    MakeDayFolder(start);
    std::fill(std::begin(leadInDone_), std::end(leadInDone_), false);
    tagFrameInfo info{};
    int result = BACKUP_COMPLETED;
    const int found = reader_.FindFrameData(&start, &last, &info, nullptr);
    if (found == SEARCH_FILE_ERROR) ReaderTrouble("finding the range's first frame");
    const std::time_t end = oku::fromSystemTime(last);
    while (found == 1) {
        if (info.nCamera < kBackupCameras && cameras_[info.nCamera] &&
            MinuteInRange(info.time, start, last)) {
            result = TakeFrame(info, true);
            if (result != BACKUP_COMPLETED) break;
        }
        if (StopRequested()) {
            result = BACKUP_STOPPED;
            break;
        }
        const int next = reader_.NextFrameData(1, cameras_, end, &info, nullptr, 0);
        if (next != SEARCH_OK) {
            if (next == SEARCH_FILE_ERROR) ReaderTrouble("stepping to the next frame");
            break;
        }
    }
    const int closed = CloseAllFiles();
    return result == BACKUP_COMPLETED ? closed : result;
}

// One selected frame: its camera's leaf opened when needed, its data read, the roll-over of a
// time-selection leaf, the lead-in when it is the first frame of its leaf and no key frame, then the
// frame itself. A frame the store cannot give is left out and counted.
int FolderBackup::TakeFrame(const tagFrameInfo& info, bool timeSelection) {
    const int camera = info.nCamera;
    LeafWriter& leaf = leaves_[camera];
    if (!timeSelection && slotLeftOut_[camera]) return BACKUP_COMPLETED;
    if (!leaf.IsOpen()) {
        const int r = timeSelection ? OpenRangeFiles(camera) : OpenSlotFiles(camera);
        if (r != BACKUP_COMPLETED) return r;
        if (!leaf.IsOpen()) return BACKUP_COMPLETED;  // the camera was left out
    }
    FrameBytes frame;
    if (!ReadFrame(info, frame)) {
        ++framesUnread_;
        return BACKUP_COMPLETED;
    }
    // Before the lead-in, so that a rolled-over leaf begins with its own key frame.
    if (timeSelection) {
        const int r = RollOver(camera, leaf.SavSize() + frame.length + kSideBlocksBytes);
        if (r != BACKUP_COMPLETED) return r;
    }
    if (!leadInDone_[camera]) {
        leadInDone_[camera] = true;
        if (!PayloadIsKeyFrame(frame.payload, frame.length)) {
            const int r = WriteLeadIn(
                info, PayloadCodecType(frame.payload, frame.length),
                [this](const tagFrameInfo& k, const FrameBytes& b) { return WriteFrame(k, b, false); });
            if (r != BACKUP_COMPLETED) return r;
        }
    }
    return WriteFrame(info, frame, true);
}

// The frame the store's cursor is on: straight from its data file when its set keeps side blocks
// (the common case, read ahead in large pieces), else through the reader.
bool FolderBackup::ReadFrame(const tagFrameInfo& info, FrameBytes& out) {
    const auto length = static_cast<uint32_t>(info.nLength);
    FramePlace place;
    uint32_t entry = 0, version = 0;
    if (info.nLength >= 0 && CurrentPlace(place, entry) && reader_.GetFileVersion(version) == 1 &&
        version > 2) {
        if (const uint8_t* p =
                data_.Record(place.drive, place.file, info.nOffset, length + kSideBlocksBytes)) {
            out = FrameBytes{p, p + 16, p + 32, length};
            return true;
        }
    }
    if (reader_.ReadFrameData(&info, &frame_, 0) != SEARCH_OK || frame_.GetDataLength() != length) {
        ReaderTrouble("reading a frame");
        return false;
    }
    out = FrameBytes{frame_.m_SideBlock1, frame_.m_SideBlock2, frame_.m_pData, length};
    return true;
}

// The frames a delta frame depends on, uncounted: the camera's key frame, and for wavelet the chain
// from it up to the frame before; MPEG-4 takes the key frame only, MJPEG needs nothing. The store's
// cursor is put back after the frame whatever the lookup left it at, so no frame is met twice.
int FolderBackup::WriteLeadIn(const tagFrameInfo& info, int codec,
                              const std::function<int(const tagFrameInfo&, const FrameBytes&)>& emit) {
    const int camera = info.nCamera;
    FramePlace place;
    uint32_t entry = 0;
    const bool here = CurrentPlace(place, entry);
    int result = BACKUP_COMPLETED;
    auto write = [&] {
        if (keyFrame_.GetDataLength() != static_cast<uint32_t>(keyInfo_.nLength)) {
            ReaderTrouble("reading a lead-in frame");
            return static_cast<int>(BACKUP_COMPLETED);
        }
        return emit(keyInfo_, FrameBytes{keyFrame_.m_SideBlock1, keyFrame_.m_SideBlock2, keyFrame_.m_pData,
                                         keyFrame_.GetDataLength()});
    };
    const int c = reader_.GetKeyData(static_cast<uint32_t>(info.nKeyEntry), static_cast<uint8_t>(camera),
                                     &keyInfo_, &keyFrame_);
    if (c != -1) {
        result = write();
        if (codec == CODEC_WAVELET) {
            while (result == BACKUP_COMPLETED &&
                   reader_.NextKeyData(static_cast<uint8_t>(camera), c, &keyInfo_, &keyFrame_) == 1)
                result = write();
        }
    } else {
        OKU_LOG_INFO("backup", "camera %d: no key frame before %s", camera + 1,
                     oku::dateTimeText(info.time).c_str());
    }
    if (here) reader_.GetFrameData(1, place.drive, place.file, entry, nullptr, nullptr, &info);
    return result;
}

int FolderBackup::WriteFrame(const tagFrameInfo& info, const FrameBytes& frame, bool counted) {
    const int camera = info.nCamera;
    LeafWriter& leaf = leaves_[camera];
    if (!leaf.WriteFrame(info.time, camera, frame.side1, frame.side2, frame.payload, frame.length, counted))
        return LeafError(leaf);
    if (!counted) return BACKUP_COMPLETED;
    bytesDone_ += frame.length + static_cast<uint64_t>(kEstimateBytesPerFrame);
    ++framesWritten_;
    if (oku::compareTime(info.time, lastProgress_) != 0) Progress(info.time);
    return BACKUP_COMPLETED;
}

void FolderBackup::Progress(const SYSTEMTIME& frameTime) {
    lastProgress_ = frameTime;
    if (!owner_) return;
    owner_->OnBackupProgress(MakeProgress(frameTime, bytesDone_, request_.estimate));
}

// --- leaves -------------------------------------------------------------------------------------------

namespace {

// An earlier backup left this leaf without its trailer (it was cut off while writing).
bool LeafUnfinished(const fs::path& folder) {
    LeafReader reader;
    const LeafOpen opened = reader.Open(folder);
    return opened != LeafOpen::kOk || !reader.Trailer().present;
}

// The three files of a leaf, and its folder when nothing else is in it.
bool RemoveLeafFiles(const fs::path& folder) {
    std::error_code ec;
    for (const char* name : {kIndexFileName, kDataFileName, kMinuteFileName}) {
        fs::remove(folder / name, ec);
        if (ec) return false;
    }
    return true;
}

}  // namespace

// An earlier backup's leaf of the same slot is never truncated: the operator is asked once a run
// whether unfinished leaves (no trailer) are replaced, and once whether the new leaves take free
// " (n)" names beside finished ones (no: those slots are left out).
int FolderBackup::OpenSlotFiles(int camera) {
    const fs::path wanted =
        SlotLeafPath(request_.target, slotTime_, camera, slotTime_.wHour, slotTime_.wMinute);
    std::error_code ec;
    if (!fs::exists(wanted, ec)) return OpenLeaf(camera, wanted);
    if (LeafUnfinished(wanted)) {
        if (replaceAnswer_ == 0) replaceAnswer_ = owner_ && owner_->ConfirmReplaceIncomplete(wanted) ? 1 : 2;
        if (replaceAnswer_ == 1) {
            OKU_LOG_INFO("backup", "%s was not finished: written again", wanted.c_str());
            if (RemoveLeafFiles(wanted)) return OpenLeaf(camera, wanted);
            return FileError(wanted.string() + ": the unfinished leaf cannot be removed");
        }
    }
    const auto leaf = MakeUniquePath(wanted);
    if (!leaf) return FileError(wanted.string() + ": no free folder name");
    if (suffixAnswer_ == 0) suffixAnswer_ = !owner_ || owner_->ConfirmSuffixedFolder(*leaf) ? 1 : 2;
    if (suffixAnswer_ == 2) {
        slotLeftOut_[camera] = true;
        return BACKUP_COMPLETED;
    }
    return OpenLeaf(camera, *leaf);
}

int FolderBackup::OpenRangeFiles(int camera) {
    const fs::path wanted = RangeLeafPath(request_.target, request_.start, camera);
    const auto leaf = MakeUniquePath(wanted);
    if (!leaf) return FileError(wanted.string() + ": no free folder name");
    if (*leaf != wanted && owner_ && !owner_->ConfirmSuffixedFolder(*leaf)) {
        cameras_[camera] = 0;
        return BACKUP_COMPLETED;
    }
    return OpenLeaf(camera, *leaf);
}

int FolderBackup::RollOver(int camera, uint64_t needed) {
    if (needed <= rollOver_) return BACKUP_COMPLETED;
    if (const int r = CloseLeaf(camera); r != BACKUP_COMPLETED) return r;
    const fs::path wanted = RangeLeafPath(request_.target, request_.start, camera);
    const auto leaf = MakeUniquePath(wanted);
    if (!leaf) return FileError(wanted.string() + ": no free folder name");
    return OpenLeaf(camera, *leaf);
}

int FolderBackup::OpenLeaf(int camera, const fs::path& folder) {
    leadInDone_[camera] = false;
    if (!leaves_[camera].Open(folder)) return LeafError(leaves_[camera]);
    return BACKUP_COMPLETED;
}

int FolderBackup::CloseLeaf(int camera) {
    LeafWriter& leaf = leaves_[camera];
    if (!leaf.IsOpen()) return BACKUP_COMPLETED;
    const bool failedBefore = leaf.Failed();
    const bool closed =
        leaf.Frames() != 0 &&
        leaf.Close(FinishTrailer(request_.trailer, camera, request_.titles[static_cast<size_t>(camera)],
                                 oku::localTime()));
    // A leaf left without a whole frame (its first frame could not be read, or the disk filled up)
    // is not left behind.
    if (leaf.Frames() == 0) {
        OKU_LOG_INFO("backup", "%s holds no frame: removed", leaf.Folder().c_str());
        leaf.Discard();
    }
    if (closed || leaf.ErrorText().empty()) return BACKUP_COMPLETED;
    // A failure already reported is not reported again.
    if (failedBefore) return leaf.ErrorNumber() == ENOSPC ? BACKUP_NO_SPACE : BACKUP_FILE_ERROR;
    return LeafError(leaf);
}

// A leaf's failure: a full disk is "not enough space", anything else a file error.
int FolderBackup::LeafError(const LeafWriter& leaf) {
    if (leaf.ErrorNumber() == ENOSPC || leaf.ErrorNumber() == EDQUOT) {
        OKU_LOG_WARN("backup", "%s", leaf.ErrorText().c_str());
        errorShown_ = true;
        return BACKUP_NO_SPACE;
    }
    return FileError(leaf.ErrorText());
}

int FolderBackup::CloseAllFiles() {
    // The leaves' last pieces are written side by side; a piece before them that failed is reported
    // here, as a frame's would be.
    int result = BACKUP_COMPLETED;
    for (LeafWriter& leaf : leaves_) {
        if (leaf.StartFlush()) continue;
        const int r = LeafError(leaf);
        if (result == BACKUP_COMPLETED) result = r;
    }
    for (int c = 0; c < kBackupCameras; ++c) {
        const int r = CloseLeaf(c);
        if (result == BACKUP_COMPLETED) result = r;
    }
    return result;
}

void FolderBackup::MakeDayFolder(const SYSTEMTIME& day) {
    std::error_code ec;
    fs::create_directories(request_.target / DayFolderName(day), ec);
}

// The window shows the first file error of a run; those that follow from it are only logged.
int FolderBackup::FileError(const std::string& text) {
    OKU_LOG_WARN("backup", "%s", text.c_str());
    if (owner_ && !errorShown_) owner_->OnBackupFileError(text);
    errorShown_ = true;
    return BACKUP_FILE_ERROR;
}

void FolderBackup::ReaderTrouble(const char* what) {
    char text[256] = {};
    int cause = 0;
    reader_.GetLastError(text, &cause);
    OKU_LOG_WARN("backup", "store: %s failed (%s)", what, text);
}

bool FolderBackup::CurrentPlace(FramePlace& place, uint32_t& entry) const {
    uint8_t drive = 0;
    uint32_t file = 0;
    if (reader_.GetCurFrameFileInfo(0, drive, file, entry) != 1) return false;
    place.drive = drive;
    place.file = static_cast<uint16_t>(file);
    return true;
}

// --- walks for the disc job ---------------------------------------------------------------------------

int FolderBackup::IndexDayForDisc(const DaySelection& day, DiscFrameSink& sink) {
    errorShown_ = false;
    return ForEachSlot(day, [&](int hour, int slot, const uint8_t(&)[kBackupCameras]) {
        tagFrameInfo info{};
        if (reader_.FindFrameData(slotTime_.wYear, slotTime_.wMonth, slotTime_.wDay, slotTime_.wHour,
                                  slotTime_.wMinute, &info, nullptr) != 1)
            return static_cast<int>(BACKUP_NO_FRAME);
        const uint32_t key = TimeKey(slotTime_, 3);
        const std::time_t end = SlotEnd(slotTime_);
        uint64_t running[kBackupCameras] = {};
        std::fill(std::begin(leadInDone_), std::end(leadInDone_), false);
        do {
            if (InSlot(info, key, map_) && !AddToDisc(sink, info, running[info.nCamera], hour, slot))
                return static_cast<int>(BACKUP_FILE_ERROR);
            if (StopRequested()) return static_cast<int>(BACKUP_STOPPED);
        } while (reader_.NextFrameData(1, kAllCameras, end, &info, nullptr, 0) == SEARCH_OK);
        return static_cast<int>(BACKUP_COMPLETED);
    });
}

int FolderBackup::IndexTimeRangeForDisc(DiscFrameSink& sink) {
    errorShown_ = false;
    const SYSTEMTIME start = request_.start, last = request_.end;
    tagFrameInfo info{};
    if (reader_.FindFrameData(&start, &last, &info, nullptr) != 1) return BACKUP_NO_FRAME;
    const std::time_t end = oku::fromSystemTime(last);
    uint64_t running[kBackupCameras] = {};
    std::fill(std::begin(leadInDone_), std::end(leadInDone_), false);
    do {
        if (info.nCamera < kBackupCameras && cameras_[info.nCamera] &&
            MinuteInRange(info.time, start, last) && !AddToDisc(sink, info, running[info.nCamera], 0, 0))
            return BACKUP_FILE_ERROR;
        if (StopRequested()) return BACKUP_STOPPED;
    } while (reader_.NextFrameData(1, cameras_, end, &info, nullptr, 0) == SEARCH_OK);
    return BACKUP_COMPLETED;
}

// Hands a frame to the disc job at the running offset of its leaf, after the lead-in the folder
// writer would write before it; false when the leaf would pass the 32-bit offsets of its index or the
// walk is to end. A frame the store cannot give is left out and counted, as the folder writer does.
bool FolderBackup::AddToDisc(DiscFrameSink& sink, const tagFrameInfo& info, uint64_t& running, int hour,
                             int slot) {
    const int camera = info.nCamera;
    auto take = [&](uint64_t size) {
        if (running + size > UINT32_MAX) {
            FileError("the frames of a leaf exceed 4 GiB");
            return false;
        }
        return true;
    };
    uint32_t version = 0;
    const bool inStore = reader_.GetFileVersion(version) == 1 && version > 2;
    FrameBytes frame{};
    if (!leadInDone_[camera] || !inStore) {
        if (info.nLength < 0 || !ReadFrame(info, frame)) {
            ++framesUnread_;
            return true;
        }
    }
    if (!leadInDone_[camera]) {
        leadInDone_[camera] = true;
        if (!PayloadIsKeyFrame(frame.payload, frame.length)) {
            const int r = WriteLeadIn(info, PayloadCodecType(frame.payload, frame.length),
                                      [&](const tagFrameInfo& k, const FrameBytes& b) {
                                          const uint64_t size = uint64_t(b.length) + kSideBlocksBytes;
                                          if (!take(size)) return static_cast<int>(BACKUP_FILE_ERROR);
                                          sink.AddFrameBytes(k, static_cast<uint32_t>(running), hour, slot,
                                                             b.side1, b.side2, b.payload, false);
                                          running += size;
                                          return static_cast<int>(BACKUP_COMPLETED);
                                      });
            if (r != BACKUP_COMPLETED) return false;
            // The lead-in read through the reader: the frame is read again where it was.
            if (!inStore && !ReadFrame(info, frame)) {
                ++framesUnread_;
                return true;
            }
        }
    }
    const uint64_t size = static_cast<uint64_t>(info.nLength) + kSideBlocksBytes;
    if (!take(size)) return false;
    if (inStore) {
        FramePlace place;
        uint32_t entry = 0;
        CurrentPlace(place, entry);
        // The disc's layout is fixed before the frames are read: a record the data file does not hold
        // is left out here rather than written as zeros.
        if (!data_.Holds(place.drive, place.file, info.nOffset, static_cast<uint32_t>(size))) {
            if (framesUnread_++ == 0) OKU_LOG_WARN("backup", "store: %s", data_.ErrorText().c_str());
            return true;
        }
        sink.AddFrame(info, static_cast<uint32_t>(running), hour, slot, place);
    } else {
        sink.AddFrameBytes(info, static_cast<uint32_t>(running), hour, slot, frame.side1, frame.side2,
                           frame.payload, true);
    }
    running += size;
    return true;
}

}  // namespace oku::backup
