// Test stores for the backup program: made and filled by the oku-store tool, and walked frame by frame
// through their index files, independently of the store reader.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "libs/store/StoreRecords.h"
#include "platform/Process.h"

namespace oku::backup::testing {

// Every frame of every set of a store folder, read from the .idx files.
inline std::vector<tagFrameInfo> WalkStore(const std::filesystem::path& folder) {
    std::vector<tagFrameInfo> frames;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".idx") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        tagFileInfo info{};
        in.seekg(56);
        in.read(reinterpret_cast<char*>(&info), sizeof info);
        for (int32_t e = 0; in && e <= info.nLast; ++e) {
            tagFrameInfo f{};
            in.seekg(128 + 32 * int64_t(e));
            in.read(reinterpret_cast<char*>(&f), sizeof f);
            if (in) frames.push_back(f);
        }
    }
    return frames;
}

// payload + 56 over the frames `take` accepts.
inline uint64_t SumOf(const std::vector<tagFrameInfo>& frames,
                      const std::function<bool(const tagFrameInfo&)>& take) {
    uint64_t sum = 0;
    for (const auto& f : frames)
        if (take(f)) sum += uint64_t(f.nLength) + 56;
    return sum;
}

inline bool OnDay(const tagFrameInfo& f, int year, int month, int day) {
    return f.time.wYear == year && f.time.wMonth == month && f.time.wDay == day;
}

struct Fill {
    const char* start;  // "YYYY-MM-DD HH:MM:SS"
    int seconds;
    int cameras;
};

// The index entries of one store set, in the order written.
inline std::vector<tagFrameInfo> SetEntries(const std::filesystem::path& idx) {
    std::vector<tagFrameInfo> out;
    std::ifstream in(idx, std::ios::binary);
    tagFileInfo info{};
    in.seekg(oku::store::kFileInfoOffset);
    in.read(reinterpret_cast<char*>(&info), sizeof info);
    for (int32_t e = 0; in && e < info.nCount; ++e) {
        tagFrameInfo f{};
        in.seekg(oku::store::EntryOffset(e));
        in.read(reinterpret_cast<char*>(&f), sizeof f);
        if (in) out.push_back(f);
    }
    return out;
}

// Runs the store tool of the build (OKU_BUILD_DIR): its exit status, -1 without a build folder.
inline int RunStoreTool(const std::vector<std::string>& args) {
    const char* build = std::getenv("OKU_BUILD_DIR");
    if (!build) return -1;
    return oku::waitProcess(oku::startProcess(std::filesystem::path(build) / "bin" / "oku-store", args), 600000);
}

// Makes a store of `sets` sets (three unless given) on the drive folder `disk` and fills it at one frame
// a second, with the tool of the build. False when the tool failed.
inline bool MakeStore(const std::filesystem::path& disk, const std::vector<Fill>& fills, int sets = 3) {
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin() + 1, disk.string());
        return RunStoreTool(args);
    };
    if (run({"make", "--sets", std::to_string(sets), "--sparse"}) != 0) return false;
    for (const Fill& f : fills)
        if (run({"fill", "--start", f.start, "--seconds", std::to_string(f.seconds), "--cameras",
                 std::to_string(f.cameras), "--fps", "1"}) != 0)
            return false;
    return true;
}

}  // namespace oku::backup::testing
