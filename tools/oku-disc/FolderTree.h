// Adding a folder tree of the disk to an image, as the oku-disc commands do.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>

#include "backup/disc/IsoImage.h"

namespace oku::tools {

struct TreeCounts {
    size_t folders = 0;
    size_t files = 0;
    size_t leftOut = 0;  // entries of the tree that the image does not carry
    // The folders this tree made, and the folder of the disk each stands for.
    std::map<const IsoFolderEntry*, std::filesystem::path> made;
};

// Adds the content of `dir` below `folder`, names in byte order so that the image does not depend on
// the order the file system lists them in. Entries whose names equal one already there once cut to the
// disc's limits or without regard to case, and entries that are neither files nor folders, are left
// out with a message and counted; a file or folder of an earlier session of that name keeps its place
// (said, not counted). False, with a message, when something cannot be added at all: a tree deeper
// than the disc's limit, a file of 4 GiB or more, full tables, an unreadable folder.
bool addFolderTree(IsoImage& image, IsoFolderEntry& folder, const std::filesystem::path& dir,
                   TreeCounts& counts);

// The exit status of a command that wrote the tree: 0, or 3 (said) when entries were left out.
int leftOutStatus(const TreeCounts& counts);

}  // namespace oku::tools
