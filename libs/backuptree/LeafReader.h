// Reads one leaf of a backup tree: its index, frames, trailer and minute records.
//
// Everything read from the files is checked before use: a record that points outside the frame data,
// a payload larger than the caller's limit, a minute record naming a frame the leaf lacks are refused,
// never followed. Files are opened read-only and read at offsets; nothing is cached but the sizes and
// the trailer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "libs/backuptree/BackupRecords.h"
#include "platform/File.h"

namespace oku::backup {

enum class LeafOpen {
    kOk,
    kNoIndex,          // the folder holds no index file
    kIndexUnreadable,  // it cannot be opened or read
    kIndexLength,      // its length is not a whole number of records
    kIndexRecord,      // it is empty, or its first record is no frame time
    kDataUnreadable,   // the data file beside it cannot be opened
};

struct LeafTrailer {
    bool present = false;
    // 0 for the old 343-byte trailer without its closing words; 3 for frames with side blocks.
    uint32_t version = 0;
    BackupSavTrailer fields{};  // the 343-byte part, the closing words as found
};

class LeafReader {
public:
    static constexpr uint32_t kMaxPayload = 0x4000000;

    // BackUpFile.idx whatever its case; else the last "*.idx" of the folder in name order.
    static std::optional<std::filesystem::path> FindIndexFile(const std::filesystem::path& folder);
    // A first record the viewer accepts: year 1970-2038, month 1-12, day 1-31, hour <= 24, minute and
    // second <= 60.
    static bool IndexRecordLooksValid(const BackupIndexRecord& r);

    LeafOpen Open(const std::filesystem::path& folder);
    // The index at `idxPath` and the data file whose name differs in its last three characters
    // ("sav" for "idx"); Minute.inx beside them.
    LeafOpen OpenIndex(const std::filesystem::path& idxPath);
    void Close();
    bool IsOpen() const { return idx_.valid(); }

    uint32_t FrameCount() const { return count_; }
    // Whether the frames carry their two side blocks (trailer version 3 and up; a leaf without trailer
    // is taken as written by this program unless its sizes say otherwise).
    bool SideBlocks() const { return sideBlocks_; }
    const LeafTrailer& Trailer() const { return trailer_; }
    uint64_t DataSize() const { return dataEnd_; }  // bytes of frames before the trailer

    bool ReadRecord(uint32_t n, BackupIndexRecord& r) const;
    // Frame n: its record, side blocks (zero when the leaf has none) and payload (at most `capacity`
    // bytes, else refused). False when it cannot be read or lies outside the frame data.
    bool ReadFrame(uint32_t n, BackupIndexRecord& r, uint8_t side1[16], uint8_t side2[16], uint8_t* payload,
                   uint32_t capacity) const;
    bool ReadFrame(uint32_t n, BackupIndexRecord& r, uint8_t side1[16], uint8_t side2[16],
                   std::vector<uint8_t>& payload, uint32_t maxPayload = kMaxPayload) const;

    // The minute records in file order, those naming a frame beyond the leaf left out; nothing when
    // Minute.inx is missing or unreadable.
    std::optional<std::vector<MinuteIndexRecord>> ReadMinutes() const;

private:
    void ReadTrailer();

    oku::File idx_, sav_;
    std::filesystem::path minutePath_;
    uint32_t count_ = 0;
    uint64_t savSize_ = 0;
    uint64_t dataEnd_ = 0;
    bool sideBlocks_ = true;
    LeafTrailer trailer_;
};

}  // namespace oku::backup
