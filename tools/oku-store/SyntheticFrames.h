// Synthetic recordings for test stores: which frame comes at which entry, and the exact bytes of its
// payload, side blocks and sound, all derived from the fill parameters so that a test can recompute
// what any stored frame must hold.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/store/StoreRecords.h"
#include "platform/Win32Types.h"

namespace oku::storetool {

enum class Codec { kMjpeg, kWavelet, kMpeg4 };
bool ParseCodec(std::string_view text, Codec& codec);

constexpr int kPictureWidth = 352;
constexpr int kPictureHeight = 240;
constexpr uint8_t kFrameFlags = 0x01;  // recording reason of every synthetic frame
constexpr int kSoundCamera = 0;        // the camera whose frames carry sound with --sound
constexpr int kKeyInterval = 30;       // wavelet and MPEG-4: a key frame every so many frames of a camera

struct FillPlan {
    SYSTEMTIME start{};  // whole second
    int seconds = 1;
    int cameras = 1;
    int fps = 1;
    bool sound = false;

    int64_t frames() const { return static_cast<int64_t>(seconds) * cameras * fps; }
};

// The frame written n-th (0-based): seconds in order, within a second frame slots in order, within a
// slot cameras 0 to C-1. The time's milliseconds are slot * 1000 / fps.
struct PlannedFrame {
    int camera;
    int slot;
    SYSTEMTIME time;
};
PlannedFrame FrameAt(const FillPlan& plan, int64_t n);
// The same for frames taken in order: the local time is converted once a second, not once a frame.
class FrameSequence {
public:
    explicit FrameSequence(const FillPlan& plan);
    PlannedFrame At(int64_t n);

private:
    FillPlan plan_;
    std::time_t start_;
    int64_t second_ = -1;
    SYSTEMTIME time_{};
};
// Whether the n-th frame is followed by a sound block (the sound camera's first frame of a second).
bool SoundAfter(const FillPlan& plan, int64_t n);

// The test picture of a camera at a time: RGB24, top row first, with the camera number, the date, the
// time and a bar whose length shows the milliseconds. The texts grow with pictures wider than the
// default one, so they stay readable when a picture is shown small.
std::vector<uint8_t> DrawPicture(int camera, const SYSTEMTIME& time, int width, int height);
// The same into a buffer that is kept from picture to picture.
void DrawPictureInto(std::vector<uint8_t>& rgb, int camera, const SYSTEMTIME& time, int width, int height);

// The moving-block picture (fill --moving-block): a flat grey field with a white 32 x 32 block at
// mid-height that stands still within a minute and steps 32 pixels right at each minute, wrapping at the
// right edge. Its left edge in a picture of `width` at a time:
constexpr int kMovingBlockSize = 32;
int MovingBlockX(const SYSTEMTIME& time, int width);
void DrawMovingBlockInto(std::vector<uint8_t>& rgb, const SYSTEMTIME& time, int width, int height);

// The BITMAPINFOHEADER in front of the JPEG of an MJPEG payload (compression 'MJPG').
BITMAPINFOHEADER MjpegHeader(int width, int height, uint32_t jpegBytes);

void SideBlocks(int camera, const SYSTEMTIME& time, uint8_t side1[kSideBlockSize],
                uint8_t side2[kSideBlockSize]);
void SoundBlock(int camera, const SYSTEMTIME& time, uint8_t block[kSoundBlockSize]);

// Turns a camera's picture at a time into a payload of one codec. This is the one place where the
// codecs plug in. Wavelet and MPEG-4 encoders keep one stream per camera (its first frame a key frame,
// then one every kKeyInterval frames of that camera), so a frame's bytes depend on the camera's frames
// before it: to recompute a fill, encode its frames again in order with a fresh encoder.
class FrameEncoder {
public:
    virtual ~FrameEncoder() = default;
    virtual bool Encode(int camera, const SYSTEMTIME& time, std::vector<uint8_t>& payload) = 0;
};
// Null, with the reason in `error`, when the codec has no encoder here. With `pad`, each MJPEG frame
// carries that many more bytes in comment segments (derived from camera and time), so that a few frames
// fill a set; the other codecs take no padding.
// `movingCamera` (0-15, MJPEG only) draws that camera's pictures as the moving block.
constexpr int kMaxPad = 4 << 20;
std::unique_ptr<FrameEncoder> MakeEncoder(Codec codec, std::string& error, int pad = 0,
                                          int movingCamera = -1);
// An MJPEG encoder of pictures of another size (width even, 16 to 1024; height 16 to 1024) and JPEG
// quality (1 to 100; the default encoder's is kMjpegQuality).
constexpr int kMjpegQuality = 75;
std::unique_ptr<FrameEncoder> MakeMjpegEncoder(int width, int height, int quality, std::string& error);

}  // namespace oku::storetool
