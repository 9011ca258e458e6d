// Outside bytes as emap.cfg (or a recorder's placement block) and as a map bitmap: the readers never
// fail on them, and what they accept is consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "libs/sitemap/EMapItemSetting.h"
#include "libs/sitemap/MapPicture.h"

namespace sm = oku::sitemap;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    sm::EMapItemSetting s = sm::DecodeItemSetting(bytes);
    if (s.mapCount > sm::kMaxMaps) std::abort();
    for (auto& name : s.mapName)
        if (name[sm::kNameSize - 1] != '\0') std::abort();
    for (int k = 0; k < sm::kKinds; ++k)
        for (int n = 0; n < sm::kPerKind; ++n) {
            const auto p = s.itemPosition[k][n];
            if (s.itemMap[k][n] > s.mapCount || p.x < 0 || p.y < 0 || p.x > sm::kMaxItemX ||
                p.y > sm::kMaxItemY)
                std::abort();
            if (s.itemMap[k][n] == 0 && (p.x != 0 || p.y != 0)) std::abort();
        }
    // Decoding is stable: a consistent block comes back as it is.
    const auto again = sm::EncodeItemSetting(s);
    if (sm::SanitizeItemSetting(s) || sm::EncodeItemSetting(s) != again) std::abort();
    for (int i = 0; i < sm::kMaxMaps; ++i) (void)sm::IsUsableMapName(s.mapName[i]);

    for (bool check : {false, true}) {
        sm::MapPicture p;
        if (sm::ReadMapBitmap(bytes, check, p) == sm::kBitmapOk) {
            if (p.pixels.size() != p.RowBytes() * static_cast<size_t>(p.height())) std::abort();
            (void)sm::ToArgb(p);
        }
    }
    return 0;
}
