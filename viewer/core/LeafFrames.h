// The frame view's reading half: one leaf of a backup folder tree (BackUpFile.idx, BackUpFile.sav,
// Minute.inx), its trailer texts and minute table, and each frame read, decoded (wavelet through the
// wavelet decoder, MJPEG through libjpeg-turbo) and kept as a picture. Frames above 704 x 576 and
// payloads above the raw frame buffer are never decoded. All buffers are made once; showing a frame
// allocates nothing. One thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/backuptree/LeafReader.h"
#include "viewer/core/ViewerText.h"

class CVQADDec;
namespace oku::codec {
class MjpegCodec;
}

namespace oku::viewer {

constexpr int kMaxFrameWidth = 704;
constexpr int kMaxFrameHeight = 576;
constexpr uint32_t kFrameBufferBytes = kMaxFrameWidth * kMaxFrameHeight * 3;  // 1,216,512
// The picture prepared for saving: a field of up to 479 rows is saved line-doubled.
constexpr uint32_t kSaveBufferBytes = kMaxFrameWidth * 2 * 479 * 3;

enum class LeafStatus {
    kOk,
    kNoIndex,     // no "*.idx" in the folder: message 3516, which names the file wanted
    kCannotOpen,  // the index (or the data file beside it) cannot be opened: message 3509
    kBadLength,   // the index is no whole number of records: message 3510
    kRefused,     // no records, or the first is no frame time: message 3515
};
// The message of a refusal, 0 for none.
int LeafStatusMessage(LeafStatus status);

// One minute of the leaf: its place in Minute.inx and the record of the frame that opened it.
struct MinuteEntry {
    int32_t ordinal = 0;
    uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
    uint32_t frameIndex = 0;
};

struct LeafSummary {
    LeafStatus status = LeafStatus::kNoIndex;
    uint32_t recordCount = 0;
    uint32_t trailerVersion = 0;
    // Camera, written time, organisation, owner and serial from the trailer; title and site too for
    // leaves whose frames bring no texts of their own (versions below 3).
    InfoTexts texts;
    std::optional<std::vector<MinuteEntry>> minutes;  // none: Minute.inx cannot be read
    uint32_t startRecord = 0;                         // the frame that opened the first minute
    int framesInFirstSecond = 1;
};

struct ShownFrame {
    uint32_t record = 0;
    bool read = false;          // the record and its payload were read
    bool textsChanged = false;  // frame time, title and site are the frame's (it is wavelet or MJPEG)
    bool drawn = false;         // Picture() holds this frame
    uint32_t payloadLength = 0;
    std::string frameTime, title, site;
};

enum class SaveStatus { kSaved, kBadExtension, kNoPicture, kFileError };
struct SaveOutcome {
    SaveStatus status = SaveStatus::kNoPicture;
    std::string error;  // the file error's text
};

class LeafFrames {
public:
    LeafFrames();
    ~LeafFrames();
    LeafFrames(const LeafFrames&) = delete;
    LeafFrames& operator=(const LeafFrames&) = delete;

    // Opens the leaf in `folder`: the last "*.idx" (BackUpFile.idx first) and the data file of its
    // name; reads the trailer and the minute table. What was open before is closed either way.
    LeafSummary Open(const std::filesystem::path& folder);
    // Closes the files and forgets the frame (the raw frame buffer is cleared).
    void Close();
    bool IsOpen() const { return reader_.IsOpen(); }
    uint32_t RecordCount() const { return reader_.FrameCount(); }

    // Reads record n, decodes it and keeps it as the picture. A wavelet inter frame that does not
    // follow the frame decoded last is first rebuilt from the key frame before it.
    ShownFrame ShowRecord(uint32_t n);
    // Feeds the wavelet decoder from the key frame at or before record m up to m; false when no key
    // frame is found or a frame of the run does not decode.
    bool RebuildFromKeyFrame(uint32_t m);

    // The raw frame's byte 3: 0xA0 to 0xA2 (wavelet), 0xA0 (key frame).
    bool IsWavelet() const;
    bool IsKeyFrame() const;
    // Leading records on the second of record 0; 1 for a leaf of fewer than 2 records.
    int FramesInFirstSecond() const;

    // The picture of the frame shown last: bottom-up rows of B, G, R, width x 3 bytes each.
    bool HasPicture() const { return pictureWidth_ > 0; }
    const uint8_t* Picture() const { return picture_.get(); }
    int PictureWidth() const { return pictureWidth_; }
    int PictureHeight() const { return pictureHeight_; }
    // The picture made ready for saving in the second buffer: a field of 640 or more pixels across and
    // fewer than 480 rows is line-doubled. Its size through the arguments; false without a picture.
    bool PrepareForSaving(int& width, int& height);
    const uint8_t* SavePicture() const { return second_.get(); }

    // Saves the frame on show as BMP or JPG (by the last three characters of the path) with the image
    // information trailer: the frame's camera and time, the texts of the leaf and frame, `saveTime`.
    SaveOutcome SaveFrame(const std::filesystem::path& path, const SYSTEMTIME& saveTime);

    // Texts of the leaf and of the frame on show.
    const InfoTexts& Texts() const { return texts_; }

private:
    bool DecodeWavelet(uint32_t length, bool toPicture);
    bool ReadRaw(uint32_t n, BackupIndexRecord& r);
    uint32_t SideBytes() const;

    oku::backup::LeafReader reader_;
    std::unique_ptr<uint8_t[]> raw_, picture_, second_;
    std::unique_ptr<CVQADDec> wavelet_;
    std::unique_ptr<oku::codec::MjpegCodec> mjpeg_;
    uint32_t rawLength_ = 0;
    BackupIndexRecord current_{};
    bool haveCurrent_ = false;
    int64_t decoded_ = -1;  // the record the wavelet decoder's state belongs to
    int pictureWidth_ = 0, pictureHeight_ = 0;
    uint32_t version_ = 0;
    std::string trailerTitle_, trailerRecorder_;
    InfoTexts texts_;
};

}  // namespace oku::viewer
