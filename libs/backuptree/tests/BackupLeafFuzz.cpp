// Feeds outside bytes to the leaf reader through the three files of a leaf. Input: a little-endian
// 16-bit length of BackUpFile.idx, one of Minute.inx, then the bytes of those two files and the rest
// as BackUpFile.sav. The reader opens the leaf, reads its trailer, every frame (the first 4,096) and the
// minute records.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "libs/backuptree/LeafReader.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Leaf() {
    static const fs::path* leaf = [] {
        std::string tmpl =
            ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/oku-leaffuzz.XXXXXX" : "/tmp/oku-leaffuzz.XXXXXX";
        auto* p = new fs::path(::mkdtemp(tmpl.data()));
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(Leaf(), ec);
        });
        return p;
    }();
    return *leaf;
}

void Put(const char* name, const uint8_t* data, size_t size) {
    std::ofstream out(Leaf() / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    size_t idx = data[0] | (data[1] << 8), minutes = data[2] | (data[3] << 8);
    data += 4;
    size -= 4;
    idx = std::min(idx, size);
    minutes = std::min(minutes, size - idx);
    Put("BackUpFile.idx", data, idx);
    Put("Minute.inx", data + idx, minutes);
    Put("BackUpFile.sav", data + idx + minutes, size - idx - minutes);

    oku::backup::LeafReader r;
    if (r.Open(Leaf()) != oku::backup::LeafOpen::kOk) return 0;
    volatile uint32_t sum = r.Trailer().version;
    std::vector<uint8_t> payload;
    uint8_t s1[16], s2[16];
    for (uint32_t n = 0; n < r.FrameCount() && n < 4096; ++n) {
        BackupIndexRecord rec{};
        if (r.ReadFrame(n, rec, s1, s2, payload, 1 << 20)) sum = sum + static_cast<uint32_t>(payload.size());
    }
    if (auto m = r.ReadMinutes())
        for (const auto& rec : *m) sum = sum + rec.frameIndex;
    return 0;
}
