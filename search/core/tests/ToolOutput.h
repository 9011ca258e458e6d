// What outside tools say about the files the search program writes: a command's standard output and
// ffprobe's view of a clip.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace oku::testing {

// The standard output of a shell command (its errors dropped), and its exit status.
inline std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* f = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!f) return out;
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    const int s = ::pclose(f);
    if (status) *status = s;
    return out;
}

// ffprobe's view of a clip's video stream, frames counted: "codec,width,height,rate,frames".
inline std::string ProbeClip(const std::filesystem::path& clip) {
    std::string out = Shell(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" +
        clip.string() + "'");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace oku::testing
