// Test leaves for the viewer: frames of either codec written by the backup tree's own leaf writer, and
// the pictures the viewer must show for them.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "libs/backuptree/BackupRecords.h"
#include "libs/backuptree/LeafWriter.h"
#include "libs/codec/MjpegCodec.h"
#include "outside/videodec/VQADDec.h"
#include "outside/videoenc/VQADEnc.h"

namespace oku::viewer::testing {

// The day of the week and the milliseconds stay zero. Nothing is range-checked, so a test can
// build times no clock would give.
inline SYSTEMTIME Time(int y, int mo, int d, int h, int mi, int s) {
    SYSTEMTIME t{};
    t.wYear = static_cast<uint16_t>(y);
    t.wMonth = static_cast<uint16_t>(mo);
    t.wDay = static_cast<uint16_t>(d);
    t.wHour = static_cast<uint16_t>(h);
    t.wMinute = static_cast<uint16_t>(mi);
    t.wSecond = static_cast<uint16_t>(s);
    return t;
}

// A test picture: top-down B, G, R rows, different for every seed.
inline std::vector<uint8_t> Pattern(int width, int height, int seed) {
    std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are packed with no padding, so pixel (x, y) starts at byte (y * width + x) * 3;
            // in a 352-wide picture, pixel (1, 2) starts at 2115.
            uint8_t* p = bgr.data() + (static_cast<size_t>(y) * width + x) * 3;
            // Blue and green are ramps that wrap at 256: x = 250 with seed 1 gives 257, stored as
            // 1.
            p[0] = static_cast<uint8_t>(x + seed * 7);
            p[1] = static_cast<uint8_t>(y * 2 + seed * 13);
            // Red is a checkerboard of 16-pixel squares that swaps its two values whenever the
            // seed's parity changes.
            p[2] = static_cast<uint8_t>((x / 16 + y / 16 + seed) % 2 ? 220 : 30);
        }
    return bgr;
}

// JPEG coding loses detail, so tests compare the viewer's picture with MjpegPicture of the same
// payload, not with Pattern.
inline std::vector<uint8_t> MjpegPayload(int width, int height, int seed) {
    oku::codec::MjpegCodec codec;
    const auto bgr = Pattern(width, height, seed);
    std::vector<uint8_t> payload;
    oku::codec::EncodeMjpegPayload(codec, bgr.data(), bgr.size(), oku::codec::MJPEG_SOURCE_BGR24, width,
                                   height, 90, payload);
    return payload;
}

// The MJPEG payload decoded as the viewer keeps it: bottom-up B, G, R.
inline std::vector<uint8_t> MjpegPicture(const std::vector<uint8_t>& payload, int width, int height) {
    oku::codec::MjpegCodec codec;
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3);
    codec.DecodePayload(payload.data(), payload.size(), width, height,
                        oku::codec::MjpegCodec::OUTPUT_BGR_BOTTOM_UP, out.data(), out.size());
    return out;
}

// One wavelet stream: a key frame every `keyInterval` frames.
class WaveletStream {
public:
    // The encoder lives as long as the stream and carries its state from call to call, so the
    // order of Next calls is the frame order. With an interval of 5, frames 0, 5 and 10 are key
    // frames.
    explicit WaveletStream(int keyInterval) { options_.keyInterval = keyInterval; }
    std::vector<uint8_t> Next(int width, int height, int seed) {
        const auto bgr = Pattern(width, height, seed);
        std::vector<uint8_t> payload;
        encoder_->Encode(bgr.data(), static_cast<uint32_t>(bgr.size()), oku::wavelet::SOURCE_BGR24, width,
                         height, options_, payload);
        return payload;
    }

private:
    std::unique_ptr<CVQADEnc> encoder_ = std::make_unique<CVQADEnc>();
    CVQADEnc::Options options_;
};

// The pictures of a wavelet stream decoded in order, bottom-up B, G, R.
inline std::vector<std::vector<uint8_t>> WaveletPictures(const std::vector<std::vector<uint8_t>>& payloads) {
    // One decoder takes all the payloads, because an inter frame builds on the planes left by the
    // frame before it. The list must therefore begin with a key frame and skip nothing.
    auto d = std::make_unique<CVQADDec>();
    std::vector<std::vector<uint8_t>> out;
    // Room for one top-down picture of up to 720 x 576, reused for every payload.
    std::vector<uint8_t> top(720 * 576 * 3);
    for (const auto& p : payloads) {
        d->VQADDecDll(d->Plane(0), d->Plane(1), d->Plane(2), d->Plane(3), d->Plane(4), d->Plane(5),
                      d->Plane(6), p.data(), static_cast<uint32_t>(p.size()), top.data(),
                      static_cast<uint32_t>(top.size()), 0, 1, 0, 2);
        // The size is asked for after the decode, as the caller passes none; only the first w * h
        // * 3 bytes of the shared buffer belong to this picture.
        const int w = d->Width(), h = d->Height();
        std::vector<uint8_t> pic(static_cast<size_t>(w) * h * 3);
        // Turns the picture over: with h = 120, row 0 lands in row 119 and row 119 in row 0.
        for (int y = 0; y < h; ++y)
            std::memcpy(pic.data() + static_cast<size_t>(h - 1 - y) * w * 3,
                        top.data() + static_cast<size_t>(y) * w * 3, static_cast<size_t>(w) * 3);
        out.push_back(std::move(pic));
    }
    return out;
}

struct LeafFrame {
    SYSTEMTIME time{};
    int camera = 0;
    std::vector<uint8_t> payload;
    std::string title, site;  // the side blocks' texts
    // False marks a lead-in frame: it is stored in the leaf, but the start record comes after it.
    bool counted = true;
};

// The camera is zero-based: 2 is shown as "3". The recorder text is what the viewer shows as the
// site. The written time is a day later than the fixtures' frame times, so a test that mixes the
// two up fails.
inline BackupSavTrailer Trailer(int camera, const std::string& title, const std::string& recorder) {
    BackupSavTrailer t = oku::backup::MakeTrailerTemplate(recorder, "Oku Org", "Kim");
    std::memcpy(t.productId, "PID-42", 6);
    return oku::backup::FinishTrailer(t, camera, title, Time(2024, 5, 18, 9, 30, 15));
}

// A closed leaf of these frames in `folder`, with the version 3 trailer.
inline bool WriteLeaf(const std::filesystem::path& folder, const std::vector<LeafFrame>& frames,
                      const BackupSavTrailer& trailer) {
    // Gives up at the first failed step without calling Close, so after false the folder may hold
    // a partial leaf.
    oku::backup::LeafWriter w;
    if (!w.Open(folder)) return false;
    for (const LeafFrame& f : frames) {
        // Both blocks start zeroed, so a short text ends in NULs and an empty one leaves its block
        // blank. A text over 16 bytes is cut, and one of exactly 16 has no NUL after it.
        uint8_t side1[16] = {}, side2[16] = {};
        std::memcpy(side1, f.title.data(), std::min<size_t>(f.title.size(), 16));
        std::memcpy(side2, f.site.data(), std::min<size_t>(f.site.size(), 16));
        if (!w.WriteFrame(f.time, f.camera, side1, side2, f.payload.data(),
                          static_cast<uint32_t>(f.payload.size()), f.counted))
            return false;
    }
    return w.Close(trailer);
}

// A file that cannot be opened gives an empty vector, not an error. The stream buffer iterators
// take the bytes raw, whitespace included.
inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
    // Truncating matters when a test rewrites a file with fewer bytes: no old tail remains. Binary
    // mode keeps 0x0A bytes from being expanded on Windows.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace oku::viewer::testing
