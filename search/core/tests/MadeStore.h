// Test stores made and filled by the oku-store tool on a drive of the test's machine root.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/Win32Types.h"
#include "platform/testing/TempRoot.h"

namespace oku::testing {

struct StoreFill {
    std::string start;  // "YYYY-MM-DD HH:MM:SS"
    int seconds = 10;
    int cameras = 1;
    int fps = 1;
    std::string codec = "mjpeg";
    std::vector<std::string> extra;  // more fill options
};

// A local time to the second.
inline SYSTEMTIME At(int year, int month, int day, int hour, int minute, int second) {
    SYSTEMTIME t{};
    t.wYear = uint16_t(year);
    t.wMonth = uint16_t(month);
    t.wDay = uint16_t(day);
    t.wHour = uint16_t(hour);
    t.wMinute = uint16_t(minute);
    t.wSecond = uint16_t(second);
    return t;
}

// Runs oku-store on drive `letter` of `root`: 0 when it succeeded.
inline int RunStoreTool(const TempRoot& root, char letter, std::vector<std::string> args) {
    const char* build = std::getenv("OKU_BUILD_DIR");
    if (!build) return -1;
    args.insert(args.begin() + 1, root.makeDrive(letter).string());
    return waitProcess(startProcess(std::filesystem::path(build) / "bin" / "oku-store", args), 600000);
}

// A store of `sets` sparse sets in `folder` ("OkuDat" or "OkuBackup") of drive `letter`, filled in order.
inline bool MakeStore(const TempRoot& root, char letter, const std::string& folder, int sets,
                      const std::vector<StoreFill>& fills) {
    if (RunStoreTool(root, letter,
                     {"make", "--sets", std::to_string(sets), "--sparse", "--folder", folder}) != 0)
        return false;
    for (const StoreFill& f : fills) {
        std::vector<std::string> args{"fill",
                                      "--start",
                                      f.start,
                                      "--seconds",
                                      std::to_string(f.seconds),
                                      "--cameras",
                                      std::to_string(f.cameras),
                                      "--fps",
                                      std::to_string(f.fps),
                                      "--codec",
                                      f.codec,
                                      "--folder",
                                      folder};
        args.insert(args.end(), f.extra.begin(), f.extra.end());
        if (RunStoreTool(root, letter, args) != 0) return false;
    }
    return true;
}

}  // namespace oku::testing
