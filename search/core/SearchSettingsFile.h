// SearchSet.cfg: the search program's three display settings (play setting, image-size text,
// time-and-camera text) behind a 10-byte head. The file lives in the machine root. Reading takes at
// most the three setting bytes whatever the head's length field says; writing keeps the file's head
// and replaces the file whole.
#pragma once

#include <cstdint>
#include <filesystem>

namespace oku::search {

#pragma pack(push, 1)
struct SearchSetRecord {
    uint16_t version;       // written as 256
    uint32_t totalLength;   // written as 13
    uint32_t reserved;      // written as 0
    uint8_t playSetting;    // 0 image, 1 sound, 2 image and sound
    uint8_t imageSize;      // 1: the payload size of each frame in the overlay
    uint8_t timeAndCamera;  // handed to the overlay's on-screen text
};
#pragma pack(pop)
static_assert(sizeof(SearchSetRecord) == 13);

inline constexpr uint16_t kSearchSetVersion = 256;
inline constexpr uint32_t kSearchSetLength = 13;
inline constexpr uint32_t kSearchSetHead = 10;

// The settings file of the machine root (OKU_ROOT/SearchSet.cfg).
std::filesystem::path SearchSettingsPath();

// The record as stored; all zero (image only, no texts) for a missing or short file.
SearchSetRecord ReadSearchSettings(const std::filesystem::path& path);
// Writes the three setting bytes at offset 10: a missing file gets the head (256, 13, 0), an existing
// one keeps its head and any bytes past the settings. False when the file could not be written.
bool WriteSearchSettings(const std::filesystem::path& path, const SearchSetRecord& settings);

}  // namespace oku::search
