// Fuzz target: session import over a disc whose sectors from 16 on are the input (the first 16 are
// zero), then the imported tree added to an image and laid out.
#include <cstdint>
#include <cstring>

#include "backup/disc/IsoImport.h"
#include "backup/disc/IsoLayout.h"

using namespace oku::disc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint32_t kSystemArea = 16;
    const uint64_t sectors = kSystemArea + (uint64_t{size} + kIsoSectorSize - 1) / kIsoSectorSize;
    SectorReader read = [&](uint32_t lba, uint8_t* out) {
        if (lba >= sectors) return false;
        std::memset(out, 0, kIsoSectorSize);
        if (lba < kSystemArea) return true;
        size_t at = size_t{lba - kSystemArea} * kIsoSectorSize;
        std::memcpy(out, data + at, std::min<size_t>(kIsoSectorSize, size - at));
        return true;
    };
    ImportTree tree;
    std::string error;
    ImportStatus status = readJolietTree(read, 0, static_cast<uint32_t>(sectors), tree, &error);
    if (status == ImportStatus::Imported || status == ImportStatus::Partial) {
        IsoSession s;
        addImportedTree(s, *s.root, tree);
        IsoBuildImage(s);
    }
    return 0;
}
