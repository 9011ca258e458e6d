/*
 * Reads one leaf, turns its records into pictures and saves the one on show. Opening fills the
 * summary and the leaf's texts; showing a record then reads its payload into the raw buffer,
 * chooses the decoder by the payload's content and leaves a bottom-up picture. Wavelet inter
 * frames build on the decoder's state, so the record that state belongs to is tracked, and the run
 * from the key frame is replayed when it does not fit. The second buffer serves both as wavelet
 * output and as the picture prepared for saving, so a later wavelet decode overwrites a prepared
 * picture.
 */
#include "viewer/core/LeafFrames.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/core/ImageFile.h"
#include "libs/codec/MjpegCodec.h"
#include "outside/videodec/VQADDec.h"
#include "platform/Bytes.h"
#include "platform/Log.h"

namespace oku::viewer {

namespace fs = std::filesystem;
using oku::backup::LeafOpen;
using oku::backup::LeafReader;

namespace {

constexpr uint8_t kWaveletKey = 0xA0;
// An MJPEG payload begins with this header, so one that is no longer than it carries no image
// data.
constexpr uint32_t kMjpegHeader = sizeof(BITMAPINFOHEADER);

bool WaveletByte(uint8_t b) {
    return b >= 0xA0 && b <= 0xA2;
}

// A payload after which the recorders' streams restart, so a rebuild goes no further.
bool EndsRun(const uint8_t* p, uint32_t length) {
    return length >= 3 && p[0] == p[1] && p[1] == p[2] && (p[0] == 0xA1 || p[0] == 0xA3 || p[0] == 0xA5);
}

// A rebuild looks this far back for its key frame; the recorders' streams have one far more often.
constexpr int64_t kMaxKeyDistance = 4096;

// The empty parentheses zero the memory; without them the buffer would start with indeterminate
// bytes.
std::unique_ptr<uint8_t[]> ZeroBuffer(size_t bytes = kFrameBufferBytes) {
    return std::unique_ptr<uint8_t[]>(new uint8_t[bytes]());
}

// The last three characters of a path, lower case.
std::string Extension3(const fs::path& path) {
    std::string s = path.string();
    if (s.size() < 3) return {};
    s = s.substr(s.size() - 3);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

int LeafStatusMessage(LeafStatus status) {
    switch (status) {
        case LeafStatus::kCannotOpen:
            return 3509;
        case LeafStatus::kBadLength:
            return 3510;
        case LeafStatus::kRefused:
            return 3515;
        case LeafStatus::kNoIndex:
            return 3516;
        default:
            return 0;
    }
}

LeafFrames::LeafFrames()
    : raw_(ZeroBuffer()),
      picture_(ZeroBuffer()),
      second_(ZeroBuffer(kSaveBufferBytes)),
      wavelet_(std::make_unique<CVQADDec>()),
      mjpeg_(std::make_unique<oku::codec::MjpegCodec>()) {}

LeafFrames::~LeafFrames() = default;

// A refused leaf returns early with nothing but its status filled in, and the texts stay as empty
// as Close left them.
LeafSummary LeafFrames::Open(const fs::path& folder) {
    Close();
    LeafSummary s;
    switch (reader_.Open(folder)) {
        case LeafOpen::kOk:
            s.status = LeafStatus::kOk;
            break;
        case LeafOpen::kNoIndex:
            s.status = LeafStatus::kNoIndex;
            return s;
        case LeafOpen::kIndexLength:
            s.status = LeafStatus::kBadLength;
            return s;
        case LeafOpen::kIndexRecord:
            s.status = LeafStatus::kRefused;
            return s;
        case LeafOpen::kIndexUnreadable:
        case LeafOpen::kDataUnreadable:
            s.status = LeafStatus::kCannotOpen;
            return s;
    }
    s.recordCount = reader_.FrameCount();

    // The trailer's texts; a leaf without one has none (and its frames' side blocks, when the sizes
    // say it has them, still bring their own).
    const auto& trailer = reader_.Trailer();
    // Version 0 stands for a leaf without a trailer.
    version_ = trailer.present ? trailer.version : 0;
    const BackupSavTrailer& t = trailer.fields;
    if (trailer.present) {
        // Cameras are stored counting from zero, so a stored 0 is shown as "1".
        texts_[InfoTexts::kCamera] = std::to_string(t.camera + 1);
        texts_[InfoTexts::kWrittenTime] = FormatViewerTime(t.written);
        texts_[InfoTexts::kOrganisation] = FieldString(t.organisation, sizeof t.organisation);
        texts_[InfoTexts::kOwner] = FieldString(t.owner, sizeof t.owner);
        texts_[InfoTexts::kSerial] = FieldString(t.productId, sizeof t.productId);
        trailerTitle_ = FieldString(t.title, sizeof t.title);
        trailerRecorder_ = FieldString(t.recorderName, sizeof t.recorderName);
    }
    // With side blocks the title and site wait for the first frame shown, and the trailer's two
    // texts are kept only as a fallback.
    if (!reader_.SideBlocks()) {
        texts_[InfoTexts::kTitle] = trailerTitle_;
        texts_[InfoTexts::kSite] = trailerRecorder_;
    }
    s.trailerVersion = version_;
    s.texts = texts_;
    s.framesInFirstSecond = FramesInFirstSecond();

    // An unreadable minute table leaves the optional unset, while a readable but empty one gives
    // an empty list. In both cases the start record stays 0.
    if (auto minutes = reader_.ReadMinutes()) {
        std::vector<MinuteEntry> table;
        table.reserve(minutes->size());
        int32_t ordinal = 0;
        for (const MinuteIndexRecord& m : *minutes)
            table.push_back({ordinal++, m.year, m.month, m.day, m.hour, m.minute, m.frameIndex});
        if (!table.empty()) s.startRecord = table.front().frameIndex;
        s.minutes = std::move(table);
    }
    return s;
}

void LeafFrames::Close() {
    reader_.Close();
    std::memset(raw_.get(), 0, kFrameBufferBytes);
    rawLength_ = 0;
    haveCurrent_ = false;
    current_ = {};
    // The decoder object outlives the leaf, so its state is disowned here; otherwise an inter
    // frame of the next leaf could be decoded on a picture from this one.
    decoded_ = -1;
    pictureWidth_ = pictureHeight_ = 0;
    version_ = 0;
    trailerTitle_.clear();
    trailerRecorder_.clear();
    texts_.Clear();
}

uint32_t LeafFrames::SideBytes() const {
    return reader_.SideBlocks() ? oku::backup::kSideBlocksBytes : 0;
}

// Reads a record for a rebuild: the side texts are dropped and the current frame is left alone, so
// the texts and the frame on show do not change. The length is zeroed first, so that after a
// failed read the buffer does not count as a wavelet frame.
bool LeafFrames::ReadRaw(uint32_t n, BackupIndexRecord& r) {
    uint8_t side1[16], side2[16];
    rawLength_ = 0;
    if (!reader_.ReadFrame(n, r, side1, side2, raw_.get(), kFrameBufferBytes)) return false;
    rawLength_ = r.length;
    return true;
}

bool LeafFrames::IsWavelet() const {
    // The length test matters because the buffer can still hold bytes of an earlier, longer
    // payload.
    return rawLength_ >= 4 && WaveletByte(raw_[3]);
}

bool LeafFrames::IsKeyFrame() const {
    return rawLength_ >= 4 && raw_[3] == kWaveletKey;
}

// Counts until the first record whose time differs: seconds 5, 5, 5, 6 give 3. An unreadable
// record also ends the count, and the loop stops once it reaches 1001.
int LeafFrames::FramesInFirstSecond() const {
    const uint32_t count = reader_.FrameCount();
    if (count < 2) return 1;
    BackupIndexRecord first{}, r{};
    if (!reader_.ReadRecord(0, first)) return 1;
    // Past a thousand frames the step is as short as it gets.
    int same = 1;
    for (uint32_t n = 1; n < count && same <= 1000; ++n) {
        if (!reader_.ReadRecord(n, r)) break;
        if (r.year != first.year || r.month != first.month || r.day != first.day || r.hour != first.hour ||
            r.minute != first.minute || r.second != first.second)
            break;
        ++same;
    }
    return same;
}

// Decodes the raw buffer into the second buffer and, if asked, copies it to the picture. The
// planes belong to the decoder object and carry over from call to call, which is what inter frames
// rely on.
bool LeafFrames::DecodeWavelet(uint32_t length, bool toPicture) {
    if (length < 8) return false;
    // The size stands in the payload as two big-endian words, height first. It is checked before
    // decoding because the output buffer holds no more than 704 x 576 pixels.
    const int height = oku::bytes::loadBe16(raw_.get() + 4), width = oku::bytes::loadBe16(raw_.get() + 6);
    if (width > kMaxFrameWidth || height > kMaxFrameHeight) return false;
    CVQADDec& d = *wavelet_;
    if (!d.VQADDecDll(d.Plane(0), d.Plane(1), d.Plane(2), d.Plane(3), d.Plane(4), d.Plane(5), d.Plane(6),
                      raw_.get(), length, second_.get(), kFrameBufferBytes, 0, 1, 0, 2))
        return false;
    // During a rebuild only the decoder's planes matter, so the picture on show stays untouched.
    if (!toPicture) return true;
    // The decoder's rows come top-down; the picture is kept bottom-up.
    const size_t row = static_cast<size_t>(d.Width()) * 3;
    const int rows = d.Height();
    // Of 288 rows, row 0 goes to row 287 and row 287 to row 0.
    for (int i = 0; i < rows; ++i)
        std::memcpy(picture_.get() + (rows - 1 - i) * row, second_.get() + i * row, row);
    pictureWidth_ = d.Width();
    pictureHeight_ = rows;
    return true;
}

// Works in two passes: backwards to find the key frame, then forwards decoding each record up to
// m. With m = 7 and a key frame at 5, records 5, 6 and 7 are decoded. The raw buffer is
// overwritten on the way, so a caller that needs its own payload must read it again.
bool LeafFrames::RebuildFromKeyFrame(uint32_t m) {
    if (m >= reader_.FrameCount()) return false;
    // Back to the key frame: only each payload's byte 3 is read.
    int64_t key = -1;
    for (int64_t k = m; k >= 0 && m - k < kMaxKeyDistance; --k) {
        uint8_t kind = 0;
        // A record whose byte cannot be read is passed over, and the search goes on to the one
        // before it.
        if (!reader_.ReadPayloadBytes(static_cast<uint32_t>(k), 3, &kind, 1)) continue;
        if (kind == kWaveletKey) {
            key = k;
            break;
        }
    }
    // From here the decoder's state belongs to no record until a frame of the run has decoded.
    decoded_ = -1;
    if (key < 0) return false;
    for (int64_t k = key; k <= m; ++k) {
        BackupIndexRecord r{};
        // One unreadable, non-wavelet or undecodable record breaks the chain, since the later
        // inter frames would build on a wrong picture.
        if (!ReadRaw(static_cast<uint32_t>(k), r) || !IsWavelet() || !DecodeWavelet(r.length, false)) {
            decoded_ = -1;
            return false;
        }
        decoded_ = k;
        // A run that ends before m cannot supply m's picture, so this succeeds only when the
        // ending payload is m itself.
        if (EndsRun(raw_.get(), r.length)) return k == m;
    }
    return true;
}

// The steps run from the read through the side texts to the decoding, and each early return
// reports how far it got. A record that cannot be read leaves the earlier picture, texts and
// current frame in place.
ShownFrame LeafFrames::ShowRecord(uint32_t n) {
    ShownFrame shown;
    shown.record = n;
    if (!IsOpen()) return shown;
    uint8_t side1[16], side2[16];
    BackupIndexRecord r{};
    rawLength_ = 0;
    if (!reader_.ReadFrame(n, r, side1, side2, raw_.get(), kFrameBufferBytes)) {
        OKU_LOG_DEBUG("viewer", "record %u cannot be read", n);
        return shown;
    }
    rawLength_ = r.length;
    current_ = r;
    haveCurrent_ = true;
    shown.read = true;
    shown.payloadLength = r.length;

    if (reader_.SideBlocks()) {
        texts_[InfoTexts::kTitle] = FieldString(side1, sizeof side1);
        texts_[InfoTexts::kSite] = FieldString(side2, sizeof side2);
        // The trailer's texts step in only when both side texts are empty; if just one is, it
        // stays empty.
        if (texts_[InfoTexts::kTitle].empty() && texts_[InfoTexts::kSite].empty()) {
            texts_[InfoTexts::kTitle] = trailerTitle_;
            texts_[InfoTexts::kSite] = trailerRecorder_;
        }
    }
    shown.title = texts_[InfoTexts::kTitle];
    shown.site = texts_[InfoTexts::kSite];

    if (IsWavelet()) {
        // The size fields end at byte 8, so a shorter payload has no size to check.
        if (r.length < 8) return shown;
        const int height = oku::bytes::loadBe16(raw_.get() + 4), width = oku::bytes::loadBe16(raw_.get() + 6);
        if (width > kMaxFrameWidth || height > kMaxFrameHeight) return shown;
        // An inter frame decodes only on the picture of the frame before it; without that picture it is
        // not decoded at all.
        bool decodable = true;
        // After record 41, record 42 decodes directly. A jump to 50 first rebuilds up to 49,
        // unless 50 is a key frame, which needs nothing before it.
        if (!IsKeyFrame() && decoded_ != static_cast<int64_t>(n) - 1) {
            decodable = n > 0 && RebuildFromKeyFrame(n - 1) && decoded_ == static_cast<int64_t>(n) - 1;
            uint8_t s1[16], s2[16];
            // The rebuild left another record's payload in the raw buffer, so record n is read
            // once more.
            if (!reader_.ReadFrame(n, r, s1, s2, raw_.get(), kFrameBufferBytes)) return shown;
            rawLength_ = r.length;
        }
        shown.drawn = decodable && DecodeWavelet(r.length, true);
        // After a failure the state counts as unknown, so the next inter frame goes through a
        // rebuild instead of building on a half-decoded picture.
        decoded_ = shown.drawn ? static_cast<int64_t>(n) : -1;
    } else {
        if (r.length <= kMjpegHeader) return shown;
        const auto h = oku::bytes::loadRecord<BITMAPINFOHEADER>(raw_.get());
        if (h.biCompression != oku::codec::kMjpgFourcc) return shown;
        // The size comes from the file, so it is checked before the decoder writes into the fixed
        // picture buffer. A negative height, which marks top-down rows in a bitmap header, is
        // refused too.
        if (h.biWidth <= 0 || h.biHeight <= 0 || h.biWidth > kMaxFrameWidth || h.biHeight > kMaxFrameHeight)
            return shown;
        if (mjpeg_->DecodePayload(raw_.get(), r.length, h.biWidth, h.biHeight,
                                  oku::codec::MjpegCodec::OUTPUT_BGR_BOTTOM_UP, picture_.get(),
                                  kFrameBufferBytes)) {
            pictureWidth_ = h.biWidth;
            pictureHeight_ = h.biHeight;
            shown.drawn = true;
        }
    }
    // This is reached even when decoding failed, so the frame's time is shown although no new
    // picture was drawn.
    texts_[InfoTexts::kFrameTime] = FormatViewerTime(r.year, r.month, r.day, r.hour, r.minute, r.second);
    shown.textsChanged = true;
    shown.frameTime = texts_[InfoTexts::kFrameTime];
    return shown;
}

bool LeafFrames::PrepareForSaving(int& width, int& height) {
    width = pictureWidth_;
    height = pictureHeight_;
    if (!HasPicture()) return false;
    const size_t bytes = static_cast<size_t>(width) * height * 3;
    // A 704 x 288 picture goes on to be doubled to 704 x 576, whereas 352 x 288 and 704 x 576 are
    // copied as they are.
    if (width < 640 || height >= 480) {
        std::memcpy(second_.get(), picture_.get(), bytes);
        return true;
    }
    // A single video field: every other row made in between.
    std::memset(second_.get(), 0, kSaveBufferBytes);
    oku::image::DoubleLines(picture_.get(), second_.get(), width, height);
    height *= 2;
    return true;
}

// The extension is checked first, so a wrong one is reported even when there is no picture. The
// outcome starts as "no picture", which is what the second early return hands back.
SaveOutcome LeafFrames::SaveFrame(const fs::path& path, const SYSTEMTIME& saveTime) {
    SaveOutcome out;
    const std::string ext = Extension3(path);
    if (ext != "bmp" && ext != "jpg") {
        out.status = SaveStatus::kBadExtension;
        return out;
    }
    int width = 0, height = 0;
    if (!haveCurrent_ || !PrepareForSaving(width, height)) return out;

    SYSTEMTIME frameTime{};
    frameTime.wYear = static_cast<uint16_t>(current_.year);
    frameTime.wMonth = current_.month;
    frameTime.wDay = current_.day;
    frameTime.wHour = current_.hour;
    frameTime.wMinute = current_.minute;
    frameTime.wSecond = current_.second;
    oku::image::TrailerTexts texts;
    texts.title = texts_[InfoTexts::kTitle];
    texts.recorder = texts_[InfoTexts::kSite];
    texts.organisation = texts_[InfoTexts::kOrganisation];
    texts.owner = texts_[InfoTexts::kOwner];
    texts.serial = texts_[InfoTexts::kSerial];
    // Only the low byte of the camera number goes into the trailer: 258 would become 2.
    const ImageInfoTrailer trailer =
        oku::image::MakeTrailer(static_cast<uint8_t>(current_.camera & 0xFF), frameTime, saveTime, texts);
    // The writers get the second buffer with the prepared size, whose height may be twice that of
    // the picture on show.
    const bool ok = ext == "bmp"
                        ? oku::image::WriteBmp(path, second_.get(), width, height, trailer, &out.error)
                        : oku::image::WriteJpg(path, second_.get(), width, height, trailer, &out.error);
    out.status = ok ? SaveStatus::kSaved : SaveStatus::kFileError;
    return out;
}

}  // namespace oku::viewer
