// Our block wavelet codec behind the recorders' 10-byte wavelet frame header.
//
// Frame: the header (bytes 0-2 marker 0xA0, byte 3 kind 0xA0 key / 0xA1 or 0xA2 delta, bytes 4-5
// height and 6-7 width big-endian, byte 8 quantiser, byte 9 YUV type), a little-endian u32 length of
// the bit stream, then the bit stream. Pictures are YUV 4:2:0 in 16x16 macroblocks; each block goes
// through an integer Haar lifting transform down to its mean, is quantised per level and coded with
// Exp-Golomb run/level pairs. A key frame codes every block; a delta frame codes, per macroblock, a
// skip bit or the residual against the previous picture, so each channel keeps that picture as state.
#pragma once

#include <cstdint>
#include <vector>

namespace oku::wavelet {

constexpr uint32_t kHeaderSize = 10;
constexpr uint32_t kPrefixSize = kHeaderSize + 4;  // header and bit-stream length
constexpr int kMaxWidth = 720;
constexpr int kMaxHeight = 576;
constexpr uint8_t kMarker = 0xA0;
constexpr uint8_t kKeyFrame = 0xA0;
constexpr uint8_t kDeltaFrame = 0xA1;
constexpr uint8_t kDeltaFrame2 = 0xA2;
constexpr int kMaxQuant = 63;

// Source pixel layouts the encoders take (the MJPEG encoder's source types, plus BGR).
enum SourceFormat : int {
    SOURCE_YUY2 = 0,
    SOURCE_UYVY = 1,
    SOURCE_I420 = 2,
    SOURCE_BGR24 = 3,  // top-down rows of B, G, R
};

inline int ChromaWidth(int width) { return width / 2; }
inline int ChromaHeight(int height) { return (height + 1) / 2; }

// Bytes a source frame of that layout and size needs; 0 for an unknown layout.
uint32_t SourceSize(int format, int width, int height);

// Size rule for our frames: even width 2..720, height 1..576.
bool ValidSize(int width, int height);

// Quantiser for a quality of 1..100 (0 or less: 75); 100 gives 1, which is lossless.
int QuantForQuality(int quality);

struct FrameHeader {
    bool key = false;
    int width = 0;
    int height = 0;
    int quant = 0;
    int yuvType = 0;
    uint32_t streamLength = 0;
};

// Reads and checks the header against the payload length; false for anything not ours or cut short.
bool ParseHeader(const uint8_t* payload, uint32_t length, FrameHeader& header);

// A 4:2:0 picture: luma width x height, chroma ChromaWidth x ChromaHeight, rows packed.
struct Planes {
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    int width = 0;
    int height = 0;
};

// Decodes the bit stream of a parsed frame into `picture`, which holds the previous picture for a
// delta frame. False on corrupt data; `picture` is then partly overwritten.
bool DecodeStream(const FrameHeader& header, const uint8_t* stream, Planes& picture);

// Encodes `source` as a key or delta frame against `picture` (the previous reconstruction), leaves the
// new reconstruction in `picture` and appends header, length and bit stream to `out`.
void EncodeFrame(bool key, int quant, int yuvType, const Planes& source, Planes& picture, std::vector<uint8_t>& out);

// Turns a source frame into 4:2:0 planes of the same size (sizes checked by the caller).
void SourceToPlanes(const uint8_t* source, int format, Planes& out);

// Packed 4:2:2 output (YUY2, or UYVY when `uyvy`), 2 x width bytes a row.
void PlanesToPacked(const Planes& picture, bool uyvy, uint8_t* out);
// Top-down rows of B, G, R (JFIF full-range conversion).
void PlanesToBgr(const Planes& picture, uint8_t* out);

}  // namespace oku::wavelet
