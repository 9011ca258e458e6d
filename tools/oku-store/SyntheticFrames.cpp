/*
 * Makes reproducible test frames: from a frame number to its camera and time, then to a picture,
 * then to an encoded payload. FrameSequence does the first step; the encoders from MakeEncoder
 * draw the picture for that camera and time and compress it. SoundAfter, SoundBlock and SideBlocks
 * supply the data that goes with a frame. Pictures, padding, side and sound bytes depend only on
 * their arguments, so they can be computed again for comparison. The wavelet and MPEG-4 encoders
 * keep a stream per camera, so a camera's frames must be passed in order.
 */
#include "tools/oku-store/SyntheticFrames.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "outside/KvMpeg4/Mpeg4Encoder.h"
#include "outside/videodec/WaveletCodec.h"
#include "outside/videoenc/VQADEnc.h"
#include "platform/LocalTime.h"

namespace oku::storetool {
namespace {

// 5x7 glyphs, one byte per row, bit 4 the leftmost pixel.
struct Glyph {
    char c;
    uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
};

// Gives null for a character without a glyph, such as the space; DrawText then draws nothing and
// only moves on.
const uint8_t* GlyphOf(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return g.rows;
    return nullptr;
}

// Each glyph pixel becomes a white square of scale by scale pixels, and pixels outside the picture
// are skipped. The buffer must already hold width * height * 3 bytes.
void DrawText(std::vector<uint8_t>& rgb, int width, int height, int x, int y, int scale,
              const std::string& text) {
    for (char c : text) {
        if (const uint8_t* rows = GlyphOf(c)) {
            for (int r = 0; r < 7; ++r)
                for (int col = 0; col < 5; ++col) {
                    if (!(rows[r] & (0x10 >> col))) continue;
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx) {
                            int px = x + col * scale + dx, py = y + r * scale + dy;
                            if (px < 0 || py < 0 || px >= width || py >= height) continue;
                            uint8_t* p = &rgb[(static_cast<size_t>(py) * width + px) * 3];
                            p[0] = p[1] = p[2] = 255;
                        }
                }
        }
        // Five glyph columns and one blank: at scale 5 each character takes 30 pixels.
        x += 6 * scale;
    }
}

// Writes comment segments of about `pad` bytes in all (markers and lengths included) to `out`: a 4 KiB
// block of the camera and time, repeated with a running count. Returns the bytes written.
size_t Padding(uint8_t* out, int pad, int camera, const SYSTEMTIME& t) {
    uint8_t block[4096];
    uint32_t x =
        static_cast<uint32_t>(camera * 7919 + t.wDay * 86400 + t.wHour * 3600 + t.wMinute * 60 + t.wSecond) *
            1000u +
        t.wMilliseconds;
    for (uint8_t& b : block) {
        x = x * 1103515245u + 12345u;
        // The upper bits are taken because the low bits of such a generator repeat after short
        // periods.
        b = static_cast<uint8_t>(x >> 16);
    }
    size_t at = 0, count = 0;
    for (int left = pad; left >= 4;) {
        const size_t data = static_cast<size_t>(std::min(left - 4, 65533));
        // The length field of a JPEG segment counts its own two bytes but not the marker. 65533
        // data bytes therefore give 65535, the largest value 16 bits can hold.
        const size_t length = data + 2;
        const uint8_t marker[4] = {0xFF, 0xFE, static_cast<uint8_t>(length >> 8),
                                   static_cast<uint8_t>(length)};
        std::memcpy(out + at, marker, sizeof marker);
        at += sizeof marker;
        for (size_t done = 0; done < data; ++count) {
            const size_t part = std::min(sizeof block, data - done);
            std::memcpy(out + at, block, part);
            // The running count replaces the first byte of each copy, so neighbouring copies of
            // the block differ. It carries on from one segment to the next and wraps after 256
            // copies.
            out[at] = static_cast<uint8_t>(count);
            at += part;
            done += part;
        }
        left -= static_cast<int>(data) + 4;
    }
    return at;
}

// Where comment segments go in a JPEG: after SOI and the application segments.
size_t PaddingPlace(const uint8_t* jpeg, size_t size) {
    size_t at = 2;
    while (at + 4 <= size && jpeg[at] == 0xFF && jpeg[at + 1] >= 0xE0 && jpeg[at + 1] <= 0xEF)
        at += 2 + (static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    return std::min(at, size);
}

// Check ok() before the first Encode, since the compressor handle may be null. Encode reuses one
// picture buffer, so a single encoder must not run on two threads at once.
class MjpegEncoder : public FrameEncoder {
public:
    MjpegEncoder(int pad, int width, int height, int quality, int movingCamera = -1)
        : handle_(tjInitCompress()),
          pad_(pad),
          width_(width),
          height_(height),
          quality_(quality),
          movingCamera_(movingCamera) {}
    ~MjpegEncoder() override {
        if (handle_) tjDestroy(handle_);
    }
    bool ok() const { return handle_ != nullptr; }

    // A BITMAPINFOHEADER (compression 'MJPG') followed by the JPEG, as the codec library's encoder
    // delivers MJPEG frames.
    bool Encode(int camera, const SYSTEMTIME& time, std::vector<uint8_t>& payload) override {
        // Cameras count from 0, so the default of -1 matches none of them and every camera gets
        // the ordinary picture.
        if (camera == movingCamera_)
            DrawMovingBlockInto(rgb_, time, width_, height_);
        else
            DrawPictureInto(rgb_, camera, time, width_, height_);
        const std::vector<uint8_t>& rgb = rgb_;
        // Starting from a null pointer lets TurboJPEG allocate the output, which must be released
        // with tjFree on both the failing and the normal path.
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        if (tjCompress2(handle_, rgb.data(), width_, 0, height_, TJPF_RGB, &jpeg, &size, TJSAMP_420, quality_,
                        TJFLAG_ACCURATEDCT) != 0) {
            if (jpeg) tjFree(jpeg);
            return false;
        }
        BITMAPINFOHEADER bih = MjpegHeader(width_, height_, 0);
        // The header, the JPEG's head, the padding, the rest of the JPEG.
        const size_t head = pad_ > 0 ? PaddingPlace(jpeg, size) : size;
        // Sized for the full pad first, because Padding may write a few bytes less; the second
        // resize cuts the payload to what was really written.
        payload.resize(sizeof bih + size + static_cast<size_t>(pad_));
        uint8_t* image = payload.data() + sizeof bih;
        std::memcpy(image, jpeg, head);
        const size_t padded = pad_ > 0 ? Padding(image + head, pad_, camera, time) : 0;
        std::memcpy(image + head + padded, jpeg + head, size - head);
        tjFree(jpeg);
        payload.resize(sizeof bih + size + padded);
        // The image size includes the padding, so it can be set only now, and the header is copied
        // into the payload last.
        bih.biSizeImage = static_cast<uint32_t>(size + padded);
        std::memcpy(payload.data(), &bih, sizeof bih);
        return true;
    }

private:
    tjhandle handle_;
    int pad_;
    int width_, height_, quality_;
    int movingCamera_;
    std::vector<uint8_t> rgb_;  // kept between frames: a fresh picture buffer each time costs more
};

// The picture as top-down B, G, R rows, the source layout both stream encoders take.
std::vector<uint8_t> PictureBgr(int camera, const SYSTEMTIME& time) {
    auto rgb = DrawPicture(camera, time, kPictureWidth, kPictureHeight);
    // Swaps red and blue in place, since DrawPicture delivers R, G, B.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
    return rgb;
}

// Wavelet and MPEG-4 frames depend on the camera's frames before them, so each camera has a stream
// of its own, begun (with a key frame) at its first frame.
class WaveletEncoder : public FrameEncoder {
public:
    bool Encode(int camera, const SYSTEMTIME& time, std::vector<uint8_t>& payload) override {
        // The camera indexes the stream array, so a number outside it is refused before it is
        // used.
        if (camera < 0 || camera >= static_cast<int>(streams_.size())) return false;
        auto& enc = streams_[static_cast<size_t>(camera)];
        if (!enc) enc = std::make_unique<CVQADEnc>();
        auto bgr = PictureBgr(camera, time);
        CVQADEnc::Options options;
        options.keyInterval = kKeyInterval;
        // The encoder object persists between calls and carries what later frames of the same
        // camera build on. Only a return of 1 counts as a frame.
        return enc->Encode(bgr.data(), static_cast<uint32_t>(bgr.size()), oku::wavelet::SOURCE_BGR24,
                           kPictureWidth, kPictureHeight, options, payload) == 1;
    }

private:
    std::array<std::unique_ptr<CVQADEnc>, oku::store::kCameras> streams_;
};

class Mpeg4StreamEncoder : public FrameEncoder {
public:
    bool Encode(int camera, const SYSTEMTIME& time, std::vector<uint8_t>& payload) override {
        if (camera < 0 || camera >= static_cast<int>(streams_.size())) return false;
        auto& enc = streams_[static_cast<size_t>(camera)];
        if (!enc) {
            enc = std::make_unique<oku::Mpeg4Encoder>();
            oku::Mpeg4Encoder::Options options;
            options.keyInterval = kKeyInterval;
            if (!enc->Open(kPictureWidth, kPictureHeight, options)) {
                // Dropping an encoder that did not open makes the next frame of this camera try
                // again instead of using it unopened.
                enc.reset();
                return false;
            }
        }
        auto bgr = PictureBgr(camera, time);
        return enc->Encode(bgr.data(), bgr.size(), 3, false, payload) == 1;
    }

private:
    std::array<std::unique_ptr<oku::Mpeg4Encoder>, oku::store::kCameras> streams_;
};

}  // namespace

// Names must match exactly, in lower case; for an unknown name codec keeps its old value.
bool ParseCodec(std::string_view text, Codec& codec) {
    if (text == "mjpeg")
        codec = Codec::kMjpeg;
    else if (text == "wavelet")
        codec = Codec::kWavelet;
    else if (text == "mpeg4")
        codec = Codec::kMpeg4;
    else
        return false;
    return true;
}

FrameSequence::FrameSequence(const FillPlan& plan) : plan_(plan), start_(fromSystemTime(plan.start)) {}

// Frames run through the cameras first, then the slots, then the seconds. With 4 cameras at 5 fps
// a second holds 20 frames, so n = 47 is second 2, camera 3, slot 1, at 200 ms. Both cameras and
// fps must be above 0, as they are divisors.
PlannedFrame FrameSequence::At(int64_t n) {
    const int64_t second = n / (static_cast<int64_t>(plan_.cameras) * plan_.fps);
    // The calendar conversion is repeated only when the second changes. Any order of n gives the
    // same result, but rising order saves the most work.
    if (second != second_) {
        time_ = toSystemTime(start_ + static_cast<std::time_t>(second));
        second_ = second;
    }
    PlannedFrame f{};
    f.camera = static_cast<int>(n % plan_.cameras);
    f.slot = static_cast<int>((n / plan_.cameras) % plan_.fps);
    f.time = time_;
    f.time.wMilliseconds = static_cast<uint16_t>(f.slot * 1000 / plan_.fps);
    return f;
}

// Builds a new sequence for each call and so converts the time each time; for a run of frames,
// keep one FrameSequence.
PlannedFrame FrameAt(const FillPlan& plan, int64_t n) {
    return FrameSequence(plan).At(n);
}

bool SoundAfter(const FillPlan& plan, int64_t n) {
    // A plan with too few cameras never reaches kSoundCamera and has no sound.
    if (!plan.sound || plan.cameras <= kSoundCamera) return false;
    // True for the sound camera's frame in slot 0, which is one frame per second of the plan: with
    // 4 cameras at 5 fps, one in each 20.
    return n % plan.cameras == kSoundCamera && (n / plan.cameras) % plan.fps == 0;
}

std::vector<uint8_t> DrawPicture(int camera, const SYSTEMTIME& t, int width, int height) {
    std::vector<uint8_t> rgb;
    DrawPictureInto(rgb, camera, t, width, height);
    return rgb;
}

void DrawPictureInto(std::vector<uint8_t>& rgb, int camera, const SYSTEMTIME& t, int width, int height) {
    // A reused buffer of the same size needs no new allocation, and its old content does not
    // matter because the gradient covers every pixel.
    rgb.resize(static_cast<size_t>(width) * height * 3);
    // A gradient tinted per camera, so cameras tell apart even when scaled down.
    const uint8_t tint[3] = {static_cast<uint8_t>(40 + 13 * (camera % 16)),
                             static_cast<uint8_t>(90 - 5 * (camera % 16)),
                             static_cast<uint8_t>(60 + 7 * (camera % 16))};
    // Pixel (x, y) takes the value of x + y: every row is a stretch of one ramp.
    std::vector<uint8_t> ramp(static_cast<size_t>(width + height) * 3);
    for (int k = 0; k < width + height; ++k)
        for (int c = 0; c < 3; ++c)
            ramp[static_cast<size_t>(k) * 3 + c] = static_cast<uint8_t>(tint[c] + k * 60 / (width + height));
    for (int y = 0; y < height; ++y)
        std::memcpy(&rgb[static_cast<size_t>(y) * width * 3], &ramp[static_cast<size_t>(y) * 3],
                    static_cast<size_t>(width) * 3);
    char line[32];
    const int k = std::max(1, width / kPictureWidth);  // 1 for the default size
    std::snprintf(line, sizeof line, "CAM %02d", camera + 1);
    DrawText(rgb, width, height, 16 * k, 16 * k, 5 * k, line);
    std::snprintf(line, sizeof line, "%04d-%02d-%02d", t.wYear, t.wMonth, t.wDay);
    DrawText(rgb, width, height, 16 * k, 80 * k, 4 * k, line);
    std::snprintf(line, sizeof line, "%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
    DrawText(rgb, width, height, 16 * k, 128 * k, 5 * k, line);
    // The bar shows the fraction of the second, which the text leaves out, so frames within one
    // second differ. At width 352 and 500 ms it is 320 * 500 / 1000 = 160 pixels long; at 0 ms
    // there is none.
    int bar = (width - 32) * (t.wMilliseconds % 1000) / 1000;
    for (int y = height - 24 * k; y < height - 12 * k; ++y)
        for (int x = 16; x < 16 + bar; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = 255;
            p[1] = 200;
            p[2] = 0;
        }
}

// Fields not set here stay zero. MjpegEncoder passes 0 for the size and fills it in once the
// padding is known.
BITMAPINFOHEADER MjpegHeader(int width, int height, uint32_t jpegBytes) {
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof bih;
    bih.biWidth = width;
    bih.biHeight = height;
    bih.biPlanes = 1;
    bih.biBitCount = 24;
    bih.biCompression = MAKEFOURCC('M', 'J', 'P', 'G');
    bih.biSizeImage = jpegBytes;
    return bih;
}

// The text is cut to the block size and the rest stays zero, so a text that fills the block has no
// terminator. In the second block the camera counts from 0 and the milliseconds go low byte first:
// camera 3 at 600 ms gives 3, 0x58, 0x02.
void SideBlocks(int camera, const SYSTEMTIME& t, uint8_t side1[kSideBlockSize],
                uint8_t side2[kSideBlockSize]) {
    char text[64];
    std::snprintf(text, sizeof text, "CAM%02d %02d:%02d:%02d", camera + 1, t.wHour, t.wMinute, t.wSecond);
    std::memset(side1, 0, kSideBlockSize);
    std::memcpy(side1, text, std::min<size_t>(std::strlen(text), kSideBlockSize));
    std::memset(side2, 0, kSideBlockSize);
    side2[0] = static_cast<uint8_t>(camera);
    side2[1] = static_cast<uint8_t>(t.wMilliseconds & 0xFF);
    side2[2] = static_cast<uint8_t>(t.wMilliseconds >> 8);
}

void SoundBlock(int camera, const SYSTEMTIME& t, uint8_t block[kSoundBlockSize]) {
    // The date and the milliseconds do not enter the seed, so the same camera and time of day give
    // the same block on any date.
    uint32_t x = static_cast<uint32_t>(camera * 7919 + t.wHour * 3600 + t.wMinute * 60 + t.wSecond);
    for (uint32_t i = 0; i < kSoundBlockSize; ++i) {
        x = x * 1103515245u + 12345u;
        block[i] = static_cast<uint8_t>(x >> 16);
    }
}

// The block moves one place to the right each minute of the day and returns to the left edge after
// the last. With 10 places, 01:05 is minute 65 and gives place 5. A picture narrower than the
// block has one place, at 0.
int MovingBlockX(const SYSTEMTIME& time, int width) {
    const int places = std::max(width / kMovingBlockSize, 1);
    return (time.wHour * 60 + time.wMinute) % places * kMovingBlockSize;
}

// Neither the camera nor the seconds are drawn, so pictures within one minute are identical and
// the block is all that changes between minutes. The block is centred vertically and clipped when
// the picture is smaller than it.
void DrawMovingBlockInto(std::vector<uint8_t>& rgb, const SYSTEMTIME& time, int width, int height) {
    rgb.assign(static_cast<size_t>(width) * height * 3, 64);
    const int x0 = MovingBlockX(time, width);
    const int y0 = std::max((height - kMovingBlockSize) / 2, 0);
    for (int y = y0; y < std::min(y0 + kMovingBlockSize, height); ++y)
        for (int x = x0; x < std::min(x0 + kMovingBlockSize, width); ++x)
            std::memset(rgb.data() + (static_cast<size_t>(y) * width + x) * 3, 255, 3);
}

// Returns null with the reason in error when an option does not suit the codec or an encoder
// cannot be set up. A negative movingCamera means no moving block; a negative pad is refused.
std::unique_ptr<FrameEncoder> MakeEncoder(Codec codec, std::string& error, int pad, int movingCamera) {
    if (pad < 0 || pad > kMaxPad || (pad > 0 && codec != Codec::kMjpeg)) {
        error = "padding is for mjpeg frames, up to " + std::to_string(kMaxPad) + " bytes";
        return nullptr;
    }
    if (movingCamera >= 0 && codec != Codec::kMjpeg) {
        error = "the moving block is drawn in mjpeg frames only";
        return nullptr;
    }
    switch (codec) {
        case Codec::kMjpeg: {
            auto e = std::make_unique<MjpegEncoder>(pad, kPictureWidth, kPictureHeight, kMjpegQuality,
                                                    movingCamera);
            if (e->ok()) return e;
            error = "mjpeg: the JPEG encoder could not be set up";
            return nullptr;
        }
        case Codec::kWavelet:
            return std::make_unique<WaveletEncoder>();
        case Codec::kMpeg4: {
            // Fails here rather than at the first frame when libavcodec has no MPEG-4 encoder.
            oku::Mpeg4Encoder probe;
            // The probe is used only for this test and then dropped; the stream encoder opens its
            // own encoder for each camera.
            if (!probe.Open(kPictureWidth, kPictureHeight, {})) {
                error = "mpeg4: the MPEG-4 encoder could not be opened";
                return nullptr;
            }
            return std::make_unique<Mpeg4StreamEncoder>();
        }
    }
    error = "unknown codec";
    return nullptr;
}

// Makes an encoder without padding or a moving block. The limits are checked before the compressor
// is created, and an odd width is refused while an odd height is accepted.
std::unique_ptr<FrameEncoder> MakeMjpegEncoder(int width, int height, int quality, std::string& error) {
    if (width < 16 || width > 1024 || width % 2 || height < 16 || height > 1024 || quality < 1 ||
        quality > 100) {
        error = "mjpeg: width even 16 to 1024, height 16 to 1024, quality 1 to 100";
        return nullptr;
    }
    auto e = std::make_unique<MjpegEncoder>(0, width, height, quality);
    if (e->ok()) return e;
    error = "mjpeg: the JPEG encoder could not be set up";
    return nullptr;
}

}  // namespace oku::storetool
