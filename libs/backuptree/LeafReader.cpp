/*
 * Opens a leaf by finding its index, checking the index's size and first record, and pairing it
 * with the data file. ReadTrailer then works out where the frame bytes end and whether frames
 * carry side blocks. Those two findings, with the record count, bound the later frame reads, so
 * they must be settled before a frame is read. Minute records stand apart: their file is opened
 * afresh at each request.
 */
#include "libs/backuptree/LeafReader.h"

#include <fcntl.h>
#include <sys/uio.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/Paths.h"

namespace oku::backup {

namespace fs = std::filesystem;

namespace {

bool EndsWithIdx(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    // The lambda takes unsigned char because tolower is undefined for the negative values a plain
    // char can hold.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".idx";
}

}  // namespace

std::optional<fs::path> LeafReader::FindIndexFile(const fs::path& folder) {
    if (auto p = oku::findExisting(folder / kIndexFileName); p && fs::is_regular_file(*p)) return p;
    std::optional<fs::path> last;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!EndsWithIdx(name) || !it->is_regular_file(ec)) continue;
        // A directory lists its entries in no set order, so the greatest name so far is kept.
        // Names compare by bytes: "a.idx" wins over "B.idx".
        if (!last || name > last->filename().string()) last = it->path();
    }
    return last;
}

bool LeafReader::IndexRecordLooksValid(const BackupIndexRecord& r) {
    // The fields are checked one by one, not as a date, so 31 February passes.
    return r.year >= 1970 && r.year <= 2038 && r.month >= 1 && r.month <= 12 && r.day >= 1 && r.day <= 31 &&
           r.hour <= 24 && r.minute <= 60 && r.second <= 60;
}

LeafOpen LeafReader::Open(const fs::path& folder) {
    // OpenIndex closes too, but a folder without an index never gets there and would leave the
    // earlier leaf open.
    Close();
    auto idx = FindIndexFile(folder);
    if (!idx) return LeafOpen::kNoIndex;
    return OpenIndex(*idx);
}

LeafOpen LeafReader::OpenIndex(const fs::path& idxPath) {
    Close();
    // The data file's name is the index's with its last three characters replaced.
    if (idxPath.filename().string().size() < 3) return LeafOpen::kIndexUnreadable;
    oku::File idx = oku::File::openRegular(idxPath);
    if (!idx) return LeafOpen::kIndexUnreadable;
    const int64_t size = idx.size();
    // Must come before the remainder below, where the unsigned sizeof would turn a negative size
    // into a huge one.
    if (size < 0) return LeafOpen::kIndexUnreadable;
    if (size % sizeof(BackupIndexRecord) != 0) return LeafOpen::kIndexLength;
    const uint64_t count = static_cast<uint64_t>(size) / sizeof(BackupIndexRecord);
    BackupIndexRecord first{};
    // An empty file passes the length test, as 0 is a whole number of records, and is refused
    // here. The upper limit lets frame numbers fit in 32 bits.
    if (count == 0 || count > UINT32_MAX) return LeafOpen::kIndexRecord;
    if (!idx.readAt(0, &first, sizeof first)) return LeafOpen::kIndexUnreadable;
    if (!IndexRecordLooksValid(first)) return LeafOpen::kIndexRecord;

    std::string dataName = idxPath.string();
    dataName.replace(dataName.size() - 3, 3, "sav");
    const fs::path dataPath = oku::resolveExisting(dataName);
    oku::File sav = oku::File::openRegular(dataPath);
    const int64_t savSize = sav ? sav.size() : -1;
    if (savSize < 0) return LeafOpen::kDataUnreadable;

    // Members are set only now that both files have passed, so a failed open leaves the reader
    // closed with no frames.
    idx_ = std::move(idx);
    sav_ = std::move(sav);
    count_ = static_cast<uint32_t>(count);
    savSize_ = static_cast<uint64_t>(savSize);
    minutePath_ = oku::resolveExisting(idxPath.parent_path() / kMinuteFileName);
    ReadTrailer();
    return LeafOpen::kOk;
}

void LeafReader::Close() {
    idx_.close();
    sav_.close();
    minutePath_.clear();
    count_ = 0;
    savSize_ = dataEnd_ = 0;
    sideBlocks_ = true;
    trailer_ = LeafTrailer{};
}

