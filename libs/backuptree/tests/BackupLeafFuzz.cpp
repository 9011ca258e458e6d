// Feeds outside bytes to the leaf reader through the three files of a leaf (input form in
// LeafFuzzInput.h). The reader opens the leaf, reads its trailer, every frame (the first 4,096) and the
// minute records.
#include <cstdint>
#include <vector>

#include "libs/backuptree/LeafReader.h"
#include "libs/backuptree/tests/LeafFuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!oku::backup::fuzzing::WriteLeafFiles(data, size)) return 0;
    oku::backup::LeafReader r;
    if (r.Open(oku::backup::fuzzing::LeafFolder()) != oku::backup::LeafOpen::kOk) return 0;
    volatile uint32_t sum = r.Trailer().version;
    std::vector<uint8_t> payload;
    uint8_t s1[16], s2[16];
    for (uint32_t n = 0; n < r.FrameCount() && n < 4096; ++n) {
        BackupIndexRecord rec{};
        if (r.ReadFrame(n, rec, s1, s2, payload, 1 << 20)) sum = sum + static_cast<uint32_t>(payload.size());
        uint8_t kind = 0;
        if (r.ReadPayloadBytes(n, 3, &kind, 1)) sum = sum + kind;
    }
    if (auto m = r.ReadMinutes())
        for (const auto& rec : *m) sum = sum + rec.frameIndex;
    return 0;
}
