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
namespace {

void leaveOut(TreeCounts& counts, const fs::path& p, const char* why, const fs::path& other = {}) {
    std::fprintf(stderr, "oku-disc: %s: left out, %s%s\n", p.c_str(), why, other.c_str());
    ++counts.leftOut;
}

}  // namespace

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
            if (folder.depth >= kIsoMaxDepth) {
                std::fprintf(stderr,
                             "oku-disc: %s: folders nested deeper than %u levels cannot be written (the "
                             "disc could not take a further session)\n",
                             p.c_str(), kIsoMaxDepth);
                return false;
            }
            if (IsoFileEntry* e = findEntry(folder, name, true); e && !e->isFolder()) {
                leaveOut(counts, p, "a file of that name is on the disc");
                continue;
            }
            IsoFolderEntry* sub = addFolder(s, folder, name);
            if (!sub) {
                std::fprintf(stderr, "oku-disc: %s: cannot be added as a folder (too many folders)\n",
                             p.c_str());
                return false;
            }
            // A folder of an earlier session takes the new content; one this tree made for another
            // folder of the disk does not.
            auto [it, made] = counts.made.emplace(sub, p);
            if (!made && it->second != p) {
                leaveOut(counts, p, "its name equals ", it->second);
                continue;
            }
            if (made) ++counts.folders;
            if (!addFolderTree(s, *sub, p, counts)) return false;
        } else if (entry.is_regular_file(ec)) {
            if (IsoFileEntry* e = findEntry(folder, name, false); e && e->isFolder()) {
                leaveOut(counts, p, "a folder of that name is on the disc");
                continue;
            }
            IsoFileEntry* e = addDiskFile(s, folder, p);
            if (!e) {
                std::fprintf(stderr,
                             "oku-disc: %s: cannot be added (4 GiB or more, gone, or too many files)\n",
                             p.c_str());
                return false;
            }
            if (e->diskPath != p) {
                if (e->imported)
                    std::fprintf(stderr, "oku-disc: %s: not written, an earlier session holds that name\n",
                                 p.c_str());
                else
                    leaveOut(counts, p, "its name equals ", e->diskPath);
                continue;
            }
            ++counts.files;
        } else {
            leaveOut(counts, p, "not a regular file or folder");
        }
    }
    return true;
}

int leftOutStatus(const TreeCounts& counts) {
    if (counts.leftOut == 0) return 0;
    std::fprintf(stderr, "oku-disc: %zu entries left out\n", counts.leftOut);
    return 3;
}

}  // namespace oku::tools
