/*
 * Converts the placement block between its struct and its 401 bytes and forces its values into
 * range. Encoding and decoding walk the positions in the same order, kind by kind. Decoding ends
 * in SanitizeItemSetting, so map numbers from a decoded block can index tables of eleven entries.
 */
#include "libs/sitemap/EMapItemSetting.h"

#include <algorithm>
#include <cstring>

#include "platform/Bytes.h"
#include "platform/Cp949.h"

namespace oku::sitemap {

namespace b = oku::bytes;

std::array<uint8_t, kSettingSize> EncodeItemSetting(const EMapItemSetting& s) {
    std::array<uint8_t, kSettingSize> out{};
    out[0] = s.mapCount;
    std::memcpy(out.data() + kNamesOffset, s.mapName, sizeof s.mapName);
    std::memcpy(out.data() + kItemMapOffset, s.itemMap, sizeof s.itemMap);
    // Each coordinate is stored singly to fix its byte order; kind 1, number 2 is item 18 and
    // lands at 209 + 18 * 4 = 281.
    uint8_t* p = out.data() + kPositionOffset;
    for (int k = 0; k < kKinds; ++k)
        for (int n = 0; n < kPerKind; ++n, p += 4) {
            b::storeLe16(p, static_cast<uint16_t>(s.itemPosition[k][n].x));
            b::storeLe16(p + 2, static_cast<uint16_t>(s.itemPosition[k][n].y));
        }
    return out;
}

EMapItemSetting DecodeItemSetting(std::span<const uint8_t> bytes) {
    std::array<uint8_t, kSettingSize> raw{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), raw.size()), raw.begin());
    EMapItemSetting s{};
    s.mapCount = raw[0];
    std::memcpy(s.mapName, raw.data() + kNamesOffset, sizeof s.mapName);
    std::memcpy(s.itemMap, raw.data() + kItemMapOffset, sizeof s.itemMap);
    const uint8_t* p = raw.data() + kPositionOffset;
    for (int k = 0; k < kKinds; ++k)
        for (int n = 0; n < kPerKind; ++n, p += 4)
            s.itemPosition[k][n] = {b::loadLeI16(p), b::loadLeI16(p + 2)};
    SanitizeItemSetting(s);
    return s;
}

bool SanitizeItemSetting(EMapItemSetting& s) {
    bool changed = false;
    if (s.mapCount > kMaxMaps) {
        s.mapCount = kMaxMaps;
        changed = true;
    }
    for (auto& name : s.mapName)
        if (name[kNameSize - 1] != '\0') {
            // Cut on a character boundary, so the name stays valid code page 949.
            const std::string text(name, kNameSize);
            // `text` is a copy because `name` is both source and target. A two-byte character
            // across bytes 15 and 16 is dropped whole, leaving 14 bytes.
            copyToField(name, kNameSize,
                        std::string_view(text).substr(0, cp949PrefixLength(text, kNameSize - 1)));
            changed = true;
        }
    for (int k = 0; k < kKinds; ++k)
        for (int n = 0; n < kPerKind; ++n) {
            uint8_t& map = s.itemMap[k][n];
            ItemPosition& pos = s.itemPosition[k][n];
            const ItemPosition before = pos;
            const uint8_t mapBefore = map;
            // The count was limited above, so it can serve as the bound here. With three maps, an
            // item on map 5 becomes unplaced and its position is cleared; a placed item at x 500
            // moves to 396.
            if (map > s.mapCount) map = 0;
            if (map == 0) {
                pos = {0, 0};
            } else {
                pos.x = static_cast<int16_t>(std::clamp<int>(pos.x, 0, kMaxItemX));
                pos.y = static_cast<int16_t>(std::clamp<int>(pos.y, 0, kMaxItemY));
            }
            if (pos.x != before.x || pos.y != before.y || map != mapBefore) changed = true;
        }
    return changed;
}

std::string MapNameText(const EMapItemSetting& s, int slot) {
    if (slot < 0 || slot >= kMaxMaps) return {};
    return cp949ToUtf8(fieldText(s.mapName[slot], kNameSize));
}

bool IsUsableMapName(const char (&name)[kNameSize]) {
    const std::string_view text = fieldText(name, kNameSize);
    if (text.empty() || text == "." || text == "..") return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters. Testing single bytes works because trail bytes in code page 949 are never a
        // slash or backslash.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f || c == '/' || c == '\\';
    });
}

}  // namespace oku::sitemap
