// Fuzzes the advanced search page's response readers (1040-1064) with one recorder message, and the
// mapping of a motion search request's frame and area rectangles (the input's first 32 bytes) onto
// the block grid. No input may crash; what a reader takes lies inside the message and the grid.
#include <cstdlib>
#include <cstring>
#include <span>

#include "platform/Bytes.h"
#include "search/core/AdvancedRemote.h"

using namespace oku::search;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> p(data, size);
    if (const auto days = ParseAdvancedDays(p); days && 7 + days->size() * 20 > size) std::abort();
    if (const auto map = ParseAdvancedDayMap(p); map && map->size() != size_t(kMapCameras) * kDayMinutesOfMap)
        std::abort();
    for (bool searching : {false, true})
        if (const auto f = ParseAdvancedFrame(p, searching)) {
            if (f->payload.size() != size_t(f->info.nLength) || f->payload.size() > size || f->hits > 7 ||
                f->info.nCamera >= kMapCameras)
                std::abort();
        }
    for (bool periodic : {false, true})
        if (const auto row = ParseAdvancedRow(p, periodic, 0)) {
            if (row->span.start < 0 || row->span.end < row->span.start || row->span.end >= 86400)
                std::abort();
        }
    if (const auto at = ParseAdvancedPosition(p); at && (*at < 0 || *at >= 86400)) std::abort();
    ParseAdvancedU16(p);
    ParseAdvancedU8(p);

    if (size >= 32) {
        auto rect = [&](size_t at) {
            auto v = [&](size_t i) { return int32_t(oku::bytes::loadLe32(data + at + 4 * i)); };
            return RECT{v(0), v(1), v(2), v(3)};
        };
        const BlockRect b = MapAreaToBlocks(rect(0), rect(16), 720, 576);
        const BlockRect none{};
        if (!(b == none) && (b.left < 0 || b.top < 0 || b.right > 44 || b.bottom > 35)) std::abort();
    }
    return 0;
}
