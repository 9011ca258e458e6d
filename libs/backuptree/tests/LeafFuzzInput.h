// The input form of the leaf fuzz targets: a little-endian 16-bit length of BackUpFile.idx, one of
// Minute.inx, then the bytes of those two files and the rest as BackUpFile.sav. The three files are
// written into one folder per process (in /dev/shm when it can be), removed at exit.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace oku::backup::fuzzing {

inline const std::filesystem::path& LeafFolder() {
    static const std::filesystem::path* leaf = [] {
        std::string tmpl =
            ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/oku-leaffuzz.XXXXXX" : "/tmp/oku-leaffuzz.XXXXXX";
        auto* p = new std::filesystem::path(::mkdtemp(tmpl.data()));
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(LeafFolder(), ec);
        });
        return p;
    }();
    return *leaf;
}

// Writes the three files of the input; false when it is too short to say their lengths.
inline bool WriteLeafFiles(const uint8_t* data, size_t size) {
    if (size < 4) return false;
    size_t idx = data[0] | (data[1] << 8), minutes = data[2] | (data[3] << 8);
    data += 4;
    size -= 4;
    idx = std::min(idx, size);
    minutes = std::min(minutes, size - idx);
    auto put = [](const char* name, const uint8_t* bytes, size_t n) {
        std::ofstream out(LeafFolder() / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(n));
    };
    put("BackUpFile.idx", data, idx);
    put("Minute.inx", data + idx, minutes);
    put("BackUpFile.sav", data + idx + minutes, size - idx - minutes);
    return true;
}

}  // namespace oku::backup::fuzzing
