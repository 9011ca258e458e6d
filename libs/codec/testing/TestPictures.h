// Synthetic camera pictures for codec tests and benchmarks: a smooth gradient with texture and a
// bright square that can be moved between frames, in the source layouts the encoders take.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/Bytes.h"

namespace oku::testing {

// The right and bottom edges are exclusive: the default square ends at column -1000 + 32 = -968,
// so no pixel of a picture falls inside it.
struct Square {
    int x = -1000;  // off the picture: no square
    int y = 0;
    int size = 32;
};

inline uint8_t PictureLuma(int x, int y, int w, int h, const Square& s) {
    if (x >= s.x && x < s.x + s.size && y >= s.y && y < s.y + s.size) return 235;
    // Inside the picture the sum stays between 28 and 232, so a square at 235 is brighter than
    // everything around it.
    double v = 40 + 120.0 * x / w + 60.0 * y / h + 12 * std::sin(x * 0.21) * std::cos(y * 0.17);
    return static_cast<uint8_t>(std::clamp(v, 16.0, 235.0));
}
inline uint8_t PictureU(int x, int y, int w, int h) {
    return static_cast<uint8_t>(100 + 50 * x / w);
}
inline uint8_t PictureV(int x, int y, int w, int h) {
    return static_cast<uint8_t>(150 - 40 * y / h);
}

// Packed 4:2:2: YUY2, or UYVY when `uyvy`.
inline std::vector<uint8_t> MakePacked(int w, int h, bool uyvy, const Square& s = {}) {
    // The width must be even, because each step of the inner loop writes four bytes for two
    // pixels.
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2) {
            uint8_t* p = &out[(static_cast<size_t>(y) * w + x) * 2];
            uint8_t y0 = PictureLuma(x, y, w, h, s), y1 = PictureLuma(x + 1, y, w, h, s);
            // Both pixels of a pair share the chroma of the left one.
            uint8_t u = PictureU(x, y, w, h), v = PictureV(x, y, w, h);
            if (uyvy) {
                p[0] = u, p[1] = y0, p[2] = v, p[3] = y1;
            } else {
                p[0] = y0, p[1] = u, p[2] = y1, p[3] = v;
            }
        }
    return out;
}

inline std::vector<uint8_t> MakeI420(int w, int h, const Square& s = {}) {
    // An odd height rounds up, so 5 luma rows get 3 chroma rows.
    int cw = w / 2, ch = (h + 1) / 2;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[static_cast<size_t>(y) * w + x] = PictureLuma(x, y, w, h, s);
    uint8_t* u = out.data() + static_cast<size_t>(w) * h;
    uint8_t* v = u + static_cast<size_t>(cw) * ch;
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            // Each chroma sample is taken at the top left pixel of its 2 x 2 block.
            u[y * cw + x] = PictureU(2 * x, 2 * y, w, h);
            v[y * cw + x] = PictureV(2 * x, 2 * y, w, h);
        }
    return out;
}

// Luma of a packed 4:2:2 picture.
inline std::vector<uint8_t> LumaOfPacked(const uint8_t* p, int w, int h, bool uyvy) {
    std::vector<uint8_t> y(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < y.size(); ++i) y[i] = p[2 * i + (uyvy ? 1 : 0)];
    return y;
}

// Uses the same formula as the picture makers, so it is the reference for the luma of a decoded
// picture.
inline std::vector<uint8_t> LumaOfSource(int w, int h, const Square& s = {}) {
    std::vector<uint8_t> y(static_cast<size_t>(w) * h);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) y[static_cast<size_t>(r) * w + x] = PictureLuma(x, r, w, h, s);
    return y;
}

// A copy of an MJPEG payload (40-byte header, then JPEG data) whose frame header claims another size.
inline std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> payload, int width, int height) {
    // Starts behind the 40-byte header and the two-byte start marker; the loop condition keeps
    // both 16-bit writes, at i + 5 to i + 8, inside the payload.
    size_t i = 40 + 2;
    while (i + 9 <= payload.size() && payload[i] == 0xFF) {
        const uint8_t marker = payload[i + 1];
        if (marker >= 0xC0 && marker <= 0xC2) {
            oku::bytes::storeBe16(&payload[i + 5], static_cast<uint16_t>(height));
            oku::bytes::storeBe16(&payload[i + 7], static_cast<uint16_t>(width));
            break;
        }
        // A segment's length counts its own two bytes but not the marker's, so a length of 17
        // moves on by 19.
        i += 2 + oku::bytes::loadBe16(&payload[i + 2]);
    }
    return payload;
}

inline double MeanAbsDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Pictures that cannot be compared get a huge difference, so a test with an upper limit fails
    // instead of passing on no data.
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
    return sum / a.size();
}

}  // namespace oku::testing
