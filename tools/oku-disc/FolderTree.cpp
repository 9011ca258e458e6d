#include "tools/oku-disc/FolderTree.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "backup/disc/IsoNames.h"

namespace fs = std::filesystem;
using namespace oku::disc;

namespace oku::tools {

bool addFolderTree(IsoImage& s, IsoFolderEntry& folder, const fs::path& dir, TreeCounts& counts) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) {
        std::fprintf(stderr, "oku-disc: %s: %s\n", dir.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const auto& entry : entries) {
        const fs::path& p = entry.path();
        auto name = utf8ToUtf16(p.filename().string());
        if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
            IsoFolderEntry* sub = addFolder(s, folder, name);
            if (!sub) {
                std::fprintf(stderr, "oku-disc: %s: cannot be added as a folder\n", p.c_str());
                return false;
            }
            ++counts.folders;
            if (!addFolderTree(s, *sub, p, counts)) return false;
        } else if (entry.is_regular_file(ec)) {
            IsoFileEntry* e = addDiskFile(s, folder, p);
            if (!e) {
                std::fprintf(stderr,
                             "oku-disc: %s: cannot be added (4 GiB or more, gone, or too many files)\n",
                             p.c_str());
                return false;
            }
            if (e->diskPath != p) {
                if (e->imported)
                    std::fprintf(stderr, "oku-disc: %s: left out, an earlier session holds that name\n",
                                 p.c_str());
                else
                    std::fprintf(stderr, "oku-disc: %s: left out, its name equals %s on the disc\n",
                                 p.c_str(), e->diskPath.c_str());
                continue;
            }
            ++counts.files;
        } else {
            std::fprintf(stderr, "oku-disc: %s: left out (not a regular file or folder)\n", p.c_str());
        }
    }
    return true;
}

}  // namespace oku::tools
