// MPEG-4 clips made by the ffmpeg program for decoder tests, cut into one payload per picture as a
// recorder stores them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace oku::testing {

inline bool HaveProgram(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An MPEG-4 elementary stream of `frames` test pictures, a key frame every `gop`; empty on failure.
inline std::vector<uint8_t> MakeFfmpegClip(const std::string& dir, int w, int h, int frames, int gop) {
    std::string out = dir + "/clip.m4v";
    std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=" + std::to_string(w) + "x" +
                      std::to_string(h) + ":rate=10 -frames:v " + std::to_string(frames) +
                      " -c:v mpeg4 -bf 0 -g " + std::to_string(gop) + " -f m4v " + out;
    if (std::system(cmd.c_str()) != 0) return {};
    return ReadFileBytes(out);
}

// ffmpeg's own decode of the clip to packed UYVY, all pictures one after the other.
inline std::vector<uint8_t> FfmpegDecodeToUyvy(const std::string& dir) {
    std::string out = dir + "/clip.uyvy";
    std::string cmd = "ffmpeg -nostdin -loglevel error -y -i " + dir + "/clip.m4v -f rawvideo -pix_fmt uyvy422 " + out;
    if (std::system(cmd.c_str()) != 0) return {};
    return ReadFileBytes(out);
}

// One payload per picture: a new payload begins at a visual object sequence start (00 00 01 B0) and at
// a VOP start (00 00 01 B6) unless the payload so far has only stream headers.
inline std::vector<std::vector<uint8_t>> SplitMpeg4(const std::vector<uint8_t>& s) {
    std::vector<std::vector<uint8_t>> frames;
    size_t start = 0;
    bool haveVop = false;
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
        uint8_t code = s[i + 3];
        if ((code == 0xB0 || code == 0xB6) && haveVop) {
            frames.emplace_back(s.begin() + start, s.begin() + i);
            start = i;
            haveVop = false;
        }
        if (code == 0xB6) haveVop = true;
    }
    if (start < s.size()) frames.emplace_back(s.begin() + start, s.end());
    return frames;
}

inline std::string MakeTempDir() {
    char tmpl[] = "/tmp/oku-codec-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

}  // namespace oku::testing