// The trailer is told from the bytes after the last frame's payload: the closing words (version and
// the length of the part before them), or the old 343-byte part alone. Without either the leaf was cut
// short; its frames carry side blocks unless the file ends exactly at the last payload.
void LeafReader::ReadTrailer() {
    // Stays in force when the last record cannot be read or points past the file; sideBlocks_ then
    // keeps the true that Close gave it.
    dataEnd_ = savSize_;
    BackupIndexRecord last{};
    if (!ReadRecord(count_ - 1, last)) return;
    // Leaves side blocks out, as it is not yet known whether there are any. With offset 0, length
    // 4 and a 387-byte version 3 file, end0 is 4 and rest 383; the trailer then starts at 387 - 8
    // - 343 = 36, which is where the frame's 32 side bytes and 4 payload bytes end.
    const uint64_t end0 = static_cast<uint64_t>(last.offset) + last.length;
    if (end0 > savSize_) return;
    const uint64_t rest = savSize_ - end0;
    uint32_t tail[2] = {};
    if (rest >= 8 + kTrailerBodyBytes && sav_.readAt(static_cast<int64_t>(savSize_ - 8), tail, sizeof tail)) {
        const uint32_t version = tail[0], length = tail[1];
        // The last condition keeps the trailer from starting before end0; a length word of
        // 0x7fffffff fails it, and the leaf is then read as one without closing words.
        if (version >= 1 && length >= kTrailerBodyBytes && length <= rest - 8) {
            const uint64_t at = savSize_ - 8 - length;
            if (sav_.readAt(static_cast<int64_t>(at), &trailer_.fields, kTrailerBodyBytes)) {
                trailer_.present = true;
                trailer_.version = version;
                // The read above covers the 343-byte part alone, so the two closing words are
                // filled in from the tail.
                trailer_.fields.version = version;
                trailer_.fields.length = length;
                sideBlocks_ = version >= 3;
                dataEnd_ = at;
                return;
            }
        }
    }
    if (rest == kTrailerBodyBytes || rest == kTrailerBodyBytes + 1) {
        // Counted from the end of the file, so when one byte more than the trailer is left over,
        // that byte stays on the frames' side.
        const uint64_t at = savSize_ - kTrailerBodyBytes;
        if (sav_.readAt(static_cast<int64_t>(at), &trailer_.fields, kTrailerBodyBytes)) {
            trailer_.present = true;
            trailer_.version = 0;
            sideBlocks_ = false;
            dataEnd_ = at;
            return;
        }
    }
    sideBlocks_ = rest != 0;
}

bool LeafReader::ReadRecord(uint32_t n, BackupIndexRecord& r) const {
    if (!idx_ || n >= count_) return false;
    // Widened before multiplying: at 24 bytes a record, a 32-bit product would wrap after about
    // 178 million records.
    return idx_.readAt(static_cast<int64_t>(n) * sizeof r, &r, sizeof r);
}

bool LeafReader::ReadFrame(uint32_t n, BackupIndexRecord& r, uint8_t side1[16], uint8_t side2[16],
                           uint8_t* payload, uint32_t capacity) const {
    // The record is filled in even when its payload is refused for size, so r.length then tells
    // how much room was needed.
    if (!ReadRecord(n, r) || r.length > capacity) return false;
    const uint64_t side = sideBlocks_ ? kSideBlocksBytes : 0;
    // Summed in 64 bits, since a 32-bit offset near its limit would wrap and pass. With dataEnd_
    // 36, a record at 30 of length 4 needs 30 + 32 + 4 = 66 and is refused.
    if (static_cast<uint64_t>(r.offset) + side + r.length > dataEnd_) return false;
    iovec parts[3];
    int k = 0;
    if (side) {
        parts[k++] = {side1, 16};
        parts[k++] = {side2, 16};
    } else {
        std::memset(side1, 0, 16);
        std::memset(side2, 0, 16);
    }
    if (r.length) parts[k++] = {payload, r.length};
    // With no side blocks and an empty payload there is nothing to read, which counts as success.
    return k == 0 || sav_.readvAt(r.offset, parts, k);
}

bool LeafReader::ReadPayloadBytes(uint32_t n, uint32_t at, uint8_t* out, uint32_t count) const {
    BackupIndexRecord r{};
    if (!ReadRecord(n, r) || static_cast<uint64_t>(at) + count > r.length) return false;
    // `at` counts from the start of the payload: byte 10 of a frame at offset 100 lies at 142 with
    // side blocks, at 110 without.
    const uint64_t from = static_cast<uint64_t>(r.offset) + (sideBlocks_ ? kSideBlocksBytes : 0) + at;
    if (from + count > dataEnd_) return false;
    return count == 0 || sav_.readAt(static_cast<int64_t>(from), out, count);
}

bool LeafReader::ReadFrame(uint32_t n, BackupIndexRecord& r, uint8_t side1[16], uint8_t side2[16],
                           std::vector<uint8_t>& payload, uint32_t maxPayload) const {
    if (!ReadRecord(n, r) || r.length > maxPayload) return false;
    // Resized only after the limit check, so a damaged length cannot ask for more memory than
    // maxPayload.
    payload.resize(r.length);
    return ReadFrame(n, r, side1, side2, payload.data(), r.length);
}

std::optional<std::vector<MinuteIndexRecord>> LeafReader::ReadMinutes() const {
    if (!IsOpen()) return std::nullopt;
    oku::File f = oku::File::openRegular(minutePath_);
    const int64_t size = f ? f.size() : -1;
    if (size < 0) return std::nullopt;
    // A minute record opens at least one frame: no more records than frames are worth reading.
    const uint64_t records =
        std::min<uint64_t>({static_cast<uint64_t>(size) / sizeof(MinuteIndexRecord), count_, kMaxMinutes});
    // The division above has dropped an incomplete record at the end of the file.
    std::vector<MinuteIndexRecord> all(records);
    if (records && !f.readAt(0, all.data(), records * sizeof(MinuteIndexRecord))) return std::nullopt;
    std::erase_if(all, [&](const MinuteIndexRecord& m) { return m.frameIndex >= count_; });
    return all;
}

}  // namespace oku::backup
