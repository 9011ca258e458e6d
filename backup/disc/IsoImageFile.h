// Writes a built session into an image file, as a disc would hold it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "backup/disc/IsoImage.h"

namespace oku::disc {

// Makes the metadata for a session starting at `startSector` and writes the session's bytes at byte
// startSector x 2,048 of `path`: what lies before that in an existing file stays (an earlier session),
// what lay after the session's end is cut off. False with `error` set on any failure.
bool writeImageFile(IsoImage& image, uint32_t startSector, const std::filesystem::path& path,
                    std::string* error);

}  // namespace oku::disc
