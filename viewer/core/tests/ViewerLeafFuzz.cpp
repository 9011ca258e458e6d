// Feeds outside bytes to the viewer's leaf reading as a disc would hand them over: the three files of a
// leaf (input form in LeafFuzzInput.h). The viewer opens the leaf (trailer, minute table, frames of the
// first second), shows its first records in order, goes back over them (wavelet rebuilds), shows the
// last minute's frame and prepares the picture for saving.
#include <algorithm>
#include <cstdint>

#include "libs/backuptree/tests/LeafFuzzInput.h"
#include "viewer/core/LeafFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!oku::backup::fuzzing::WriteLeafFiles(data, size)) return 0;
    static oku::viewer::LeafFrames* view = new oku::viewer::LeafFrames;
    const oku::viewer::LeafSummary s = view->Open(oku::backup::fuzzing::LeafFolder());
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
