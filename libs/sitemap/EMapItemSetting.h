// The site map's placement block: map names and where each camera, sensor and relay item sits. It is
// the whole content of emap.cfg and the block a recorder sends for its maps (401 bytes, little-endian,
// no padding).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace oku::sitemap {

inline constexpr int kMaxMaps = 10;
inline constexpr int kNameSize = 16;  // NUL-terminated, at most 15 bytes of code page 949
inline constexpr int kKinds = 3;      // 0 camera, 1 sensor, 2 relay
inline constexpr int kPerKind = 16;
inline constexpr int kItems = kKinds * kPerKind;

enum ItemKind : uint8_t { kCamera = 0, kSensor = 1, kRelay = 2 };

// Positions are pixels from the top-left corner of the 432 x 288 drawing; an item's 36 x 24 box lies
// inside it, so a position runs to 396 x 264.
inline constexpr int kEditWidth = 432;
inline constexpr int kEditHeight = 288;
inline constexpr int kItemWidth = 36;
inline constexpr int kItemHeight = 24;
inline constexpr int kMaxItemX = kEditWidth - kItemWidth;
inline constexpr int kMaxItemY = kEditHeight - kItemHeight;

#pragma pack(push, 1)
struct ItemPosition {
    int16_t x;
    int16_t y;
};

struct EMapItemSetting {
    uint8_t mapCount;                             // 0-10
    char mapName[kMaxMaps][kNameSize];            // slot i is map number i + 1
    uint8_t itemMap[kKinds][kPerKind];            // 1-10, 0 = not placed
    ItemPosition itemPosition[kKinds][kPerKind];  // 0, 0 when not placed
};
#pragma pack(pop)
static_assert(sizeof(EMapItemSetting) == 401);

inline constexpr size_t kSettingSize = sizeof(EMapItemSetting);
inline constexpr size_t kNamesOffset = offsetof(EMapItemSetting, mapName);
inline constexpr size_t kItemMapOffset = offsetof(EMapItemSetting, itemMap);
inline constexpr size_t kPositionOffset = offsetof(EMapItemSetting, itemPosition);
// The placement part (item maps and positions), saved when the Edit view is left.
inline constexpr size_t kPlacementOffset = kItemMapOffset;
inline constexpr size_t kPlacementSize = kSettingSize - kItemMapOffset;
static_assert(kNamesOffset == 1 && kItemMapOffset == 161 && kPositionOffset == 209 && kPlacementSize == 240);

// An item's index (kind x 16 + number): its button's control id is 1000 + index, its blink timer's id
// the index.
inline constexpr int ItemIndex(int kind, int number) {
    return kind * kPerKind + number;
}
inline constexpr bool ValidItem(int kind, int number) {
    return kind >= 0 && kind < kKinds && number >= 0 && number < kPerKind;
}

std::array<uint8_t, kSettingSize> EncodeItemSetting(const EMapItemSetting& s);
// The block from its bytes; a shorter span leaves the rest zero. The result is made safe to use
// (see SanitizeItemSetting).
EMapItemSetting DecodeItemSetting(std::span<const uint8_t> bytes);

// Makes a block from outside consistent: at most ten maps, every name NUL-terminated, items placed
// only on listed maps and only where their box fits the drawing, unplaced items at 0, 0. Returns
// whether anything had to change.
bool SanitizeItemSetting(EMapItemSetting& s);

// A map's name as text (UTF-8), and whether it can name a bitmap file in the map folder: not empty,
// no path separators or control characters, not "." or "..".
std::string MapNameText(const EMapItemSetting& s, int slot);
bool IsUsableMapName(const char (&name)[kNameSize]);

}  // namespace oku::sitemap
