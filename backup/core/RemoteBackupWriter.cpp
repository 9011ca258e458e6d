/*
 * Sorts the recorder's frames into leaf folders, one open leaf a camera. BeginRun comes first,
 * then BeginDay or BeginRange, then Frame for each arrival and EndPart to close the leaves. With a
 * day selection, a frame that can't name a leaf is held per camera and later leads in the leaf
 * that opens. With a time range, a taken folder name makes Frame return kAskFirst, and further
 * frames queue until Answer. Nothing here locks, so the caller has to serialise the calls.
 */
#include "backup/core/RemoteBackupWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "libs/backuptree/BackupTreeNames.h"
#include "libs/store/FrameData.h"
#include "platform/LocalTime.h"
#include "platform/Log.h"

namespace oku::backup {

namespace fs = std::filesystem;

namespace {

// Compares by whole minute: with a start of 10:30, a frame at 10:29:58 is before it and one at
// 10:30:00 is not.
bool MinuteBefore(const SYSTEMTIME& t, const SYSTEMTIME& start) {
    SYSTEMTIME m = t;
    m.wSecond = 0;
    m.wMilliseconds = 0;
    return oku::compareTime(m, start) < 0;
}

SYSTEMTIME SlotOf(const SYSTEMTIME& t) {
    SYSTEMTIME s{};
    s.wYear = t.wYear;
    s.wMonth = t.wMonth;
    s.wDay = t.wDay;
    s.wHour = t.wHour;
    // Integer division cuts to the five-minute slot: minute 47 gives 45.
    s.wMinute = static_cast<uint16_t>(t.wMinute / 5 * 5);
    return s;
}

}  // namespace

RemoteBackupWriter::RemoteBackupWriter(BackupRunOwner* owner) : owner_(owner) {}

RemoteBackupWriter::~RemoteBackupWriter() {
    EndPart();
}

void RemoteBackupWriter::BeginRun(const BackupRequest& request) {
    // Leaves still open belong to the previous run, so they are closed while request_ still holds
    // that run's target, titles and trailer.
    EndPart();
    request_ = request;
    std::copy(std::begin(request.cameras), std::end(request.cameras), cameras_);
    // Cleared per run and not in BeginDay, so a slot gets its selected leaf once in a run.
    for (auto& s : slotsMade_) s.clear();
    std::fill(std::begin(firstLeaf_), std::end(firstLeaf_), false);
    asking_ = false;
    bytesDone_ = counted_ = written_ = dropped_ = 0;
    lastProgress_ = SYSTEMTIME{1970, 1, 5, 2, 0, 0, 0, 0};  // a time no frame has
    errorShown_ = false;
}

void RemoteBackupWriter::BeginDay(const SYSTEMTIME& day, const DaySelectionMap& map, bool wholeDay) {
    // The third SYSTEMTIME member is the weekday, left at 0 here; the day of the month is the
    // fourth.
    day_ = SYSTEMTIME{day.wYear, day.wMonth, 0, day.wDay, 0, 0, 0, 0};
    map_ = map;
    wholeDay_ = wholeDay;
    std::error_code ec;
    fs::create_directories(request_.target / DayFolderName(day_), ec);
}

void RemoteBackupWriter::BeginRange() {
    std::error_code ec;
    fs::create_directories(request_.target / DayFolderName(request_.start), ec);
}

// ---- frames -------------------------------------------------------------------------------------------

RemoteBackupWriter::HeldFrame RemoteBackupWriter::Copy(const RemoteFrame& f) {
    HeldFrame h;
    h.record = f.record;
    h.time = f.time;
    // One buffer holds both 16-byte side blocks and then the payload from offset 32; View and the
    // Write calls rely on these offsets.
    h.bytes.resize(32 + f.payload.size());
    std::memcpy(h.bytes.data(), f.side1, 16);
    std::memcpy(h.bytes.data() + 16, f.side2, 16);
    if (!f.payload.empty()) std::memcpy(h.bytes.data() + 32, f.payload.data(), f.payload.size());
    return h;
}

// The result points into h.bytes, so the held frame must outlive it and stay unchanged meanwhile.
RemoteFrame RemoteBackupWriter::View(const HeldFrame& h) {
    RemoteFrame f;
    f.record = h.record;
    f.time = h.time;
    f.camera = h.record.camera;
    f.side1 = h.bytes.data();
    f.side2 = h.bytes.data() + 16;
    f.payload = {h.bytes.data() + 32, h.bytes.size() - 32};
    return f;
}

int RemoteBackupWriter::Frame(const RemoteFrame& f) {
    if (asking_) {
        // A recorder that did not wait for the acknowledgement: its frames follow the answer.
        queuedBytes_ += 32 + f.payload.size();
        if (queuedBytes_ > kMaxHeldBytes)
            return FileError("too many frames arrived while waiting for an answer");
        queued_.push_back(Copy(f));
        return BACKUP_COMPLETED;
    }
    if (request_.mode == SelectionMode::kTime) return WriteRange(f);
    const int c = f.camera;
    // Only the frame that opens a leaf is checked against the selection. Once open, the leaf takes
    // whatever comes for that camera until EndPart closes it.
    if (!leaves_[c].IsOpen()) {
        if (!NamesLeaf(f)) return Hold(f);
        const int r = OpenSlotLeaf(c, SlotOf(f.time));
        if (r != BACKUP_COMPLETED) return r;
        // What was held for this camera leads the leaf in.
        for (HeldFrame& h : held_[c]) {
            const int w =
                Write(c, h.record, h.time, h.bytes.data(), h.bytes.data() + 16, h.bytes.data() + 32, true);
            if (w != BACKUP_COMPLETED) return w;
        }
        for (const HeldFrame& h : held_[c]) heldBytes_ -= h.bytes.size();
        held_[c].clear();
    }
    return Write(c, f.record, f.time, f.side1, f.side2, f.payload.data(), false);
}

bool RemoteBackupWriter::NamesLeaf(const RemoteFrame& f) const {
    const SYSTEMTIME& t = f.time;
    if (t.wYear != day_.wYear || t.wMonth != day_.wMonth || t.wDay != day_.wDay) return false;
    // The map is indexed by hour and five-minute slot: 10:37 looks at [10][7]. A whole day skips
    // the map, as its children were never loaded.
    if (!wholeDay_ && !map_.at[f.camera][t.wHour][t.wMinute / 5]) return false;
    return slotsMade_[static_cast<size_t>(f.camera)].count(TimeKey(t, 3)) == 0;
}

int RemoteBackupWriter::Hold(const RemoteFrame& f) {
    HeldFrame h = Copy(f);
    heldBytes_ += h.bytes.size();
    held_[f.camera].push_back(std::move(h));
    // The limit covers the held bytes of the cameras together, but only the camera that passed it
    // is flushed.
    return heldBytes_ > kMaxHeldBytes ? FlushHeld(f.camera) : static_cast<int>(BACKUP_COMPLETED);
}

// Held frames that no leaf of a selected slot takes: a leaf of their own, closed at once.
int RemoteBackupWriter::FlushHeld(int c) {
    auto& held = held_[c];
    if (held.empty()) return BACKUP_COMPLETED;
    const SYSTEMTIME slot = SlotOf(held.front().time);
    OKU_LOG_INFO("backup", "camera %d: %zu frames from %s no selected slot takes get a leaf of their own",
                 c + 1, held.size(), oku::dateTimeText(held.front().time).c_str());
    // The path uses the first held frame's own date, which may differ from day_. The slot is not
    // entered in slotsMade_, so a selected frame can still open its regular leaf later.
    int r = OpenLeaf(c, SlotLeafPath(request_.target, slot, c, slot.wHour, slot.wMinute));
    for (size_t n = 0; n < held.size() && r == BACKUP_COMPLETED; ++n) {
        const HeldFrame& h = held[n];
        r = Write(c, h.record, h.time, h.bytes.data(), h.bytes.data() + 16, h.bytes.data() + 32, false);
    }
    for (const HeldFrame& h : held) heldBytes_ -= h.bytes.size();
    held.clear();
    const int closed = CloseLeaf(c);
    // The first error wins: a failed write is returned even if closing then succeeds.
    return r == BACKUP_COMPLETED ? closed : r;
}

int RemoteBackupWriter::OpenSlotLeaf(int c, const SYSTEMTIME& slot) {
    slotsMade_[static_cast<size_t>(c)].insert(TimeKey(slot, 3));
    return OpenLeaf(c, SlotLeafPath(request_.target, day_, c, slot.wHour, slot.wMinute));
}

int RemoteBackupWriter::WriteRange(const RemoteFrame& f) {
    const int c = f.camera;
    if (!cameras_[c]) {
        ++dropped_;
        return BACKUP_COMPLETED;
    }
    if (!leaves_[c].IsOpen()) {
        const fs::path wanted = RangeLeafPath(request_.target, request_.start, c);
        const auto leaf = MakeUniquePath(wanted);
        if (!leaf) return FileError(wanted.string() + ": no free folder name");
        // Asked only for a camera's first leaf in the run; once firstLeaf_ is set, later leaves
        // take a suffixed name silently.
        if (*leaf != wanted && !firstLeaf_[c]) {
            // The frame waits for the operator.
            asking_ = true;
            question_ = *leaf;
            waiting_ = Copy(f);
            return kAskFirst;
        }
        const int r = OpenRangeLeaf(c, *leaf);
        if (r != BACKUP_COMPLETED) return r;
    }
    return Write(c, f.record, f.time, f.side1, f.side2, f.payload.data(),
                 MinuteBefore(f.time, request_.start));
}

int RemoteBackupWriter::Answer(bool goOn) {
    if (!asking_) return BACKUP_COMPLETED;
    // Cleared before the queue is replayed, or Frame would put each frame straight back into it.
    asking_ = false;
    HeldFrame w = std::move(waiting_);
    waiting_ = HeldFrame{};
    const int c = w.record.camera;
    int r = BACKUP_COMPLETED;
    if (!goOn) {
        // Unchecks the camera for the rest of the run, so WriteRange drops its later frames,
        // queued ones included.
        cameras_[c] = 0;
        ++dropped_;
    } else if (const auto leaf = MakeUniquePath(question_); !leaf) {  // taken again: the name may have gone
        r = FileError(question_.string() + ": no free folder name");
    } else if ((r = OpenRangeLeaf(c, *leaf)) == BACKUP_COMPLETED) {
        r = Write(c, w.record, w.time, w.bytes.data(), w.bytes.data() + 16, w.bytes.data() + 32,
                  MinuteBefore(w.time, request_.start));
    }
    // Frames that came meanwhile, in their order, until one asks again.
    while (r == BACKUP_COMPLETED && !asking_ && !queued_.empty()) {
        HeldFrame q = std::move(queued_.front());
        queued_.pop_front();
        queuedBytes_ -= q.bytes.size();
        r = Frame(View(q));
        // Another camera's question is not an error: asking_ is set again, which ends the loop
        // with the remaining frames still queued in order. The caller has to look for the new
        // question.
        if (r == kAskFirst) r = BACKUP_COMPLETED;
    }
    return r;
}

int RemoteBackupWriter::OpenRangeLeaf(int c, const fs::path& leaf) {
    firstLeaf_[c] = true;
    return OpenLeaf(c, leaf);
}

int RemoteBackupWriter::Write(int c, BackupIndexRecord record, const SYSTEMTIME& time, const uint8_t* side1,
                              const uint8_t* side2, const uint8_t* payload, bool leadIn) {
    LeafWriter& leaf = leaves_[c];
    const uint32_t length = record.length;
    // Tested before writing, so a frame that would pass the limit starts the next leaf. The test
    // is not repeated there, so a single frame larger than the limit still gets written.
    if (request_.mode == SelectionMode::kTime && leaf.SavSize() + length + kSideBlocksBytes > rollOver_) {
        // A rolled-over leaf takes a free name without a question.
        if (const int r = CloseLeaf(c); r != BACKUP_COMPLETED) return r;
        const fs::path wanted = RangeLeafPath(request_.target, request_.start, c);
        const auto next = MakeUniquePath(wanted);
        if (!next) return FileError(wanted.string() + ": no free folder name");
        const int r = OpenLeaf(c, *next);
        if (r != BACKUP_COMPLETED) return r;
    }
    if (PayloadIsKeyFrame(payload, length)) keySeen_[c] = true;
    // Frames ahead of a leaf's first key frame are written but not counted, and OpenLeaf resets
    // keySeen_, so this applies again after a roll-over. A key frame among the lead-ins sets it
    // too, so the first frame after them counts at once.
    const bool counted = keySeen_[c] && !leadIn;
    if (!leaf.WriteFrame(record, side1, side2, payload, counted)) return LeafError(leaf);
    ++written_;
    if (!counted) return BACKUP_COMPLETED;
    ++counted_;
    bytesDone_ += length + static_cast<uint64_t>(kEstimateBytesPerFrame);
    // Consecutive frames with the same time, such as those of several cameras, report progress
    // once.
    if (oku::compareTime(time, lastProgress_) != 0) Progress(time);
    return BACKUP_COMPLETED;
}

void RemoteBackupWriter::Progress(const SYSTEMTIME& t) {
    lastProgress_ = t;
    if (!owner_) return;
    owner_->OnBackupProgress(MakeProgress(t, bytesDone_, request_.estimate));
}

// ---- leaves -------------------------------------------------------------------------------------------

int RemoteBackupWriter::OpenLeaf(int c, const fs::path& wanted) {
    // Never into a leaf that exists: an earlier backup's stays as it was.
    const auto folder = MakeUniquePath(wanted);
    if (!folder) return FileError(wanted.string() + ": no free folder name");
    keySeen_[c] = false;
    if (!leaves_[c].Open(*folder)) return LeafError(leaves_[c]);
    return BACKUP_COMPLETED;
}

int RemoteBackupWriter::CloseLeaf(int c) {
    LeafWriter& leaf = leaves_[c];
    if (!leaf.IsOpen()) return BACKUP_COMPLETED;
    // Read before Close, to tell an earlier write failure, already reported when it happened, from
    // one caused by closing. The earlier one only returns its code again.
    const bool failedBefore = leaf.Failed();
    const BackupSavTrailer trailer =
        FinishTrailer(request_.trailer, c, request_.titles[static_cast<size_t>(c)], oku::localTime());
    const bool closed = leaf.Frames() != 0 && leaf.Close(trailer);
    // A leaf left without a whole frame (the disk filled up) is not left behind.
    if (leaf.Frames() == 0) leaf.Discard();
    if (closed || leaf.ErrorText().empty()) return BACKUP_COMPLETED;
    if (failedBefore) return leaf.ErrorNumber() == ENOSPC ? BACKUP_NO_SPACE : BACKUP_FILE_ERROR;
    return LeafError(leaf);
}

// A full disk is "not enough space"; anything else a file error.
int RemoteBackupWriter::LeafError(const LeafWriter& leaf) {
    if (leaf.ErrorNumber() == ENOSPC || leaf.ErrorNumber() == EDQUOT) {
        OKU_LOG_WARN("backup", "%s", leaf.ErrorText().c_str());
        // The owner gets no text for a full disk, only the result code; setting this also keeps
        // later file errors of the run from being shown.
        errorShown_ = true;
        return BACKUP_NO_SPACE;
    }
    return FileError(leaf.ErrorText());
}

int RemoteBackupWriter::EndPart() {
    int result = BACKUP_COMPLETED;
    // A part that ends while a frame waits for its answer keeps the frame: it takes the free name.
    while (asking_ && result == BACKUP_COMPLETED) result = Answer(true);
    // Goes through the cameras even after an error, so that each leaf is closed; the first error
    // is what the caller gets.
    for (int c = 0; c < kBackupCameras; ++c) {
        // The camera's leaf is closed first: held frames never join a leaf of another slot.
        int r = CloseLeaf(c);
        if (result == BACKUP_COMPLETED) result = r;
        r = FlushHeld(c);
        if (result == BACKUP_COMPLETED) result = r;
    }
    asking_ = false;
    waiting_ = HeldFrame{};
    queued_.clear();
    queuedBytes_ = 0;
    return result;
}

int RemoteBackupWriter::FileError(const std::string& text) {
    OKU_LOG_WARN("backup", "%s", text.c_str());
    // Each error is logged, but only the first of a run reaches the owner; BeginRun rearms this.
    if (owner_ && !errorShown_) owner_->OnBackupFileError(text);
    errorShown_ = true;
    return BACKUP_FILE_ERROR;
}

}  // namespace oku::backup
