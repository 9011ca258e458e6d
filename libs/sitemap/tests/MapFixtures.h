// Test pictures and map folders for the site map: bitmap files of any depth and size, written the way
// the map folder holds them, and a placement block with named maps.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "libs/sitemap/EMapFile.h"
#include "libs/sitemap/EMapItemSetting.h"
#include "platform/Bytes.h"
#include "platform/File.h"

namespace oku::sitemap::testing {

// The colour of a test picture at (x, y), top row first: R, G, B.
inline void PatternColour(int x, int y, uint8_t rgb[3]) {
    rgb[0] = static_cast<uint8_t>(x * 7);
    rgb[1] = static_cast<uint8_t>(y * 5);
    rgb[2] = static_cast<uint8_t>((x + y) & 0xff);
}

struct BitmapShape {
    int width = 640;
    int height = 480;                 // negative: rows top-down
    int bits = 24;                    // 8 (a grey palette), 16 (5-5-5), 24, 32
    uint32_t sizeImage = 0xffffffff;  // the header's size; 0xffffffff: the true size
    uint32_t compression = 0;
};

// A whole bitmap file: file header, 40-byte info header, (palette), rows.
inline std::vector<uint8_t> MakeBitmap(const BitmapShape& s) {
    const int h = s.height < 0 ? -s.height : s.height;
    const size_t row = ((static_cast<size_t>(s.width) * s.bits + 31) / 32) * 4;
    const size_t palette = s.bits == 8 ? 256 * 4 : 0;
    const size_t offBits = 54 + palette;
    std::vector<uint8_t> f(offBits + row * h, 0);
    namespace b = oku::bytes;
    f[0] = 'B', f[1] = 'M';
    b::storeLe32(&f[2], static_cast<uint32_t>(f.size()));
    b::storeLe32(&f[10], static_cast<uint32_t>(offBits));
    b::storeLe32(&f[14], 40);
    b::storeLe32(&f[18], static_cast<uint32_t>(s.width));
    b::storeLe32(&f[22], static_cast<uint32_t>(s.height));
    b::storeLe16(&f[26], 1);
    b::storeLe16(&f[28], static_cast<uint16_t>(s.bits));
    b::storeLe32(&f[30], s.compression);
    b::storeLe32(&f[34], s.sizeImage == 0xffffffff ? static_cast<uint32_t>(row * h) : s.sizeImage);
    for (size_t i = 0; i < palette / 4; ++i)
        f[54 + 4 * i] = f[55 + 4 * i] = f[56 + 4 * i] = static_cast<uint8_t>(i);
    for (int y = 0; y < h; ++y) {
        // The file's row for picture row y.
        const int fileRow = s.height < 0 ? y : h - 1 - y;
        uint8_t* dst = &f[offBits + row * fileRow];
        for (int x = 0; x < s.width; ++x) {
            uint8_t c[3];
            PatternColour(x, y, c);
            switch (s.bits) {
                case 8:
                    dst[x] = c[0];
                    break;
                case 16:
                    b::storeLe16(dst + 2 * x, static_cast<uint16_t>(((c[0] >> 3) << 10) | ((c[1] >> 3) << 5) |
                                                                    (c[2] >> 3)));
                    break;
                case 24:
                    dst[3 * x] = c[2], dst[3 * x + 1] = c[1], dst[3 * x + 2] = c[0];
                    break;
                default:
                    b::storeLe32(dst + 4 * x, (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2]);
                    break;
            }
        }
    }
    return f;
}

inline void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(p.parent_path());
    if (!oku::writeFileAtomic(p, bytes)) throw std::runtime_error("cannot write " + p.string());
}

// A block listing `names` as maps 1, 2, ...
inline EMapItemSetting SettingWithMaps(std::initializer_list<const char*> names) {
    EMapItemSetting s{};
    for (const char* n : names) std::strncpy(s.mapName[s.mapCount++], n, kNameSize - 1);
    return s;
}

inline void Place(EMapItemSetting& s, int kind, int number, int map, int x, int y) {
    s.itemMap[kind][number] = static_cast<uint8_t>(map);
    s.itemPosition[kind][number] = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
}

// Camera 1 in the lobby, sensor 2 in the office and relay 3 in the store of the floor plan, on `map`.
inline void PlaceThreeItems(EMapItemSetting& s, int map) {
    Place(s, kCamera, 0, map, 60, 40);
    Place(s, kSensor, 1, map, 300, 70);
    Place(s, kRelay, 2, map, 90, 200);
}

}  // namespace oku::sitemap::testing
