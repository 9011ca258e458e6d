// Adding a folder tree of the disk to an image, as the oku-disc commands do.
#pragma once

#include <cstddef>
#include <filesystem>

#include "backup/disc/IsoImage.h"

namespace oku::tools {

struct TreeCounts {
    size_t folders = 0;
    size_t files = 0;
};

// Adds the content of `dir` below `folder`, names in byte order so that the image does not depend on
// the order the file system lists them in. Files whose names equal an entry already there (an earlier
// session's, or one differing only in case) are left out with a message. False, with a message, when
// something cannot be added.
bool addFolderTree(IsoImage& image, IsoFolderEntry& folder, const std::filesystem::path& dir,
                   TreeCounts& counts);

}  // namespace oku::tools
