// MPEG-4 Visual encoder for the tools that make recordings: one picture in, one payload out, in the
// recorders' form (a key frame starts with the visual object sequence start 00 00 01 B0 and carries the
// stream headers, other frames start with the VOP start 00 00 01 B6; no B-frames).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace oku {

class Mpeg4Encoder {
public:
    struct Options {
        int framesPerSecond = 10;
        int keyInterval = 30;
        int quality = 75;  // 1..100
    };

    Mpeg4Encoder() = default;
    ~Mpeg4Encoder();
    Mpeg4Encoder(const Mpeg4Encoder&) = delete;
    Mpeg4Encoder& operator=(const Mpeg4Encoder&) = delete;

    // Even width and height, 16 to 4096. 1, or 0 when the encoder could not be opened.
    int Open(int width, int height, const Options& options);
    void Close();

    // `format`: 0 YUY2, 1 UYVY, 2 I420, 3 BGR24 top-down (the layouts of the other encoders). 1 with the
    // payload, or 0 (not open, bad format or source length, encoder error).
    int Encode(const uint8_t* source, size_t sourceLength, int format, bool forceKey, std::vector<uint8_t>& payload);

private:
    AVCodecContext* m_Ctx = nullptr;
    AVFrame* m_Frame = nullptr;
    AVPacket* m_Packet = nullptr;
    SwsContext* m_Sws = nullptr;
    int m_SwsFormat = -1;
    int64_t m_Pts = 0;
};

}  // namespace oku
