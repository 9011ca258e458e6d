// Test helpers: reading back what the layout wrote, and running outside programs.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "backup/disc/IsoLayout.h"
#include "backup/disc/IsoNames.h"
#include "backup/disc/IsoSession.h"
#include "platform/Bytes.h"

// POSIX has programs declare this variable themselves; runProgram passes it on so the child gets
// the test's own environment.
extern char** environ;

namespace oku::disc::testing {

using oku::bytes::loadBe16;
using oku::bytes::loadBe32;
using oku::bytes::loadLe16;
using oku::bytes::loadLe32;

struct Record {
    uint32_t pos;  // byte offset within the directory
    uint8_t size;
    uint32_t extent;
    uint32_t length;
    // Year since 1900, month, day, hour, minute, second, then the offset from GMT in quarter
    // hours.
    uint8_t date[7];
    uint8_t flags;
    std::string name;  // raw bytes
};

// The records of a directory of `bytes` bytes; a zero length byte ends a sector.
inline std::vector<Record> records(const uint8_t* dir, uint32_t bytes) {
    std::vector<Record> out;
    for (uint32_t pos = 0; pos < bytes;) {
        uint8_t len = dir[pos];
        if (len == 0) {
            // Records do not cross sectors, so a zero length means padding. With 2048-byte sectors
            // a zero at byte 2000 moves on to 2048, and one at 2048 to 4096, so the loop also gets
            // past an empty sector.
            pos = (pos / kIsoSectorSize + 1) * kIsoSectorSize;
            continue;
        }
        const uint8_t* r = dir + pos;
        Record rec{pos,
                   len,
                   loadLe32(r + 2),
                   loadLe32(r + 10),
                   {},
                   r[25],
                   std::string(reinterpret_cast<const char*>(r + 33), r[32])};
        std::copy(r + 18, r + 25, rec.date);
        out.push_back(rec);
        pos += len;
    }
    return out;
}

// Big-endian code units, as Joliet stores names: u"A" becomes the bytes 00 41. A surrogate pair
// gives four bytes.
inline std::string ucs2(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xFF));
    }
    return out;
}

// The metadata sector `sector` (relative to the session's start).
inline const uint8_t* sectorAt(const IsoImage& s, uint32_t sector) {
    return s.metadata.data() + size_t{sector} * kIsoSectorSize;
}

// A folder's ISO or Joliet directory, read from the metadata.
inline std::vector<Record> directory(const IsoImage& s, const IsoFolderEntry& f, bool joliet) {
    // Folder offsets count sectors from the start of their own directory area, so the sum is a
    // sector relative to the session's start, as sectorAt expects.
    uint32_t start = joliet ? s.layout.jolietDirStart + f.jolietOffset : s.layout.isoDirStart + f.isoOffset;
    return records(sectorAt(s, start), joliet ? f.jolietBytes : f.isoBytes);
}

// Hands out each callback file's bytes in order, as the disc job does, and notes every piece asked for.
struct CallbackFeed {
    std::map<const IsoFileEntry*, std::string> data;
    std::map<const IsoFileEntry*, size_t> delivered;
    std::vector<std::tuple<const IsoFileEntry*, uint32_t, uint32_t>> calls;
    bool refuse = false;

    static bool read(IsoFileEntry* e, uint32_t offset, uint8_t* dest, uint32_t* count, void* ctx) {
        auto* f = static_cast<CallbackFeed*>(ctx);
        f->calls.emplace_back(e, offset, *count);
        if (f->refuse) return false;
        const std::string& d = f->data[e];
        size_t& pos = f->delivered[e];
        // Past the end of the data nothing is left to copy, and the test keeps the subtraction
        // from wrapping. A 3000-byte file asked for 4096 bytes gives 3000 bytes and 1096 zeros.
        size_t n = pos < d.size() ? std::min<size_t>(*count, d.size() - pos) : 0;
        std::memcpy(dest, d.data() + pos, n);
        std::memset(dest + n, 0, *count - n);
        // Counts the padding too. The place in the data comes from this running total, not from
        // `offset`, so pieces must be asked for in file order.
        pos += *count;
        return true;
    }
};

inline bool haveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    for (size_t i = 0; i <= p.size();) {
        size_t end = p.find(':', i);
        if (end == std::string::npos) end = p.size();
        auto candidate = std::filesystem::path(p.substr(i, end - i)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        i = end + 1;
    }
    return false;
}

// Runs a program (no shell) and returns its exit status; its standard output and error in `output`.
inline int runProgram(const std::vector<std::string>& argv, std::string* output) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    // A program that reads its input sees end of file at once instead of waiting on the terminal.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    std::string out;
    char buf[65536];
    // Emptying the pipe before waitpid matters: a child with more output than the pipe holds would
    // block while the parent waited for it. The loop can end only because the parent has closed
    // its own write end.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    if (output) *output = out;
    // After a failed spawn there is no child to wait for. The caller gets -1 here, as it does for
    // a child ended by a signal.
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    return std::move(bytes).str();
}

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Bytes that differ from file to file.
inline std::string pattern(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods. The same seed gives the same bytes again, so tests can rebuild the expected
        // contents.
        c = static_cast<char>(x >> 24);
    }
    return s;
}

}  // namespace oku::disc::testing
