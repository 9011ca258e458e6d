// Disc backups of stores that oku-store makes: the store of two days, its folder backup, and the
// trees of a simulated disc's sessions as xorriso extracts them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "backup/disc/tests/IsoTestSupport.h"
#include "libs/backuptree/BackupRecords.h"
#include "platform/testing/TempRoot.h"
#include "tools/oku-store/tests/ToolRun.h"

namespace oku::backup::disctest {

namespace fs = std::filesystem;
using oku::disc::testing::readFile;
using oku::disc::testing::runProgram;

// Relative path -> bytes of every file below a folder.
using Tree = std::map<std::string, std::string>;

inline const fs::path& BuildDir() {
    static const fs::path dir = std::getenv("OKU_BUILD_DIR") ? std::getenv("OKU_BUILD_DIR") : ".";
    return dir;
}

// A store on drive D of the root with two MJPEG days, 17 May 2024 (two cameras, the first 20 seconds of
// three slots from 10:00) and 18 May 2024 from 23:58 (one camera), and a wavelet day, 20 May 2024 from
// 08:03:07 (one camera; its second slot begins between key frames). Make fills the days asked for.
enum StoreDay : unsigned { kMay17 = 1, kMay18 = 2, kMay20 = 4, kAllDays = 7 };
struct TwoDayStore {
    oku::testing::TempRoot root;
    fs::path store = root.makeDrive('D');

    bool Make(unsigned days) {
        using oku::storetool::testing::RunTool;
        const std::string s = store.string();
        std::vector<std::vector<std::string>> steps{{"make", s, "--sets", "2", "--sparse"}};
        if (days & kMay17)
            for (const char* start : {"2024-05-17 10:00:00", "2024-05-17 10:05:00", "2024-05-17 10:10:00"})
                steps.push_back({"fill", s, "--start", start, "--seconds", "20", "--cameras", "2", "--fps", "2",
                                 "--codec", "mjpeg"});
        if (days & kMay18)
            steps.push_back({"fill", s, "--start", "2024-05-18 23:58:00", "--seconds", "90", "--cameras", "1",
                             "--fps", "2", "--codec", "mjpeg"});
        if (days & kMay20)
            steps.push_back({"fill", s, "--start", "2024-05-20 08:03:07", "--seconds", "200", "--cameras",
                             "1", "--fps", "2", "--codec", "wavelet"});
        for (const auto& args : steps) {
            const auto r = RunTool(root, args);
            if (r.status != 0) {
                ADD_FAILURE() << r.err;
                return false;
            }
        }
        return true;
    }
    // oku-store's folder backup of a day into `dest`.
    bool FolderBackup(const fs::path& dest, const std::string& day) {
        const auto r = oku::storetool::testing::RunTool(
            root, {"backup", store.string(), dest.string() + "/", "--day", day});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.status == 0;
    }
};

// The files below `dir`; the save time of each BackUpFile.sav's trailer is blanked.
inline Tree ReadTree(const fs::path& dir) {
    Tree tree;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::string bytes = readFile(e.path());
        if (e.path().filename() == kDataFileName && bytes.size() >= sizeof(BackupSavTrailer)) {
            const size_t at = bytes.size() - sizeof(BackupSavTrailer) + offsetof(BackupSavTrailer, written);
            std::fill(bytes.begin() + long(at), bytes.begin() + long(at + sizeof(SYSTEMTIME)), '\0');
        }
        tree[fs::relative(e.path(), dir).string()] = std::move(bytes);
    }
    return tree;
}

// Start sectors of the sessions on a simulated medium, as xorriso's scan finds them.
inline std::vector<unsigned> Sessions(const fs::path& medium) {
    std::string out;
    EXPECT_EQ(runProgram({"xorriso", "-rom_toc_scan", "emul_wide", "-indev", medium.string(), "-toc"}, &out),
              0)
        << out;
    std::vector<unsigned> starts;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        unsigned index, start, size;
        if (std::sscanf(line.c_str(), "ISO session : %u , %u , %us", &index, &start, &size) == 3)
            starts.push_back(start);
    }
    return starts;
}

// The session starting at sector `start` extracted by xorriso into `into`.
inline bool Extract(const fs::path& medium, unsigned start, const fs::path& into) {
    std::string out;
    const int r = runProgram({"xorriso", "-osirrox", "on", "-indev", medium.string(), "-load", "sbsector",
                              std::to_string(start), "-extract", "/", into.string()},
                             &out);
    EXPECT_EQ(r, 0) << out;
    return r == 0;
}

// The last session xorriso's scan finds.
inline bool ExtractLast(const fs::path& medium, const fs::path& into) {
    const auto starts = Sessions(medium);
    return !starts.empty() && Extract(medium, starts.back(), into);
}

// The files of `tree` below `folder`, by their path inside it.
inline Tree Below(const Tree& tree, const std::string& folder) {
    Tree out;
    for (const auto& [path, bytes] : tree)
        if (path.rfind(folder + "/", 0) == 0) out[path.substr(folder.size() + 1)] = bytes;
    return out;
}

// The machine root's temporary folder holds nothing of a run.
inline std::vector<std::string> TempLeftovers(const fs::path& root) {
    std::vector<std::string> left;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root / "tmp", ec))
        left.push_back(e.path().filename().string());
    return left;
}

}  // namespace oku::backup::disctest
