// Feeds outside bytes to the viewer's leaf reading as a disc would hand them over: the three files of a
// leaf. Input: a little-endian 16-bit length of BackUpFile.idx, one of Minute.inx, then the bytes of
// those two files and the rest as BackUpFile.sav. The viewer opens the leaf (trailer, minute table,
// frames of the first second), shows its first records in order, jumps back over them (wavelet
// rebuilds) and prepares the picture for saving.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "viewer/core/LeafFrames.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Leaf() {
    static const fs::path* leaf = [] {
        std::string tmpl =
            ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/oku-viewerfuzz.XXXXXX" : "/tmp/oku-viewerfuzz.XXXXXX";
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

    static oku::viewer::LeafFrames* view = new oku::viewer::LeafFrames;
    const oku::viewer::LeafSummary s = view->Open(Leaf());
    if (s.status != oku::viewer::LeafStatus::kOk) return 0;
    const uint32_t shown = std::min<uint32_t>(s.recordCount, 64);
    volatile size_t sum = s.texts[oku::viewer::InfoTexts::kCamera].size();
    for (uint32_t n = 0; n < shown; ++n) sum = sum + view->ShowRecord(n).payloadLength;
    for (uint32_t n = shown; n-- > 0;) sum = sum + view->ShowRecord(n).drawn;
    if (s.minutes && !s.minutes->empty()) view->ShowRecord(s.minutes->back().frameIndex);
    int w = 0, h = 0;
    if (view->PrepareForSaving(w, h)) sum = sum + view->SavePicture()[0];
    view->Close();
    return 0;
}
